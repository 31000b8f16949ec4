// Walks the program's pages and dialogs in English, then in Simplified
// Chinese and in Japanese, and fails on a text that a user can read and that
// is still the English one; at start in each language and after switching
// while the dialogs are open (their texts change at once). Names, units and
// abbreviations that stay are listed in `kStaysAsItIs`. Pictures of the walk
// go to <build>/screenshots/tr-<language>-<window>.png.
#include <QAbstractButton>
#include <QComboBox>
#include <QStyledItemDelegate>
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
#include "port_config.h"
#include "quick_setup.h"
#include "translation.h"
#include "info_views.h"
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
    QStringLiteral("ms"),     QStringLiteral("us"),      QStringLiteral("ns"),
    QStringLiteral("Mbps"),  QStringLiteral("Gbps"),   QStringLiteral("MHz"),     QStringLiteral("bps"),
    QStringLiteral("ID"),    QStringLiteral("USB"),    QStringLiteral("PC"),      QStringLiteral("FPGA"),
    QStringLiteral("Linux"), QStringLiteral("Qt"),     QStringLiteral("Debian"),  QStringLiteral("TX"),
    QStringLiteral("RX"),    QStringLiteral("Tx"),     QStringLiteral("Rx"),      QStringLiteral("POF"),
    QStringLiteral("GB"),    QStringLiteral("MB"),     QStringLiteral("RAM"),     QStringLiteral("CPU"),
    QStringLiteral("setcap"), QStringLiteral("cap_net_raw"), QStringLiteral("sudo"), QStringLiteral("eip"),
    // The language commands name each language in its own script.
    QStringLiteral("English"),
    // Frame formats and protocol types as the frame headers name them.
    QStringLiteral("EthernetII"), QStringLiteral("IEEE"), QStringLiteral("IPv4-0x0800"),
    QStringLiteral("None-0xFFFF"), QStringLiteral("IPv"), QStringLiteral("None"), QStringLiteral("AA"),
    QStringLiteral("FFFF"),
    // The default tester and DUT names, which the user edits.
    QStringLiteral("NewTester"), QStringLiteral("New_DUT_Device"), QStringLiteral("New"), QStringLiteral("DUT_Device"),
    // The demonstration tester's facts.
    QStringLiteral("JTarn"), QStringLiteral("MP"), QStringLiteral("Agent"),
};

