/*
 * Writes the grids, chart pictures and settings of a WorkbookReportInput into an .xlsx file with
 * libxlsxwriter. WriteWorkbookReport creates a temporary file, builds the formats, adds the result
 * sheets, the counter sheet and the setup sheets in that order, and renames the file only after
 * workbook_close has succeeded. The two save functions at the end differ in the kind of report and
 * in whether a file may be replaced. The kind travels down as the `manual` flag, which turns
 * number cells and pictures off.
 */
#include "workbook_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <locale.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "replacement_file.h"

namespace {

// libxlsxwriter prints its decimals (column widths, margins, number cells)
// with printf and the cells' numbers are read with strtod: both in the C
// locale on this thread while the workbook is written, whatever locale the
// calling process runs in. Other threads keep theirs.
class CNumbersOnThisThread {
 public:
  // When newlocale fails, c_ is null: the thread keeps the locale it has and the destructor has
  // nothing to undo. Otherwise uselocale returns the locale in force before, which may be
  // LC_GLOBAL_LOCALE.
  CNumbersOnThisThread() : c_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {
    if (c_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(c_);
  }
  ~CNumbersOnThisThread() {
    if (c_ == static_cast<locale_t>(nullptr)) return;
    // The earlier locale goes back in force before c_ is freed, since a locale still in use must
    // not be freed.
    uselocale(previous_);
    freelocale(c_);
  }
  CNumbersOnThisThread(const CNumbersOnThisThread&) = delete;
  CNumbersOnThisThread& operator=(const CNumbersOnThisThread&) = delete;

 private:
  locale_t c_;
  locale_t previous_ = LC_GLOBAL_LOCALE;
};

struct Formats {
  lxw_format* titleLabel;
  lxw_format* titleValue;
  lxw_format* label;
  lxw_format* value;
  lxw_format* settingValue;
  lxw_format* settingLabel;
};

constexpr lxw_color_t kGrey25 = 0xC0C0C0;
constexpr lxw_color_t kTitleFill = 0x9999FF;

Formats MakeFormats(lxw_workbook* book) {
  Formats f{};
  auto title = [&](uint8_t align) {
    lxw_format* format = workbook_add_format(book);
    format_set_bold(format);
    format_set_pattern(format, LXW_PATTERN_SOLID);
    format_set_bg_color(format, kTitleFill);
    format_set_border(format, LXW_BORDER_THIN);
    format_set_border_color(format, kGrey25);
    format_set_align(format, align);
    return format;
  };
  f.titleLabel = title(LXW_ALIGN_RIGHT);
  f.titleValue = title(LXW_ALIGN_LEFT);
  f.label = workbook_add_format(book);
  format_set_align(f.label, LXW_ALIGN_RIGHT);
  f.value = workbook_add_format(book);
  format_set_align(f.value, LXW_ALIGN_LEFT);
  // The settings' diagonal border is left out: it would always be drawn.
  f.settingValue = workbook_add_format(book);
  format_set_border(f.settingValue, LXW_BORDER_THIN);
  format_set_border_color(f.settingValue, LXW_COLOR_BLACK);
  format_set_align(f.settingValue, LXW_ALIGN_LEFT);
  f.settingLabel = workbook_add_format(book);
  format_set_bold(f.settingLabel);
  format_set_pattern(f.settingLabel, LXW_PATTERN_SOLID);
  format_set_bg_color(f.settingLabel, kGrey25);
  format_set_border(f.settingLabel, LXW_BORDER_THIN);
  format_set_border_color(f.settingLabel, LXW_COLOR_BLACK);
  format_set_align(f.settingLabel, LXW_ALIGN_LEFT);
  return f;
}

// Columns are counted from the second stored cell: column 0 reads cells[1], so a row with 5 stored
// cells has columns 0 to 3. A position outside the grid gives an empty text, which lets callers
// ask for fixed rows and columns.
QString CellText(const GridSnapshot& grid, int column, int row) {
  if (row < 0 || row >= int(grid.cells.size())) return {};
  const auto& cells = grid.cells[std::size_t(row)];
  if (column + 1 < 0 || column + 1 >= int(cells.size())) return {};
  return cells[std::size_t(column + 1)].text;
}

void WriteText(lxw_worksheet* sheet, int row, int column, const QString& text, lxw_format* format) {
  const QByteArray utf8 = text.toUtf8();
  worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), utf8.constData(), format);
}

