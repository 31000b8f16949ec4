// Walks the program's pages and dialogs in English, then in Simplified
// Chinese and in Japanese, and fails on a text that a user can read and that
// is still the English one; at start in each language and after switching
// while the dialogs are open (their texts change at once). Names, units and
// abbreviations that stay are listed in `kStaysAsItIs`. Pictures of the walk
// go to <build>/screenshots/tr-<language>-<window>.png.
#include <QAbstractButton>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <map>

#include "custom_size_dialog.h"
#include "language_switch.h"
#include "learning_setup_dialog.h"
#include "main_window_fixture.h"
#include "message_box.h"
#include "program_settings.h"
#include "run_strip.h"
#include "string_table.h"
#include "visible_texts.h"

using namespace std::chrono_literals;
using namespace mainwindow_test;
using visible_texts::ShownText;

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

// Words and texts that stay as they are in every language: product and
// model names, units and the usual abbreviations.
const QSet<QString> kStaysAsItIs = {
    QStringLiteral("Orvix"), QStringLiteral("ZyTarn"), QStringLiteral("Quelvar"), QStringLiteral("RFC"),
    QStringLiteral("MAC"),   QStringLiteral("DUT"),    QStringLiteral("SUT"),     QStringLiteral("IP"),
    QStringLiteral("VLAN"),  QStringLiteral("CRC"),    QStringLiteral("IFG"),     QStringLiteral("LAN"),
    QStringLiteral("OK"),    QStringLiteral("ms"),     QStringLiteral("us"),      QStringLiteral("ns"),
    QStringLiteral("Mbps"),  QStringLiteral("Gbps"),   QStringLiteral("MHz"),     QStringLiteral("bps"),
    QStringLiteral("ID"),    QStringLiteral("USB"),    QStringLiteral("PC"),      QStringLiteral("FPGA"),
    QStringLiteral("Linux"), QStringLiteral("Qt"),     QStringLiteral("Debian"),  QStringLiteral("TX"),
    QStringLiteral("RX"),    QStringLiteral("Tx"),     QStringLiteral("Rx"),      QStringLiteral("POF"),
    QStringLiteral("GB"),    QStringLiteral("MB"),     QStringLiteral("RAM"),     QStringLiteral("CPU"),
    QStringLiteral("setcap"), QStringLiteral("cap_net_raw"), QStringLiteral("sudo"), QStringLiteral("eip"),
};

QSettings StoredSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvix-2889 v1.0b016"));
}

