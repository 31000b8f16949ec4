// The result pages in Simplified Chinese and in Japanese after a whole
// demonstration run of the seven tests: every text a user reads on them (the
// display boxes, chart titles, axis titles and legends, the grids' labels,
// the Counter page's headings and block rows) follows a language switch at
// once, the texts still in English are only names, units and abbreviations
// that stay, and the grids' label column shows each label whole in every
// language. Pictures go to <build>/screenshots/results-<language>-<page>.png.
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <map>

#include "chart_render.h"
#include "fitting_tab_bar.h"
#include "language_switch.h"
#include "page_config_controls.h"
#include "report_window.h"
#include "test_page2.h"
#include "result_pages.h"
#include "run_fixture.h"
#include "string_table.h"
#include "visible_texts.h"

using namespace std::chrono_literals;
using namespace mainwindow_test;
using visible_texts::ShownText;

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

// Words that stay as they are in every language.
const QSet<QString> kStaysAsItIs = {
    QStringLiteral("Orvix"), QStringLiteral("Quelvar"), QStringLiteral("Technologies"), QStringLiteral("RFC"),
    QStringLiteral("MAC"),   QStringLiteral("DUT"),     QStringLiteral("IP"),           QStringLiteral("VLAN"),
    QStringLiteral("CRC"),   QStringLiteral("OK"),      QStringLiteral("ms"),           QStringLiteral("us"),
    QStringLiteral("bits"),  QStringLiteral("PPS"),     QStringLiteral("CT"),           QStringLiteral("SF"),
    QStringLiteral("DEMO"),  QStringLiteral("Exp"),     QStringLiteral("Rec"),          QStringLiteral("Lost"),
    QStringLiteral("sec"),
    // The tester's and the device's names as the DUT Information holds them.
    QStringLiteral("NewTester"), QStringLiteral("New_DUT_Device"),
};

// Result pages by report tab, in the tabs' order.
struct PageOfTab {
  int tab;
  const char* name;
};
constexpr PageOfTab kPages[] = {
    {0, "error-filtering"},  {1, "forwarding"},       {2, "broadcast-forwarding"}, {3, "broadcast-latency"},
    {4, "forward-pressure"}, {5, "address-learning"}, {6, "address-caching"},      {7, "counter"},
};