// The leading number of `text` without its thousands separators ("99.95%"
// gives 99.95). False when there is none, so that a heading stays text
// instead of turning into 0, and for a value a workbook cannot hold
// (infinity, not a number).
bool LeadingNumber(const QString& text, double* value) {
  QByteArray bytes = text.trimmed().toUtf8();
  // strtod stops at a comma, so "1,234.5" would read as 1 if the commas stayed.
  bytes.replace(",", "");
  // The first character is tested because strtod also accepts words such as "inf" and "nan", which
  // must stay text.
  if (bytes.isEmpty() || !(std::isdigit(static_cast<unsigned char>(bytes[0])) || bytes[0] == '-' || bytes[0] == '+' ||
                           bytes[0] == '.'))
    return false;
  char* end = nullptr;
  *value = std::strtod(bytes.constData(), &end);
  // A lone "-" or a rule such as "---" passes the test above, but strtod reads nothing from it and
  // end stays at the start. "-inf" is read and then refused by isfinite. Use *value only after
  // true.
  return end != bytes.constData() && std::isfinite(*value);
}

// Merges once per rectangle and never across an earlier merge: spreadsheet
// programs refuse workbooks with overlapping merged ranges.
class Merges {
 public:
  explicit Merges(lxw_worksheet* sheet) : sheet_(sheet) {}
  // Two ranges on one row overlap when each starts no later than the other ends: after columns 0
  // to 3, a merge of 4 to 8 is made and one of 3 to 5 is skipped. Merging writes an empty text
  // into the first cell, so the real text must be written afterwards.
  void Merge(int row, int firstColumn, int lastColumn, lxw_format* format) {
    for (const auto& m : done_)
      if (m.row == row && firstColumn <= m.last && m.first <= lastColumn) return;
    done_.push_back({row, firstColumn, lastColumn});
    worksheet_merge_range(sheet_, lxw_row_t(row), lxw_col_t(firstColumn), lxw_row_t(row), lxw_col_t(lastColumn), "",
                          format);
  }

 private:
  struct Range {
    int row, first, last;
  };
  lxw_worksheet* sheet_;
  std::vector<Range> done_;
};

// `page` indexes resultGrids and pictures, while `enableIndex` indexes testEnabled and is page - 1
// in each row of the table. `progressAfter` is the percentage told after the sheet's turn.
struct ResultSheet {
  int page;
  int enableIndex;
  const char* name;
  int progressAfter;
};
// Sheets appear in the workbook in this order, not by page number, and the percentages have to
// rise along with it.
constexpr ResultSheet kResultSheets[] = {
    {1, 0, "Error Filtering Test", 20},   {2, 1, "Forwarding Test", 30},       {5, 4, "Broadcast Forwarding Test", 40},
    {6, 5, "Broadcast Latency Test", 50}, {7, 6, "Forward Pressure Test", 60}, {3, 2, "Address Learning Test", 70},
    {4, 3, "Address Caching Test", 80},
};

// Last header row and separator row of a result sheet.
void Geometry(int page, const WorkbookReportInput& input, int* lastHeader, int* separator) {
  // A binary search moves both marks down by three rows, from 14 and 16 to 17 and 19. Rows between
  // the marks are not written: row 15 for 14 and 16, none for 15 and 16.
  switch (page) {
    case 2: case 5: {
      const bool binary = page == 2 ? input.forwardingBinarySearch : input.broadcastForwardingBinarySearch;
      *lastHeader = binary ? 17 : 14;
      *separator = binary ? 19 : 16;
      return;
    }
    case 6: case 7: *lastHeader = 15; *separator = 16; return;
    case 3: *lastHeader = 12; *separator = 14; return;
    case 4: *lastHeader = 13; *separator = 16; return;
    default: *lastHeader = 14; *separator = 16; return;
  }
}

