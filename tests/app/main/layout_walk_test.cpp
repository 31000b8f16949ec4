// Walks every page and dialog of the program in English, Chinese and
// Japanese, at start and after switching languages at run time, and checks
// that every text shows whole: no label, button, check box, radio button or
// group title is cut, runs into another control or leaves its window, and
// none is drawn below 8 points. Pictures of the walk go to
// <build>/screenshots/walk-<language>-<window>.png.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>

#include "chassis_dialogs.h"
#include "chassis_ports.h"
#include "custom_size_dialog.h"
#include "grid_view.h"
#include "result_grids.h"
#include "language_switch.h"
#include "learning_setup_dialog.h"
#include "main_window_fixture.h"
#include "page_view_support.h"
#include "program_settings.h"
#include "spin_edit.h"
#include "string_table.h"

using namespace std::chrono_literals;
using namespace mainwindow_test;

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

constexpr double kSmallestPoints = 8.0;
// Free pixels between a text and the next control.
constexpr int kGap = 2;

QSettings StoredSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvix-2889 v1.0b016"));
}

QString NameOf(const QWidget* w) {
  const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
  const QWidget* window = w->window();
  return (window->objectName().isEmpty() ? QStringLiteral("?") : window->objectName()) + QLatin1Char('/') + name;
}

QString TextOf(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  if (auto* group = qobject_cast<const QGroupBox*>(w)) return group->title();
  return {};
}

// A small chassis as the server's port list would give it: ports of three
// models, one held by another client, one whose module needs an upgrade and
// a lite module, so that the reservation's tree, group boxes and both
// legend rows have content.
std::vector<ChassisPortRecord> SmallChassis() {
  struct Port {
    int board, port;
    char code;
    bool lockedElsewhere, needsUpgrade;
  };
  const Port ports[] = {
      {2, 1, 'B', false, false}, {2, 2, 'B', false, false}, {2, 3, 'B', true, false}, {2, 4, 'B', false, false},
      {7, 1, '4', false, true},  {7, 2, '4', false, false}, {10, 1, 'T', false, false}, {10, 2, 'T', false, false},
      {12, 1, '9', false, false},
  };
  std::vector<ChassisPortRecord> table;
  for (const Port& p : ports) {
    ChassisPortRecord r;
    r.Chassis_ID = 1;
    r.Board_ID = std::uint8_t(p.board);
    r.Port_ID = std::uint8_t(p.port);
    r.Cardtype = std::uint8_t(p.code);
    r.flags[PortFlag::IsLocked] = p.lockedElsewhere;
    r.flags[PortFlag::MediaClass] = std::uint8_t(chassis::MediaClassOf(r.Cardtype, r.Port_ID).value_or(0));
    r.flag = r.flag2 = p.needsUpgrade;
    table.push_back(r);
  }
  return table;
}

bool IsRichLabel(const QLabel* label) {
  return label->textFormat() == Qt::RichText ||
         (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// The controls whose texts the walk checks.
bool IsTextControl(const QWidget* w) {
  if (qobject_cast<const QToolButton*>(w)) return false;  // pictures and arrows
  if (TextOf(w).trimmed().isEmpty()) return false;
  return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QGroupBox*>(w);
}

// Controls a text must not run into.
bool IsSolidControl(const QWidget* w) {
  if (qobject_cast<const QToolButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
      qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
      qobject_cast<const SpinEdit*>(w) || qobject_cast<const QAbstractItemView*>(w))
    return true;
  return !qobject_cast<const QGroupBox*>(w) && IsTextControl(w);
}

// Where the text of a plain label, check box or radio button is drawn, in
// its parent's coordinates; an empty rectangle for other controls.
QRect DrawnTextRect(const QWidget* w) {
  const QFontMetrics metrics = w->fontMetrics();
  const int width = pageview::WidestLine(metrics, TextOf(w));
  if (auto* label = qobject_cast<const QLabel*>(w)) {
    if (IsRichLabel(label)) return {};
    const QRect room = label->contentsRect();
    if (label->wordWrap()) {
      const QRect box = metrics.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, label->text());
      int left = room.left();
      if (label->alignment() & Qt::AlignRight) left = room.right() + 1 - box.width();
      if (label->alignment() & Qt::AlignHCenter) left = room.left() + (room.width() - box.width()) / 2;
      return QRect(left, room.top(), box.width(), room.height()).translated(w->pos());
    }
    int left = room.left();
    if (label->alignment() & Qt::AlignRight) left = room.right() + 1 - width;
    if (label->alignment() & Qt::AlignHCenter) left = room.left() + (room.width() - width) / 2;
    return QRect(left, room.top(), width, room.height()).translated(w->pos());
  }
  if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
    const bool isCheck = qobject_cast<const QCheckBox*>(w) != nullptr;
    QStyle* style = w->style();
    const int indicator =
        style->pixelMetric(isCheck ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth) +
        style->pixelMetric(isCheck ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing);
    return QRect(indicator, 0, width, w->height()).translated(w->pos());
  }
  return {};
}

