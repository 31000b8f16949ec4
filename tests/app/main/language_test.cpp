// Language switching on the real main window: the language files, the three
// Languages commands, the re-labelling of the named controls, the menu, the
// stored choice and its use at the next start, and pictures of the window in
// each language.
#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>

#include "config_commands.h"
#include "fitting_tab_bar.h"
#include "language_switch.h"
#include "main_window_fixture.h"
#include "message_box_probe.h"
#include "program_settings.h"
#include "report_window.h"
#include "run_host_window.h"
#include "string_table.h"
#include "workbook_report.h"
#include "text_fitting.h"
#include "window_look.h"

using namespace std::chrono_literals;
using namespace mainwindow_test;

// Texts in failure messages as text.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

// The program's settings as the program keeps them.
QSettings StoredSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvix-2889 v1.0b016"));
}

bool IsTemplateName(const QString& name) {
  bool ok = false;
  const int id = name.toInt(&ok);
  return ok && id >= 100 && id < 300;
}

QWidget* FindWindow(QWidget* main, int templateId) {
  const QString name = QString::number(templateId);
  return main->objectName() == name ? main : main->findChild<QWidget*>(name);
}

// A control of `window` itself, not of a window nested in it.
QWidget* FindControl(QWidget* window, int id) {
  for (QWidget* candidate : window->findChildren<QWidget*>(QString::number(id))) {
    bool own = true;
    for (QWidget* p = candidate->parentWidget(); p && p != window; p = p->parentWidget())
      own = own && !IsTemplateName(p->objectName());
    if (own) return candidate;
  }
  return nullptr;
}

// The window, made as a plain dialog when the program does not have it (yet):
// the switch finds windows and controls only by their ids.
QWidget* EnsureWindow(QWidget* main, int templateId) {
  if (QWidget* window = FindWindow(main, templateId)) return window;
  auto* window = new QDialog(main);
  window->setObjectName(QString::number(templateId));
  return window;
}

// The control, made as a `T` when the window does not have it (yet).
template <typename T = QLabel>
QWidget* EnsureControl(QWidget* main, int templateId, int id) {
  QWidget* window = EnsureWindow(main, templateId);
  if (QWidget* found = FindControl(window, id)) return found;
  QWidget* control = new T(window);
  control->setObjectName(QString::number(id));
  return control;
}

QString ShownText(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  if (auto* group = qobject_cast<const QGroupBox*>(w)) return group->title();
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
  return w->windowTitle();
}

QMenu* MenuOf(COrvix2889_TestDlg& dlg, int index) {
  const QList<QAction*> popups = dlg.MainMenu()->actions();
  return index < popups.size() ? popups[index]->menu() : nullptr;
}

// Every text the window shows, by a key that stays the same across
// switches: widget texts and captions, tabs, tree items, grid headings, tool
// bar buttons and tool-tips, and the menu.
std::map<QString, QString> AllTexts(COrvix2889_TestDlg& dlg) {
  std::map<QString, QString> texts;
  // Menus are rebuilt by a switch: they count by position below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (QWidget* w : dlg.findChildren<QWidget*>()) {
    if (qobject_cast<QMenu*>(w)) continue;
    const QString key = QString::asprintf("%p ", static_cast<void*>(w)) + w->objectName();
    if (w->isWindow()) texts[key + QStringLiteral(" caption")] = w->windowTitle();
    if (!qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractButton*>(w) && !qobject_cast<QGroupBox*>(w)) {
      if (auto* tabs = qobject_cast<QTabBar*>(w))
        for (int i = 0; i < tabs->count(); ++i) texts[key + QStringLiteral(" tab %1").arg(i)] = tabs->tabText(i);
      if (auto* grid = qobject_cast<MyCug*>(w)) {
        for (int row = 0; row < grid->rowCount(); ++row) {
          texts[key + QStringLiteral(" side %1").arg(row)] = grid->QuickGetText(-1, row);
          texts[key + QStringLiteral(" row %1").arg(row)] = grid->QuickGetText(0, row);
        }
        for (int col = 0; col < grid->columnCount(); ++col)
          texts[key + QStringLiteral(" cell0 %1").arg(col)] = grid->QuickGetText(col, 0);
      }
      if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        int n = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
          texts[key + QStringLiteral(" item %1").arg(n++)] = (*it)->text(0);
      }
      continue;
    }
    texts[key] = ShownText(w);
  }
  const QList<QAction*> buttons = dlg.MainToolBar()->actions();
  for (int i = 0; i < buttons.size(); ++i) {
    texts[QStringLiteral("tool %1").arg(i)] = buttons[i]->text();
    texts[QStringLiteral("tip %1").arg(i)] = buttons[i]->toolTip();
  }
  const QList<QAction*> popups = dlg.MainMenu()->actions();
  for (int p = 0; p < popups.size(); ++p) {
    texts[QStringLiteral("menu %1").arg(p)] = popups[p]->text();
    if (QMenu* menu = popups[p]->menu())
      for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts[QStringLiteral("menu %1 %2").arg(p).arg(action->data().toInt())] = action->text();
  }
  return texts;
}

// The lines of the window's log after `from`, without their time prefix.
QStringList LogTexts(COrvix2889_TestDlg& dlg, qsizetype from = 0) {
  QStringList texts;
  const QStringList lines = dlg.Log().Lines();
  for (qsizetype i = from; i < lines.size(); ++i) texts << lines[i].mid(10);
  return texts;
}

class Language : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAppState(appState());
    StoredSettings().remove(QStringLiteral("Language"));
    LanguageResources::SetFolder({});
    SetLanguageStrings({});
  }
  void TearDown() override {
    ResetAppState(appState());
    StoredSettings().remove(QStringLiteral("Language"));
    LanguageResources::SetFolder({});
    SetLanguageStrings({});
  }

  // The program's start: the stored language is taken over before the main
  // window exists, then the window initialises (demonstration mode).
  void StartProgram(COrvix2889_TestDlg& dlg) {
    AppState& state = appState();
    state.storedLanguage = ReadLanguageSetting();
    dlg.OnLanguageEnglish();
    state.languageInitDone = true;
    AnswerPromptWhenShown(dlg, 1382);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
  }

  CountingTester tester;
  RecordedMessages messages;

 public:
  Language() { tester.connectResults = {0}; }
};

// ---------------------------------------------------------------------------
// Language files

TEST(LanguageFile, LinesThatDoNotParseAreSkippedAndReported) {
  const QByteArray data =
      "\xEF\xBB\xBF# comment\r\n"
      "\n"
      "3013=Zur\xC3\xBC" "cksetzen\r\n"         // 3: CRLF and a BOM before line 1
      "3125=Zeit\\nvergangen\n"                 // 4: escapes
      "3150= Warte\\r Z\xC3\xA4hler = (s) \n"   // 5: blanks and '=' kept
      "3013=again\n"                            // 6: repeated id
      "no equals sign\n"                        // 7
      "=3013\n"                                 // 8: empty key
      "03014=leading zero\n"                    // 9
      "-1=negative\n"                           // 10
      "70000=too large\n"                       // 11
      "3015=bad \\q escape\n"                   // 12
      "3016=trailing backslash\\\n"             // 13
      "3017=\xC3\x28 broken UTF-8\n"            // 14
      "menu.File=&Datei\n"                      // 15
      "menu.Edit=not in the menu\n"             // 16
      "menu.32772=Standard laden\n"             // 17
      "menu.File=again\n"                       // 18
      "3020=last line without line feed";       // 19
  QStringList reports;
  const LanguageFile file =
      ParseLanguageFile(data, QStringLiteral("ParlanceXX.txt"), [&](const QString& line) { reports << line; });

  const std::map<int, QString> strings = {{3013, QStringLiteral("Zurücksetzen")},
                                          {3125, QStringLiteral("Zeit\nvergangen")},
                                          {3150, QStringLiteral(" Warte\r Zähler = (s) ")},
                                          {3020, QStringLiteral("last line without line feed")}};
  EXPECT_EQ(file.strings.size(), qsizetype(strings.size()));
  for (const auto& [id, text] : strings) EXPECT_EQ(file.strings.value(id), text) << id;
  EXPECT_EQ(file.menu.size(), 2);
  EXPECT_EQ(file.menu.value(QStringLiteral("File")), QStringLiteral("&Datei"));
  EXPECT_EQ(file.menu.value(QStringLiteral("32772")), QStringLiteral("Standard laden"));

  const int skipped[] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18};
  ASSERT_EQ(reports.size(), qsizetype(std::size(skipped))) << reports.join('\n').toStdString();
  for (size_t i = 0; i < std::size(skipped); ++i)
    EXPECT_TRUE(reports[qsizetype(i)].startsWith(QStringLiteral("ParlanceXX.txt line %1: ").arg(skipped[i])))
        << reports[qsizetype(i)].toStdString();
}

TEST(LanguageFile, OnlyReadablePlainFilesOfSaneSizeAreRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_FALSE(ReadLanguageFile(dir.filePath(QStringLiteral("missing.txt")), {}));
  EXPECT_FALSE(ReadLanguageFile(dir.path(), {})) << "a folder";
  QFile big(dir.filePath(QStringLiteral("big.txt")));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  big.write(QByteArray((1 << 20) + 1, '#'));
  big.close();
  EXPECT_FALSE(ReadLanguageFile(big.fileName(), {}));
  QFile small(dir.filePath(QStringLiteral("small.txt")));
  ASSERT_TRUE(small.open(QIODevice::WriteOnly));
  small.write("3013=R\n");
  small.close();
  const auto read = ReadLanguageFile(small.fileName(), {});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->strings.value(3013), QStringLiteral("R"));
}