void WriteResultSheet(lxw_workbook* book, const Formats& f, const ResultSheet& which, const WorkbookReportInput& input,
                      bool manual) {
  lxw_worksheet* sheet = workbook_add_worksheet(book, which.name);
  if (!sheet) return;
  const GridSnapshot& grid = input.resultGrids[std::size_t(which.page)];
  worksheet_set_column(sheet, 0, 7, 12, nullptr);
  Merges merges(sheet);
  int lastHeader = 0, separator = 0;
  Geometry(which.page, input, &lastHeader, &separator);
  for (int row = 0; row <= lastHeader; ++row) {
    lxw_format* label = row == 0 ? f.titleLabel : f.label;
    lxw_format* value = row == 0 ? f.titleValue : f.value;
    merges.Merge(row, 0, 3, label);
    merges.Merge(row, 4, 8, value);
    WriteText(sheet, row, 0, CellText(grid, 0, row), label);
    // The value is read from grid column 3 but written to sheet column 4, the first cell of the
    // merged value range.
    WriteText(sheet, row, 4, CellText(grid, 3, row), value);
  }
  merges.Merge(separator, 0, 8, f.value);
  WriteText(sheet, separator, 0, QStringLiteral("'") + CellText(grid, 0, separator), f.value);
  merges.Merge(separator + 1, 0, 8, f.value);
  WriteText(sheet, separator + 1, 0, CellText(grid, 0, separator + 1), f.value);
  for (int row = separator + 2; row < grid.rows; ++row) {
    // The whole row is searched for a rule before anything is written, because its merge must come
    // first: columns 0 to 8 for a rule row, otherwise only 0 and 1.
    bool ruleRow = false;
    for (int column = 0; column < grid.columns; ++column)
      ruleRow = ruleRow || CellText(grid, column, row).startsWith(QStringLiteral("---"));
    merges.Merge(row, 0, ruleRow ? 8 : 1, f.value);
    for (int column = 0; column < grid.columns; ++column) {
      const QString text = CellText(grid, column, row);
      if (manual) {
        WriteText(sheet, row, column, text, f.value);
        continue;
      }
      if (text.isEmpty() || text.startsWith(QStringLiteral("---"))) continue;
      double number = 0.0;
      // Columns 0 and 1 stay text even when they hold digits: "64" is text there but a number cell
      // from column 2 on, where "99.95%" becomes 99.95.
      const bool keepText = column < 2 || (which.page == 6 && text == QStringLiteral("n/a"));
      if (keepText || !LeadingNumber(text, &number))
        WriteText(sheet, row, column, text, f.value);
      else
        worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), number, f.value);
    }
  }
  const QByteArray& picture = input.pictures[std::size_t(which.page)];
  if (!manual && !picture.isEmpty()) {
    // One empty row separates grid and picture: a grid of 40 rows fills rows 0 to 39 and the
    // picture starts at row 41.
    worksheet_insert_image_buffer(sheet, lxw_row_t(grid.rows + 1), 0,
                                  reinterpret_cast<const unsigned char*>(picture.constData()), size_t(picture.size()));
  }
}

void WriteCounterSheet(lxw_workbook* book, const Formats& f, const WorkbookReportInput& input, bool manual) {
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Counter Report");
  if (!sheet) return;
  worksheet_set_column(sheet, 0, 15, 15, nullptr);
  Merges merges(sheet);
  const GridSnapshot& grid = input.counterGrid;
  // Rows after the cursor are left out: a cursor of 9 in a grid of 500 rows ends the sheet at row
  // 9. An empty grid gives -1 and no rows.
  const int last = std::min(input.counterRow, grid.rows - 1);
  for (int row = 0; row <= last; ++row) {
    if (row % 4 == 0 && row != 0) {
      merges.Merge(row, 0, 2, f.value);
      merges.Merge(row, 3, 5, f.value);
    }
    lxw_format* textFormat = row == 0 ? f.titleValue : f.value;
    for (int column = 0; column < 16; ++column) {
      const QString text = CellText(grid, column, row);
      if (manual) {
        WriteText(sheet, row, column, text, textFormat);
      } else if (!text.isEmpty()) {
        double number = 0.0;
        // A text that reads as 0 with more than one character is a heading.
        const bool isNumber = LeadingNumber(text, &number);
        // So "0" and "15" become number cells, while "0.00" is written as text.
        if (!isNumber || (number == 0.0 && text.size() > 1))
          WriteText(sheet, row, column, text, textFormat);
        else
          worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), number, f.value);
      }
      // The trial title row is one merged line on the page.
      if (text.startsWith(QStringLiteral("Benchmark"))) break;
    }
  }
}

