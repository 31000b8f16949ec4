/*
 * Tests the start view, the two information grids, the requirements dialog, the report folder
 * dialog, the start-up prompt and the message boxes by building the real widgets and looking up
 * their controls through numeric object names. Layout tests show a window, call Flush and then
 * compare measured text with the size of the control that holds it. The report folder and prompt
 * fixtures install a presenter that captures message boxes, while the message box tests at the end
 * open real ones and inspect them from a probe. The dialogs exchange data through the global
 * appState(), so the fixtures set the fields they depend on before a test starts.
 */
#include "info_views.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

#include "app_state.h"
#include "message_box.h"
#include "message_box_probe.h"
#include "qt_app_environment.h"
#include "string_table.h"

namespace {

using testsupport::Flush;
using testsupport::SendKey;

// The initialiser runs for its side effect before the tests start: widgets need a QApplication to
// exist. Nothing reads the pointer, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_info_views"});

// Finds a control by its decimal id, which is its object name: Control<QLabel>(&about, 1050)
// searches all descendants for a QLabel named "1050". The result is null when the name or the type
// does not match, so a call that dereferences it at once relies on the id being there. Ids are
// unique only within one window.
template <typename T = QWidget>
T* Control(const QWidget* owner, int id) {
  return owner->findChild<T*>(QString::number(id));
}

// Records every message box instead of showing it.
class RecordedBoxes {
 public:
  // The presenter captures this, so the recorder must stay where it was built. The request is
  // stored before onBox runs, which lets a callback find it in boxes already, and each request is
  // answered with OK.
  RecordedBoxes() {
    SetMessagePresenter([this](const MessageRequest& request) {
      boxes.push_back(request);
      if (onBox) onBox(request);
      return int(kAnswerOk);
    });
  }
  // The presenter is global and would otherwise keep a pointer to a destroyed recorder. Clearing
  // it also lets later tests open real boxes.
  ~RecordedBoxes() { SetMessagePresenter({}); }

  // Requests in the order in which they were made.
  std::vector<MessageRequest> boxes;
  // Optional hook that runs inside the presenter call, before the answer goes back, so a test can
  // look at the dialog's state at the moment the box would appear.
  std::function<void(const MessageRequest&)> onBox;
};

// Every visible text of `window` fits its control, and no two visible
// controls with the same parent overlap or leave their parent.
void ExpectFinishedLayout(const QWidget* window) {
  // Gathers the controls that pass the filters, for the pairwise overlap check after this loop.
  std::vector<QWidget*> controls;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    // isVisibleTo asks whether the widget would show if the window did, so the check also works on
    // a window that was never shown. Hidden controls may share a place with visible ones.
    if (!widget->isVisibleTo(const_cast<QWidget*>(window))) continue;
    const bool isControl = qobject_cast<QLabel*>(widget) || qobject_cast<QPushButton*>(widget) ||
                           qobject_cast<QLineEdit*>(widget) || qobject_cast<MyCug*>(widget) ||
                           qobject_cast<QGroupBox*>(widget);
    // Controls without an object name take part in neither the fit check nor the overlap check.
    if (!isControl || widget->objectName().isEmpty()) continue;
    controls.push_back(widget);
    const QWidget* parent = widget->parentWidget();
    // Both rectangles are in the parent's coordinates, so they compare directly without mapping.
    EXPECT_TRUE(parent->rect().contains(widget->geometry()))
        << widget->objectName().toStdString() << " leaves its parent";

    // Picture controls are left out of the text measurement even where they count as labels.
    if (auto* label = qobject_cast<QLabel*>(widget);
        label && !qobject_cast<CPictureCtrlT*>(widget) && !label->text().isEmpty()) {
      const QFontMetrics metrics(label->font());
      // Measures with the label's own alignment and wrapping, and expands tabs because a version
      // text contains one.
      const int flags = int(label->alignment()) | Qt::TextExpandTabs |
                        (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
      // The rectangle has the label's width, so wrapping happens where the label would wrap, and a
      // height of 10000 so that the text can grow downwards unhindered. Text that wraps into too
      // many lines then shows up as too much height, and a single word that is too long as too
      // much width.
      const QRect needed =
          metrics.boundingRect(QRect(0, 0, label->width(), 10000), flags, label->text());
      EXPECT_LE(needed.width(), label->width()) << label->objectName().toStdString();
      EXPECT_LE(needed.height(), label->height()) << label->objectName().toStdString();
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      // The ampersand marks the access key and takes no room on the button: "&Yes" is measured as
      // "Yes".
      QString text = button->text();
      text.remove(QLatin1Char('&'));
      const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
      EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(text) + 2 * margin, button->width())
          << button->objectName().toStdString();
      EXPECT_LE(QFontMetrics(button->font()).height(), button->height());
    }
  }
  // Starting j after i compares each pair once and never a control with itself.
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      // Geometries of controls with different parents have different origins and cannot be
      // compared.
      if (controls[i]->parentWidget() != controls[j]->parentWidget()) continue;
      // True when exactly one of the two is a group box. Two group boxes, or two other controls,
      // still go through the overlap check.
      const bool groupHoldsGrid = (qobject_cast<QGroupBox*>(controls[i]) != nullptr) !=
                                  (qobject_cast<QGroupBox*>(controls[j]) != nullptr);
      if (groupHoldsGrid) continue;  // a group box frames its neighbours
      // Rectangles that merely touch share no pixel and do not intersect, so controls may stand
      // edge to edge.
      EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
          << controls[i]->objectName().toStdString() << " overlaps "
          << controls[j]->objectName().toStdString();
    }
  }
}