// Japanese writes OK as it is; Chinese does not.
QSet<QString> StaysAsItIs(const QString& language) {
  QSet<QString> allowed = kStaysAsItIs;
  if (language == QLatin1String("ja")) allowed << QStringLiteral("OK");
  return allowed;
}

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

  // The program's start in the stored language (demonstration mode); the
  // not-detected prompt is checked before it is answered.
  void StartProgram(COrvix2889_TestDlg& dlg) {
    AppState& state = appState();
    state.storedLanguage = ReadLanguageSetting();
    dlg.OnLanguageEnglish();
    state.languageInitDone = true;
    auto* poll = new QTimer(&dlg);
    QObject::connect(poll, &QTimer::timeout, poll, [this, &dlg, poll] {
      if (!dlg.m_disDetectMsg.isVisible()) return;
      poll->stop();
      if (!language_.isEmpty()) Check(dlg.m_disDetectMsg, QStringLiteral("not-detected-prompt"));
      if (auto* yes = dlg.m_disDetectMsg.findChild<QPushButton*>(QStringLiteral("1382"))) yes->click();
      poll->deleteLater();
    });
    poll->start(20);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
  }

  // English: learns what each window shows. Another language: notes each
  // text still as in English.
  // `settle`: the events still queued are handled first; without it the
  // window is read as it is, right after a switch.
  void Check(QWidget& window, const QString& name, bool settle = true) {
    if (settle) QCoreApplication::processEvents();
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
    for (const QString& line : visible_texts::Lines(visible_texts::StillEnglish(shown, it->second, StaysAsItIs(language_))))
      leftovers_ << language_ + QLatin1Char(' ') + name + QStringLiteral(": ") + line;
    for (const QString& line : visible_texts::Lines(visible_texts::ForeignPunctuation(shown)))
      otherForm_ << language_ + QLatin1Char(' ') + name + QStringLiteral(": ") + line;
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
    for (const auto& page : kWalkedPages) {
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
    WalkMessageBoxes(dlg);
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavRoot);
  }

  // Some of the program's own message boxes, as Qt draws them.
  void WalkMessageBoxes(COrvix2889_TestDlg& dlg) {
    SetMessagePresenter({});
    CheckModal([&] { ShowStringMessage(&dlg, 3202, MessageKind::Question); }, QStringLiteral("message-unsaved-data"));
    CheckModal([&] { dlg.OnClickedDefault(); }, QStringLiteral("message-set-default"));
    CheckModal([&] { ShowStringMessage(&dlg, 3206, MessageKind::Information); }, QStringLiteral("message-saved"));
    CheckModal([&] {
      ShowMessage(&dlg, CDisDetect_Msg::InstallHelpText(QStringLiteral("/opt/orvix/Orvix-2889")), appState().titleText);
    }, QStringLiteral("message-install-help"));
    messages.Install();
  }

  // The dialogs that stay open while the user switches: their texts change
  // with the switch, before any queued event is handled.
  void SwitchWithDialogsOpen(COrvix2889_TestDlg& dlg, void (COrvix2889_TestDlg::*command)(), const QString& language) {
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavPortConfig);
    dlg.OnClickedQuickSetup();
    dlg.OnSystemRequirements();
    dlg.OnSetReportPath();
    dlg.OnDutInformation();
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavForwarding);
    CTestPageBase* page = dlg.m_testConfig.PageOfTab(dlg.m_testConfig.CurrentTab());
    ASSERT_NE(page, nullptr);
    CustomSizeDialog* sizes = page->CustomSize();
    LearningSetupDialog* learning = page->LearningSetup();
    ASSERT_TRUE(sizes && learning);
    sizes->Open(&dlg);
    learning->Open();
    QCoreApplication::processEvents();
    const QString previous = language_;
    language_ = QStringLiteral("en");
    for (const auto& [window, name] : OpenDialogs(dlg, *sizes, *learning)) Check(*window, name);
    (dlg.*command)();
    language_ = language;
    for (const auto& [window, name] : OpenDialogs(dlg, *sizes, *learning)) Check(*window, name, false);
    language_ = previous;
    sizes->OnClickedCancel();
    learning->hide();
    dlg.m_dutInfo.OnButtonCancel();
    dlg.m_autoSavePath.OnCancel();
    dlg.m_systemRequirement.OnOK();
    dlg.m_quickSetup.OnClickedClose();
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavRoot);
  }

  static std::vector<std::pair<QWidget*, QString>> OpenDialogs(COrvix2889_TestDlg& dlg, CustomSizeDialog& sizes,
                                                               LearningSetupDialog& learning) {
    return {{&dlg, QStringLiteral("open-main-window")},
            {&dlg.m_quickSetup, QStringLiteral("open-quick-setup")},
            {&dlg.m_systemRequirement, QStringLiteral("open-system-requirements")},
            {&dlg.m_autoSavePath, QStringLiteral("open-report-folder")},
            {&dlg.m_dutInfo, QStringLiteral("open-dut-information")},
            {&sizes, QStringLiteral("open-frame-sizes")},
            {&learning, QStringLiteral("open-learning-setup")}};
  }

  void ExpectNoLeftovers() {
    EXPECT_GT(checked_, 20);
    EXPECT_TRUE(leftovers_.isEmpty()) << leftovers_.size() << " texts still in English:\n"
                                      << leftovers_.join(QLatin1Char('\n')).toStdString();
    // One form of bracket and of colon in each language: Chinese and
    // Japanese write ( ) and ：, in the catalogues' texts and in the texts
    // the program composes from them ("最短等待时间：", "メモ #1：").
    EXPECT_TRUE(otherForm_.isEmpty()) << otherForm_.size() << " texts with a colon or bracket of another form:\n"
                                      << otherForm_.join(QLatin1Char('\n')).toStdString();
  }

  CountingTester tester;
  RecordedMessages messages;
  QString language_;
  std::map<QString, QSet<QString>> english_;
  QStringList leftovers_;
  QStringList otherForm_;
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
  ASSERT_EQ(dlg.m_foreword.StripImages().size(), 2);
  const QImage englishRun = dlg.m_foreword.StripImages()[0];
  for (const auto& language : languages) {
    dlg.ShowStatus(QStringLiteral("Ready."));
    (dlg.*language.command)();
    // The buttons' pictures carry their labels.
    ASSERT_EQ(dlg.m_foreword.StripImages().size(), 2);
    EXPECT_EQ(dlg.m_foreword.StripImages()[0] == englishRun, language.command == &COrvix2889_TestDlg::OnLanguageEnglish);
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

// The values a user picks show in the language but stay English where the
// program reads and stores them: the port grid's cells, Quick Setup's and
// Learning Setup's choices, the monitor port of the address pages.
TEST_F(TranslationWalk, ValuesShowTranslatedButStayEnglish) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  dlg.OnLanguageChinese();
  PortCug& grid = dlg.m_portConfig.Grid();
  auto* delegate = qobject_cast<QStyledItemDelegate*>(grid.itemDelegate());
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(grid.QuickGetText(PortCug::kDuplex, PortCug::kRowPortA), QStringLiteral("Full"));
  EXPECT_EQ(delegate->displayText(QStringLiteral("Full"), QLocale()), QStringLiteral("全双工"));
  EXPECT_EQ(delegate->displayText(QStringLiteral("1G"), QLocale()), QStringLiteral("1G"));

  dlg.SelectNavItem(COrvix2889_TestDlg::kNavPortConfig);
  dlg.OnClickedQuickSetup();
  QComboBox* duplex = dlg.m_quickSetup.DuplexCombo();
  duplex->setCurrentIndex(1);
  EXPECT_EQ(duplex->currentText(), QStringLiteral("半双工"));
  EXPECT_EQ(CurrentValue(duplex), QStringLiteral("Half"));
  dlg.m_quickSetup.OnClickedClose();

  dlg.SelectNavItem(COrvix2889_TestDlg::kNavForwarding);
  LearningSetupDialog* learning = dlg.m_testConfig.PageOfTab(dlg.m_testConfig.CurrentTab())->LearningSetup();
  ASSERT_NE(learning, nullptr);
  auto* mode = learning->findChild<QComboBox*>();
  ASSERT_NE(mode, nullptr);
  mode->setCurrentIndex(kLearningOnce);
  EXPECT_EQ(mode->currentText(), QStringLiteral("一次"));
  EXPECT_EQ(learning->ModeText(), QStringLiteral("Once"));
  // Japanese: the same values, other texts.
  dlg.OnLanguageJapanese();
  EXPECT_EQ(mode->currentText(), QStringLiteral("1 回"));
  EXPECT_EQ(learning->ModeText(), QStringLiteral("Once"));
  EXPECT_EQ(duplex->currentText(), QStringLiteral("半二重"));
  EXPECT_EQ(CurrentValue(duplex), QStringLiteral("Half"));

  dlg.SelectNavItem(COrvix2889_TestDlg::kNavAddressCaching);
  CTestPageBase* caching = dlg.m_testConfig.PageOfTab(dlg.m_testConfig.CurrentTab());
  ASSERT_NE(caching, nullptr);
  EXPECT_EQ(caching->ControlText(1036), QStringLiteral("Port B"));
  auto* monitor = caching->findChild<QComboBox*>(QStringLiteral("1036"), Qt::FindDirectChildrenOnly);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->currentText(), QStringLiteral("ポート B"));
  dlg.OnLanguageEnglish();
  EXPECT_EQ(monitor->currentText(), QStringLiteral("Port B"));
  EXPECT_EQ(mode->currentText(), QStringLiteral("Once"));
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