void WriteSettingRow(lxw_worksheet* sheet, Merges& merges, const Formats& f, int row, const char* label,
                     const QString* text, const int* number) {
  merges.Merge(row, 0, 1, f.settingLabel);
  WriteText(sheet, row, 0, QString::fromLatin1(label), f.settingLabel);
  if (text) WriteText(sheet, row, 2, *text, f.settingValue);
  if (number) worksheet_write_number(sheet, lxw_row_t(row), 2, *number, f.settingValue);
}

void WriteSetupSheets(lxw_workbook* book, const Formats& f, const WorkbookReportInput& input, bool manual) {
  if (lxw_worksheet* sheet = workbook_add_worksheet(book, "System Information")) {
    worksheet_set_column(sheet, 0, 0, 30, nullptr);
    worksheet_set_column(sheet, 1, 1, 20, nullptr);
    int row = 0;
    for (const auto& [heading, value] : input.systemInformation) {
      WriteText(sheet, row, 0, heading, f.settingLabel);
      WriteText(sheet, row, 1, value, f.settingValue);
      ++row;
    }
  }
  // In the manual report numbers stay the texts the user sees.
  auto setting = [&](lxw_worksheet* sheet, Merges& merges, int row, const char* label, const QString& value, bool asNumber) {
    if (asNumber && !manual) {
      // toInt gives 0 for a text that is not a whole number, so an empty field is written as 0 in
      // the automatic report.
      const int number = value.trimmed().toInt();
      WriteSettingRow(sheet, merges, f, row, label, nullptr, &number);
    } else {
      WriteSettingRow(sheet, merges, f, row, label, &value, nullptr);
    }
  };
  if (lxw_worksheet* sheet = workbook_add_worksheet(book, "Port Configuration")) {
    worksheet_set_column(sheet, 0, 10, 17, nullptr);
    Merges merges(sheet);
    setting(sheet, merges, 0, "Base MAC Address :", input.baseMacAddress, false);
    setting(sheet, merges, 1, "Minimum Waiting Time(Secs) :", input.minimumWaitingTime, true);
    setting(sheet, merges, 2, "Media Type Waiting Timeout(Secs) :", input.mediaTypeWaitingTimeout, true);
    const GridSnapshot& grid = input.portGrid;
    // Rows with "n/a" in column 1 are dropped and later rows move up: after one such row, grid row
    // 3 goes to sheet row 3 - 1 + 5 = 7. The 5 clears the three settings above and two empty rows.
    int skipped = 0;
    for (int row = 0; row < grid.rows; ++row) {
      if (CellText(grid, 1, row) == QStringLiteral("n/a")) {
        ++skipped;
        continue;
      }
      // Both lists may be shorter than the grid, so each is read only within its size, and a row
      // without an entry counts as visible. Row 0, the headings, is never hidden.
      const bool hidden = row > 0 && ((row < int(grid.rowHeights.size()) && grid.rowHeights[std::size_t(row)] <= 0) ||
                                      (row < int(grid.hiddenRows.size()) && grid.hiddenRows[std::size_t(row)]));
      if (hidden) continue;
      for (int column = 0; column < grid.columns; ++column)
        WriteText(sheet, row - skipped + 5, column, CellText(grid, column, row), row == 0 ? f.settingLabel : f.settingValue);
    }
  }
  if (lxw_worksheet* sheet = workbook_add_worksheet(book, "Frame setup")) {
    worksheet_set_column(sheet, 0, 10, 17, nullptr);
    Merges merges(sheet);
    setting(sheet, merges, 0, "Protocol Format :", input.protocolFormat, false);
    setting(sheet, merges, 1, "Protocol Type :", input.protocolType, false);
    setting(sheet, merges, 2, "Enable VLAN :", input.enableVlan ? QStringLiteral("Yes") : QStringLiteral("No"), false);
    setting(sheet, merges, 3, "VLAN Priority :", input.vlanPriority, true);
    setting(sheet, merges, 4, "VLAN ID :", input.vlanId, true);
  }
}

}  // namespace

QString ReportFileName(const QDateTime& when) {
  // The zero-padded fields make the names sort by time. Two calls within one second give the same
  // name, and the second automatic report then fails.
  const QDate d = when.date();
  const QTime t = when.time();
  return QString::asprintf("Orvix-2889_%d-%02d-%02d_%02d-%02d-%02d.xlsx", d.year(), d.month(), d.day(), t.hour(),
                           t.minute(), t.second());
}