// The shipped files: complete, clean, and drawable with the fonts the
// program uses for them.
TEST(LanguageFile, ShippedFilesHoldEveryTextAndDrawWithInstalledFonts) {
  struct Case {
    int type;
    const char* scriptFamily;
  };
  const QRawFont latin = QRawFont::fromFont(QFont(QStringLiteral("Liberation Sans")));
  for (const Case& c : {Case{LanguageLibrary::ChineseGB, "WenQuanYi Micro Hei"},
                        Case{LanguageLibrary::Japanese, "IPAPGothic"}}) {
    const QString path = LanguageResources::FilePath(c.type);
    SCOPED_TRACE(path.toStdString());
    QStringList reports;
    const auto file = ReadLanguageFile(path, [&](const QString& line) { reports << line; });
    ASSERT_TRUE(file);
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();

    QFont scriptFont(QString::fromLatin1(c.scriptFamily));
    const QRawFont script = QRawFont::fromFont(scriptFont);
    ASSERT_TRUE(script.isValid());
    ASSERT_EQ(QFontInfo(scriptFont).family(), QString::fromLatin1(c.scriptFamily)) << "font not installed";
    // The names of the languages are written in their own scripts.
    const QRawFont anyScript = QRawFont::fromFont(QFont(QString::fromLatin1(
        c.type == LanguageLibrary::Japanese ? "WenQuanYi Micro Hei" : "IPAPGothic")));
    auto drawable = [&](const QString& text, bool languageName = false) {
      for (const uint ch : text.toUcs4())
        if (ch >= 0x20 && !latin.supportsCharacter(ch) && !script.supportsCharacter(ch) &&
            !(languageName && anyScript.supportsCharacter(ch)))
          return QStringLiteral("U+%1 in \"%2\"").arg(ch, 4, 16, QLatin1Char('0')).arg(text);
      return QString();
    };

    for (const StringTableEntry& entry : EnglishStringTable()) {
      ASSERT_TRUE(file->strings.contains(entry.id)) << entry.id;
      const QString english = EnglishStr(entry.id);
      const QString text = file->strings.value(entry.id);
      EXPECT_FALSE(text.trimmed().isEmpty()) << entry.id;
      EXPECT_EQ(text.count(QLatin1Char('\n')), english.count(QLatin1Char('\n'))) << entry.id;
      EXPECT_EQ(text.count(QLatin1Char('\r')), english.count(QLatin1Char('\r'))) << entry.id;
      EXPECT_EQ(text.count(QLatin1Char('%')), english.count(QLatin1Char('%'))) << entry.id;
      EXPECT_EQ(drawable(text), QString()) << entry.id;
    }
    EXPECT_EQ(file->strings.size(), qsizetype(EnglishStringTable().size()));
    for (const MenuTextEntry& entry : MainMenuEnglishTexts()) {
      const QString key = QString::fromLatin1(entry.key);
      ASSERT_TRUE(file->menu.contains(key)) << entry.key;
      const bool languageName = key == QLatin1String("32778") || key == QLatin1String("32779") ||
                                key == QLatin1String("32800");
      EXPECT_EQ(drawable(file->menu.value(key), languageName), QString()) << entry.key;
      // Popups keep an access key.
      bool isCommand = false;
      key.toInt(&isCommand);
      if (!isCommand) {
        EXPECT_TRUE(file->menu.value(key).contains(QLatin1Char('&'))) << entry.key;
      }
    }
  }
}

// The test terms in the words a test engineer reads: a traffic load is not
// the loading of a file, a trial is one run of a test.
TEST(LanguageFile, TestTermsUseTheirTechnicalWords) {
  struct Term {
    int id;
    const char* english;
    const char16_t* chinese;
    const char16_t* japanese;
  };
  const Term terms[] = {
      {3001, "Load", u"负载", u"負荷"},
      {3053, "Traffic Loading (%)", u"负载", u"負荷"},
      {3024, "Number of Trials", u"试验次数", u"試行回数"},
      {3046, "Frame Loss", u"丢帧", u"フレームロス"},
      {3061, "Aging Time (Secs)", u"老化时间", u"エージング時間"},
      {3019, "Address Learning", u"地址学习", u"アドレス学習"},
      {3047, "Throughput", u"吞吐量", u"スループット"},
      {3017, "Broadcast Latency", u"时延", u"遅延"},
      {3015, "Forwarding", u"转发", u"転送"},
      // Loading a file keeps its own word.
      {3087, "Load Config", u"载入", u"読込"},
  };
  const auto chinese = ReadLanguageFile(LanguageResources::FilePath(LanguageLibrary::ChineseGB), {});
  const auto japanese = ReadLanguageFile(LanguageResources::FilePath(LanguageLibrary::Japanese), {});
  ASSERT_TRUE(chinese && japanese);
  for (const Term& t : terms) {
    SCOPED_TRACE(t.id);
    EXPECT_EQ(EnglishStr(t.id), QString::fromLatin1(t.english));
    EXPECT_TRUE(chinese->strings.value(t.id).contains(QString::fromUtf16(t.chinese)))
        << chinese->strings.value(t.id).toStdString();
    EXPECT_TRUE(japanese->strings.value(t.id).contains(QString::fromUtf16(t.japanese)))
        << japanese->strings.value(t.id).toStdString();
  }
}

// ---------------------------------------------------------------------------
// The main window

TEST_F(Language, FirstRunStartsInEnglishAndStoresEnglish) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  EXPECT_TRUE(StoredSettings().contains(QStringLiteral("Language")));
  EXPECT_EQ(ReadLanguageSetting(), 0);
  EXPECT_EQ(appState().uiLanguage, 0);
  EXPECT_TRUE(dlg.CommandAction(COrvix2889_TestDlg::kCmdEnglish)->isChecked());
  EXPECT_EQ(MenuOf(dlg, 0)->title(), QStringLiteral("&File"));
  // The start-up call writes no log line; the window's own call does.
  EXPECT_EQ(LogTexts(dlg).filter(QStringLiteral("Cnange Language")),
            QStringList{QStringLiteral("Cnange Language English")});
  SaveScreenshot(dlg, QStringLiteral("language-english-start"));
}

TEST_F(Language, TheStartUpCallOnlyTakesOverTheStoredValue) {
  WriteLanguageSetting(2);
  COrvix2889_TestDlg dlg;
  AppState& state = appState();
  state.storedLanguage = ReadLanguageSetting();
  dlg.OnLanguageEnglish();
  EXPECT_EQ(state.uiLanguage, 2);
  EXPECT_EQ(ReadLanguageSetting(), 2) << "written back";
  EXPECT_EQ(Str(3013), QStringLiteral("Reset")) << "the program's own texts until the window applies the language";
  EXPECT_TRUE(dlg.MainMenu()->actions().isEmpty()) << "no menu reload";
  EXPECT_EQ(dlg.Log().LineCount(), 0);
  EXPECT_EQ(dlg.m_about.m_grid.QuickGetText(-1, 0), QStringLiteral("Model")) << "no re-labelling";

  state.languageInitDone = true;
  AnswerPromptWhenShown(dlg, 1382);
  ASSERT_TRUE(dlg.OnInitDialog());
  EXPECT_EQ(MenuOf(dlg, 0)->title(), QStringLiteral("ファイル(&F)"));
  EXPECT_EQ(Str(3013), QStringLiteral("リセット"));
  EXPECT_TRUE(dlg.CommandAction(COrvix2889_TestDlg::kCmdJapanese)->isChecked());
}

TEST_F(Language, AStoredValueOutsideTheLanguagesAppliesNone) {
  WriteLanguageSetting(7);
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  EXPECT_EQ(appState().uiLanguage, 7);
  EXPECT_EQ(ReadLanguageSetting(), 7);
  EXPECT_TRUE(LogTexts(dlg).filter(QStringLiteral("Cnange Language")).isEmpty());
  dlg.OnInitMenuPopup(MenuOf(dlg, 2));
  for (int command : {COrvix2889_TestDlg::kCmdEnglish, COrvix2889_TestDlg::kCmdChinese,
                      COrvix2889_TestDlg::kCmdJapanese})
    EXPECT_FALSE(dlg.CommandAction(command)->isChecked()) << command;
}