// One line for each flaw of the shown texts of `window`.
QStringList TextFlaws(QWidget* window) {
  QStringList flaws;
  for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
    // A value in its field keeps clear of the field's frame.
    if (edit->isWindow() || !edit->isVisibleTo(window) || edit->text().isEmpty() || edit->parentWidget()->inherits("QAbstractSpinBox") ||
        edit->parentWidget()->inherits("QComboBox"))
      continue;
    const QMargins margins = edit->textMargins();
    const int room = edit->contentsRect().width() - margins.left() - margins.right() - 2 * kGap;
    const int need = edit->fontMetrics().horizontalAdvance(edit->displayText());
    if (need > room)
      flaws << QStringLiteral("%1 value '%2' needs %3 px, has %4").arg(NameOf(edit), edit->displayText()).arg(need).arg(room);
  }
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->isWindow() || !w->isVisibleTo(window) || !IsTextControl(w)) continue;
    const QString where = NameOf(w);
    const QString text = TextOf(w);
    const double points = QFontInfo(w->font()).pointSizeF();
    if (points < kSmallestPoints - 0.01)
      flaws << QStringLiteral("%1 '%2' drawn at %3 pt").arg(where, text).arg(points, 0, 'f', 2);
    auto* label = qobject_cast<QLabel*>(w);
    if (label != nullptr && IsRichLabel(label)) {
      QTextDocument document;
      document.setDefaultFont(label->font());
      document.setDocumentMargin(0);  // as the label draws it
      document.setHtml(label->text());
      if (label->wordWrap()) document.setTextWidth(label->contentsRect().width());
      if (document.idealWidth() > label->contentsRect().width() + 1 ||
          document.size().height() > label->contentsRect().height() + 1)
        flaws << QStringLiteral("%1 rich text needs %2 x %3, has %4 x %5")
                     .arg(where)
                     .arg(document.idealWidth())
                     .arg(document.size().height())
                     .arg(label->contentsRect().width())
                     .arg(label->contentsRect().height());
      continue;
    }
    for (const pageview::TextRoom& t : pageview::CutTexts(*w))
      flaws << QStringLiteral("%1 '%2' needs %3 px, has %4").arg(where, t.text).arg(t.need).arg(t.room);
    if (label != nullptr && !label->wordWrap()) {
      // Lines that do not fit the height are cut too.
      const int lines = int(text.count(QLatin1Char('\n'))) + 1;
      const int need = lines * w->fontMetrics().height() - 2;
      if (need > label->contentsRect().height())
        flaws << QStringLiteral("%1 '%2' needs %3 px high, has %4").arg(where, text).arg(need).arg(label->contentsRect().height());
    }
    QWidget* parent = w->parentWidget();
    const QRect drawn = DrawnTextRect(w);
    const QRect whole = drawn.isEmpty() ? w->geometry() : drawn;
    if (parent != nullptr && !parent->rect().contains(whole))
      flaws << QStringLiteral("%1 '%2' leaves its window at (%3, %4, %5 x %6)")
                   .arg(where, text)
                   .arg(whole.x())
                   .arg(whole.y())
                   .arg(whole.width())
                   .arg(whole.height());
    if (drawn.isEmpty() || parent == nullptr) continue;
    for (QObject* object : parent->children()) {
      auto* other = qobject_cast<QWidget*>(object);
      if (other == nullptr || other == w || other->isWindow() || !other->isVisibleTo(window) || !IsSolidControl(other))
        continue;
      const QRect otherRect = DrawnTextRect(other).isEmpty() ? other->geometry() : DrawnTextRect(other);
      // A text that touches a control runs into it as well.
      if (drawn.adjusted(-kGap, 0, kGap, 0).intersects(otherRect))
        flaws << QStringLiteral("%1 '%2' runs into %3 '%4'").arg(where, text, NameOf(other), TextOf(other));
    }
  }
  return flaws;
}