bool WriteWorkbookReport(const QString& path, const WorkbookReportInput& input, WorkbookKind kind, bool replace,
                         QString* error, const ReportProgress& progress) {
  // Calling an empty std::function throws, and `progress` is empty by default.
  const auto tell = [&progress](int percent) {
    if (progress) progress(percent);
  };
  const QFileInfo target(path);
  if (target.exists() && !replace) {
    *error = QStringLiteral("The report file %1 exists already.").arg(path);
    return false;
  }
  // A temporary file beside the target with the mode the report gets: that
  // of the file it replaces, or a new file's (the umask's).
  std::string temporary;
  const int fd = CreateReplacementFile(QFile::encodeName(target.absoluteFilePath()).toStdString(), &temporary);
  if (fd < 0) {
    *error = QStringLiteral("Cannot write the report in %1: %2")
                 .arg(target.absolutePath(), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  ::close(fd);
  const QString temporaryPath = QFile::decodeName(QByteArray::fromStdString(temporary));
  const QByteArray temporaryName = QFile::encodeName(temporaryPath);
  // Must outlive workbook_close, which is where the library prints the cells into the file; with
  // an earlier end, some locales would put decimal commas there.
  const CNumbersOnThisThread cNumbers;
  lxw_workbook* book = workbook_new(temporaryName.constData());
  if (!book) {
    QFile::remove(temporaryPath);
    *error = QStringLiteral("Cannot create the report %1.").arg(path);
    return false;
  }
  const bool manual = kind == WorkbookKind::Manual;
  const Formats formats = MakeFormats(book);
  for (const ResultSheet& sheet : kResultSheets) {
    if (input.testEnabled[std::size_t(sheet.enableIndex)]) WriteResultSheet(book, formats, sheet, input, manual);
    tell(sheet.progressAfter);
  }
  WriteCounterSheet(book, formats, input, manual);
  tell(85);
  WriteSetupSheets(book, formats, input, manual);
  tell(90);
  // The library assembles the file here, so a full disk shows up in this result and not in the
  // calls above. The call also frees the workbook with its sheets and formats, even on failure:
  // `book` is not to be used afterwards.
  const lxw_error closed = workbook_close(book);
  if (closed != LXW_NO_ERROR) {
    QFile::remove(temporaryPath);
    *error = QStringLiteral("Cannot write the report %1: %2").arg(path, QString::fromLatin1(lxw_strerror(closed)));
    return false;
  }
  // A file being replaced is set aside until the new one stands in its
  // place, so that a failed rename still leaves the old one.
  QString setAside;
  if (replace && target.exists()) {
    setAside = temporaryPath + QStringLiteral(".old");
    if (!QFile::rename(path, setAside)) {
      QFile::remove(temporaryPath);
      *error = QStringLiteral("Cannot replace the file %1.").arg(path);
      return false;
    }
  }
  // QFile::rename does not overwrite. With `replace` false, a file that has appeared at `path`
  // since the first check makes this fail and is kept.
  if (!QFile::rename(temporaryPath, path)) {
    QFile::remove(temporaryPath);
    if (!setAside.isEmpty()) QFile::rename(setAside, path);
    *error = QStringLiteral("Cannot move the report to %1.").arg(path);
    return false;
  }
  if (!setAside.isEmpty()) QFile::remove(setAside);
  tell(99);
  return true;
}

bool AutoSaveExcelReport(const QString& folder, const QDateTime& when, const WorkbookReportInput& input,
                         QString* writtenPath, QString* error, const ReportProgress& progress) {
  if (!QDir().mkpath(folder)) {
    *error = QStringLiteral("Cannot create the report folder %1.").arg(folder);
    return false;
  }
  const QString path = QDir(folder).filePath(ReportFileName(when));
  if (!WriteWorkbookReport(path, input, WorkbookKind::Automatic, false, error, progress)) return false;
  // Optional, and set only on success, so a failed call leaves it untouched.
  if (writtenPath) *writtenPath = path;
  return true;
}

bool SaveManualReport(const QString& path, const WorkbookReportInput& input, QString* error,
                      const ReportProgress& progress) {
  return WriteWorkbookReport(path, input, WorkbookKind::Manual, true, error, progress);
}