TEST_F(Language, JapaneseRelabelsMenuAndControlsAtOnceAndSurvivesARestart) {
  auto dlg = std::make_unique<COrvix2889_TestDlg>();
  StartProgram(*dlg);
  QWidget* main = dlg.get();
  // Forwarding selected: the page header follows the page.
  dlg->SelectNavItem(COrvix2889_TestDlg::kNavForwarding);
  ASSERT_EQ(appState().currentPageId, 5);

  // Radios of the Forwarding and Broadcast Forwarding pages: Step Up on the
  // first, Binary Search on the second.
  auto* stepUp2 = qobject_cast<QAbstractButton*>(EnsureControl<QRadioButton>(main, 141, 1011));
  auto* binary2 = qobject_cast<QAbstractButton*>(EnsureControl<QRadioButton>(main, 141, 1035));
  auto* stepUp5 = qobject_cast<QAbstractButton*>(EnsureControl<QRadioButton>(main, 142, 1011));
  auto* binary5 = qobject_cast<QAbstractButton*>(EnsureControl<QRadioButton>(main, 142, 1035));
  ASSERT_TRUE(stepUp2 && binary2 && stepUp5 && binary5);
  stepUp2->setChecked(true);
  binary5->setChecked(true);
  ASSERT_FALSE(stepUp5->isChecked());

  struct Sample {
    int window;
    int control;
    const char16_t* japanese;
  };
  const Sample samples[] = {
      {102, COrvix2889_TestDlg::kDescriptionTitle, u"転送"},
      {102, COrvix2889_TestDlg::kDescriptionText,
       u"負荷をかけたときの DUT/SUT のスループット、フレームロス、転送レートを測定します。"},
      {102, COrvix2889_TestDlg::kPageTitle, u"テスト構成"},
      {102, COrvix2889_TestDlg::kResetButton, u"リセット"},
      {102, COrvix2889_TestDlg::kClockLabel, u"経過\n時間"},
      {102, COrvix2889_TestDlg::kDescriptionBox, u"説明"},
      {102, COrvix2889_TestDlg::kConnectionLabel, u"接続中"},
      {139, 1095, u"送信元ポート"},
      {139, 1011, u"ポート A"},
      {139, 1014, u"ポート B"},
      {141, 1011, u"ステップアップ"},
      {141, 1186, u"開始値(%)"},
      {141, 1061, u"終了値(%)"},
      {141, 1192, u"パーセント刻み(%)"},
      {142, 1187, u"初期値"},
      {142, 1189, u"最大"},
      {142, 1193, u"最小"},
      {140, 1165, u"カウンター読み取り\n待ち時間 (秒)"},
      {141, 1165, u"試行回数"},
      {207, 1174, u"非輻輳受信側"},
      {207, 1175, u"輻輳受信側"},
      {207, 1173, u"送信側 2"},
      {144, 1253, u"ビット"},
      {138, 1099, u"最小待ち時間："},
      {146, 1159, u"VLAN を有効にする"},
      {146, 1157, u"VLAN 優先度"},
      {146, 1155, u"プロトコルタイプ"},
      {165, 1291, u"フレームサイズ\n( 60 \uFF5E 2036 )"},
      {165, 1290, u"追加 / 削除"},
      {208, 1070, u"OK"},
      {217, 1337, u"フレーム数"},
      {223, 1334, u"既定値"},
      {205, 1151, u"レポートを自動保存するフォルダーを選択してください。"},
      {206, 1023, u"閉じる"},
      {213, 1314, u"OK"},
      {154, 1053, u"システム情報"},
  };
  for (const Sample& s : samples) EnsureControl(main, s.window, s.control);
  const std::pair<int, const char16_t*> captions[] = {
      {165, u"カスタムフレームサイズ"}, {216, u"学習設定"}, {205, u"レポートの保存先を設定..."},
      {206, u"モジュール情報"},         {154, u"バージョン情報"}, {213, u"DUT 情報"}};
  for (const auto& [window, text] : captions) EnsureWindow(main, window);
  // The DUT information dialog's grid, when the dialog has none yet.
  MyCug* dutGrid = FindWindow(main, 213)->findChild<MyCug*>();
  if (!dutGrid) {
    dutGrid = new MyCug(FindWindow(main, 213));
    dutGrid->SetNumberCols(1);
    dutGrid->SetNumberRows(5);
  }
  auto* frameSizeLabel = FindControl(FindWindow(main, 165), 1291);

  const QString latinFamily = QFontInfo(QApplication::font()).family();
  const qsizetype logBefore = dlg->Log().LineCount();
  dlg->OnLanguageJapanese();

  EXPECT_EQ(LogTexts(*dlg, logBefore), QStringList{QStringLiteral("Cnange Language Japanese")});
  EXPECT_EQ(appState().uiLanguage, 2);
  EXPECT_EQ(ReadLanguageSetting(), 2);
  for (const Sample& s : samples) {
    QWidget* control = s.window == 102 ? dlg->Control(s.control) : FindControl(FindWindow(main, s.window), s.control);
    ASSERT_NE(control, nullptr) << s.window << "/" << s.control;
    EXPECT_EQ(ShownText(control), QString::fromUtf16(s.japanese)) << s.window << "/" << s.control;
  }
  for (const auto& [window, text] : captions)
    EXPECT_EQ(FindWindow(main, window)->windowTitle(), QString::fromUtf16(text)) << window;
  EXPECT_EQ(dutGrid->QuickGetText(-1, 3), QStringLiteral("メモ #1："));

  // Menu, tool bar, tabs, trees and grids.
  EXPECT_EQ(MenuOf(*dlg, 0)->title(), QStringLiteral("ファイル(&F)"));
  EXPECT_EQ(MenuOf(*dlg, 3)->title(), QStringLiteral("ヘルプ(&H)"));
  EXPECT_EQ(dlg->CommandAction(COrvix2889_TestDlg::kCmdLoadDefault)->text(), QStringLiteral("既定の設定の読み込み"));
  EXPECT_TRUE(dlg->CommandAction(COrvix2889_TestDlg::kCmdJapanese)->isChecked());
  EXPECT_FALSE(dlg->CommandAction(COrvix2889_TestDlg::kCmdEnglish)->isChecked());
  const QList<QAction*> buttons = dlg->MainToolBar()->actions();
  EXPECT_EQ(buttons[2]->text(), QStringLiteral("設定読込"));
  EXPECT_EQ(buttons[9]->text(), QStringLiteral("レポート"));
  EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("再接続"));
  EXPECT_EQ(dlg->m_foreword.RunAction()->toolTip(), QStringLiteral("実行"));
  EXPECT_EQ(dlg->m_foreword.StopAction()->toolTip(), QStringLiteral("停止"));
  EXPECT_EQ(dlg->m_testConfig.findChild<QTabBar*>(QStringLiteral("1009"))->tabText(5),
            QStringLiteral("アドレス学習"));
  auto* reportTabs = dlg->m_report.findChild<QTabWidget*>(QStringLiteral("1009"));
  ASSERT_NE(reportTabs, nullptr);
  if (reportTabs->count() > 7) {
    EXPECT_EQ(reportTabs->tabText(7), QStringLiteral("カウンター"));
  }
  EXPECT_EQ(dlg->FindNavItem(COrvix2889_TestDlg::kNavErrorFiltering)->text(0), QStringLiteral("エラーフィルタリング"));
  EXPECT_EQ(dlg->FindNavItem(COrvix2889_TestDlg::kNavPortConfig)->child(1)->text(0), QStringLiteral("ポート B"));
  EXPECT_EQ(dlg->NavTree()->topLevelItem(0)->text(0), QStringLiteral("ZyTarn-301C")) << "the root keeps the tester";
  EXPECT_EQ(dlg->m_about.m_grid.QuickGetText(-1, 5), QStringLiteral("ハードウェアバージョン"));
  EXPECT_EQ(dlg->m_system.m_grid.QuickGetText(-1, 3), QStringLiteral("MAC"));
  EXPECT_EQ(dlg->m_portConfig.Grid().QuickGetText(0, 0), QStringLiteral("ポート番号"));

  // Fonts made for the script; Latin texts keep their face.
  EXPECT_EQ(FacesDrawing(QApplication::font(), QStringLiteral("アドレス学習")), QStringList{QStringLiteral("IPAPGothic")});
  EXPECT_EQ(QFontInfo(QApplication::font()).family(), latinFamily);
  EXPECT_TRUE(dlg->MainToolBar()->font().families().contains(QStringLiteral("IPAPGothic")));
  EXPECT_TRUE(frameSizeLabel->font().families().contains(QStringLiteral("IPAPGothic")));
  const QFont heading = dlg->m_about.m_grid.verticalHeaderItem(0)->font();
  EXPECT_TRUE(heading.families().contains(QStringLiteral("IPAPGothic")));
  EXPECT_EQ(heading.weight(), QFont::Black);
  // Texts loaded later by number come in Japanese too.
  EXPECT_EQ(Str(3210), QStringLiteral("デバイスとの接続が切断されました。"));

  WaitUntil([] { return false; }, 300ms);
  SaveScreenshot(*dlg, QStringLiteral("language-japanese"));
  SaveScreenshot(dlg->m_about, QStringLiteral("language-japanese-about"));

  // A restart comes up in Japanese.
  dlg.reset();
  ResetAppState(appState());
  SetLanguageStrings({});
  COrvix2889_TestDlg again;
  StartProgram(again);
  EXPECT_EQ(appState().uiLanguage, 2);
  EXPECT_EQ(MenuOf(again, 2)->title(), QStringLiteral("言語(&L)"));
  EXPECT_TRUE(again.CommandAction(COrvix2889_TestDlg::kCmdJapanese)->isChecked());
  EXPECT_EQ(again.Control(COrvix2889_TestDlg::kResetButton)->property("text").toString(), QStringLiteral("リセット"));
  EXPECT_EQ(again.FindNavItem(COrvix2889_TestDlg::kNavReport)->text(0), QStringLiteral("レポート"));
  EXPECT_EQ(LogTexts(again).filter(QStringLiteral("Cnange Language")),
            QStringList{QStringLiteral("Cnange Language Japanese")});
}

// The page title of every test page follows a switch made while that page is
// shown, as it does when the page is selected after the switch.
TEST_F(Language, EveryTestPageTitleFollowsASwitchMadeOnIt) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  // The tests' own item, which the walk leaves out as it shows the first
  // test's page, and then each test's page.
  std::vector<WalkedPage> pages = {{COrvix2889_TestDlg::kNavTestConfig, "test-configuration"}};
  std::copy_if(std::begin(kWalkedPages), std::end(kWalkedPages), std::back_inserter(pages), [](const WalkedPage& page) {
    return page.item >= COrvix2889_TestDlg::kNavErrorFiltering && page.item <= COrvix2889_TestDlg::kNavAddressCaching;
  });
  ASSERT_EQ(pages.size(), 8u);
  const struct {
    int command;
    const char* name;
    const char16_t* title;
  } languages[] = {{COrvix2889_TestDlg::kCmdChinese, "zh", u"测试配置"},
                   {COrvix2889_TestDlg::kCmdJapanese, "ja", u"テスト構成"},
                   {COrvix2889_TestDlg::kCmdEnglish, "en", u"Test Configuration"}};
  QWidget* title = dlg.Control(COrvix2889_TestDlg::kPageTitle);
  ASSERT_NE(title, nullptr);
  for (const auto& [page, pageName] : pages) {
    for (const auto& language : languages) {
      SCOPED_TRACE(std::string(pageName) + " " + language.name);
      dlg.SelectNavItem(page);
      dlg.CommandAction(language.command)->trigger();
      QCoreApplication::processEvents();
      EXPECT_EQ(ShownText(title), QString::fromUtf16(language.title));
      if (page == COrvix2889_TestDlg::kNavAddressLearning || page == COrvix2889_TestDlg::kNavAddressCaching)
        SaveScreenshot(dlg, QStringLiteral("title-%1-%2").arg(QLatin1String(language.name), QLatin1String(pageName)));
    }
  }
}