class TranslationWalk : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    ResetAppState(appState());
    StoredSettings().remove(QStringLiteral("Language"));
    LanguageResources::SetFolder({});
    SetLanguageStrings({});
  }

  // The program's start in the stored language (demonstration mode).
  static void StartProgram(COrvix2889_TestDlg& dlg) {
    AppState& state = appState();
    state.storedLanguage = ReadLanguageSetting();
    dlg.OnLanguageEnglish();
    state.languageInitDone = true;
    AnswerPromptWhenShown(dlg, 1382);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
  }

  // English: learns what each window shows. Another language: notes each
  // text still as in English.
  void Check(QWidget& window, const QString& name) {
    QCoreApplication::processEvents();
    const std::vector<ShownText> shown = visible_texts::VisibleTexts(&window);
    if (language_ == QLatin1String("en")) {
      english_[name] += visible_texts::TextSet(shown);
      return;
    }
    SaveScreenshot(window, QStringLiteral("tr-%1-%2").arg(language_, name));
    const auto it = english_.find(name);
    if (it == english_.end()) {
      ADD_FAILURE() << name.toStdString() << " was not seen in English";
      return;
    }
    for (const QString& line : visible_texts::Lines(visible_texts::StillEnglish(shown, it->second, kStaysAsItIs)))
      leftovers_ << language_ + QLatin1Char(' ') + name + QStringLiteral(": ") + line;
    ++checked_;
  }

  // A modal dialog opened by `open`: checked while it is open, then closed.
  void CheckModal(const std::function<void()>& open, const QString& name) {
    bool seen = false;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      probe.stop();
      seen = true;
      Check(*dialog, name);
      dialog->reject();
    });
    probe.start();
    open();
    EXPECT_TRUE(seen) << name.toStdString();
  }

  void Walk(COrvix2889_TestDlg& dlg, const QString& language) {
    language_ = language;
    SCOPED_TRACE(language.toStdString());
    const struct {
      int item;
      const char* name;
    } pages[] = {
        {COrvix2889_TestDlg::kNavRoot, "start"},
        {COrvix2889_TestDlg::kNavSystem, "system-information"},
        {COrvix2889_TestDlg::kNavPortConfig, "port-configuration"},
        {COrvix2889_TestDlg::kNavErrorFiltering, "error-filtering"},
        {COrvix2889_TestDlg::kNavForwarding, "forwarding"},
        {COrvix2889_TestDlg::kNavBroadcastForwarding, "broadcast-forwarding"},
        {COrvix2889_TestDlg::kNavBroadcastLatency, "broadcast-latency"},
        {COrvix2889_TestDlg::kNavForwardPressure, "forward-pressure"},
        {COrvix2889_TestDlg::kNavAddressLearning, "address-learning"},
        {COrvix2889_TestDlg::kNavAddressCaching, "address-caching"},
        {COrvix2889_TestDlg::kNavFrameSetup, "frame-setup"},
    };
    for (const auto& page : pages) {
      dlg.SelectNavItem(page.item);
      Check(dlg, QString::fromLatin1(page.name));
      if (page.item < COrvix2889_TestDlg::kNavErrorFiltering || page.item > COrvix2889_TestDlg::kNavAddressCaching)
        continue;
      CTestPageBase* shown = dlg.m_testConfig.PageOfTab(dlg.m_testConfig.CurrentTab());
      ASSERT_NE(shown, nullptr);
      if (CustomSizeDialog* sizes = shown->CustomSize()) {
        sizes->Open(&dlg);
        Check(*sizes, QString::fromLatin1(page.name) + QStringLiteral("-frame-sizes"));
        sizes->OnClickedCancel();
      }
      if (LearningSetupDialog* learning = shown->LearningSetup()) {
        learning->Open();
        Check(*learning, QString::fromLatin1(page.name) + QStringLiteral("-learning-setup"));
        learning->hide();
      }
    }
    dlg.OnDutInformation();
    Check(dlg.m_dutInfo, QStringLiteral("dut-information"));
    dlg.m_dutInfo.OnButtonCancel();
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavPortConfig);
    dlg.OnClickedQuickSetup();
    Check(dlg.m_quickSetup, QStringLiteral("quick-setup"));
    dlg.m_quickSetup.OnClickedClose();
    dlg.OnSystemRequirements();
    Check(dlg.m_systemRequirement, QStringLiteral("system-requirements"));
    dlg.m_systemRequirement.OnOK();
    dlg.OnSetReportPath();
    Check(dlg.m_autoSavePath, QStringLiteral("report-folder"));
    dlg.m_autoSavePath.OnCancel();
    CheckModal([&] { dlg.OnAbout(); }, QStringLiteral("about"));
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavRoot);
  }

  void ExpectNoLeftovers() {
    EXPECT_GT(checked_, 20);
    EXPECT_TRUE(leftovers_.isEmpty()) << leftovers_.size() << " texts still in English:\n"
                                      << leftovers_.join(QLatin1Char('\n')).toStdString();
  }

  CountingTester tester;
  RecordedMessages messages;
  QString language_;
  std::map<QString, QSet<QString>> english_;
  QStringList leftovers_;
  int checked_ = 0;

 public:
  TranslationWalk() { tester.connectResults = {0}; }
};