// Gives the font a cell is drawn with: its own font if one was set on the item, otherwise the
// grid's. A null cell yields an invalid variant and so the grid's font as well.
QFont CellFont(const MyCug& grid, const QTableWidgetItem* cell) {
  const QVariant font = cell ? cell->data(Qt::FontRole) : QVariant();
  return font.isValid() ? font.value<QFont>() : grid.font();
}

// The grid shows every column and row without scrolling, and every heading
// and cell text fits its column.
void ExpectWholeGridShown(const MyCug& grid) {
  int width = 0;
  for (int col = 0; col < grid.GetNumberCols(); ++col) width += grid.GetColWidth(col);
  int height = 0;
  for (int row = 0; row < grid.GetNumberRows(); ++row) height += grid.GetRowHeight(row);
  EXPECT_GE(grid.viewport()->width(), width);
  EXPECT_GE(grid.viewport()->height(), height);
  // An exact match, so blank space beside the last column fails just like a missing part. With a
  // side heading of 145, one column of 150 and a frame of 1 pixel, the grid must be 145 + 150 + 2
  // = 297 wide.
  EXPECT_EQ(grid.GetSH_Width() + width + 2 * grid.frameWidth(), grid.width())
      << "grid wider than its columns";

  const int headingMargin = grid.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &grid);
  // Qt's common style pads item text by the focus frame margin plus one pixel on each side;
  // leaving that out would let a text pass that is drawn with an ellipsis.
  const int cellMargin =
      grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
  // A position without an item has no text to cut, so it counts as zero width.
  auto advance = [&](const QTableWidgetItem* cell) {
    return cell ? QFontMetrics(CellFont(grid, cell)).horizontalAdvance(cell->text()) : 0;
  };
  for (int row = 0; row < grid.GetNumberRows(); ++row) {
    // A width of zero means that the grid has no side heading, as in the requirements dialog.
    if (grid.GetSH_Width() > 0) {
      EXPECT_LE(advance(grid.verticalHeaderItem(row)), grid.GetSH_Width() - 2 * headingMargin)
          << "side heading of row " << row;
    }
    // Mind the argument order: QTableWidget's item() takes the row first, while the grid's own
    // Quick methods take the column first, as the failure message does.
    for (int col = 0; col < grid.GetNumberCols(); ++col)
      EXPECT_LE(advance(grid.item(row, col)), grid.GetColWidth(col) - 2 * cellMargin)
          << "cell " << col << "," << row;
  }
  if (grid.GetTH_Height() > 0) {
    for (int col = 0; col < grid.GetNumberCols(); ++col)
      EXPECT_LE(advance(grid.horizontalHeaderItem(col)), grid.GetColWidth(col) - 2 * headingMargin)
          << "top heading of column " << col;
  }
}

// ---------------------------------------------------------------------------
// Start view

TEST(MainViewTest, PicturesAndBackgroundAsBuilt) {
  QWidget host;
  CMainView view(&host);
  // A child is not explicitly hidden just because its parent has not been shown yet, so this holds
  // only if the constructor hides the view itself.
  EXPECT_FALSE(view.isVisibleTo(&host));
  EXPECT_EQ(view.objectName(), "136");

  auto* logo = Control<CPictureCtrlT>(&view, CMainView::kLogoId);
  auto* title = Control<CPictureCtrlT>(&view, CMainView::kTitleBannerId);
  auto* chassis = Control<CPictureCtrlT>(&view, CMainView::kChassisBannerId);
  auto* text = Control<QLabel>(&view, CMainView::kRfcTextId);
  ASSERT_TRUE(logo && title && chassis && text);
  // The control found by id must be the member itself, not a second control that carries the same
  // number.
  EXPECT_EQ(logo, &view.m_logo);
  EXPECT_EQ(logo->GetBitmapId(), 138);
  EXPECT_EQ(title->GetBitmapId(), 137);
  EXPECT_EQ(chassis->GetBitmapId(), 176);
  EXPECT_TRUE(title->isVisibleTo(&view));
  EXPECT_FALSE(chassis->isVisibleTo(&view));
  EXPECT_EQ(text->text(),
            "Benchmarking methodology for network interconnect devices from RFC-2889 and RFC-2285");
  EXPECT_EQ(view.palette().color(QPalette::Window), QColor(196, 196, 196));
  EXPECT_TRUE(view.autoFillBackground());
}