// The port grid's heading row reads in one language as drawn, also in the
// column whose heading has no number of its own, and every cell gives a
// screen reader the text it shows ("端口 A", "全双工"), not the English value
// it holds. The workbook keeps the program's English texts whatever language
// the window shows: written in Chinese or Japanese, either kind of report
// holds every cell of the one written in English, and no cell of either is
// in another language.
TEST_F(Language, ThePortGridShowsAndSpeaksOneLanguageAndTheWorkbookKeepsEnglish) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  using Headings = std::array<const char16_t*, 6>;
  const Headings english = {u"Port No.", u"Speed", u"Duplex", u"Flow Control", u"Payload", u"Auto-Negotiate"};
  const struct {
    const char* name;
    int command;
    Headings headings;
  } languages[] = {
      {"en", COrvix2889_TestDlg::kCmdEnglish, english},
      {"zh", COrvix2889_TestDlg::kCmdChinese, {u"端口号", u"速率", u"双工", u"流量控制", u"净荷", u"自动协商"}},
      {"ja", COrvix2889_TestDlg::kCmdJapanese,
       {u"ポート番号", u"速度", u"デュプレックス", u"フロー制御", u"ペイロード", u"オートネゴ"}},
      {"en-again", COrvix2889_TestDlg::kCmdEnglish, english},
  };
  const char* const systemHeadings[] = {"Model",           "Agent",           "S/N",         "MAC",
                                        "PCB Version",     "Hardware Version", "Firmware Version",
                                        "API Version",     "Manufacture Date"};
  PortCug& grid = dlg.m_portConfig.Grid();
  auto* delegate = qobject_cast<QStyledItemDelegate*>(grid.itemDelegate());
  ASSERT_NE(delegate, nullptr);
  dlg.SelectNavItem(COrvix2889_TestDlg::kNavPortConfig);
  QTemporaryDir dir;
  const auto reportPath = [&dir](const char* language, WorkbookKind kind) {
    return dir.filePath(QStringLiteral("%1-%2.xlsx")
                            .arg(QLatin1String(language),
                                 kind == WorkbookKind::Manual ? QStringLiteral("manual") : QStringLiteral("automatic")));
  };
  for (const auto& language : languages) {
    SCOPED_TRACE(language.name);
    dlg.CommandAction(language.command)->trigger();
    QCoreApplication::processEvents();
    SaveScreenshot(dlg, QStringLiteral("port-grid-%1").arg(QLatin1String(language.name)));
    ASSERT_GE(grid.GetNumberCols(), 6);
    for (int column = 0; column < 6; ++column) {
      SCOPED_TRACE(column);
      EXPECT_EQ(delegate->displayText(grid.QuickGetText(column, 0), QLocale()),
                QString::fromUtf16(language.headings[std::size_t(column)]))
          << "as drawn";
    }
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->tableInterface(), nullptr);
    for (int row = 0; row < grid.rowCount(); ++row)
      for (int column = 0; column < grid.columnCount(); ++column) {
        QAccessibleInterface* cell = view->tableInterface()->cellAt(row, column);
        ASSERT_NE(cell, nullptr) << row << " " << column;
        EXPECT_EQ(cell->text(QAccessible::Name), delegate->displayText(grid.QuickGetText(column, row), QLocale()))
            << "row " << row << " column " << column;
      }
    if (language.name == std::string_view("zh")) {
      EXPECT_EQ(view->tableInterface()->cellAt(PortCug::kRowPortA, PortCug::kPortNo)->text(QAccessible::Name),
                QStringLiteral("端口 A"));
    }
    for (const WorkbookKind kind : {WorkbookKind::Manual, WorkbookKind::Automatic}) {
      const QString report = reportPath(language.name, kind);
      QString error;
      ASSERT_TRUE(WriteWorkbookReport(report, MainWindowReportInput(dlg), kind, false, &error)) << error.toStdString();
      QStringList check{ORVIX_WORKBOOK_CHECKER, report, QStringLiteral("--english"), QStringLiteral("--sheets"),
                        QStringLiteral("Error Filtering Test|Forwarding Test|Broadcast Forwarding Test|"
                                       "Broadcast Latency Test|Forward Pressure Test|Address Learning Test|"
                                       "Address Caching Test|Counter Report|System Information|Port Configuration|"
                                       "Frame setup")};
      if (kind == WorkbookKind::Manual) check << QStringLiteral("--manual");
      if (language.name != std::string_view("en"))
        check << QStringLiteral("--same-cells") << reportPath("en", kind);
      // The port grid's row 0 is the sheet's sixth row.
      for (int column = 0; column < 6; ++column)
        check << QStringLiteral("--expect")
              << QStringLiteral("Port Configuration!") + QChar(u'A' + column) + QStringLiteral("6=text:") +
                     QString::fromUtf16(english[std::size_t(column)]);
      for (int row = 0; row < int(std::size(systemHeadings)); ++row)
        check << QStringLiteral("--expect")
              << QStringLiteral("System Information!A%1=text:%2").arg(row + 1).arg(QLatin1String(systemHeadings[row]));
      QProcess checker;
      checker.setProcessChannelMode(QProcess::ForwardedChannels);
      checker.start(QStringLiteral("python3"), check);
      ASSERT_TRUE(checker.waitForFinished(60000));
      EXPECT_EQ(checker.exitCode(), 0) << report.toStdString();
    }
  }
}

// The result tabs of the report window, in each language and at each size
// the window takes on a screen of 1024 x 768 or larger (the smallest window,
// the window as it opens, and maximised at 1024 x 768, 1280 x 1024 and
// 1920 x 1080): every tab in
// view without scrolling, its text whole in it and no smaller than 8 points,
// and a click on it reaches it.
TEST_F(Language, EveryResultTabIsWholeAndInReachAtEverySize) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  const QSize start = dlg.size();
  ASSERT_GT(dlg.minimumWidth(), 0);
  const std::pair<QSize, const char*> sizes[] = {{dlg.minimumSize(), "smallest"},
                                                 {start, "start"},
                                                 {{1024, 740}, "1024x768"},
                                                 {{1280, 996}, "1280x1024"},
                                                 {{1920, 1052}, "1920x1080"}};
  QStringList faults;
  for (const auto& [command, language] : {std::pair{COrvix2889_TestDlg::kCmdEnglish, "en"},
                                          std::pair{COrvix2889_TestDlg::kCmdChinese, "zh"},
                                          std::pair{COrvix2889_TestDlg::kCmdJapanese, "ja"}}) {
    dlg.CommandAction(command)->trigger();
    for (const auto& [size, sizeName] : sizes) {
      dlg.resize(size);
      dlg.SelectNavItem(COrvix2889_TestDlg::kNavReport);
      QCoreApplication::processEvents();
      auto* tabs = dlg.m_report.findChild<QTabWidget*>(QString::number(CReport::kTabControl));
      ASSERT_NE(tabs, nullptr);
      QTabBar* bar = tabs->tabBar();
      const QString where = QStringLiteral("%1 %2: ").arg(QLatin1String(language), QLatin1String(sizeName));
      const double points = QFontInfo(bar->font()).pointSizeF();
      if (points < 8.0 - 0.01) faults << where + QStringLiteral("tabs drawn at %1 pt").arg(points);
      for (auto* scroll : bar->findChildren<QToolButton*>())
        if (scroll->isVisible()) faults << where + QStringLiteral("scroll arrows shown");
      // The part of the bar the tab widget shows.
      const QRect seen = bar->rect().intersected(QRect(-bar->mapTo(tabs, QPoint(0, 0)), tabs->size()));
      const QFontMetrics metrics(bar->font());
      ASSERT_EQ(bar->count(), 8);
      for (int tab = 0; tab < bar->count(); ++tab) {
        const QRect rect = bar->tabRect(tab);
        const QString text = bar->tabText(tab);
        // A bar that breaks a text into lines draws all of it, an English
        // text at its spaces only.
        auto* fitting = dynamic_cast<FittingTabBar*>(bar);
        const QString shown = fitting ? fitting->ShownText(tab) : text;
        const bool spaced = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x2E80; });
        const QString joined = spaced ? QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' '))
                                      : QString(shown).remove(QLatin1Char('\n'));
        if (joined != text) faults << where + QStringLiteral("tab '%1' draws '%2'").arg(text, shown);
        const QStringList lines = shown.split(QLatin1Char('\n'));
        int widest = 0;
        for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
        if (!seen.contains(rect))
          faults << where + QStringLiteral("tab '%1' at x %2 to %3, the bar shows %4 to %5")
                                .arg(text).arg(rect.left()).arg(rect.right()).arg(seen.left()).arg(seen.right());
        if (widest > rect.width() || int(lines.size()) * metrics.lineSpacing() > rect.height())
          faults << where + QStringLiteral("tab '%1' needs %2 x %3 px, has %4 x %5")
                                .arg(text).arg(widest).arg(int(lines.size()) * metrics.lineSpacing())
                                .arg(rect.width()).arg(rect.height());
        if (bar->tabAt(rect.center()) != tab) faults << where + QStringLiteral("a click on '%1' misses it").arg(text);
        // The page below the bar starts below the tabs.
        if (QWidget* page = dlg.m_report.PageOfTab(tab)) {
          const int pageTop = page->mapTo(&dlg.m_report, QPoint(0, 0)).y();
          const int barBottom = bar->mapTo(&dlg.m_report, rect.bottomLeft()).y();
          if (pageTop <= barBottom)
            faults << where + QStringLiteral("the page of '%1' starts at y %2, its tab ends at %3").arg(text).arg(pageTop).arg(barBottom);
        }
      }
      SaveScreenshot(dlg, QStringLiteral("result-tabs-%1-%2").arg(QLatin1String(language), QLatin1String(sizeName)));
      // A result page with its chart and grid below the tabs.
      dlg.m_report.ShowResultTab(TestTab::Forwarding);
      QCoreApplication::processEvents();
      SaveScreenshot(dlg, QStringLiteral("result-tabs-%1-%2-forwarding").arg(QLatin1String(language), QLatin1String(sizeName)));
      dlg.m_report.ShowResultTab(CReport::kCounterTab);
    }
    dlg.resize(start);
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// What a file dialog shows of one file, and of itself.
struct ShownFile {
  QString size, type, date, folderType;
  QStringList headings;
  QString cancel;
};