TEST_F(TranslationWalk, EveryTextFollowsASwitchAtRunTime) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  Walk(dlg, QStringLiteral("en"));
  dlg.OnLanguageChinese();
  Walk(dlg, QStringLiteral("zh"));
  dlg.OnLanguageJapanese();
  Walk(dlg, QStringLiteral("ja"));
  dlg.OnLanguageEnglish();
  ExpectNoLeftovers();
}

TEST_F(TranslationWalk, OpenDialogsChangeTheirTextsAtOnce) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  SwitchWithDialogsOpen(dlg, &COrvix2889_TestDlg::OnLanguageChinese, QStringLiteral("zh"));
  dlg.OnLanguageEnglish();
  SwitchWithDialogsOpen(dlg, &COrvix2889_TestDlg::OnLanguageJapanese, QStringLiteral("ja"));
  // Chinese to Japanese: every text changes again.
  dlg.OnLanguageChinese();
  SwitchWithDialogsOpen(dlg, &COrvix2889_TestDlg::OnLanguageJapanese, QStringLiteral("ja"));
  dlg.OnLanguageEnglish();
  ExpectNoLeftovers();
}

// The walk itself: without the language files and catalogues every text
// stays English, and the walk names them.
TEST_F(TranslationWalk, TheWalkNamesTextsLeftInEnglish) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  Walk(dlg, QStringLiteral("en"));
  LanguageResources::SetFolder(empty.path());
  dlg.OnLanguageChinese();
  Walk(dlg, QStringLiteral("zh"));
  dlg.OnLanguageEnglish();
  const QString all = leftovers_.join(QLatin1Char('\n'));
  for (const char* english : {"'Quick Setup'", "'Ready.'", "'Backoff Rate(%)'", "'Sure to set default?'", "'Once'",
                              "'About Orvix-2889'", "'System Requirements'"})
    EXPECT_TRUE(all.contains(QString::fromUtf8(english))) << english;
  EXPECT_FALSE(all.contains(QStringLiteral("'DUT'")));
}

TEST_F(TranslationWalk, EveryTextIsTranslatedWhenTheProgramStartsInChineseOrJapanese) {
  {
    language_ = QStringLiteral("en");
    COrvix2889_TestDlg dlg;
    StartProgram(dlg);
    Walk(dlg, QStringLiteral("en"));
  }
  for (const auto& [stored, language] : {std::pair{1, "zh"}, std::pair{2, "ja"}}) {
    Reset();
    WriteLanguageSetting(std::uint8_t(stored));
    language_ = QString::fromLatin1(language);
    COrvix2889_TestDlg dlg;
    StartProgram(dlg);
    Walk(dlg, QString::fromLatin1(language));
    dlg.OnLanguageEnglish();
  }
  ExpectNoLeftovers();
}

}  // namespace
