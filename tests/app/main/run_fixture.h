// What the tests of whole runs share: a fixture that connects the main window
// to a tester, sets pages, presses Run and waits for the end message, and
// readers of the Counter page, the result grids and the written workbook.
#pragma once

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "address_page.h"
#include "config_commands.h"
#include "counter_page.h"
#include "main_window_fixture.h"
#include "port_config.h"
#include "result_grids.h"
#include "run_host_window.h"
#include "string_table.h"
#include "test_page3.h"
#include "test_page4.h"
#include "test_page_base.h"
#include "test_results.h"

namespace mainwindow_test {

// A grid cell as a number ("1,488,095" reads 1488095).
inline double Number(QString text) {
  text.remove(QLatin1Char(','));
  return text.toDouble();
}

// Rows and columns of the Counter page's blocks (one block of four rows per
// trial): the sending port's row, then the receiving port's.
namespace counter_column {
constexpr int kTxPacket = 5, kRxPacket = 7, kGoodPacket = 9, kCrc = 11, kOverSize = 14, kUnderSize = 15;
}

// The Counter page's verdicts in order: "P", "F" or the text of another.
inline std::vector<std::string> Verdicts() {
  std::vector<std::string> out;
  const GridModel& g = counterGrid();
  for (int row = 0; row < g.RowCount(); ++row) {
    const std::string t = g.Text(0, row).toStdString();
    if (t.ends_with("Passed")) out.push_back("P");
    else if (t.ends_with("Failed")) out.push_back("F");
    else if (t.starts_with("Once Result")) out.push_back(t);
  }
  return out;
}

// The receiving port's row of each filled Counter block, in order.
inline std::vector<int> ReceiverRows() {
  std::vector<int> rows;
  const GridModel& g = counterGrid();
  for (int first = 1; first + kCounterBlockRows - 1 < g.RowCount(); first += kCounterBlockRows) {
    if (g.Text(0, first + 1).isEmpty()) break;
    rows.push_back(first + 2);
  }
  return rows;
}

// Frames sent and received in each filled Counter block.
struct CounterBlock {
  double txFrames = 0;
  double rxFrames = 0;
};
inline std::vector<CounterBlock> CounterBlocks() {
  std::vector<CounterBlock> blocks;
  const GridModel& g = counterGrid();
  for (int row : ReceiverRows())
    blocks.push_back({Number(g.Text(counter_column::kTxPacket, row - 1)), Number(g.Text(counter_column::kRxPacket, row))});
  return blocks;
}

// Every trial on the Counter page sent frames: a trial that sent nothing
// has a verdict that is no property of the switch (a start command whose
// reply came too late, so that the library did not start the port).
inline void ExpectEveryTrialSent() {
  const std::vector<CounterBlock> blocks = CounterBlocks();
  for (std::size_t i = 0; i < blocks.size(); ++i)
    ASSERT_GT(blocks[i].txFrames, 0) << "trial " << i + 1 << " of " << blocks.size()
                                     << " sent nothing: the tester did not start it";
}

// The filled rows of result page `page` (8: the Counter page), for messages.
inline std::string Dump(int page) {
  std::string out;
  const GridModel& g = page == 8 ? counterGrid() : resultGrid(page);
  for (int row = 0; row < g.RowCount(); ++row) {
    std::string line;
    for (int column = 0; column < std::min(g.ColumnCount(), 16); ++column) line += g.Text(column, row).toStdString() + "|";
    if (line.find_first_not_of('|') != std::string::npos) out += std::to_string(row) + ": " + line + "\n";
  }
  return out;
}

// What the address tests found: Address Learning's address counts tried
// and the addresses left unlearned at each (series 18 and 20), Address
// Caching's counts and the addresses lost at each (21 and 23).
struct AddressSeries {
  std::vector<double> learning, unlearned, caching, lost;
};
inline void ExpectAddressSeries(const AddressSeries& want) {
  const TestResults results = testResults().Copy();
  EXPECT_EQ(results.series[18], want.learning) << Dump(3);
  EXPECT_EQ(results.series[20], want.unlearned) << Dump(3);
  EXPECT_EQ(results.series[21], want.caching) << Dump(4);
  EXPECT_EQ(results.series[23], want.lost) << Dump(4);
}

// An address test's search: aging seconds, one repetition, and the address
// count it starts at within [min, max].
struct AddressSearch {
  const char* aging;
  const char* max;
  const char* initial;
  const char* min;
};
inline std::map<int, QString> AddressSearchEdits(int ownEdit, const char* own, const AddressSearch& search) {
  return {{AddressPageBase::kAgingTimeEdit, search.aging},
          {AddressPageBase::kTrialsEdit, "1"},
          {ownEdit, own},
          {AddressPageBase::kMaxEdit, search.max},
          {AddressPageBase::kInitialEdit, search.initial},
          {AddressPageBase::kMinEdit, search.min}};
}
// Address Learning's page: the search with `addressCount` addresses.
inline std::map<int, QString> LearningEdits(const char* addressCount, const AddressSearch& search) {
  return AddressSearchEdits(CTestPage3::kAddressCountEdit, addressCount, search);
}
// Address Caching's page: the search at `learningRate` addresses a second.
inline std::map<int, QString> CachingEdits(const char* learningRate, const AddressSearch& search) {
  return AddressSearchEdits(CTestPage4::kLearningRateEdit, learningRate, search);
}

inline QStringList FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The workbook's sheets: one per enabled test, then the counter report and
// the three setting sheets.
inline const QStringList kResultSheets = {"Error Filtering Test",   "Forwarding Test",       "Broadcast Forwarding Test",
                                          "Broadcast Latency Test", "Forward Pressure Test", "Address Learning Test",
                                          "Address Caching Test"};
inline const QStringList kSetupSheets = {"Counter Report", "System Information", "Port Configuration", "Frame setup"};

#ifdef ORVIX_WORKBOOK_CHECKER
// Runs the workbook checker on `file`; its exit status (-1: it did not end).
inline int CheckWorkbook(const QString& file, const QStringList& arguments) {
  QProcess checker;
  checker.setProcessChannelMode(QProcess::ForwardedChannels);
  checker.start(QStringLiteral("python3"), QStringList{QStringLiteral(ORVIX_WORKBOOK_CHECKER), file} + arguments);
  if (!checker.waitForFinished(60000)) return -1;
  return checker.exitCode();
}
#endif

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override { ResetAppState(appState()); }
  void TearDown() override {
    SetFileDialogPresenter({});
    ResetTesterApi();
    ResetAppState(appState());
  }