// The folder beside the file each file dialog shows.
constexpr QLatin1StringView kSubfolder("Older");

// Runs `open`, shows `folder` in the file dialog it opens (the program may
// open another one: its own folder's Report folder, when a run has made one),
// reads the rows of `name` and of `kSubfolder` there once the dialog knows
// their types, and closes the dialog.
ShownFile ReadFileDialog(const std::function<void()>& open, const QString& folder, const QString& name,
                         const QString& picture) {
  ShownFile shown;
  QTimer probe;
  probe.setInterval(20);
  // The folder is read and the types are found on another thread: a loaded
  // host may take long, and a dialog that never shows the file is closed.
  QDeadlineTimer patience(20s);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    if (patience.hasExpired()) {
      probe.stop();
      QStringList rows;
      if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
          rows << view->model()->index(row, 0, view->rootIndex()).data().toString() + QLatin1Char('/') +
                      view->model()->index(row, 2, view->rootIndex()).data().toString();
      ADD_FAILURE() << name.toStdString() << " not shown with its type in " << dialog->directory().path().toStdString()
                    << ": " << rows.join(QLatin1Char('|')).toStdString();
      dialog->reject();
      return;
    }
    if (QFileInfo(dialog->directory().path()).canonicalFilePath() != QFileInfo(folder).canonicalFilePath()) {
      dialog->setDirectory(folder);
      return;
    }
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr) return;
    QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row)
      if (model->index(row, 0, root).data().toString() == kSubfolder)
        shown.folderType = model->index(row, 2, root).data().toString();
    if (shown.folderType.isEmpty()) return;
    for (int row = 0; row < model->rowCount(root); ++row) {
      if (model->index(row, 0, root).data().toString() != name) continue;
      shown.type = model->index(row, 2, root).data().toString();
      if (shown.type.isEmpty()) return;
      shown.size = model->index(row, 1, root).data().toString();
      shown.date = model->index(row, 3, root).data().toString();
      for (int column = 0; column < 4; ++column)
        shown.headings << model->headerData(column, Qt::Horizontal).toString();
      if (auto* box = dialog->findChild<QDialogButtonBox*>())
        if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel)) shown.cancel = cancel->text();
      probe.stop();
      SaveScreenshot(*dialog, picture);
      dialog->reject();
      return;
    }
  });
  probe.start();
  open();
  return shown;
}

// Save Config and Save Report: Qt's own texts of the dialog, the names of
// the file types, the sizes and the dates in the chosen language, and the
// program's numbers the same as before.
TEST_F(Language, SaveDialogsShowTypesSizesAndDatesInTheChosenLanguage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QDateTime modified(QDate(2026, 12, 25), QTime(6, 22, 1));
  auto makeFile = [&](const QString& path, const QByteArray& start, int size) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(start + QByteArray(size - start.size(), ' '));
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
  };
  makeFile(dir.filePath(QStringLiteral("Config/Saved.xml")), "<?xml version=\"1.0\"?>\n<Config/>\n", 300);
  makeFile(dir.filePath(QStringLiteral("Report/Run.xlsx")), "PK\x03\x04", 3000);
  for (const char* folder : {"Config", "Report"}) ASSERT_TRUE(QDir(dir.filePath(QLatin1String(folder))).mkdir(kSubfolder));
  SetConfigProgramFolder(dir.path());
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  appState().reportFolder = dir.filePath(QStringLiteral("Report"));
  const struct {
    int command;
    const char* name;
    const char16_t *xmlType, *xlsxType, *xmlSize, *xlsxSize, *date, *cancel, *typeHeading, *folderType;
  } languages[] = {
      // The names of the types as shared-mime-info translates them; sizes
      // and short dates as each language writes them (its units: KiB is
      // written so in Chinese and Japanese too).
      {COrvix2889_TestDlg::kCmdChinese, "zh", u"XML 文档", u"Excel 2007 电子表格", u"300 字节", u"2.93 KiB",
       u"2026/12/25 06:22", u"取消", u"类型", u"文件夹"},
      {COrvix2889_TestDlg::kCmdJapanese, "ja", u"XML ドキュメント", u"Microsoft Excel ワークシート", u"300 バイト",
       u"2.93 KiB", u"2026/12/25 6:22", u"キャンセル", u"タイプ", u"フォルダー"},
      // English keeps the user's English or C locale (the tests run in C).
      {COrvix2889_TestDlg::kCmdEnglish, "en", u"XML document", u"Microsoft Excel Worksheet", u"300 bytes", u"2.93 KiB",
       u"25 Dec 2026 06:22:01", u"Cancel", u"Type", u"Folder"},
  };
  for (const auto& language : languages) {
    SCOPED_TRACE(language.name);
    dlg.CommandAction(language.command)->trigger();
    QCoreApplication::processEvents();
    const ShownFile config = ReadFileDialog([&] { dlg.OnSaveConfiguration(); }, dir.filePath(QStringLiteral("Config")),
                                            QStringLiteral("Saved.xml"),
                                            QStringLiteral("save-config-%1").arg(QLatin1String(language.name)));
    const ShownFile report = ReadFileDialog([&] { dlg.OnSaveReport(); }, dir.filePath(QStringLiteral("Report")),
                                            QStringLiteral("Run.xlsx"),
                                            QStringLiteral("save-report-%1").arg(QLatin1String(language.name)));
    EXPECT_EQ(config.type, QString::fromUtf16(language.xmlType));
    EXPECT_EQ(report.type, QString::fromUtf16(language.xlsxType));
    EXPECT_EQ(config.size, QString::fromUtf16(language.xmlSize));
    EXPECT_EQ(report.size, QString::fromUtf16(language.xlsxSize));
    EXPECT_EQ(config.date, QString::fromUtf16(language.date));
    EXPECT_EQ(report.date, QString::fromUtf16(language.date));
    EXPECT_EQ(testsupport::WithoutAccessKey(config.cancel), QString::fromUtf16(language.cancel));
    EXPECT_EQ(config.headings.value(2), QString::fromUtf16(language.typeHeading));
    EXPECT_EQ(config.folderType, QString::fromUtf16(language.folderType));
    EXPECT_EQ(report.folderType, QString::fromUtf16(language.folderType));
  }
  SetConfigProgramFolder({});
}

// The Exit question names the buttons it shows: Qt's own texts follow the
// chosen language, also when it changes at run time.
TEST_F(Language, StandardButtonsSpeakTheLanguageTheirQuestionNames) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  const struct {
    void (COrvix2889_TestDlg::*command)();
    const char16_t* yes;
    const char16_t* no;
  } languages[] = {
      {&COrvix2889_TestDlg::OnLanguageJapanese, u"はい", u"いいえ"},
      {&COrvix2889_TestDlg::OnLanguageChinese, u"是", u"否"},
      {&COrvix2889_TestDlg::OnLanguageEnglish, u"Yes", u"No"},
      {&COrvix2889_TestDlg::OnLanguageJapanese, u"はい", u"いいえ"},
  };
  SetMessagePresenter({});
  for (const auto& language : languages) {
    (dlg.*language.command)();
    const QString yes = QString::fromUtf16(language.yes);
    const QString no = QString::fromUtf16(language.no);
    SCOPED_TRACE(yes.toStdString());
    QStringList buttons;
    QString text;
    ASSERT_TRUE(testsupport::ProbeMessageBox(
        [&] { ShowMessage(&dlg, Str(3202), appState().titleText, MessageKind::Question); },
        [&](QMessageBox& box) {
          text = box.text();
          for (QAbstractButton* button : box.buttons()) buttons << testsupport::WithoutAccessKey(button->text());
        }));
    EXPECT_TRUE(buttons.contains(yes)) << buttons.join('|').toStdString();
    EXPECT_TRUE(buttons.contains(no)) << buttons.join('|').toStdString();
    // English writes the words in capitals.
    EXPECT_TRUE(text.contains(yes, Qt::CaseInsensitive) && text.contains(no, Qt::CaseInsensitive))
        << text.toStdString();
  }
}

TEST_F(Language, EnglishAfterJapaneseRestoresEveryText) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  dlg.SelectNavItem(COrvix2889_TestDlg::kNavAddressCaching);
  // Some page controls, whether or not the pages have them yet.
  for (auto [window, control] : {std::pair{141, 1186}, {207, 1174}, {165, 1291}, {216, 1323}, {146, 1159}})
    EnsureControl(&dlg, window, control);
  dlg.OnLanguageEnglish();
  const auto english = AllTexts(dlg);

  dlg.OnLanguageJapanese();
  const auto japanese = AllTexts(dlg);
  int changed = 0;
  for (const auto& [key, text] : english)
    if (japanese.count(key) && japanese.at(key) != text) ++changed;
  EXPECT_GT(changed, 60) << "Japanese replaces the texts";

  const qsizetype logBefore = dlg.Log().LineCount();
  dlg.OnLanguageEnglish();
  EXPECT_EQ(LogTexts(dlg, logBefore), QStringList{QStringLiteral("Cnange Language English")});
  const auto restored = AllTexts(dlg);
  EXPECT_EQ(restored.size(), english.size());
  for (const auto& [key, text] : english) {
    ASSERT_TRUE(restored.count(key)) << key.toStdString();
    EXPECT_EQ(restored.at(key), text) << key.toStdString();
  }
  EXPECT_EQ(ReadLanguageSetting(), 0);
  EXPECT_TRUE(dlg.CommandAction(COrvix2889_TestDlg::kCmdEnglish)->isChecked());
  EXPECT_EQ(dlg.MainToolBar()->iconSize(), QSize(16, 16));
  QWidget* button = dlg.MainToolBar()->widgetForAction(dlg.MainToolBar()->actions()[2]);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(QFontInfo(button->font()).family(), QStringLiteral("Liberation Serif")) << "Garamond's stand-in";
}