class ResultTextsWalk : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    LanguageResources::SetFolder(QStringLiteral(ORVIX_LANG_FOLDER));
  }
  void TearDown() override {
    LanguageResources::SetFolder({});
    RunFixture::TearDown();
  }

  // A demonstration run of every test, short: one trial of 1 s at 64 bytes.
  void RunEveryTest(COrvix2889_TestDlg& dlg, void (COrvix2889_TestDlg::*language)() = nullptr) {
    AnswerPromptWhenShown(dlg, 1382);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
    // As at the program's start, once its first language is set.
    appState().languageInitDone = true;
    if (language) (dlg.*language)();
    UseTemporaryReportFolder();
    for (int page = 0; page < kTestCount; ++page) {
      appState().testEnabled[std::size_t(page)] = true;
      if (page == TestPage::AddressLearning || page == TestPage::AddressCaching) {
        SetEdits(dlg, page, {{AddressPageBase::kAgingTimeEdit, "1"}, {AddressPageBase::kTrialsEdit, "1"}});
        continue;
      }
      SetEdits(dlg, page, {{PageControl::DurationEdit, "1"}, {PageControl::TrialsEdit, "1"}});
      for (int id : {PageControl::SizeStartEdit, PageControl::SizeStopEdit})
        if (auto* edit = Page(dlg, page).ControlAs<QLineEdit>(id)) edit->setText(QStringLiteral("64"));
      if (auto* edit = Page(dlg, page).ControlAs<QLineEdit>(PageControl::LoadStartEdit))
        edit->setText(QStringLiteral("100"));
    }
    // Broadcast Forwarding searches (its own label rows).
    Check(dlg, TestPage::BroadcastForwarding, ForwardingControl::BinarySearchRadio, true);
    ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, 180s));
  }

  static QWidget* ShowTab(COrvix2889_TestDlg& dlg, int tab) {
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavReport);
    dlg.m_report.ShowResultTab(tab);
    QCoreApplication::processEvents();
    return dlg.m_report.PageOfTab(tab);
  }

  // What page `tab` shows: its controls' texts and its chart's legend.
  static std::vector<ShownText> TextsOf(QWidget* page) {
    std::vector<ShownText> shown = visible_texts::VisibleTexts(page);
    if (auto* result = qobject_cast<ResultPage*>(page))
      for (const QString& legend : ChartLegendTexts(result->ChartView()->chart()))
        shown.push_back({QStringLiteral("chart/legend"), visible_texts::Normalised(legend)});
    return shown;
  }

  static QString ChartTitle(QWidget* page) {
    auto* result = qobject_cast<ResultPage*>(page);
    return result ? result->ChartView()->chart()->title() : QString();
  }

  static GridView* GridOf(QWidget* page) {
    if (auto* result = qobject_cast<ResultPage*>(page)) return result->GridWidget();
    if (auto* counter = qobject_cast<CRePage8*>(page)) return counter->GridWidget();
    return nullptr;
  }

  // A user's click on the cell at `row`, `column` of `page`'s grid, as one
  // clicks a value to select or copy it.
  static void ClickCell(QWidget* page, int row, int column) {
    GridView* grid = GridOf(page);
    if (grid == nullptr) return;
    const QPoint at = grid->visualRect(grid->model()->index(row, column)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, QPointF(at), QPointF(grid->viewport()->mapToGlobal(at)), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(grid->viewport(), &event);
    }
    QCoreApplication::processEvents();
  }

  // As a user reads down a column of values: a click on the value beside
  // the first label (a result page's joined value cell), or on the Counter
  // page's first trial's frames sent, then the arrow key down the rows.
  static void ClickAValue(QWidget* page) {
    GridView* grid = GridOf(page);
    if (grid == nullptr) return;
    if (qobject_cast<CRePage8*>(page) != nullptr)
      ClickCell(page, 2, 5);
    else
      ClickCell(page, 1, 3);
    for (int step = 0; step < 2; ++step)
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(type, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(grid, &key);
      }
    QCoreApplication::processEvents();
  }

  // Tabs of the report window whose text is cut: a tab narrower or lower
  // than the lines it draws, or a tab partly outside the bar: every tab is
  // in view, none scrolled away.
  static QStringList CutTabs(COrvix2889_TestDlg& dlg) {
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavReport);
    QCoreApplication::processEvents();
    auto* tabs = dlg.m_report.findChild<QTabWidget*>(QString::number(CReport::kTabControl));
    if (tabs == nullptr) return {QStringLiteral("no tab bar")};
    QTabBar* bar = tabs->tabBar();
    auto* fitting = dynamic_cast<FittingTabBar*>(bar);
    QStringList cut;
    const QFontMetrics metrics(bar->font());
    const QRect seen = bar->rect().intersected(QRect(bar->mapTo(tabs, QPoint(0, 0)) * -1, tabs->size()));
    for (int tab = 0; tab < bar->count(); ++tab) {
      const QRect rect = bar->tabRect(tab);
      const QStringList lines = (fitting ? fitting->ShownText(tab) : bar->tabText(tab)).split(QLatin1Char('\n'));
      int need = 0;
      for (const QString& line : lines) need = std::max(need, metrics.horizontalAdvance(line));
      if (need > rect.width() || int(lines.size()) * metrics.lineSpacing() > rect.height() || !seen.contains(rect))
        cut << QStringLiteral("tab %1 '%2': %3 px of text in x %4 to %5, the bar shows %6 to %7")
                   .arg(tab).arg(bar->tabText(tab)).arg(need).arg(rect.left()).arg(rect.right()).arg(seen.left())
                   .arg(seen.right());
    }
    return cut;
  }

  // Labels of a grid's first column that the user does not see whole: cut
  // by their cell, or drawn partly outside the grid's visible part (the
  // grid scrolled sideways under them).
  static QStringList CutLabels(QWidget* page) {
    GridView* grid = GridOf(page);
    if (grid == nullptr) return {QStringLiteral("no grid")};
    QStringList cut;
    const QFontMetrics metrics(grid->font());
    constexpr int kCellMargins = 8;
    const int seen = grid->viewport()->width();
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
      if (grid->isRowHidden(row)) continue;
      const QModelIndex index = grid->model()->index(row, 0);
      const QString text = index.data(Qt::DisplayRole).toString();
      // Lines of one repeated sign fill the row; they are not labels.
      if (text.isEmpty() || text.count(text.front()) == text.size()) continue;
      const QRect cell = grid->visualRect(index);
      const int need = metrics.horizontalAdvance(text);
      if (need + kCellMargins > cell.width()) {
        cut << QStringLiteral("row %1: '%2' (%3 > %4)").arg(row).arg(text).arg(need + kCellMargins).arg(cell.width());
        continue;
      }
      const Qt::Alignment align = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
      const int left = align & Qt::AlignRight ? cell.right() + 1 - kCellMargins / 2 - need
                       : align & Qt::AlignHCenter ? cell.left() + (cell.width() - need) / 2
                                                  : cell.left() + kCellMargins / 2;
      if (left < 0 || left + need > seen)
        cut << QStringLiteral("row %1: '%2' drawn at x %3 to %4, the grid shows 0 to %5 (scroll bar at %6)")
                   .arg(row).arg(text).arg(left).arg(left + need).arg(seen).arg(grid->horizontalScrollBar()->value());
    }
    // A result page's title beside the company's name: whole in the part of
    // the grid in sight.
    if (qobject_cast<ResultPage*>(page) != nullptr) {
      const QModelIndex title = grid->model()->index(0, 3);
      const QString text = title.data(Qt::DisplayRole).toString();
      const QRect cell = grid->visualRect(title);
      const int left = cell.left() + kCellMargins / 2;
      const int need = metrics.horizontalAdvance(text);
      if (text.isEmpty() || left < 0 || left + need > std::min(seen, cell.right() + 1 - kCellMargins / 2))
        cut << QStringLiteral("title '%1' drawn at x %2 to %3, the grid shows 0 to %4 (scroll bar at %5)")
                   .arg(text).arg(left).arg(left + need).arg(seen).arg(grid->horizontalScrollBar()->value());
    }
    // The Counter page's headings: whole on their two lines.
    if (qobject_cast<CRePage8*>(page) != nullptr) {
      for (int column = 0; column < grid->model()->columnCount(); ++column) {
        const QModelIndex index = grid->model()->index(0, column);
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect room = grid->visualRect(index).adjusted(kCellMargins / 2, 0, -kCellMargins / 2, 0);
        const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 1000), Qt::TextWordWrap, text);
        if (needed.width() > room.width() || needed.height() > room.height())
          cut << QStringLiteral("heading %1: '%2' (%3 x %4 in %5 x %6)")
                     .arg(column).arg(text).arg(needed.width()).arg(needed.height()).arg(room.width()).arg(room.height());
      }
    }
    return cut;
  }

  // Cells of a grid that show "n/a" (a single letter is no word for
  // `StillEnglish`, so it is looked for by itself).
  static int NotApplicableCells(QWidget* page) {
    GridView* grid = GridOf(page);
    int count = 0;
    for (int row = 0; grid && row < grid->model()->rowCount(); ++row)
      for (int column = 0; column < grid->model()->columnCount(); ++column)
        if (grid->model()->index(row, column).data(Qt::DisplayRole).toString() == QLatin1String("n/a")) ++count;
    return count;
  }

  void LearnEnglish(COrvix2889_TestDlg& dlg) {
    CheckDisplayBoxes(dlg, QStringLiteral("en"));
    for (const QString& line : CutTabs(dlg)) cut_ << QStringLiteral("en report window: ") + line;
    for (const PageOfTab& page : kPages) {
      QWidget* shown = ShowTab(dlg, page.tab);
      english_[page.tab] = visible_texts::TextSet(TextsOf(shown));
      englishTitles_[page.tab] = ChartTitle(shown);
      for (const QString& line : CutLabels(shown)) cut_ << QStringLiteral("en ") + page.name + QStringLiteral(": ") + line;
      ClickAValue(shown);
      for (const QString& line : CutLabels(shown))
        cut_ << QStringLiteral("en ") + page.name + QStringLiteral(" (a value clicked): ") + line;
      SaveScreenshot(*shown, QStringLiteral("results-en-%1").arg(QLatin1String(page.name)));
    }
    // The Counter page's receiving rows have no frame size, gap, load or rate.
    EXPECT_GT(NotApplicableCells(ShowTab(dlg, 7)), 0);
  }

  // The Error Filtering page's display boxes: side by side, none over
  // another, all inside the page, their texts whole.
  void CheckDisplayBoxes(COrvix2889_TestDlg& dlg, const QString& language) {
    CRePage1& page = dlg.m_report.m_page1;
    QWidget* previous = page.findChild<QLabel*>(QStringLiteral("1161"));
    ASSERT_NE(previous, nullptr);
    const struct {
      int type;
      int englishX;  // where the English texts leave it
    } boxes[] = {{ErrorType::CrcError, 115}, {ErrorType::UnderSize, 192}, {ErrorType::AlignmentError, 274},
                 {ErrorType::OverSize, 380}};
    for (const auto& [type, englishX] : boxes) {
      QCheckBox* box = page.ErrorTypeBox(type);
      if (language == QLatin1String("en")) {
        EXPECT_EQ(box->x(), englishX) << box->text().toStdString();
      }
      EXPECT_GT(box->x(), previous->geometry().right()) << language.toStdString() << ' ' << box->text().toStdString();
      EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
      // The page's width at the main window's smallest size.
      constexpr int kSmallestPageWidth = 547;
      EXPECT_LT(box->geometry().right(), kSmallestPageWidth) << language.toStdString() << ' ' << box->text().toStdString();
      previous = box;
    }
  }

  // The pages in the language just chosen.
  void CheckLanguage(COrvix2889_TestDlg& dlg, const QString& language) {
    CheckDisplayBoxes(dlg, language);
    for (const QString& line : CutTabs(dlg)) cut_ << language + QStringLiteral(" report window: ") + line;
    for (const PageOfTab& page : kPages) {
      QWidget* shown = ShowTab(dlg, page.tab);
      const QString where = language + QLatin1Char(' ') + QLatin1String(page.name);
      for (const QString& line :
           visible_texts::Lines(visible_texts::StillEnglish(TextsOf(shown), english_[page.tab], kStaysAsItIs)))
        leftovers_ << where + QStringLiteral(": ") + line;
      for (const QString& line : visible_texts::Lines(visible_texts::ForeignPunctuation(TextsOf(shown))))
        otherForm_ << where + QStringLiteral(": ") + line;
      for (const QString& line : CutLabels(shown)) cut_ << where + QStringLiteral(": ") + line;
      ClickAValue(shown);
      for (const QString& line : CutLabels(shown)) cut_ << where + QStringLiteral(" (a value clicked): ") + line;
      if (const int cells = NotApplicableCells(shown); cells > 0)
        leftovers_ << where + QStringLiteral(": %1 cells 'n/a'").arg(cells);
      if (!englishTitles_[page.tab].isEmpty()) {
        EXPECT_NE(ChartTitle(shown), englishTitles_[page.tab]) << where.toStdString();
      }
      SaveScreenshot(*shown, QStringLiteral("results-%1-%2").arg(language, QLatin1String(page.name)));
      if (GridView* grid = GridOf(shown)) {
        grid->scrollToBottom();
        QCoreApplication::processEvents();
        SaveScreenshot(*shown, QStringLiteral("results-%1-%2-end").arg(language, QLatin1String(page.name)));
        grid->scrollToTop();
      }
    }
  }

  std::map<int, QSet<QString>> english_;
  std::map<int, QString> englishTitles_;
  QStringList leftovers_;
  QStringList otherForm_;
  QStringList cut_;
};