// PlaceControls gets the growth over a base size of 561 x 448. The banner and the text move by
// half the growth and so stay centred, while control 1003 moves by all of it and keeps its
// distance from the lower right corner. For growth 301,177 the banner starts at 150 + 60 = 210 and
// 88 + 177 = 265, and control 1003 at 711,588.
TEST(MainViewTest, PlaceControlsFollowsTheGrowth) {
  struct Case {
    int gx, gy;
  };
  // The odd growths pin down the rounding: integer division drops the half pixel, so 7,3 moves the
  // centred controls by 3 and 1.
  for (const Case c : {Case{0, 0}, Case{59, 0}, Case{301, 177}, Case{7, 3}}) {
    QWidget host;
    CMainView view(&host);
    // The size has to match the growth, because the layout check compares the controls with the
    // view's own rectangle.
    view.resize(561 + c.gx, 448 + c.gy);
    view.PlaceControls(c.gx, c.gy);
    SCOPED_TRACE(testing::Message() << "growth " << c.gx << "," << c.gy);
    // Ids 1079 and 1106 share this rectangle, which passes the overlap check below only while they
    // are not both visible.
    const QRect banner(c.gx / 2 + 60, c.gy / 2 + 177, 454, 54);
    EXPECT_EQ(Control(&view, 1079)->geometry(), banner);
    EXPECT_EQ(Control(&view, 1106)->geometry(), banner);
    EXPECT_EQ(Control(&view, 1078)->geometry(), QRect(c.gx / 2 + 65, c.gy / 2 + 240, 444, 28));
    EXPECT_EQ(Control(&view, 1003)->geometry(), QRect(c.gx + 410, c.gy + 411, 146, 31));
    ExpectFinishedLayout(&view);
  }
}

// ---------------------------------------------------------------------------
// Information grids

template <typename View>
class InfoGridTest : public ::testing::Test {};

// Declared without a definition, so adding a view to InfoViews without its own specialisation
// fails to compile.
template <typename View>
struct InfoTraits;
// The grid's control id and the expected width in pixels of its single value column. The remaining
// expectations are the same for both views.
template <>
struct InfoTraits<CSystem> {
  static constexpr int kGridId = 1006;
  static constexpr int kValueWidth = 150;
};
template <>
struct InfoTraits<CAbout> {
  static constexpr int kGridId = 1051;
  static constexpr int kValueWidth = 135;
};

using InfoViews = ::testing::Types<CSystem, CAbout>;
// Runs each typed test below once per listed view, with TypeParam standing for the view class.
TYPED_TEST_SUITE(InfoGridTest, InfoViews);

// In the grid's Quick methods column -1 is the side heading and row -1 the top heading; real cells
// count from 0.
TYPED_TEST(InfoGridTest, NineRowsWithTheRelabelledHeadings) {
  QWidget host;
  TypeParam view(&host);
  MyCug& grid = view.m_grid;
  EXPECT_EQ(Control<MyCug>(&view, InfoTraits<TypeParam>::kGridId), &grid);
  ASSERT_EQ(grid.GetNumberCols(), 1);
  ASSERT_EQ(grid.GetNumberRows(), 9);
  EXPECT_EQ(grid.GetSH_Width(), 145);
  EXPECT_EQ(grid.GetColWidth(0), InfoTraits<TypeParam>::kValueWidth);
  EXPECT_EQ(grid.GetTH_Height(), 0);

  // The array index is the row number that SetValue, Value and InfoGridHeading take, so moving a
  // heading means moving its value too.
  const QString expected[9] = {"Model",           "Agent",           "S/N",
                               "MAC",             "PCB Version",     "Hardware Version",
                               "Firmware Version", "API Version",    "Manufacture Date"};
  for (int row = 0; row < 9; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(grid.QuickGetText(-1, row), expected[row]);
    EXPECT_EQ(InfoGridHeading(row), expected[row]);
    EXPECT_EQ(grid.GetRowHeight(row), 23);
    const QFont heading = grid.verticalHeaderItem(row)->font();
    EXPECT_TRUE(heading.bold());
    EXPECT_EQ(heading.families().value(0), "Arial");
    // An upper bound rather than a fixed size, so a heading may use a smaller font when the
    // available one runs wide.
    EXPECT_LE(heading.pixelSize(), 15);
    EXPECT_TRUE(grid.QuickGetAlignment(-1, row) & kAlignVCenter);
    EXPECT_TRUE(grid.QuickGetAlignment(0, row) & kAlignVCenter);
  }

  // A language switch overwrites the headings; relabelling restores them.
  for (int row = 0; row < 9; ++row) grid.QuickSetText(-1, row, "x");
  view.RelabelHeadings();
  for (int row = 0; row < 9; ++row) EXPECT_EQ(grid.QuickGetText(-1, row), expected[row]);
}

// SetValue and Value work on column 0 of the grid, which is read directly as well to show that
// both methods use the visible cell.
TYPED_TEST(InfoGridTest, ValuesRoundTripAndStayInsideTheGrid) {
  QWidget host;
  TypeParam view(&host);
  const QString values[9] = {"ZyTarn-301",     "Quelvar Agent", "ZT3010012345", "00-1B-2C-3D-4E-5F",
                             "v1.2",           "v2.0b003",      "v0.9b010",     "v1.0b006",
                             "2014/08/01"};
  for (int row = 0; row < 9; ++row) view.SetValue(row, values[row]);
  for (int row = 0; row < 9; ++row) EXPECT_EQ(view.Value(row), values[row]);
  for (int row = 0; row < 9; ++row) EXPECT_EQ(view.m_grid.QuickGetText(0, row), values[row]);

  // Rows outside 0 to 8 are ignored on writing and read as empty. The lower limit matters because
  // -1 is a valid index for the grid, where it addresses a heading, so the view has to check the
  // row before passing it on.
  view.SetValue(-1, "bad");
  view.SetValue(9, "bad");
  EXPECT_EQ(view.m_grid.GetNumberRows(), 9);
  EXPECT_EQ(view.Value(-1), "");
  EXPECT_EQ(view.Value(9), "");
  EXPECT_EQ(view.m_grid.QuickGetText(-1, 0), "Model");
}