TEST_F(Language, AMissingFileKeepsEnglishButStoresTheChoiceAndMovesTheCheck) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  LanguageResources::SetFolder(empty.path());
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  const auto english = AllTexts(dlg);
  const qsizetype logBefore = dlg.Log().LineCount();

  dlg.OnLanguageChinese();
  EXPECT_EQ(LogTexts(dlg, logBefore), QStringList{QStringLiteral("Cnange Language Chinese Simpilified")});
  EXPECT_EQ(appState().uiLanguage, 1);
  EXPECT_EQ(ReadLanguageSetting(), 1);
  EXPECT_TRUE(dlg.CommandAction(COrvix2889_TestDlg::kCmdChinese)->isChecked());
  EXPECT_FALSE(dlg.CommandAction(COrvix2889_TestDlg::kCmdEnglish)->isChecked());
  dlg.OnInitMenuPopup(MenuOf(dlg, 2));
  EXPECT_TRUE(dlg.CommandAction(COrvix2889_TestDlg::kCmdChinese)->isChecked());
  EXPECT_EQ(AllTexts(dlg), english);
  EXPECT_EQ(Str(3013), QStringLiteral("Reset"));

  // The next command for the same language tries the file again.
  LanguageResources::SetFolder({});
  dlg.OnLanguageChinese();
  EXPECT_EQ(MenuOf(dlg, 0)->title(), QStringLiteral("文件(&F)"));
  EXPECT_EQ(dlg.Control(COrvix2889_TestDlg::kResetButton)->property("text").toString(), QStringLiteral("重置"));
  WaitUntil([] { return false; }, 300ms);
  SaveScreenshot(dlg, QStringLiteral("language-chinese"));
}

TEST_F(Language, AFileThatLacksTextsFallsBackToEnglishPerText) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile partial(dir.filePath(QStringLiteral("ParlanceJP.txt")));
  ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
  partial.write("# only a few texts\n"
                "3013=\xE3\x83\xAA\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88\n"  // リセット
                "menu.File=\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB(&F)\n"
                "3129 has no equals sign\n");
  partial.close();
  LanguageResources::SetFolder(dir.path());
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  const qsizetype logBefore = dlg.Log().LineCount();
  dlg.OnLanguageJapanese();

  const QStringList log = LogTexts(dlg, logBefore);
  ASSERT_EQ(log.size(), 2) << log.join('|').toStdString();
  EXPECT_EQ(log[0], QStringLiteral("Cnange Language Japanese"));
  EXPECT_TRUE(log[1].startsWith(QStringLiteral("ParlanceJP.txt line 4: "))) << log[1].toStdString();
  EXPECT_EQ(dlg.Control(COrvix2889_TestDlg::kResetButton)->property("text").toString(), QStringLiteral("リセット"));
  EXPECT_EQ(dlg.Control(COrvix2889_TestDlg::kClockLabel)->property("text").toString(), QStringLiteral("Time\nElapsed"));
  EXPECT_EQ(MenuOf(dlg, 0)->title(), QStringLiteral("ファイル(&F)"));
  EXPECT_EQ(MenuOf(dlg, 1)->title(), QStringLiteral("&View"));
  EXPECT_EQ(dlg.CommandAction(COrvix2889_TestDlg::kCmdExit)->text(), QStringLiteral("Exit"));
}

// The commands of the menu that open a dialog name it as the dialog's
// caption does: one term for one thing.
void ExpectMenuCommandsNameTheirDialogsAsTheirCaptionsDo(COrvix2889_TestDlg& dlg, const char* language) {
  SCOPED_TRACE(language);
  const struct {
    int command;
    QWidget* dialog;
  } commands[] = {
      {COrvix2889_TestDlg::kCmdSetReportPath, &dlg.m_autoSavePath},
      {COrvix2889_TestDlg::kCmdDutInformation, &dlg.m_dutInfo},
      {COrvix2889_TestDlg::kCmdSystemRequirements, &dlg.m_systemRequirement},
  };
  // Without the access key and the dots that say a dialog follows.
  const auto term = [](QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\(&\\w\\)|&")));
    text = text.trimmed();
    while (text.endsWith(QLatin1Char('.')) || text.endsWith(QChar(u'\u2026'))) text.chop(1);
    return text.trimmed();
  };
  for (const auto& [command, dialog] : commands) {
    SCOPED_TRACE(command);
    QAction* action = dlg.CommandAction(command);
    ASSERT_NE(action, nullptr);
    action->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(term(action->text()), term(dialog->windowTitle()));
    if (command == COrvix2889_TestDlg::kCmdSystemRequirements) {
      SaveScreenshot(*dialog, QStringLiteral("system-requirements-%1").arg(QLatin1String(language)));
      for (QObject* holder : action->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(holder)) {
          menu->popup(dlg.mapToGlobal(QPoint(0, 0)));
          QCoreApplication::processEvents();
          SaveScreenshot(*menu, QStringLiteral("help-menu-%1").arg(QLatin1String(language)));
          menu->hide();
        }
    }
    dialog->hide();
  }
}

// The shown control `id` of the window.
QWidget* ShownControl(QWidget& window, int id) {
  for (QWidget* w : window.findChildren<QWidget*>(QString::number(id)))
    if (w->isVisible()) return w;
  ADD_FAILURE() << "no control " << id << " in view";
  return &window;
}

