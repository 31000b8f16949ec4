/*
 * Builds made-up report input, writes real .xlsx workbooks from it into temporary folders and has
 * a Python script judge the cells, sheets and pictures in them. DemoInput supplies that input for
 * nearly every test, and the cell addresses the tests expect follow from the rows and columns it
 * fills, so the two must change together. RunChecker turns the script's verdict into an exit code.
 * Tests that alter something process-wide, such as the locale, umask or file size limit, put it
 * back before they judge the result.
 */
#include "app_state.h"
#include "comma_locale.h"
#include "default_locales.h"
#include "chart_render.h"
#include "report_window.h"
#include "result_grids.h"
#include "workbook_report.h"

#include <QDir>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QProcess>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <clocale>

#include <csignal>

namespace {

// A text that starts with an equals sign would be read as a formula in a spreadsheet, which is why
// the expectations look for this line with an apostrophe in front.
const QString kSeparator(107, QLatin1Char('='));

// A run of all seven tests as the result pages would show it.
WorkbookReportInput DemoInput(bool withPictures) {
  // Grid rows and columns count from 0 and sheet rows from 1. On page 2 the separator is in row
  // 19, so it is expected in A20; the figures stand three rows below it, in row 22, and are
  // expected in C23.
  WorkbookReportInput input;
  input.testEnabled.fill(true);
  input.forwardingBinarySearch = true;
  for (int page = 1; page <= 7; ++page) {
    GridModel grid;
    grid.Reset(kResultGridColumns, 30);
    // Goes through the shared result grid of that page, so a call of this function also resets
    // what resultGrid(page) holds.
    ResetResultGridLabels(page);
    const GridSnapshot labels = resultGrid(page).Snapshot();
    // Copies empty cells as well, so the summary rows have to be set after this loop or they could
    // be blanked.
    for (int row = 0; row < labels.rows; ++row)
      for (int column = 0; column < 8; ++column) grid.SetText(column, row, labels.Cell(column, row).text);
    // Forwarding with Binary Search: its separator stands three rows lower.
    const int separator = page == 2 ? 19 : page == 3 ? 14 : 16;
    grid.SetText(0, separator, kSeparator);
    grid.SetText(0, separator + 1, QStringLiteral("Summary as percentage"));
    const int first = separator + 2;
    grid.SetText(0, first, QStringLiteral("Frame Size"));
    grid.SetText(2, first, QStringLiteral("Tx"));
    grid.SetText(0, first + 1, QStringLiteral("64"));
    grid.SetText(2, first + 1, QStringLiteral("14,880,952"));
    // Page 6 is the Broadcast Latency sheet. Its n/a has to arrive as text in D20, where the Error
    // Filtering sheet has the number 99.95.
    grid.SetText(3, first + 1, page == 6 ? QStringLiteral("n/a") : QStringLiteral("99.95"));
    grid.SetText(0, first + 2, QStringLiteral("-----------"));
    grid.SetText(4, first + 2, QStringLiteral("---"));
    input.resultGrids[std::size_t(page)] = grid.Snapshot();
    if (withPictures) {
      TestResults results;
      results.series[1] = {64, 128};
      results.series[2] = {100, 90};
      results.series[3] = {95, 85};
      // Each page gets the same chart, since the tests look only at whether a picture is there and
      // how large it is.
      input.pictures[std::size_t(page)] = RenderChartJpeg(DataChartSpec(2, results, ChartContext{}));
    }
  }
  GridModel counter;
  counter.Reset(16, 12);
  counter.SetText(0, 0, QStringLiteral("Port"));
  counter.SetText(1, 0, QStringLiteral("Tx Packets"));
  // A benchmark title has its row to itself: the text put beside it in column 1 must be dropped,
  // so B2 is expected empty.
  counter.SetText(0, 1, QStringLiteral("Benchmark : Forwarding"));
  counter.SetText(1, 1, QStringLiteral("after the title"));
  counter.SetText(0, 2, QStringLiteral("Port A"));
  counter.SetText(1, 2, QStringLiteral("1,234"));
  counter.SetText(0, 4, QStringLiteral("Passed"));
  counter.SetText(1, 9, QStringLiteral("beyond the cursor"));
  input.counterGrid = counter.Snapshot();
  // The last counter row that belongs to the report. Row 4 is the final one written, and the text
  // in row 9 lies past it, so B10 must be empty.
  input.counterRow = 4;
  input.systemInformation = {{QStringLiteral("Tester"), QStringLiteral("ZT-301")}};
  input.baseMacAddress = QStringLiteral("00:11:22:33:44:55");
  input.minimumWaitingTime = QStringLiteral("3");
  input.mediaTypeWaitingTimeout = QStringLiteral("10");
  GridModel ports;
  // Five port rows that test two rules. Row 2 holds n/a and leaves an empty cell, B8. Row 3 has
  // height 0, counts as hidden and is skipped without a gap, so Port 4 moves up to B9, right after
  // B8.
  ports.Reset(3, 5);
  for (int row = 0; row < 5; ++row) ports.SetText(1, row, QStringLiteral("Port %1").arg(row));
  ports.SetText(1, 2, QStringLiteral("n/a"));
  ports.SetRowHeight(3, 0);
  input.portGrid = ports.Snapshot();
  input.protocolFormat = QStringLiteral("Ethernet II");
  input.protocolType = QStringLiteral("IP");
  input.vlanPriority = QStringLiteral("5");
  input.vlanId = QStringLiteral("100");
  return input;
}

// In the order of the workbook's sheets, which is not the order of the grid numbers: grid 3 is
// Address Learning, the sixth sheet, and grid 6 is Broadcast Latency, the fourth.
const QString kAllSheets = QStringLiteral(
    "Error Filtering Test|Forwarding Test|Broadcast Forwarding Test|Broadcast Latency Test|Forward Pressure Test|"
    "Address Learning Test|Address Caching Test|Counter Report|System Information|Port Configuration|Frame setup");
// Sections 0 to 6 are the seven test sheets, the ones that carry pictures. It is cut from
// kAllSheets and so must be defined after it.
const QString kResultSheets = kAllSheets.section(QLatin1Char('|'), 0, 6);

// Runs the checker script on a workbook: 0 means it was accepted and 1 that it was rejected. A
// script that cannot start or takes more than a minute gives -1, which matches neither, so a
// broken setup cannot pass as an expected rejection. Quiet keeps the script's messages out of the
// test log where a rejection is what the test wants.
int RunChecker(const QString& file, const QStringList& more, bool quiet = false) {
  QProcess checker;
  if (!quiet) checker.setProcessChannelMode(QProcess::ForwardedChannels);
  checker.start(QStringLiteral("python3"),
                QStringList{QStringLiteral(ORVIX_WORKBOOK_CHECKER), file} + more);
  if (!checker.waitForFinished(60000)) return -1;
  return checker.exitCode();
}

// Neither reports nor reports/sub exists at first, so the save has to create both. The time is
// fixed so that the file name can be checked and the second save meets the same name.
TEST(WorkbookReport, AutomaticReportOfAllSevenTests) {
  QTemporaryDir dir;
  QString path, error;
  const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
  ASSERT_TRUE(AutoSaveExcelReport(dir.filePath("reports/sub"), when, DemoInput(true), &path, &error))
      << error.toStdString();
  EXPECT_TRUE(path.endsWith("/reports/sub/Orvix-2889_2026-03-04_05-06-07.xlsx")) << path.toStdString();
  EXPECT_EQ(QDir(dir.filePath("reports/sub")).entryList(QDir::Files | QDir::Hidden).size(), 1)
      << "no temporary file left behind";
  // The expectations pin the cell types too. Figures such as 14,880,952 become numbers without
  // their commas, while the frame size 64 in column A stays text. The result title, in grid column
  // 3, is expected in column E, although 99.95 from the same grid column is expected in D.
  EXPECT_EQ(RunChecker(path, {"--sheets", kAllSheets, "--pictures", kResultSheets, "--picture-size", "534x306",
                              // Binary Search geometry: header rows to 17, separator 19.
                              "--expect", "Forwarding Test!A20=text:'" + kSeparator,
                              "--expect", "Forwarding Test!A21=text:Summary as percentage",
                              "--expect", "Forwarding Test!C23=number:14880952",
                              "--expect", "Forwarding Test!C22=text:Tx",
                              "--expect", "Forwarding Test!A23=text:64",
                              "--expect", "Error Filtering Test!A17=text:'" + kSeparator,
                              "--expect", "Error Filtering Test!E1=text:Error Filtering Test Result",
                              "--expect", "Error Filtering Test!D20=number:99.95",
                              "--expect", "Broadcast Latency Test!D20=text:n/a",
                              "--expect", "Address Learning Test!A15=text:'" + kSeparator,
                              "--expect", "Counter Report!A2=text:Benchmark : Forwarding",
                              "--expect", "Counter Report!B2=empty",
                              "--expect", "Counter Report!B3=number:1234",
                              "--expect", "Counter Report!B10=empty",
                              "--expect", "Port Configuration!C2=number:3",
                              "--expect", "Port Configuration!B7=text:Port 1",
                              "--expect", "Port Configuration!B8=empty",
                              "--expect", "Port Configuration!B9=text:Port 4",
                              "--expect", "Frame setup!C5=number:100"}),
            0);
  // The same second again: the file is not overwritten.
  EXPECT_FALSE(AutoSaveExcelReport(dir.filePath("reports/sub"), when, DemoInput(false), &path, &error));
  EXPECT_TRUE(error.contains("exists"));
}

// Guards the other tests: a checker that accepted everything would let them all pass. One good
// workbook is accepted first, then the same file is held against one wrong demand at a time, so
// each rejection has a single cause.
TEST(WorkbookReport, CheckerRejectsWhatAReportMustNotBe) {
  QTemporaryDir dir;
  QString error;
  const QString path = dir.filePath("auto.xlsx");
  ASSERT_TRUE(WriteWorkbookReport(path, DemoInput(true), WorkbookKind::Automatic, false, &error));
  EXPECT_EQ(RunChecker(path, {"--sheets", kAllSheets}), 0);
  // Numbers and pictures are not what a manual report holds.
  EXPECT_EQ(RunChecker(path, {"--sheets", kAllSheets, "--manual"}, true), 1);
  EXPECT_EQ(RunChecker(path, {"--sheets", kResultSheets}, true), 1);
  EXPECT_EQ(RunChecker(path, {"--sheets", kAllSheets, "--picture-size", "527x252"}, true), 1);
  // C23 holds the number 14880952 in an automatic report, so asking for the text with commas must
  // fail.
  EXPECT_EQ(RunChecker(path, {"--sheets", kAllSheets, "--expect", "Forwarding Test!C23=text:14,880,952"}, true), 1);
}

TEST(WorkbookReport, OpensInLibreOfficeCalc) {
  if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) GTEST_SKIP() << "soffice not installed";
  QTemporaryDir dir;
  QString path, error;
  ASSERT_TRUE(AutoSaveExcelReport(dir.path(), QDateTime::currentDateTime(), DemoInput(true), &path, &error));
  QProcess office;
  office.setWorkingDirectory(dir.path());
  // The profile inside the temporary folder keeps the run apart from the user's own LibreOffice
  // settings and from an instance already open, which could otherwise take over the request.
  office.start(QStringLiteral("soffice"), {"-env:UserInstallation=file://" + dir.filePath("profile"), "--headless",
                                           "--convert-to", "csv", "--outdir", dir.filePath("csv"), path});
  ASSERT_TRUE(office.waitForFinished(110000));
  ASSERT_EQ(office.exitCode(), 0);
  // The converter can exit with 0 and still write nothing, so the file itself is the proof. A
  // plain csv conversion exports the first sheet, hence the Error Filtering texts.
  QFile csv(dir.filePath("csv/" + QFileInfo(path).completeBaseName() + ".csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << "no conversion";
  const QString first = QString::fromUtf8(csv.readAll());
  EXPECT_TRUE(first.contains("Error Filtering Test Result")) << first.left(300).toStdString();
  EXPECT_TRUE(first.contains("99.95")) << first.left(600).toStdString();
}

// Takes the input from the report window and the global state instead of DemoInput, so that state
// is reset first to shed what earlier tests left.
TEST(WorkbookReport, ReportWindowFillsGridsAndPicturesOfTheEnabledTests) {
  ResetAppState(appState());
  for (auto& enabled : appState().testEnabled) enabled = true;
  testResults().Write([](TestResults& r) {
    r.series[18] = {1000, 2000};
    r.series[19] = {8000, 8000};
    r.series[20] = {10, 7900};
  });
  CReport report;
  WorkbookReportInput input;
  report.FillReportInput(input, true);
  EXPECT_EQ(input.resultGrids[3].Cell(3, 0).text, "Address Learning Test Result");
  QImage picture;
  ASSERT_TRUE(picture.loadFromData(input.pictures[3], "JPG"));
  EXPECT_EQ(picture.size(), QSize(534, 306));
  QTemporaryDir dir;
  QString path, error;
  ASSERT_TRUE(AutoSaveExcelReport(dir.path(), QDateTime::currentDateTime(), input, &path, &error));
  EXPECT_EQ(RunChecker(path, {"--sheets", kAllSheets, "--pictures", kResultSheets, "--picture-size", "534x306",
                              "--expect", "Address Learning Test!E1=text:Address Learning Test Result"}),
            0);
  // The same input is filled again on purpose: without pictures the call has to clear the old
  // ones, not merely leave them alone.
  report.FillReportInput(input, false);
  EXPECT_TRUE(input.pictures[3].isEmpty());
}

TEST(WorkbookReport, OnlyEnabledTestsGetSheets) {
  QTemporaryDir dir;
  WorkbookReportInput input = DemoInput(false);
  // testEnabled counts from 0, while DemoInput fills resultGrids from 1 to 7. With one test on,
  // its sheet comes first and the four general sheets still follow.
  input.testEnabled.fill(false);
  input.testEnabled[0] = true;
  QString error;
  const QString path = dir.filePath("one.xlsx");
  ASSERT_TRUE(WriteWorkbookReport(path, input, WorkbookKind::Automatic, false, &error));
  EXPECT_EQ(RunChecker(path, {"--sheets",
                              "Error Filtering Test|Counter Report|System Information|Port Configuration|Frame setup"}),
            0);
}

TEST(WorkbookReport, ProgressStepsThroughEverySheetAndEndsOnlyWhenSaved) {
  QTemporaryDir dir;
  WorkbookReportInput input = DemoInput(false);
  input.testEnabled.fill(false);
  input.testEnabled[2] = true;
  std::vector<int> steps;
  QString path, error;
  const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5));
  ASSERT_TRUE(AutoSaveExcelReport(dir.path(), when, input, &path, &error, [&](int p) { steps.push_back(p); }));
  // A test left out still moves the bar.
  EXPECT_EQ(steps, (std::vector<int>{20, 30, 40, 50, 60, 70, 80, 85, 90, 99}));
  steps.clear();
  // The same time gives the same file name, so this save is refused. Earlier steps may be
  // reported, but 99 must not be, as it stands for a saved file.
  EXPECT_FALSE(AutoSaveExcelReport(dir.path(), when, input, &path, &error, [&](int p) { steps.push_back(p); }));
  EXPECT_TRUE(std::find(steps.begin(), steps.end(), 99) == steps.end()) << "no end step for a report not written";
}