TYPED_TEST(InfoGridTest, LayoutLooksFinished) {
  QWidget host;
  host.resize(800, 600);
  TypeParam view(&host);
  // Long values as the tester reports them; texts fit in whatever font
  // stands in for Arial.
  const QString values[9] = {"ZyTarn-801",     "Quelvar Agent", "ZT8010012345678", "00-1B-2C-3D-4E-5F",
                             "v1.2",           "v2.0b003",      "v0.9b010",        "v1.0b006",
                             "2014/08/01"};
  for (int row = 0; row < 9; ++row) view.SetValue(row, values[row]);
  // Showing the host does not bring up a child that was explicitly hidden or one that is a window
  // of its own, so the view is shown separately.
  host.show();
  view.show();
  Flush();
  ExpectWholeGridShown(view.m_grid);
  ExpectFinishedLayout(&view);
}

TEST(AboutTest, VersionAndNoticeTexts) {
  CAbout about(nullptr);
  EXPECT_EQ(about.windowTitle(), "About");
  // The built-in text separates name and version with a tab; SetVersionText then replaces the
  // whole text, not just the version.
  EXPECT_EQ(about.VersionText(), "Orvix-2889\tv1.0b016");
  about.SetVersionText("Orvix-2889 v1.0b016 2014/08/01");
  EXPECT_EQ(Control<QLabel>(&about, 1048)->text(), "Orvix-2889 v1.0b016 2014/08/01");
  EXPECT_EQ(Control<QLabel>(&about, 1049)->text(),
            "Copyright (C) Quelvar Corporation. All rights reserved.");
  EXPECT_FALSE(Control<QLabel>(&about, 1050)->text().isEmpty());
  EXPECT_EQ(Control<QGroupBox>(&about, 1053)->title(), "System Information");
  ASSERT_NE(Control(&about, 1074), nullptr);
  ASSERT_NE(Control(&about, 1072), nullptr);
  for (int id : {1048, 1049, 1050}) EXPECT_EQ(Control(&about, id)->font().pixelSize(), 12);
  about.show();
  Flush();
  ExpectFinishedLayout(&about);
}

// ---------------------------------------------------------------------------
// System requirements

TEST(SystemRequirementTest, GridHoldsThreeModelsWithoutSideHeading) {
  // Built without a parent, so the dialog is a top-level window.
  CSystemRequirement dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), "System Requirements");
  MyCug& grid = dialog.m_grid;
  EXPECT_EQ(Control<MyCug>(&dialog, 1322), &grid);
  EXPECT_EQ(grid.GetSH_Width(), 0);
  ASSERT_EQ(grid.GetNumberCols(), 5);
  ASSERT_EQ(grid.GetNumberRows(), 3);
  EXPECT_EQ(grid.GetColWidth(0), 67);
  EXPECT_EQ(grid.GetColWidth(1), 58);
  EXPECT_GT(grid.GetTH_Height(), 0);

  const char* headings[5] = {"Model", "FPGA", "Firmware", "AP Version", "API Version"};
  // Stored row by row, so the lookup is rows[row][col], while the grid is asked with the column
  // first.
  const char* rows[3][5] = {
      {"ZyTarn-801", "v1.1b034", "v0.9b013", "v1.0b016", "v1.0b006"},
      {"ZyTarn-301", "v2.0b003", "v0.9b010", "v1.0b016", "v1.0b006"},
      {"ZyTarn-101", "v2.0b002", "v0.9b012", "v1.0b016", "v1.0b006"},
  };
  for (int col = 0; col < 5; ++col) {
    EXPECT_EQ(grid.QuickGetText(col, -1), headings[col]);
    EXPECT_EQ(grid.QuickGetBackColor(col, -1), QColor(231, 121, 148));
  }
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 5; ++col) EXPECT_EQ(grid.QuickGetText(col, row), rows[row][col]);
    EXPECT_EQ(grid.QuickGetBackColor(0, row), QColor(181, 203, 231));
    // An invalid colour means that the cell sets none of its own; only the headings and the model
    // column are coloured.
    for (int col = 1; col < 5; ++col) EXPECT_FALSE(grid.QuickGetBackColor(col, row).isValid());
  }

  const QString requirements = Control<QLabel>(&dialog, 1320)->text();
  // Looks for key words instead of comparing the full text, which contains the path of the running
  // program.
  for (const char* needed : {"Debian 12", "amd64", "Qt 6", "libpcap", "cap_net_raw", "Memory", "Disk"})
    EXPECT_TRUE(requirements.contains(needed)) << needed;
  // The tester's adapter needs raw frames only: the install help grants no more.
  EXPECT_FALSE(requirements.contains("cap_net_admin"));
  // The label's last line introduces the grid of instrument versions.
  EXPECT_TRUE(requirements.endsWith("Instrument requirements:"));
  EXPECT_FALSE(requirements.contains("Windows"));
  // The command that grants the rights, as the install help (and the README)
  // give it for this program.
  const QString command = QStringLiteral("sudo setcap cap_net_raw+ep ") + QCoreApplication::applicationFilePath();
  // The path is that of the running executable, here the test program, so the dialog has to build
  // the command at run time. The comparison uses the bare path and therefore holds for a path that
  // needs no shell quoting.
  EXPECT_TRUE(requirements.contains(command)) << requirements.toStdString();
  EXPECT_TRUE(CDisDetect_Msg::InstallHelpText(QCoreApplication::applicationFilePath()).contains(command));

  dialog.show();
  Flush();
  EXPECT_FALSE(Control(&dialog, 1379)->isVisible());
  ExpectWholeGridShown(grid);
  ExpectFinishedLayout(&dialog);
  // Id 1023 closes this dialog, whereas in the report folder dialog the same number opens the
  // folder browser.
  Control<QPushButton>(&dialog, 1023)->click();
  EXPECT_FALSE(dialog.isVisible());
}