// A language drawn after another: every Chinese or Japanese text in the
// language's own face (WenQuanYi Micro Hei, IPA P Gothic), whichever
// language came before; the frame error types, the Step Up choice, the
// acceptable loss and the description box look as they do when the language
// comes from English (Qt keeps the faces it found for a font: the faces of
// the language shown before drew kana in the wider Chinese face, and the
// fitting shrank the texts to match).
TEST_F(Language, SwitchingFromTheMenuRebuildsTheMenuAndDrawsEachLanguageInItsOwnFace) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const qsizetype menus = dlg.MainMenu()->findChildren<QMenu*>().size();
  struct Arrival {
    int command;
    const char* name;
    const char* face;
  };
  const Arrival chinese{COrvix2889_TestDlg::kCmdChinese, "chinese", "WenQuanYi Micro Hei"};
  const Arrival japanese{COrvix2889_TestDlg::kCmdJapanese, "japanese", "IPAPGothic"};
  const Arrival english{COrvix2889_TestDlg::kCmdEnglish, "english", nullptr};
  // What the pages show in a language: the pictures of the frame error
  // types, the search method, the acceptable loss and the description box.
  const std::pair<int, int> pictured[] = {{COrvix2889_TestDlg::kNavErrorFiltering, 1245},
                                          {COrvix2889_TestDlg::kNavErrorFiltering, COrvix2889_TestDlg::kDescriptionText},
                                          {COrvix2889_TestDlg::kNavForwarding, 1256},
                                          {COrvix2889_TestDlg::kNavForwarding, 1211}};
  std::map<std::string, std::vector<QImage>> first;
  QStringList faults;
  int step = 0;
  auto arrive = [&](const Arrival& language, const char* from, bool fromMenu) {
    QAction* command = dlg.CommandAction(language.command);
    command->trigger();
    if (!fromMenu) QCoreApplication::processEvents();
    if (!language.face) return;
    std::vector<QImage> pictures;
    for (const int page : {COrvix2889_TestDlg::kNavRoot, COrvix2889_TestDlg::kNavErrorFiltering,
                           COrvix2889_TestDlg::kNavForwarding}) {
      dlg.SelectNavItem(page);
      QCoreApplication::processEvents();
      for (const QString& fault : TextsInOtherFaces(dlg, QString::fromLatin1(language.face)))
        faults << QStringLiteral("%1 after %2, page %3: %4").arg(QLatin1String(language.name), QLatin1String(from)).arg(page).arg(fault);
      SaveScreenshot(dlg, QStringLiteral("faces-%1-%2-after-%3-page-%4").arg(++step).arg(QLatin1String(language.name),
                                                                                       QLatin1String(from)).arg(page));
      for (const auto& [onPage, id] : pictured)
        if (onPage == page) pictures.push_back(ShownControl(dlg, id)->grab().toImage());
    }
    const auto [known, isFirst] = first.emplace(language.name, pictures);
    if (isFirst) return;
    for (std::size_t i = 0; i < pictures.size(); ++i)
      if (pictures[i] != known->second[i])
        faults << QStringLiteral("%1 after %2: control %3 looks otherwise than the first time")
                      .arg(QLatin1String(language.name), QLatin1String(from)).arg(pictured[i].second);
  };
  // The command runs from an action of the menu it replaces.
  arrive(chinese, "english", true);
  arrive(japanese, "chinese", false);
  arrive(chinese, "japanese", true);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(dlg.MainMenu()->actions().size(), 4);
  EXPECT_EQ(dlg.MainMenu()->findChildren<QMenu*>().size(), menus) << "old menus are gone";
  EXPECT_EQ(MenuOf(dlg, 1)->title(), QStringLiteral("查看(&V)"));
  EXPECT_EQ(dlg.findChildren<QAction*>(QStringLiteral("32772")).size(), 1) << "old menu commands are gone";
  EXPECT_EQ(LogTexts(dlg).filter(QStringLiteral("Cnange Language")),
            (QStringList{QStringLiteral("Cnange Language English"), QStringLiteral("Cnange Language Chinese Simpilified"),
                         QStringLiteral("Cnange Language Japanese"),
                         QStringLiteral("Cnange Language Chinese Simpilified")}));
  EXPECT_EQ(dlg.NavTree()->findItems(QStringLiteral("地址学习"), Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
  // The check boxes still switch the tests after the texts changed.
  QTreeWidgetItem* learning = dlg.FindNavItem(COrvix2889_TestDlg::kNavAddressLearning);
  learning->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(appState().testEnabled[size_t(TestPage::AddressLearning)]);
  learning->setCheckState(0, Qt::Checked);

  // Japanese again, from English: as it was after Chinese.
  arrive(english, "chinese", false);
  arrive(japanese, "english", false);
  dlg.CommandAction(COrvix2889_TestDlg::kCmdEnglish)->trigger();
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
  // Each rebuilt menu names the dialogs it opens as they name themselves.
  ExpectMenuCommandsNameTheirDialogsAsTheirCaptionsDo(dlg, "en");
  dlg.CommandAction(COrvix2889_TestDlg::kCmdChinese)->trigger();
  ExpectMenuCommandsNameTheirDialogsAsTheirCaptionsDo(dlg, "zh");
  dlg.CommandAction(COrvix2889_TestDlg::kCmdJapanese)->trigger();
  ExpectMenuCommandsNameTheirDialogsAsTheirCaptionsDo(dlg, "ja");
}

// A language reached from either other one looks as at a start in it: the
// menu bar's items, its menus as they open, and every control below the bar
// in its place and drawn the same (the items of a menu bar shown in
// Japanese after English or Chinese stood wider apart, and after Chinese
// the bar was a pixel higher and the pages below it a pixel lower).
TEST_F(Language, ASwitchLooksAsAStartInThatLanguage) {
  const struct {
    int value;
    int command;
    const char* name;
  } languages[] = {{0, COrvix2889_TestDlg::kCmdEnglish, "en"},
                   {1, COrvix2889_TestDlg::kCmdChinese, "zh"},
                   {2, COrvix2889_TestDlg::kCmdJapanese, "ja"}};
  std::map<int, WindowLook> starts;
  for (const auto& language : languages) {
    ResetAppState(appState());
    SetLanguageStrings({});
    WriteLanguageSetting(std::uint8_t(language.value));
    COrvix2889_TestDlg dlg;
    ASSERT_NO_FATAL_FAILURE(StartProgram(dlg));
    ASSERT_EQ(appState().uiLanguage, language.value);
    starts[language.value] = LookOf(dlg, QStringLiteral("start-%1").arg(QLatin1String(language.name)));
  }
  // The comparison sees the menu bar: its items differ between languages.
  EXPECT_FALSE(LookDifferences(starts.at(0), starts.at(2)).filter(QStringLiteral("menu bar item")).isEmpty());

  ResetAppState(appState());
  SetLanguageStrings({});
  WriteLanguageSetting(0);
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartProgram(dlg));
  QStringList faults;
  int from = 0;
  // Every language from each of the other two.
  for (const int to : {1, 2, 0, 2, 1, 0}) {
    dlg.CommandAction(languages[to].command)->trigger();
    const QString name =
        QStringLiteral("%1-after-%2").arg(QLatin1String(languages[to].name), QLatin1String(languages[from].name));
    for (const QString& fault : LookDifferences(starts.at(to), LookOf(dlg, name)))
      faults << name + QStringLiteral(": ") + fault;
    from = to;
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " differences:\n" << faults.join(QLatin1Char('\n')).toStdString();
}

// ---------------------------------------------------------------------------
// Chinese and Japanese lines

// The lines a word-wrapping label draws: its own when it breaks them itself,
// else as QLabel wraps a plain text.
QStringList DrawnLines(const QLabel* label) {
  if (auto* own = dynamic_cast<const BetweenWordsLabel*>(label)) return own->ShownLines().split(QLatin1Char('\n'));
  const int m = label->margin();
  QTextLayout layout(label->text(), label->font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(label->contentsRect().width() - 2 * m);
    lines << label->text().mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines;
}

// Words of the program's Chinese and Japanese texts that a line must never
// split (from the dictionaries of the two languages, not from the program).
const char16_t* const kWholeWords[] = {
    u"提供", u"速率", u"容量", u"局域网", u"交换", u"设备", u"基准", u"测试", u"吞吐量", u"转发", u"广播",
    u"流量", u"缓存", u"地址", u"学习", u"测定", u"时延", u"压力", u"端口", u"过载", u"输出端", u"选择",
    u"配置", u"现有", u"创建", u"单击", u"确定",
    u"キャッシュ", u"スループット", u"します", u"クリック", u"ブロードキャスト", u"トラフィック", u"アドレス",
    u"スイッチング", u"ベンチマーク", u"フレーム", u"プレッシャー", u"テスト", u"レート", u"エラー",
    u"測定", u"機器", u"ください", u"学習", u"転送", u"遅延", u"構成", u"既存", u"新規", u"作成",
};

// "提|供" for each word of `kWholeWords` that the lines split.
QStringList SplitWords(const QStringList& lines) {
  QString text;
  std::vector<qsizetype> breaks;
  for (const QString& line : lines) {
    if (!text.isEmpty()) breaks.push_back(text.size());
    text += line.trimmed();
  }
  QStringList split;
  for (const char16_t* w : kWholeWords) {
    const QString word = QString::fromUtf16(w);
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1))
      for (const qsizetype b : breaks)
        if (b > at && b < at + word.size()) split << text.mid(at, b - at) + QLatin1Char('|') + text.mid(b, at + word.size() - b);
  }
  return split;
}

// The description box of the start screen and of every test, and the
// message of Select Config, break their lines between words only, in the
// language chosen at run time and at a start in that language.
TEST_F(Language, DescriptionAndSelectConfigBreakTheirLinesOnlyBetweenWords) {
  const int pages[] = {COrvix2889_TestDlg::kNavRoot,           COrvix2889_TestDlg::kNavErrorFiltering,
                       COrvix2889_TestDlg::kNavForwarding,     COrvix2889_TestDlg::kNavBroadcastForwarding,
                       COrvix2889_TestDlg::kNavBroadcastLatency, COrvix2889_TestDlg::kNavForwardPressure,
                       COrvix2889_TestDlg::kNavAddressLearning, COrvix2889_TestDlg::kNavAddressCaching};
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  auto* description = qobject_cast<QLabel*>(dlg.Control(COrvix2889_TestDlg::kDescriptionText));
  QLabel* selectText = dlg.m_selectConfig.findChild<QLabel*>();
  ASSERT_TRUE(description && selectText);
  QStringList faults;
  int wrapped = 0;
  for (const auto& [command, language] : {std::pair{COrvix2889_TestDlg::kCmdChinese, "zh"},
                                          std::pair{COrvix2889_TestDlg::kCmdJapanese, "ja"}}) {
    dlg.CommandAction(command)->trigger();
    QCoreApplication::processEvents();
    for (const int page : pages) {
      dlg.SelectNavItem(page);
      QCoreApplication::processEvents();
      const QStringList lines = DrawnLines(description);
      wrapped += lines.size() > 1;
      for (const QString& split : SplitWords(lines))
        faults << QStringLiteral("%1 page %2: %3 in \"%4\"").arg(QLatin1String(language)).arg(page).arg(split, lines.join(u'/'));
      SaveScreenshot(dlg, QStringLiteral("lines-%1-page-%2").arg(QLatin1String(language)).arg(page));
    }
    ShowCentred(dlg.m_selectConfig);
    QCoreApplication::processEvents();
    const QStringList lines = DrawnLines(selectText);
    wrapped += lines.size() > 1;
    for (const QString& split : SplitWords(lines))
      faults << QStringLiteral("%1 Select Config: %2 in \"%3\"").arg(QLatin1String(language), split, lines.join(u'/'));
    SaveScreenshot(dlg.m_selectConfig, QStringLiteral("lines-%1-select-config").arg(QLatin1String(language)));
    dlg.m_selectConfig.hide();
  }
  EXPECT_GT(wrapped, 8) << "the texts wrap";
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

bool IsHiragana(QChar c) { return c.script() == QChar::Script_Hiragana; }

// Whether a Japanese phrase ends at `at` of `line`: after a punctuation
// mark, or after a particle (or an ending of two or more kana) where the
// next word begins, a blank or not between them.
bool PhraseEndsAt(const QString& line, qsizetype at) {
  qsizetype end = at;
  while (end > 0 && line[end - 1] == QLatin1Char(' ')) --end;
  if (end == 0 || at >= line.size() || IsHiragana(line[at]) || line[at].isPunct()) return false;
  const QChar last = line[end - 1];
  if (last.isPunct()) return true;
  if (!IsHiragana(last) || end < 2) return false;
  return QStringLiteral("のをにはがでとへもやかて").contains(last) || IsHiragana(line[end - 2]);
}

// Where `lines`, the lines `label` draws, break as Japanese text does not
// (JIS X 4051 and the usual practice of breaking between phrases): a line
// that begins with a particle or an ending (hiragana after a word of kanji,
// katakana or Latin letters), a compound joined by a slash ("DUT/SUT",
// "FPGA/ファームウェア") split at its slash, a line that ends inside a phrase
// (between two of its words, "LAN" / "スイッチング機器の") though the
// sentence pauses earlier on it, and a line that ends before the next
// line's first phrase (its words up to the particle after them) though that
// phrase fits on it.
QStringList OddJapaneseBreaks(const QLabel* label, const QStringList& lines) {
  const QString text = LabelLines(label->text());
  const QFontMetrics metrics(label->font());
  const int width = label->contentsRect().width() - 2 * label->margin();
  QList<qsizetype> starts;
  for (qsizetype at = 0; const QString& line : lines) {
    const qsizetype start = text.indexOf(line.trimmed(), at);
    if (start < 0) return {QStringLiteral("lines not of the text: ") + lines.join(u'/')};
    starts.push_back(start);
    at = start + line.trimmed().size();
  }
  QStringList odd;
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    const QString next = lines[i + 1].trimmed();
    if (line.isEmpty() || next.isEmpty()) continue;
    const QString at = line + QLatin1Char('|') + next;
    if (IsHiragana(next.front()) && !IsHiragana(line.back()) && line.back().isLetterOrNumber())
      odd << QStringLiteral("a line begins with its particle: ") + at;
    if (line.back() == QLatin1Char('/') || next.front() == QLatin1Char('/'))
      odd << QStringLiteral("a compound split at its slash: ") + at;
    if (line.back().isLetterOrNumber() && !IsHiragana(line.back()) && next.front().isLetterOrNumber()) {
      for (qsizetype pause = line.size() - 1; pause > 0; --pause)
        if (PhraseEndsAt(line, pause)) {
          odd << QStringLiteral("a phrase split though the line pauses after \"%1\": ").arg(line.left(pause).trimmed()) + at;
          break;
        }
    }
    // The text's own line break ends a line wherever it stands.
    if (text.mid(starts[i], starts[i + 1] - starts[i]).contains(QLatin1Char('\n'))) continue;
    // A phrase runs over the blanks around a Latin word ("LAN スイッチング機器の").
    qsizetype phrase = next.size();
    for (qsizetype j = 0; j < next.size(); ++j) {
      if (IsHiragana(next[j]) && j > 0 && (j + 1 == next.size() || !IsHiragana(next[j + 1]))) {
        phrase = j + 1;
        while (phrase < next.size() && next[phrase].isPunct()) ++phrase;
        break;
      }
    }
    const QString filled = text.mid(starts[i], starts[i + 1] + phrase - starts[i]).trimmed();
    if (metrics.horizontalAdvance(filled) <= width)
      odd << QStringLiteral("\"%1\" fits on the line: ").arg(next.left(phrase)) + at;
  }
  return odd;
}