TEST(WorkbookReport, ManualReportIsAllTextWithoutPictures) {
  QTemporaryDir dir;
  QString error;
  const QString path = dir.filePath("manual.xlsx");
  // Unlike the automatic report, a manual one may replace an existing file. The input does contain
  // pictures, so their absence from the workbook is the writer's doing.
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("an older file the user chose to replace");
  old.close();
  WorkbookReportInput input = DemoInput(true);
  ASSERT_TRUE(SaveManualReport(path, input, &error)) << error.toStdString();
  EXPECT_EQ(RunChecker(path, {"--sheets", kAllSheets, "--manual",
                              "--expect", "Forwarding Test!C23=text:14,880,952",
                              "--expect", "Port Configuration!C2=text:3"}),
            0);
}

// A disk that fills while the workbook is written: the process may write no
// file beyond 32 KiB, so the workbook with its pictures cannot be finished.
TEST(WorkbookReport, FullDiskGivesAnErrorAndNoFile) {
  QTemporaryDir dir;
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // Going over the limit raises SIGXFSZ, which ends the process by default. Once ignored, the
  // write fails with an error the code can report, so this must come before the limit is lowered.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  // Only the soft limit changes. A process without privileges could not raise a lowered hard limit
  // again.
  small.rlim_cur = 32 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  QString path, error;
  const bool written = AutoSaveExcelReport(dir.path(), QDateTime::currentDateTime(), DemoInput(true), &path, &error);
  QString manualError;
  const bool saved = SaveManualReport(dir.filePath("manual.xlsx"), DemoInput(true), &manualError);
  // Restored before the expectations, so that a log written to a file is not cut off by the limit.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(written);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(path.isEmpty());
  // Without pictures the manual workbook may fit into 32 KiB, so both outcomes are allowed, but a
  // failure must come with a message. The folder listing below then has to agree with the outcome.
  EXPECT_TRUE(saved || !manualError.isEmpty());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), saved ? QStringList{"manual.xlsx"} : QStringList{})
      << "no half-written file";
}