// ---------------------------------------------------------------------------
// Report folder

class AutoSavePathTest : public ::testing::Test {
 protected:
  // Both folder fields are cleared before the dialog is built, because the constructor fills in
  // the default report folder. The chooser replaces the real browser, which would block the test:
  // it hands back nextChoice and records the call.
  void SetUp() override {
    appState().reportFolder.clear();
    appState().reportFolderChoice.clear();
    dialog = std::make_unique<CAutoSavePath>(nullptr);
    dialog->SetFolderChooser([this](QWidget* owner) {
      ++chooserCalls;
      chooserOwner = owner;
      return nextChoice;
    });
    edit = Control<QLineEdit>(dialog.get(), 1013);
  }
  // Destroys the dialog while the recorder, the temporary folder and the fixture fields its
  // chooser uses still exist. Left to the member order, it would be destroyed after them.
  void TearDown() override { dialog.reset(); }

  // click() runs the connected slots before it returns, so results can be checked on the next
  // line.
  void Click(int id) { Control<QPushButton>(dialog.get(), id)->click(); }
  // The answer must be set before the click, since the click calls the chooser at once. An empty
  // folder stands for a cancelled browser.
  void ChooseVia(const QString& folder) {
    nextChoice = folder;
    Click(1023);
  }

  std::unique_ptr<CAutoSavePath> dialog;
  // Borrowed from the dialog and dangling once TearDown has run.
  QLineEdit* edit = nullptr;
  QString nextChoice;
  // Counts cancelled browsers too.
  int chooserCalls = 0;
  QWidget* chooserOwner = nullptr;
  RecordedBoxes boxes;
  // Applied folders are created: they live here.
  QTemporaryDir temp;
};

TEST_F(AutoSavePathTest, StartsWithTheProgramsReportFolder) {
  const QString expected = QCoreApplication::applicationDirPath() + "/Report/";
  EXPECT_EQ(appState().reportFolder, expected);
  EXPECT_EQ(CAutoSavePath::DefaultReportFolder(), expected);
  ASSERT_EQ(edit, &dialog->m_pathEdit);
  EXPECT_EQ(edit->text(), expected);
  // The folder can only change through the browser, so the path rules are applied in one place.
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(dialog->windowTitle(), "Set Report Save Path to... ");
  dialog->show();
  Flush();
  ExpectFinishedLayout(dialog.get());
}

// The program folder is used when it can be written to, otherwise a subfolder of the documents
// folder. A missing folder and an empty path both count as not writable. The documents path does
// not have to exist, since only a name is worked out here.
TEST_F(AutoSavePathTest, UnwritableProgramFolderFallsBackToDocuments) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  EXPECT_EQ(CAutoSavePath::DefaultReportFolderFor(temp.path() + "/missing", "/home/u/Documents"),
            "/home/u/Documents/Orvix-2889/Report/");
  EXPECT_EQ(CAutoSavePath::DefaultReportFolderFor(QString(), "/home/u/Documents"),
            "/home/u/Documents/Orvix-2889/Report/");
  EXPECT_EQ(CAutoSavePath::DefaultReportFolderFor(temp.path(), "/home/u/Documents"),
            temp.path() + "/Report/");
}