  static bool RunOver(COrvix2889_TestDlg& dlg) {
    return !dlg.RunHostWindow().RunInProgress() && !appState().runActive.load();
  }
  bool Shown(int stringId) const {
    for (const MessageRequest& request : messages.shown)
      if (request.text == Str(stringId)) return true;
    return false;
  }
  std::string ShownTexts() const {
    std::string out;
    for (const MessageRequest& request : messages.shown) out += request.text.toStdString() + " | ";
    return out;
  }
  static bool Logged(COrvix2889_TestDlg& dlg, const QString& text) { return !dlg.Log().Lines().filter(text).isEmpty(); }
  // The run's log as the user sees it, for a failing check to print.
  static std::string RunLog(COrvix2889_TestDlg& dlg) {
    return "run log:\n" + dlg.Log().Lines().join(QLatin1Char('\n')).toStdString() + '\n';
  }

  // Starts the main window on the tester and waits until both links show
  // `speed`.
  static void Connect(COrvix2889_TestDlg& dlg, const QString& speed = QStringLiteral("1G"),
                      std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    ASSERT_TRUE(StartsOnTester(dlg)) << "no tester found";
    ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(WaitUntil([&] { return LinksShow(dlg, speed); }, bound));
  }
  static bool LinksShow(COrvix2889_TestDlg& dlg, const QString& speed) {
    PortCug& grid = dlg.m_portConfig.Grid();
    return grid.QuickGetText(PortCug::kSpeed, PortCug::kRowPortA) == speed &&
           grid.QuickGetText(PortCug::kSpeed, PortCug::kRowPortB) == speed;
  }

  // Load Config with `file` chosen in its dialog: "Load complete!".
  void LoadConfig(COrvix2889_TestDlg& dlg, const QString& file) {
    SetFileDialogPresenter([file](const FileDialogRequest&) { return file; });
    messages.shown.clear();
    dlg.OnLoadSavedConfiguration();
    SetFileDialogPresenter({});
    ASSERT_TRUE(Shown(3205)) << file.toStdString() << ": " << ShownTexts();
  }

  static CTestPageBase& Page(COrvix2889_TestDlg& dlg, int page) { return *dlg.m_testConfig.PageOfIndex(page); }
  // Chooses `page` and writes `edits` (control id, text) into its edits.
  static void Enable(COrvix2889_TestDlg& dlg, int page, const std::map<int, QString>& edits) {
    appState().testEnabled[std::size_t(page)] = true;
    SetEdits(dlg, page, edits);
  }
  static void SetEdits(COrvix2889_TestDlg& dlg, int page, const std::map<int, QString>& edits) {
    for (const auto& [id, text] : edits) {
      auto* edit = Page(dlg, page).ControlAs<QLineEdit>(id);
      ASSERT_NE(edit, nullptr) << "page " << page << " edit " << id;
      edit->setText(text);
    }
  }
  static void ChooseOnly(COrvix2889_TestDlg& dlg, int page, const std::map<int, QString>& edits) {
    for (auto& enabled : appState().testEnabled) enabled = false;
    Enable(dlg, page, edits);
  }
  static void Check(COrvix2889_TestDlg& dlg, int page, int id, bool on) {
    auto* box = Page(dlg, page).ControlAs<QAbstractButton>(id);
    ASSERT_NE(box, nullptr) << "page " << page << " button " << id;
    if (box->isChecked() != on) box->click();
  }

  // Presses Run and waits until the run is over and its message shown.
  void RunUntilItEnds(COrvix2889_TestDlg& dlg, std::chrono::milliseconds bound) {
    messages.shown.clear();
    dlg.m_foreword.OnRun();
    ASSERT_TRUE(WaitUntil([&] { return RunOver(dlg) && !messages.shown.empty(); }, bound)) << ShownTexts();
  }
  // Runs what is enabled to the end: "All tests completed" and nothing else.
  void RunToTheEnd(COrvix2889_TestDlg& dlg, std::chrono::milliseconds bound) {
    ASSERT_NO_FATAL_FAILURE(RunUntilItEnds(dlg, bound));
    ASSERT_EQ(messages.shown.size(), 1u) << ShownTexts();
    ASSERT_EQ(messages.shown.front().text, Str(3260)) << ShownTexts();
  }

  // The automatic report goes to a folder of the test's own.
  void UseTemporaryReportFolder() {
    ASSERT_TRUE(reportRoot.isValid());
    appState().reportFolder = reportRoot.filePath(QStringLiteral("Report")) + QLatin1Char('/');
  }

  RecordedMessages messages;
  QTemporaryDir reportRoot;
};

}  // namespace mainwindow_test