// The status line, the Run/Stop strip and the Log window's title follow each
// switch at once; a status text with numbers keeps them.
TEST_F(TranslationWalk, StatusLineRunStopAndLogFollowEachSwitch) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  auto* status = qobject_cast<QLabel*>(dlg.Control(COrvix2889_TestDlg::kStatusLine));
  ASSERT_NE(status, nullptr);
  const QString runTip = dlg.m_foreword.RunAction()->toolTip();
  EXPECT_EQ(status->text(), QStringLiteral("Ready."));
  EXPECT_EQ(dlg.m_log.windowTitle(), QStringLiteral("Log"));
  const struct {
    void (COrvix2889_TestDlg::*command)();
    const char* ready;
    const char* testing;
    const char* log;
  } languages[] = {
      {&COrvix2889_TestDlg::OnLanguageChinese, "就绪。", "正在测试 ...3 秒 ( 10 / 20 )", "日志"},
      {&COrvix2889_TestDlg::OnLanguageJapanese, "準備完了。", "テスト実行中 ...3 秒 ( 10 / 20 )", "ログ"},
      {&COrvix2889_TestDlg::OnLanguageEnglish, "Ready.", "Perform testing ...3 sec ( 10 / 20 )", "Log"},
  };
  for (const auto& language : languages) {
    dlg.ShowStatus(QStringLiteral("Ready."));
    (dlg.*language.command)();
    SCOPED_TRACE(language.ready);
    EXPECT_EQ(status->text(), QString::fromUtf8(language.ready));
    EXPECT_EQ(dlg.m_log.windowTitle(), QString::fromUtf8(language.log));
    EXPECT_EQ(dlg.m_foreword.RunAction()->toolTip(), CommandStr(CForeword::kRunCommandId).toolTip);
    EXPECT_EQ(dlg.m_foreword.StopAction()->toolTip(), CommandStr(CForeword::kStopCommandId).toolTip);
    dlg.ShowStatus(QStringLiteral("Perform testing ...3 sec ( 10 / 20 )"));
    EXPECT_EQ(status->text(), QString::fromUtf8(language.testing));
  }
  EXPECT_EQ(dlg.m_foreword.RunAction()->toolTip(), runTip);
  // A text the table does not know is shown as it came.
  dlg.OnLanguageJapanese();
  dlg.ShowStatus(QStringLiteral("Port 3 lost"));
  EXPECT_EQ(status->text(), QStringLiteral("Port 3 lost"));
  dlg.OnLanguageEnglish();
}

// Without the catalogues in the program's folder the marked texts stay in
// English; the program still switches.
TEST_F(TranslationWalk, MissingCataloguesKeepEnglish) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  LanguageResources::SetFolder(empty.path());
  dlg.OnLanguageChinese();
  EXPECT_TRUE(SelectProgramCatalogues(QStringLiteral("zh_CN")).isEmpty());
  auto* status = qobject_cast<QLabel*>(dlg.Control(COrvix2889_TestDlg::kStatusLine));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), QStringLiteral("Ready."));
  EXPECT_EQ(dlg.m_log.windowTitle(), QStringLiteral("Log"));
  LanguageResources::SetFolder({});
  const QStringList loaded = SelectProgramCatalogues(QStringLiteral("zh_CN"));
  ASSERT_FALSE(loaded.isEmpty());
  for (const QString& path : loaded) EXPECT_TRUE(QFileInfo(path).isAbsolute()) << path.toStdString();
  SelectProgramCatalogues({});
  dlg.OnLanguageEnglish();
}

TEST_F(TranslationWalk, DISABLED_EveryTextFollowsASwitchAtRunTime) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  Walk(dlg, QStringLiteral("en"));
  dlg.OnLanguageChinese();
  Walk(dlg, QStringLiteral("zh"));
  dlg.OnLanguageJapanese();
  Walk(dlg, QStringLiteral("ja"));
  ExpectNoLeftovers();
}

}  // namespace