TEST_F(AutoSavePathTest, ChangeKeepsTheRootAndGivesOtherFoldersOneSlash) {
  struct Case {
    const char* chosen;
    const char* expected;
  };
  // Repeated slashes collapse and exactly one is left at the end, so file names can be appended
  // directly: "/srv/my reports//x/" becomes "/srv/my reports/x/". The root must not become "//".
  // None of these folders needs to exist, because a choice stays pending until it is applied.
  const Case cases[] = {
      {"/", "/"},
      {"//", "/"},
      {"/tmp", "/tmp/"},
      {"/srv/reports", "/srv/reports/"},
      {"/srv/reports/", "/srv/reports/"},
      {"/srv/my reports//x/", "/srv/my reports/x/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    ChooseVia(c.chosen);
    EXPECT_EQ(appState().reportFolderChoice, c.expected);
    EXPECT_EQ(edit->text(), c.expected);
  }
  EXPECT_EQ(chooserOwner, dialog.get());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(AutoSavePathTest, CancelledBrowserChangesNothing) {
  const QString applied = appState().reportFolder;
  ChooseVia("/srv/first");
  ChooseVia("");
  // Two calls show that the second browser did open and was cancelled, instead of the click having
  // no effect.
  EXPECT_EQ(chooserCalls, 2);
  EXPECT_EQ(appState().reportFolderChoice, "/srv/first/");
  EXPECT_EQ(edit->text(), "/srv/first/");
  EXPECT_EQ(appState().reportFolder, applied);
}

TEST_F(AutoSavePathTest, ApplyUsesTheChoiceAndReports3207) {
  dialog->show();
  ChooseVia(temp.path() + "/reports");
  // Checked while the box is being presented: the dialog has to be hidden before the message comes
  // up, not after it is answered.
  boxes.onBox = [this](const MessageRequest&) { EXPECT_FALSE(dialog->isVisible()); };
  Click(1034);
  EXPECT_EQ(appState().reportFolder, temp.path() + "/reports/");
  EXPECT_TRUE(QFileInfo(temp.path() + "/reports").isDir()) << "the applied folder is created";
  EXPECT_FALSE(dialog->isVisible());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "The change you made is applied.");
  EXPECT_EQ(boxes.boxes[0].text, Str(3207));
  EXPECT_EQ(boxes.boxes[0].caption, appState().titleText);
  EXPECT_EQ(boxes.boxes[0].kind, MessageKind::Information);
  EXPECT_EQ(appState().messageText, Str(3207));
}

// Cancel resets only the shown path; the pending choice stays in reportFolderChoice. After
// choosing "chosen" and cancelling, the edit shows the applied folder again, yet the next Apply
// still switches to "chosen/". Clearing the choice on Cancel would change this behaviour.
TEST_F(AutoSavePathTest, CancelRestoresTheEditAndALaterApplyTakesTheEarlierChoice) {
  const QString applied = appState().reportFolder;
  dialog->show();
  ChooseVia(temp.path() + "/chosen");
  Click(1064);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(edit->text(), applied);
  EXPECT_EQ(appState().reportFolder, applied);
  EXPECT_TRUE(boxes.boxes.empty());

  dialog->show();
  Click(1034);
  EXPECT_EQ(appState().reportFolder, temp.path() + "/chosen/");
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(AutoSavePathTest, AFolderThatCannotBeCreatedIsRefusedAndTheOldOneStays) {
  const QString applied = appState().reportFolder;
  // A plain file where a parent folder is needed makes creation fail whatever rights the user
  // running the test has.
  QFile file(temp.path() + "/plain");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  dialog->show();
  ChooseVia(temp.path() + "/plain/reports");
  Click(1034);
  EXPECT_EQ(appState().reportFolder, applied);
  EXPECT_TRUE(dialog->isVisible()) << "the user can choose again";
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, MessageKind::Error);
  EXPECT_TRUE(boxes.boxes[0].text.contains(temp.path() + "/plain/reports")) << boxes.boxes[0].text.toStdString();
}

TEST_F(AutoSavePathTest, CloseBoxAndEscapeActAsCancel) {
  const QString applied = appState().reportFolder;
  dialog->show();
  ChooseVia("/srv/a");
  dialog->close();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(edit->text(), applied);

  dialog->show();
  ChooseVia("/srv/b");
  // Sent straight to the dialog, so the test does not depend on which window holds the keyboard
  // focus.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dialog.get(), &escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(edit->text(), applied);
  EXPECT_EQ(appState().reportFolder, applied);
}

TEST_F(AutoSavePathTest, ApplyWithoutChoiceKeepsTheFolderAndStillReports) {
  // Apply creates the folder, so the default beside the program is first replaced by one that
  // disappears with the temporary folder.
  appState().reportFolder = temp.path() + "/Report/";
  const QString applied = appState().reportFolder;
  Click(1034);
  EXPECT_EQ(appState().reportFolder, applied);
  // With no choice pending, Apply takes the current folder and records it as the choice.
  EXPECT_EQ(appState().reportFolderChoice, applied);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, Str(3207));
}

TEST(EnsureFolderTest, CreatesMissingFoldersAndRefusesFiles) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  QString error;

  // Three levels are missing and the path ends in a slash, the form in which report folders are
  // stored.
  const QString nested = temp.path() + "/a/b/Report/";
  EXPECT_TRUE(CAutoSavePath::EnsureFolder(nested, &error)) << error.toStdString();
  EXPECT_TRUE(error.isEmpty());
  EXPECT_TRUE(QFileInfo(nested).isDir());
  // An existing folder counts as success, and the error pointer may be null.
  EXPECT_TRUE(CAutoSavePath::EnsureFolder(nested, nullptr));  // already there

  QFile file(temp.path() + "/plain");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // A file with the wanted name, a folder below a file, and an empty path.
  for (const QString& bad : {temp.path() + "/plain", temp.path() + "/plain/below/", QString()}) {
    SCOPED_TRACE(bad.toStdString());
    // Emptied each time so that every failing call has to supply its own message.
    error.clear();
    EXPECT_FALSE(CAutoSavePath::EnsureFolder(bad, &error));
    EXPECT_FALSE(error.isEmpty());
  }
  EXPECT_FALSE(CAutoSavePath::EnsureFolder(temp.path() + "/plain", nullptr));
}