TEST(WorkbookReport, UnwritableFolderGivesAnErrorAndNoFile) {
  QTemporaryDir dir;
  // A plain file where a folder is needed makes the save fail for root as well, which removing
  // write permission would not.
  QFile blocker(dir.filePath("not-a-folder"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  QString path, error;
  EXPECT_FALSE(AutoSaveExcelReport(dir.filePath("not-a-folder/reports"), QDateTime::currentDateTime(),
                                   DemoInput(false), &path, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(path.isEmpty());
  EXPECT_FALSE(SaveManualReport(dir.filePath("not-a-folder/x.xlsx"), DemoInput(false), &error));
  // Lists folders and hidden entries too, so neither a leftover temporary file nor a newly made
  // folder goes unnoticed.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"not-a-folder"});
}

// A caller whose numbers are written with a comma (a user's de_DE locale):
// the same cells as in the C locale, the file format's decimal points in
// every part, and the caller's locale as it was.
TEST(WorkbookReport, ACommaDecimalLocaleChangesNoCell) {
  std::string why;
  const std::string comma = testsupport::CommaDecimalLocale(&why);
  if (comma.empty()) GTEST_SKIP() << why;
  QTemporaryDir dir;
  QString error;
  const struct {
    // The name becomes part of the file names, and the last check opens comma-automatic.xlsx by
    // that name.
    const char* name;
    WorkbookKind kind;
  } kinds[] = {{"automatic", WorkbookKind::Automatic}, {"manual", WorkbookKind::Manual}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    const QString inC = dir.filePath(QStringLiteral("c-%1.xlsx").arg(QLatin1String(k.name)));
    const QString inComma = dir.filePath(QStringLiteral("comma-%1.xlsx").arg(QLatin1String(k.name)));
    ASSERT_TRUE(WriteWorkbookReport(inC, DemoInput(true), k.kind, false, &error)) << error.toStdString();
    {
      testsupport::ScopedNumericLocale user(comma);
      // Makes sure the comma is really in force; otherwise the comparison would prove nothing.
      ASSERT_STREQ(std::localeconv()->decimal_point, ",");
      ASSERT_TRUE(WriteWorkbookReport(inComma, DemoInput(true), k.kind, false, &error)) << error.toStdString();
      EXPECT_STREQ(std::localeconv()->decimal_point, ",") << "the caller's locale is left as it was";
    }
    EXPECT_EQ(RunChecker(inComma, {"--sheets", kAllSheets, "--same-cells", inC}), 0);
  }
  // Equal cells could still be equally wrong, so one decimal value is also checked against a fixed
  // number.
  EXPECT_EQ(RunChecker(dir.filePath("comma-automatic.xlsx"), {"--sheets", kAllSheets,
                                                               "--expect", "Error Filtering Test!D20=number:99.95"}),
            0);
}

// The default locale follows the chosen language (Qt's own dialogs use it):
// the report's cells are the same in each, a comma-decimal one too.
TEST(WorkbookReport, TheDefaultLocaleChangesNoCell) {
  QTemporaryDir dir;
  QString error;
  const QString inC = dir.filePath(QStringLiteral("c.xlsx"));
  // The reference file, written before any default locale is switched; each locale's workbook is
  // compared with it.
  ASSERT_TRUE(WriteWorkbookReport(inC, DemoInput(true), WorkbookKind::Automatic, false, &error)) << error.toStdString();
  for (const QLocale& locale : testsupport::NonEnglishDefaultLocales()) {
    SCOPED_TRACE(locale.name().toStdString());
    const QString path = dir.filePath(locale.name() + QStringLiteral(".xlsx"));
    {
      testsupport::ScopedDefaultLocale inLocale(locale);
      ASSERT_TRUE(WriteWorkbookReport(path, DemoInput(true), WorkbookKind::Automatic, false, &error))
          << error.toStdString();
    }
    EXPECT_EQ(RunChecker(path, {"--sheets", kAllSheets, "--same-cells", inC}), 0);
  }
}

// Reports are files the user saves: new ones follow the umask, a replaced
// one keeps its mode.
TEST(WorkbookReport, FileModesFollowTheUmaskAndAReplacedFileKeepsItsMode) {
  QTemporaryDir dir;
  // The umask belongs to the whole process. The steps up to its restoring therefore only collect
  // their results, since a failed ASSERT would leave the test early with the mask still changed.
  const mode_t previousMask = ::umask(022);
  const auto modeOf = [](const QString& path) {
    struct stat st {};
    // A file that cannot be read gives mode_t(-1), which equals none of the expected modes.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
  };
  QString path, error;
  const bool automatic = AutoSaveExcelReport(dir.filePath("reports"), QDateTime::currentDateTime(), DemoInput(false),
                                             &path, &error);
  const QString fresh = dir.filePath("fresh.xlsx");
  const bool manual = SaveManualReport(fresh, DemoInput(false), &error);
  const QString replaced = dir.filePath("replaced.xlsx");
  QFile old(replaced);
  const bool made = old.open(QIODevice::WriteOnly) && old.write("old") == 3;
  old.close();
  // Must differ from 0644, which is what 0666 under umask 022 gives; otherwise a kept mode could
  // not be told from a fresh one.
  const bool chmodded = ::chmod(QFile::encodeName(replaced).constData(), 0640) == 0;
  const bool replacedSaved = SaveManualReport(replaced, DemoInput(false), &error);
  ::umask(previousMask);
  ASSERT_TRUE(automatic && manual && made && chmodded && replacedSaved) << error.toStdString();
  EXPECT_EQ(modeOf(path), mode_t(0644)) << "the automatic report";
  EXPECT_EQ(modeOf(fresh), mode_t(0644)) << "a new manual report";
  EXPECT_EQ(modeOf(replaced), mode_t(0640)) << "a replaced manual report";
  // The kept mode alone could mean the old file was never touched, so the content is checked as
  // well.
  EXPECT_EQ(RunChecker(replaced, {"--sheets", kAllSheets, "--manual"}), 0);
}

}  // namespace