// Japanese lines break after a particle where the next word begins, are
// filled before they break, and keep a compound joined by a slash whole:
// the description box of every test (Address Learning's and Caching's "LAN
// スイッチング機器の" on the first line, Broadcast Forwarding's "転送時の" not
// alone on one) and the Reserved Page's legend.
TEST_F(Language, JapaneseLinesBreakAfterParticlesFillAndKeepSlashCompoundsWhole) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  auto* description = qobject_cast<QLabel*>(dlg.Control(COrvix2889_TestDlg::kDescriptionText));
  ASSERT_NE(description, nullptr);
  dlg.CommandAction(COrvix2889_TestDlg::kCmdJapanese)->trigger();
  QCoreApplication::processEvents();
  QStringList faults;
  const int pages[] = {COrvix2889_TestDlg::kNavRoot,           COrvix2889_TestDlg::kNavErrorFiltering,
                       COrvix2889_TestDlg::kNavForwarding,     COrvix2889_TestDlg::kNavBroadcastForwarding,
                       COrvix2889_TestDlg::kNavBroadcastLatency, COrvix2889_TestDlg::kNavForwardPressure,
                       COrvix2889_TestDlg::kNavAddressLearning, COrvix2889_TestDlg::kNavAddressCaching};
  std::map<int, QStringList> drawn;
  BetweenWordsLabel narrower;
  narrower.setWordWrap(true);
  narrower.setFont(description->font());
  for (const int page : pages) {
    dlg.SelectNavItem(page);
    QCoreApplication::processEvents();
    const QStringList lines = drawn[page] = DrawnLines(description);
    for (const QString& fault : OddJapaneseBreaks(description, lines))
      faults << QStringLiteral("page %1: %2").arg(page).arg(fault);
    // Each text also in a box narrower or wider, as another font makes it.
    narrower.setText(description->text());
    for (const int width : {150, 165, 180, 195, 215, 230}) {
      narrower.resize(width, 200);
      for (const QString& fault : OddJapaneseBreaks(&narrower, narrower.ShownLines().split(QLatin1Char('\n'))))
        faults << QStringLiteral("page %1 at %2 px: %3").arg(page).arg(width).arg(fault);
    }
  }
  for (const int page : {COrvix2889_TestDlg::kNavAddressLearning, COrvix2889_TestDlg::kNavAddressCaching})
    EXPECT_TRUE(drawn[page].value(0).startsWith(QStringLiteral("LAN スイッチング機器の")))
        << page << ": " << drawn[page].join(u'/').toStdString();
  for (const QString& line : drawn[COrvix2889_TestDlg::kNavBroadcastForwarding])
    EXPECT_NE(line.trimmed(), QStringLiteral("転送時の")) << drawn[COrvix2889_TestDlg::kNavBroadcastForwarding].join(u'/').toStdString();

  // The legend at the widths the Reserved Page gives it and narrower ones.
  BetweenWordsLabel legend;
  legend.setWordWrap(true);
  legend.setText(QCoreApplication::translate(
      "ReservedPage",
      "The module cards with the red icon need to be upgraded FPGA/Firmware versions to match system requirements."));
  ASSERT_TRUE(legend.text().contains(QStringLiteral("FPGA/ファームウェア")));
  for (const int width : {200, 220, 240, 260, 280, 300}) {
    legend.resize(width, 200);
    for (const QString& fault : OddJapaneseBreaks(&legend, legend.ShownLines().split(QLatin1Char('\n'))))
      faults << QStringLiteral("legend at %1 px: %2").arg(width).arg(fault);
  }
  // The checks find what they look for.
  EXPECT_FALSE(OddJapaneseBreaks(description, {QStringLiteral("LAN"), QStringLiteral("スイッチング機器の")}).isEmpty());
  narrower.setText(QStringLiteral("Orvix-2889 は LAN スイッチング機器のベンチマークテストを提供します。"));
  const auto phraseSplits = [&](const QStringList& lines) {
    return OddJapaneseBreaks(&narrower, lines).filter(QStringLiteral("phrase split"));
  };
  EXPECT_FALSE(phraseSplits({QStringLiteral("Orvix-2889 は LAN"), QStringLiteral("スイッチング機器の"),
                             QStringLiteral("ベンチマークテストを提供します。")})
                   .isEmpty());
  EXPECT_TRUE(phraseSplits({QStringLiteral("Orvix-2889 は"), QStringLiteral("LAN スイッチング機器の"),
                            QStringLiteral("ベンチマークテストを提供します。")})
                  .isEmpty());
  dlg.CommandAction(COrvix2889_TestDlg::kCmdEnglish)->trigger();
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// The labels the program composes of two words (Frame Setup's, the
// version headings of System Information and About): Chinese and Japanese
// write their words together, Japanese a katakana word and the next word of
// katakana or kanji too, as it writes its compounds everywhere.
TEST_F(Language, ComposedLabelsPutNoBlankBetweenChineseOrJapaneseWords) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  struct Case {
    int command;
    const char16_t* format;
    const char16_t* type;
    const char16_t* hardware;
    const char16_t* firmware;
  };
  for (const Case& c : {Case{COrvix2889_TestDlg::kCmdChinese, u"协议格式", u"协议类型", u"硬件版本", u"固件版本"},
                        Case{COrvix2889_TestDlg::kCmdJapanese, u"プロトコル形式", u"プロトコルタイプ",
                             u"ハードウェアバージョン", u"ファームウェアバージョン"},
                        Case{COrvix2889_TestDlg::kCmdEnglish, u"Protocol Format", u"Protocol Type",
                             u"Hardware Version", u"Firmware Version"}}) {
    dlg.CommandAction(c.command)->trigger();
    QCoreApplication::processEvents();
    QWidget* frameSetup = FindWindow(&dlg, 146);
    ASSERT_NE(frameSetup, nullptr);
    EXPECT_EQ(ShownText(FindControl(frameSetup, 1154)), QString::fromUtf16(c.format));
    EXPECT_EQ(ShownText(FindControl(frameSetup, 1155)), QString::fromUtf16(c.type));
    for (MyCug* grid : {static_cast<MyCug*>(&dlg.m_about.m_grid), static_cast<MyCug*>(&dlg.m_system.m_grid)}) {
      EXPECT_EQ(grid->QuickGetText(-1, InfoRow::HardwareVersion), QString::fromUtf16(c.hardware));
      EXPECT_EQ(grid->QuickGetText(-1, InfoRow::FirmwareVersion), QString::fromUtf16(c.firmware));
    }
  }
}

// Select Config's Open dialog names its files in the chosen language, as
// Load Config's does.
TEST_F(Language, SelectConfigOpensItsFilesInTheChosenLanguage) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg);
  for (const auto& [command, filter] : {std::pair{COrvix2889_TestDlg::kCmdChinese, u"XML 文件(*.xml)"},
                                        std::pair{COrvix2889_TestDlg::kCmdJapanese, u"XML ファイル(*.xml)"},
                                        std::pair{COrvix2889_TestDlg::kCmdEnglish, u"XML Files(*.xml)"}}) {
    dlg.CommandAction(command)->trigger();
    QCoreApplication::processEvents();
    QStringList filters;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      probe.stop();
      filters = dialog->nameFilters();
      dialog->reject();
    });
    probe.start();
    ASSERT_TRUE(dlg.m_selectConfig.chooseFile);
    EXPECT_EQ(dlg.m_selectConfig.chooseFile(), QString());
    EXPECT_EQ(filters, QStringList{QString::fromUtf16(filter)});
  }
}

}  // namespace