class LayoutWalk : public ::testing::Test {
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
  void StartProgram(COrvix2889_TestDlg& dlg, const QString& language) {
    AppState& state = appState();
    state.storedLanguage = ReadLanguageSetting();
    dlg.OnLanguageEnglish();
    state.languageInitDone = true;
    auto* poll = new QTimer(&dlg);
    QObject::connect(poll, &QTimer::timeout, poll, [this, &dlg, poll, language] {
      if (!dlg.m_disDetectMsg.isVisible()) return;
      poll->stop();
      Check(dlg.m_disDetectMsg, language, QStringLiteral("not-detected-prompt"));
      if (auto* yes = dlg.m_disDetectMsg.findChild<QPushButton*>(QStringLiteral("1382"))) yes->click();
      poll->deleteLater();
    });
    poll->start(20);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
  }

  void Check(QWidget& window, const QString& language, const QString& name) {
    QCoreApplication::processEvents();
    SaveScreenshot(window, QStringLiteral("walk-%1-%2").arg(language, name));
    for (const QString& flaw : TextFlaws(&window)) flaws_ << language + QLatin1Char(' ') + name + QStringLiteral(": ") + flaw;
    ++windows_;
  }

  // A modal dialog opened by `open`: checked while it is open, then closed.
  void CheckModal(const std::function<void()>& open, const QString& language, const QString& name) {
    bool seen = false;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      probe.stop();
      seen = true;
      Check(*dialog, language, name);
      dialog->reject();
    });
    probe.start();
    open();
    EXPECT_TRUE(seen) << name.toStdString();
  }

  // Every page and dialog of the running program.
  void Walk(COrvix2889_TestDlg& dlg, const QString& language) {
    SCOPED_TRACE(language.toStdString());
    for (const auto& page : kWalkedPages) {
      dlg.SelectNavItem(page.item);
      Check(dlg, language, QString::fromLatin1(page.name));
      if (page.item < COrvix2889_TestDlg::kNavErrorFiltering || page.item > COrvix2889_TestDlg::kNavAddressCaching)
        continue;
      // The page's own dialogs.
      CTestPageBase* shown = dlg.m_testConfig.PageOfTab(dlg.m_testConfig.CurrentTab());
      ASSERT_NE(shown, nullptr);
      if (CustomSizeDialog* sizes = shown->CustomSize()) {
        sizes->Open(&dlg);
        Check(*sizes, language, QString::fromLatin1(page.name) + QStringLiteral("-frame-sizes"));
        sizes->OnClickedCancel();
      }
      if (LearningSetupDialog* learning = shown->LearningSetup()) {
        learning->Open();
        Check(*learning, language, QString::fromLatin1(page.name) + QStringLiteral("-learning-setup"));
        learning->hide();
      }
    }
    // The status line as it reads once the tester is lost.
    if (auto* connection = qobject_cast<QLabel*>(dlg.Control(COrvix2889_TestDlg::kConnectionLabel))) {
      const QString before = connection->text();
      connection->setText(Str(3082));
      Check(dlg, language, QStringLiteral("disconnected"));
      connection->setText(before);
    } else {
      ADD_FAILURE() << "no connection label";
    }
    dlg.OnDutInformation();
    Check(dlg.m_dutInfo, language, QStringLiteral("dut-information"));
    dlg.m_dutInfo.OnButtonCancel();
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavPortConfig);
    dlg.OnClickedQuickSetup();
    Check(dlg.m_quickSetup, language, QStringLiteral("quick-setup"));
    dlg.m_quickSetup.OnClickedClose();
    dlg.OnSystemRequirements();
    Check(dlg.m_systemRequirement, language, QStringLiteral("system-requirements"));
    dlg.m_systemRequirement.OnOK();
    dlg.OnSetReportPath();
    Check(dlg.m_autoSavePath, language, QStringLiteral("report-folder"));
    dlg.m_autoSavePath.OnCancel();
    CheckModal([&] { dlg.OnAbout(); }, language, QStringLiteral("about"));
    WalkChassisDialogs(dlg, language);
    WalkLargeWindow(dlg, language);
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavRoot);
  }

  // A large main window: the Port Configuration page with every column in
  // reach, and the Error Filtering results with labels wider than the
  // column's own width (the view gives them room) and a value wider than its
  // column (whole in its tool tip).
  void WalkLargeWindow(COrvix2889_TestDlg& dlg, const QString& language) {
    const QSize normal = dlg.size();
    dlg.resize(1400, 900);
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavPortConfig);
    Check(dlg, language, QStringLiteral("port-configuration-large"));
    GridModel& grid = resultGrid(1);
    const int rows = grid.RowCount();
    grid.AppendRows(3);
    const char* labels[] = {"Frame Size(bytes)", "Percentage Loaded(%)", "(Port A -> Port B)(packets)(Exp)"};
    for (int i = 0; i < 3; ++i) {
      grid.SetText(0, rows + i, QString::fromLatin1(labels[i]));
      grid.SetText(1, rows + i, QStringLiteral("64"));
    }
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavReport);
    dlg.m_report.ShowResultTab(TestTab::ErrorFiltering);
    GridView* view = dlg.m_report.m_page1.GridWidget();
    QCoreApplication::processEvents();
    view->scrollToBottom();
    Check(dlg, language, QStringLiteral("error-filtering-results-large"));
    for (int i = 0; i < 3; ++i) {
      const QModelIndex label = view->model()->index(rows + i, 0);
      EXPECT_EQ(view->ToolTipAt(view->visualRect(label).center()), QString()) << labels[i];
    }
    const QString wide = QStringLiteral("1,488,095 / 1,488,095 / 1,488,095");
    grid.SetText(1, rows + 1, wide);
    QCoreApplication::processEvents();
    const QModelIndex cut = view->model()->index(rows + 1, 1);
    EXPECT_EQ(view->ToolTipAt(view->visualRect(cut).center()), wide);
    grid.SetRowCount(rows);
    dlg.resize(normal);
    QCoreApplication::processEvents();
  }

  // The dialogs of the chassis road over a small fixed port table, without
  // a server: each shown as the program shows it, then closed.
  void WalkChassisDialogs(COrvix2889_TestDlg& dlg, const QString& language) {
    MainDialogRecords& records = dlg.records;
    const MainDialogRecords kept = records;
    const int keptChassis = appState().chassisNumber;
    records.PortTable = SmallChassis();
    appState().chassisNumber = 1;
    const auto show = [&](QDialog& dialog, const char* name) {
      ShowCentred(dialog);
      Check(dialog, language, QString::fromLatin1(name));
      dialog.hide();
    };
    dlg.m_connectServer.OnInitDialog();
    dlg.m_connectServer.remoteHost_->click();
    show(dlg.m_connectServer, "chassis-connect");
    show(dlg.m_selectConfig, "chassis-select-config");
    dlg.m_reServe.FillPortTree();
    dlg.m_reServe.OnPortClicked(dlg.m_reServe.PortItems().front());
    show(dlg.m_reServe, "chassis-reservation");
    // An opened configuration whose ports 2/1 and 7/2 are gone: one mapped
    // by hand, one still to map.
    records.PortsToRemap = {{1, 2, 1, 'B'}, {1, 7, 2, '4'}};
    for (const ChassisPortRecord& r : records.PortTable)
      if (FindPort(records.PortsToRemap, r.Chassis_ID, r.Board_ID, r.Port_ID) < 0)
        records.RemapCandidates.push_back({r.Chassis_ID, r.Board_ID, r.Port_ID, r.Cardtype});
    CReMapping& remap = dlg.m_reMapping;
    remap.ResetMapping();
    remap.OnYes();
    remap.ModeCombo()->setCurrentIndex(1);
    remap.RemapList()->setCurrentRow(0);
    remap.CandidateList()->setCurrentRow(0);
    remap.OnMapPort();
    EXPECT_EQ(remap.ResultList()->count(), 1) << language.toStdString();
    show(remap, "chassis-remapping");
    remap.ResetMapping();
    records = kept;
    reservationState() = ReservationState{};
    appState().chassisNumber = keptChassis;
  }

  void ExpectNoFlaws() {
    EXPECT_GT(windows_, 20);
    EXPECT_TRUE(flaws_.isEmpty()) << flaws_.size() << " flaws:\n" << flaws_.join(QLatin1Char('\n')).toStdString();
  }

  CountingTester tester;
  RecordedMessages messages;
  QStringList flaws_;
  int windows_ = 0;

 public:
  LayoutWalk() { tester.connectResults = {0}; }
};