TEST_F(ResultTextsWalk, EveryResultPageFollowsEachSwitchAndShowsItsLabelsWhole) {
  CountingTester tester;
  tester.connectResults = {0};
  COrvix2889_TestDlg dlg;
  dlg.OnLanguageEnglish();
  ASSERT_NO_FATAL_FAILURE(RunEveryTest(dlg));
  dlg.m_report.m_page1.ShowTestedErrorTypes();
  LearnEnglish(dlg);

  // The pages stay on screen while the language changes under them.
  QWidget* errorFiltering = ShowTab(dlg, 0);
  dlg.OnLanguageChinese();
  EXPECT_NE(ChartTitle(errorFiltering), englishTitles_[0]) << "the shown chart's title follows the switch at once";
  EXPECT_NE(dlg.m_report.m_page1.ErrorTypeBox(ErrorType::CrcError)->text(), QStringLiteral("CRC Error"));
  CheckLanguage(dlg, QStringLiteral("zh"));
  dlg.OnLanguageJapanese();
  CheckLanguage(dlg, QStringLiteral("ja"));
  // Back in English every page shows what it showed at first.
  dlg.OnLanguageEnglish();
  for (const PageOfTab& page : kPages) {
    QWidget* shown = ShowTab(dlg, page.tab);
    EXPECT_EQ(visible_texts::TextSet(TextsOf(shown)), english_[page.tab]) << page.name;
    EXPECT_EQ(ChartTitle(shown), englishTitles_[page.tab]) << page.name;
  }

  EXPECT_TRUE(leftovers_.isEmpty()) << leftovers_.size() << " texts still in English:\n"
                                    << leftovers_.join(QLatin1Char('\n')).toStdString();
  // One form of bracket and colon in each language, also in the texts the
  // run composed ("基准测试：错误帧过滤 ( CRC 错误 )  试验：1").
  EXPECT_TRUE(otherForm_.isEmpty()) << otherForm_.size() << " texts with a colon or bracket of another form:\n"
                                    << otherForm_.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(cut_.isEmpty()) << cut_.size() << " labels cut:\n" << cut_.join(QLatin1Char('\n')).toStdString();
  // The workbook keeps the program's texts in English: the grids hold them so.
  EXPECT_EQ(resultGrid(1).Text(0, 2), QStringLiteral("Tester Name : "));
}