// ---------------------------------------------------------------------------
// Start-up prompt

class PromptTest : public ::testing::Test {
 protected:
  // The answers live in global state, so one left by an earlier test would look like an answer
  // given here.
  void SetUp() override {
    appState().startupAnswered = false;
    appState().startupExitChosen = false;
  }
  RecordedBoxes boxes;
};

TEST_F(PromptTest, ControlsAsBuilt) {
  CDisDetect_Msg prompt(nullptr);
  EXPECT_FALSE(prompt.isVisible());
  EXPECT_FALSE(prompt.isModal());
  EXPECT_EQ(prompt.windowTitle(), "Message");
  EXPECT_EQ(Control<QPushButton>(&prompt, 1382)->text(), "&Yes");
  EXPECT_EQ(Control<QPushButton>(&prompt, 1383)->text(), "&No");
  EXPECT_EQ(Control<QPushButton>(&prompt, 1384)->text(), "Install libpcap...");
  EXPECT_TRUE(Control<QLabel>(&prompt, 1380)->text().startsWith(
      "Orvix-2889 cannot detect your ZyTarn-100/300/801 series!\n"));
  const QString hint = Control<QLabel>(&prompt, 1381)->text();
  EXPECT_TRUE(hint.contains("libpcap"));
  EXPECT_TRUE(hint.contains("\"Install libpcap...\""));
  EXPECT_FALSE(hint.contains("WinPcap"));
  prompt.show();
  Flush();
  ExpectFinishedLayout(&prompt);
}

// Yes goes on without asking to exit; No, the install help and the close box all choose to exit.
// Only the install help shows a message.
TEST_F(PromptTest, EachAnswerSetsBothFlagsAndHides) {
  struct Case {
    const char* name;
    int buttonId;  // 0: the close box
    bool exitChosen;
    size_t boxes;
  };
  const Case cases[] = {
      {"yes", 1382, false, 0},
      {"no", 1383, true, 0},
      {"install help", 1384, true, 1},
      {"close box", 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    appState().startupAnswered = false;
    // Preset to the opposite of what is expected, so the check passes only if the prompt really
    // writes the flag.
    appState().startupExitChosen = !c.exitChosen;
    boxes.boxes.clear();
    CDisDetect_Msg prompt(nullptr);
    bool hiddenBeforeBox = false;
    bool answeredBeforeBox = false;
    // When the help box appears, the prompt must already be hidden and the answer recorded. The
    // callback refers to locals of this round and is replaced in the next one.
    boxes.onBox = [&](const MessageRequest&) {
      hiddenBeforeBox = !prompt.isVisible();
      answeredBeforeBox = appState().startupAnswered;
    };
    prompt.show();
    Flush();
    if (c.buttonId != 0) {
      Control<QPushButton>(&prompt, c.buttonId)->click();
    } else {
      EXPECT_TRUE(prompt.close());
    }
    EXPECT_TRUE(appState().startupAnswered);
    EXPECT_EQ(bool(appState().startupExitChosen), c.exitChosen);
    EXPECT_FALSE(prompt.isVisible());
    ASSERT_EQ(boxes.boxes.size(), c.boxes);
    if (c.boxes == 1) {
      EXPECT_TRUE(hiddenBeforeBox);
      EXPECT_TRUE(answeredBeforeBox);
      const MessageRequest& box = boxes.boxes[0];
      EXPECT_EQ(box.kind, MessageKind::Information);
      EXPECT_EQ(box.caption, appState().titleText);
      EXPECT_TRUE(box.text.contains("apt install libpcap0.8"));
      EXPECT_TRUE(box.text.contains("setcap cap_net_raw+ep " + QCoreApplication::applicationFilePath()));
      EXPECT_FALSE(box.text.contains("cap_net_admin"));
    }
  }
}

// A plain path is inserted as it is; one with a space or a quote is wrapped in single quotes. A
// quote inside is written as '\'' - end the quoting, add an escaped quote, start quoting again -
// so /opt/my tools/it's becomes '/opt/my tools/it'\''s'.
TEST_F(PromptTest, InstallHelpQuotesAProgramPathForTheShell) {
  EXPECT_TRUE(CDisDetect_Msg::InstallHelpText("/opt/orvix/Orvix-2889")
                  .contains("+ep /opt/orvix/Orvix-2889\n"));
  EXPECT_TRUE(CDisDetect_Msg::InstallHelpText("/opt/my tools/it's")
                  .contains("+ep '/opt/my tools/it'\\''s'\n"));
}

TEST_F(PromptTest, EnterAndEscapeDoNotAnswer) {
  CDisDetect_Msg prompt(nullptr);
  prompt.show();
  Flush();
  // The keys go to the prompt and to each button, because a QDialog lets Enter press its default
  // button and the outcome can depend on where the key arrives.
  std::vector<QWidget*> targets = {&prompt};
  for (int id : {1382, 1383, 1384}) targets.push_back(Control(&prompt, id));
  for (QWidget* target : targets) {
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      SCOPED_TRACE(testing::Message() << target->objectName().toStdString() << " key " << key);
      SendKey(target, key);
      Flush();
      EXPECT_FALSE(appState().startupAnswered);
      EXPECT_TRUE(prompt.isVisible());
    }
  }
  // QDialog handles Escape by calling reject(), so a direct call must leave the prompt open as
  // well.
  prompt.reject();
  EXPECT_TRUE(prompt.isVisible());
  EXPECT_FALSE(appState().startupAnswered);
  EXPECT_TRUE(boxes.boxes.empty());

  // Other keys keep their usual meaning: Space presses the focused button.
  QWidget* yes = Control(&prompt, 1382);
  SendKey(yes, Qt::Key_Space);
  Flush();
  EXPECT_TRUE(appState().startupAnswered);
  EXPECT_FALSE(appState().startupExitChosen);
}