TEST_F(LayoutWalk, EveryTextShowsWholeAfterEachSwitchAtRunTime) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg, QStringLiteral("en"));
  Walk(dlg, QStringLiteral("en"));
  dlg.OnLanguageChinese();
  Walk(dlg, QStringLiteral("zh-switched"));
  dlg.OnLanguageJapanese();
  Walk(dlg, QStringLiteral("ja-switched"));
  dlg.OnLanguageEnglish();
  Walk(dlg, QStringLiteral("en-switched"));
  ExpectNoFlaws();
}

TEST_F(LayoutWalk, EveryTextShowsWholeWhenTheProgramStartsInChineseOrJapanese) {
  for (const auto& [stored, language] : {std::pair{1, "zh"}, std::pair{2, "ja"}}) {
    Reset();
    WriteLanguageSetting(std::uint8_t(stored));
    COrvix2889_TestDlg dlg;
    StartProgram(dlg, QString::fromLatin1(language));
    Walk(dlg, QString::fromLatin1(language));
  }
  ExpectNoFlaws();
}

// The dialogs the menus and buttons open come up over the main window, not
// in the middle of the screen, wherever the main window is; and always
// wholly on the screen, moved only as far as that needs.
TEST_F(LayoutWalk, DialogsOpenCentredOnTheMainWindow) {
  COrvix2889_TestDlg dlg;
  StartProgram(dlg, QStringLiteral("placement"));
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  const QPoint screenCentre = available.center();
  const struct {
    const char* name;
    std::function<void()> open;
    QWidget* dialog;
    std::function<void()> close;
  } dialogs[] = {
      {"DUT Information", [&] { dlg.OnDutInformation(); }, &dlg.m_dutInfo, [&] { dlg.m_dutInfo.OnButtonCancel(); }},
      {"System Requirements", [&] { dlg.OnSystemRequirements(); }, &dlg.m_systemRequirement,
       [&] { dlg.m_systemRequirement.OnOK(); }},
      {"Quick Setup", [&] { dlg.OnClickedQuickSetup(); }, &dlg.m_quickSetup,
       [&] { dlg.m_quickSetup.OnClickedClose(); }},
      {"Report folder", [&] { dlg.OnSetReportPath(); }, &dlg.m_autoSavePath, [&] { dlg.m_autoSavePath.OnCancel(); }},
      {"Select Config", [&] { ShowCentred(dlg.m_selectConfig); }, &dlg.m_selectConfig,
       [&] { dlg.m_selectConfig.hide(); }},
      // Taller than the main window.
      {"Reserved Page", [&] { ShowCentred(dlg.m_reServe); }, &dlg.m_reServe, [&] { dlg.m_reServe.hide(); }},
  };
  for (const QPoint& at : {QPoint(0, 0), QPoint(400, 300)}) {
    dlg.move(at);
    for (const auto& d : dialogs) {
      SCOPED_TRACE(d.name);
      // Where the main window stands now: closing the dialog before may
      // have it laid out anew once the events caught up.
      QCoreApplication::processEvents();
      const QPoint mainCentre = dlg.frameGeometry().center();
      d.open();
      QCoreApplication::processEvents();
      ASSERT_TRUE(d.dialog->isVisible());
      const QRect frame = d.dialog->frameGeometry();
      EXPECT_TRUE(available.contains(frame))
          << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " off the screen";
      // The centred place, pushed in from the edges it would cross.
      QRect centred(QPoint(0, 0), frame.size());
      centred.moveCenter(mainCentre);
      const QPoint expected(
          std::clamp(centred.left(), available.left(), std::max(available.left(), available.right() + 1 - frame.width())) +
              frame.width() / 2,
          std::clamp(centred.top(), available.top(), std::max(available.top(), available.bottom() + 1 - frame.height())) +
              frame.height() / 2);
      const QPoint centre = frame.center();
      EXPECT_LE((centre - expected).manhattanLength(), 40)
          << "at " << centre.x() << "," << centre.y() << "; main window " << mainCentre.x() << "," << mainCentre.y()
          << "; screen " << screenCentre.x() << "," << screenCentre.y();
      d.close();
    }
  }
}

}  // namespace