// A program that starts in Chinese or Japanese and runs there shows its
// labels whole as well: the grids are filled row by row in that language.
TEST_F(ResultTextsWalk, ARunInChineseOrJapaneseShowsItsLabelsWhole) {
  for (const auto& [language, name] : {std::pair{&COrvix2889_TestDlg::OnLanguageChinese, "zh"},
                                       std::pair{&COrvix2889_TestDlg::OnLanguageJapanese, "ja"}}) {
    SCOPED_TRACE(name);
    CountingTester tester;
    tester.connectResults = {0};
    COrvix2889_TestDlg dlg;
    ASSERT_NO_FATAL_FAILURE(RunEveryTest(dlg, language));
    for (const QString& line : CutTabs(dlg)) cut_ << QStringLiteral("%1 run report window: ").arg(QLatin1String(name)) + line;
    for (const PageOfTab& page : kPages) {
      QWidget* shown = ShowTab(dlg, page.tab);
      for (const QString& line : CutLabels(shown))
        cut_ << QStringLiteral("%1 run %2: ").arg(QLatin1String(name), QLatin1String(page.name)) + line;
      ClickAValue(shown);
      for (const QString& line : CutLabels(shown))
        cut_ << QStringLiteral("%1 run %2 (a value clicked): ").arg(QLatin1String(name), QLatin1String(page.name)) + line;
      SaveScreenshot(*shown, QStringLiteral("results-run-%1-%2").arg(QLatin1String(name), QLatin1String(page.name)));
      if (GridView* grid = GridOf(shown)) {
        grid->scrollTo(grid->model()->index(12, 0), QAbstractItemView::PositionAtBottom);
        QCoreApplication::processEvents();
        SaveScreenshot(*shown, QStringLiteral("results-run-%1-%2-labels").arg(QLatin1String(name), QLatin1String(page.name)));
        grid->scrollToTop();
      }
    }
    dlg.OnLanguageEnglish();
  }
  EXPECT_TRUE(cut_.isEmpty()) << cut_.size() << " labels cut:\n" << cut_.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