// The real folder browser opens where the reports go, or as close to it as
// the disk allows while the folder does not exist yet.
TEST(AutoSavePathBrowser, OpensAtTheShownFolderOrItsNearestExistingParent) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // Resolves symbolic links in the temporary path, which could otherwise make equal folders
  // compare as different.
  const QString base = QDir(temp.path()).canonicalPath();
  ASSERT_TRUE(QDir(base).mkpath(QStringLiteral("Reports/Old")));
  // In the second case neither Report nor New exists below Reports, so the search climbs two
  // levels and stops at Reports. In the third the applied folder exists, yet the path shown in the
  // edit decides.
  const struct {
    const char* name;
    QString reportFolder;
    QString pendingChoice;  // chosen with "Change" but not applied
    QString opensAt;
  } cases[] = {
      {"existing", base + QStringLiteral("/Reports/Old/"), {}, base + QStringLiteral("/Reports/Old")},
      {"not made yet", base + QStringLiteral("/Reports/New/Report/"), {}, base + QStringLiteral("/Reports")},
      {"pending choice", base + QStringLiteral("/Reports/Old/"), base + QStringLiteral("/Reports/"),
       base + QStringLiteral("/Reports")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAppState(appState());
    CAutoSavePath dialog(nullptr);
    // Set after the dialog is built, because its constructor fills in the report folder itself.
    appState().reportFolder = c.reportFolder;
    dialog.m_pathEdit.setText(c.pendingChoice.isEmpty() ? c.reportFolder : c.pendingChoice);
    QString opened;
    QTimer probe;
    probe.setInterval(10);
    // OnChange blocks in the browser's own event loop, so the browser can only be examined from a
    // timer that fires inside that loop. The probe returns without effect until the active modal
    // widget is a file dialog, notes its folder and rejects it, which lets OnChange return.
    QObject::connect(&probe, &QTimer::timeout, [&] {
      auto* browser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (browser == nullptr) return;
      probe.stop();
      opened = browser->directory().absolutePath();
      browser->reject();
    });
    probe.start();
    dialog.OnChange();
    EXPECT_EQ(opened, c.opensAt);
    // Cancelling the browser changes nothing.
    EXPECT_EQ(appState().reportFolder, c.reportFolder);
  }
  // Leaves no test folder behind in the global state for later tests.
  ResetAppState(appState());
}

// ---------------------------------------------------------------------------
// Message boxes

// A window manager cuts a caption wider than its window; the box is wide
// enough for its caption in a bold title font beside an icon and three
// frame buttons, however short its text.
TEST(MessageBoxes, CaptionsAreNeverCut) {
  const struct {
    const char* caption;
    const char* text;
    MessageKind kind;
  } cases[] = {
      {"Orvix-2889 v1.0b016", "Done.", MessageKind::Information},
      {"Orvix-2889 v1.0b016", "Exit?", MessageKind::Question},
      {"Orvix-2889 v1.0b016 - a caption much longer than its text", "OK", MessageKind::Warning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    int width = 0;
    int needed = 0;
    const bool seen = testsupport::ProbeMessageBox(
        [&] { ShowMessage(nullptr, QString::fromUtf8(c.text), QString::fromUtf8(c.caption), c.kind); },
        [&](QMessageBox& box) {
          QFont title = box.font();
          title.setBold(true);
          // With title bar buttons of 16 pixels, for example, the box must be at least 3 * 16 + 24
          // = 72 pixels wider than its bold caption.
          const int frameButtons = 3 * box.style()->pixelMetric(QStyle::PM_TitleBarButtonSize) + 24;
          needed = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + frameButtons;
          width = box.width();
        });
    // Without a box both numbers would stay 0 and the comparison below would pass.
    ASSERT_TRUE(seen);
    EXPECT_GE(width, needed);
  }
}

// A question's default button, which Enter presses, is its first: Yes.
TEST(MessageBoxes, QuestionsDefaultToYes) {
  QString defaultText;
  const bool seen = testsupport::ProbeMessageBox(
      [] { ShowMessage(nullptr, QStringLiteral("All unsaved Configuration will be lost!"), QStringLiteral("Orvix"),
                       MessageKind::Question); },
      [&](QMessageBox& box) {
        // A failed ASSERT leaves only this lambda, not the test. The text then stays empty and the
        // final comparison fails too.
        ASSERT_NE(box.defaultButton(), nullptr);
        defaultText = box.defaultButton()->text();
        EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::Yes));
      });
  ASSERT_TRUE(seen);
  // The button text may carry an access key mark, which is removed before comparing.
  EXPECT_EQ(testsupport::WithoutAccessKey(defaultText), QStringLiteral("Yes"));
}

}  // namespace

