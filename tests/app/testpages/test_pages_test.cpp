// The test page conventions and the test configuration view: the clamps as
// tables, a page built on the page base and driven by keys and real focus
// changes, and the tab host with its tabs, direction radios and hidden pair
// editor.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QToolButton>

#include <cmath>
#include <limits>
#include <vector>

#include "app_state.h"
#include "controls.h"
#include "custom_size_dialog.h"
#include "learning_setup_dialog.h"
#include "page_clamps.h"
#include "page_view_support.h"
#include "edit_keys_check.h"
#include "qt_app_environment.h"
#include "records.h"
#include "spin_edit.h"
#include "test_config.h"
#include "test_page_base.h"

namespace {

using testsupport::SendFocusOut;
using testsupport::SendKey;

// Checks the shared test page machinery from the bottom up. The number reading, formatting and
// clamp functions are run as tables of inputs and expected results. SamplePage then wires those
// clamps to real controls on CTestPageBase, and PageBaseTest drives it by focus changes, keys and
// clicks. TestConfigTest does the same for CTestConfig, the host that holds the eight pages, their
// tab bar, the direction radios and a pair editor. Ceilings are static members of a page class and
// the direction is application state, so each fixture resets what it uses before OnInitDialog.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_test_pages", .arialPixelSize = 12});

// ---------------------------------------------------------------------------
// The leading number and the formats

TEST(LeadingNumber, ReadsTheNumberAtTheStartLikeTheCLibrary) {
  const double inf = std::numeric_limits<double>::infinity();
  // Reading stops at the first character that no longer fits, so 3,5 gives 3 and 1,000 gives 1. An
  // exponent counts only when digits follow: 1e and 5e+ keep just the digits before the e. Words
  // such as inf and nan, and the hexadecimal prefix, which strtod would accept, give 0 here.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"12abc", 12},   {"abc", 0},      {"1e3", 1000},    {"-5", -5},     {" 7", 7},      {"\t 8x", 8},
      {"", 0},         {"12.5", 12.5},  {".5", 0.5},      {"5.", 5},      {".", 0},       {"+3", 3},
      {"- 5", 0},      {"1e", 1},       {"1e+", 1},       {"2E-2", 0.02}, {"1.5e1x", 15}, {"3,5", 3},
      {"inf", 0},      {"nan", 0},      {"0x10", 0},      {"1e999", inf}, {"-1e999", -inf},
      {"1e-999", 0},   {"000042", 42},  {"99999999999999999999", 1e20},
      {"12.6", 12.6},  {"  7", 7},      {"-3", -3},       {"1,000", 1},   {"5e2x", 500},  {"5e", 5},
      {"5e+", 5},      {"-", 0},
  };
  // Exact comparison suits this table: it also works for the infinities that 1e999 and -1e999
  // overflow to.
  for (const auto& c : cases) EXPECT_EQ(LeadingNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(FormatFixed, RoundsAHalfAwayFromZeroAndNeverPrintsMinusZero) {
  // A tie goes away from zero, 12.5 to 13 and -12.5 to -13, where printf would commonly round to
  // even and print 12. A value that rounds to zero loses its sign, so -0.4 gives 0 and not -0.
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {12.5, 0, "13"},     {13.5, 0, "14"},       {-12.5, 0, "-13"},     {12.49, 0, "12"},
      {0.125, 2, "0.13"},  {0.375, 2, "0.38"},    {2.675, 2, "2.67"},  // 2.675 is just below in binary
      {-0.4, 0, "0"},      {-0.001, 2, "0.00"},   {100, 2, "100.00"},    {0.5, 1, "0.5"},
      {1e20, 0, "100000000000000000000"},         {0.01, 2, "0.01"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value;
}

// ---------------------------------------------------------------------------
// The clamps

TEST(PageClamps, IntegerFieldsTakeTheBoundOrTheRoundedValue) {
  // The value is held to the bounds and printed without decimals: 99.5 gives 100, 61.4 gives 61,
  // and 0.6 is below 1 and takes the bound. Text without a number reads as 0, so in the range 60
  // to 63 it ends at 60 and not at 0.
  const struct {
    const char* text;
    double low, high;
    const char* result;
  } cases[] = {
      // Number of Trials 1 .. 100.
      {"12.5", 1, 100, "13"}, {"abc", 1, 100, "1"}, {"150", 1, 100, "100"}, {"", 1, 100, "1"},
      {"0", 1, 100, "1"},     {"-3", 1, 100, "1"},  {"100", 1, 100, "100"}, {"100.4", 1, 100, "100"},
      {"99.5", 1, 100, "100"}, {"1e2", 1, 100, "100"}, {"  42xyz", 1, 100, "42"}, {"0.6", 1, 100, "1"},
      // Duration 1 .. 300000.
      {"300001", 1, 300000, "300000"}, {"1e9", 1, 300000, "300000"},
      // Under Size 60 .. 63: the lower bound is not zero.
      {"59", 60, 63, "60"}, {"64", 60, 63, "63"}, {"61.4", 60, 63, "61"}, {"x", 60, 63, "60"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClampIntegerText(QString::fromLatin1(c.text), c.low, c.high), c.result)
        << c.text << " in " << c.low << ".." << c.high;
  // A real field with its own places (the backoff rate).
  EXPECT_EQ(ClampRealText(u"0.75", 0.1, 0.5, 1), "0.5");
  EXPECT_EQ(ClampRealText(u"0", 0.1, 0.5, 1), "0.1");
  EXPECT_EQ(ClampRealText(u"0.34", 0.1, 0.5, 1), "0.3");
}

TEST(PageClamps, LoadStartAndStepStayWithinTheCeiling) {
  // The ceiling may have more decimals than the field prints. With 40.456 as ceiling, 41 is cut to
  // it and printed as 40.46, so the text can stand slightly above the ceiling.
  const struct {
    const char* text;
    double maxLoad;
    const char* result;
  } cases[] = {
      {"50", 100, "50.00"},    {"0", 100, "0.01"},      {"abc", 100, "0.01"},  {"150", 100, "100.00"},
      {"50", 40, "40.00"},     {"33.333", 100, "33.33"}, {"0.01", 100, "0.01"}, {"0.004", 100, "0.01"},
      {"41", 40.456, "40.46"}, {"40.456", 40.456, "40.46"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClampLoadText(QString::fromLatin1(c.text), c.maxLoad), c.result) << c.text << " / " << c.maxLoad;
}

TEST(PageClamps, LoadStopSetsTheCeilingAndLowersStartAndStep) {
  // The stop is clamped to 0.01 .. 100 and becomes the ceiling, and start and step are rewritten
  // only if they exceed it. In the first row 40 pulls the start of 50.00 down while the step of
  // 10.00 passes; in the third a stop of 0 becomes 0.01 and drags both along.
  const struct {
    const char *start, *stop, *step;
    const char* newStop;
    double maxLoad;
    const char *newStart, *newStep;
  } cases[] = {
      {"50.00", "40", "10.00", "40.00", 40, "40.00", "10.00"},
      {"50", "150", "10", "100.00", 100, "50", "10"},  // untouched texts stay as they are
      {"5", "0", "10", "0.01", 0.01, "0.01", "0.01"},
      {"30", "40.456", "50", "40.46", 40.456, "30", "40.46"},  // the ceiling is not rounded
      {"50", "x", "10", "0.01", 0.01, "0.01", "0.01"},
  };
  for (const auto& c : cases) {
    const LoadStopClamp r = ClampLoadStop(QString::fromLatin1(c.start), QString::fromLatin1(c.stop),
                                          QString::fromLatin1(c.step));
    EXPECT_EQ(r.stop, c.newStop) << c.stop;
    EXPECT_DOUBLE_EQ(r.maxLoad, c.maxLoad) << c.stop;
    EXPECT_EQ(r.start, c.newStart) << c.stop;
    EXPECT_EQ(r.step, c.newStep) << c.stop;
  }
}

TEST(PageClamps, FrameSizeRangeFollowsTheStopCeiling) {
  // The stop clamp limits the step to the ceiling itself: 1600 becomes 1518, not 1517. Taking it
  // one lower is the work of ClampSizeStepText. A stop of 100.7 prints as 101 while the ceiling is
  // 100, because the text is rounded and the ceiling is not.
  const struct {
    const char *start, *stop, *step;
    const char* newStop;
    int maxFrameSize;
    const char *newStart, *newStep;
  } cases[] = {
      {"128", "100", "64", "100", 100, "100", "64"},
      {"64", "2000", "1600", "1518", 1518, "64", "1518"},
      {"64", "100.7", "64", "101", 100, "64", "64"},  // the ceiling is the truncated value
      {"64", "abc", "64", "64", 64, "64", "64"},
      {"100.5", "100", "1", "100", 100, "100", "1"},
  };
  for (const auto& c : cases) {
    const SizeStopClamp r = ClampSizeStop(QString::fromLatin1(c.start), QString::fromLatin1(c.stop),
                                          QString::fromLatin1(c.step));
    EXPECT_EQ(r.stop, c.newStop) << c.stop;
    EXPECT_EQ(r.maxFrameSize, c.maxFrameSize) << c.stop;
    EXPECT_EQ(r.start, c.newStart) << c.stop;
    EXPECT_EQ(r.step, c.newStep) << c.stop;
  }
  // Start 64 .. ceiling ("%d" at the top), step 1 .. ceiling - 1.
  EXPECT_EQ(ClampSizeStartText(u"2000", 100), "100");
  EXPECT_EQ(ClampSizeStartText(u"10", 1518), "64");
  EXPECT_EQ(ClampSizeStartText(u"99.6", 1518), "100");
  // The usual top of the step is the ceiling minus one: 100 - 1 = 99, and with a ceiling of 64 it
  // is 63.
  EXPECT_EQ(ClampSizeStepText(u"150", 100), "99");
  EXPECT_EQ(ClampSizeStepText(u"64", 64), "63");
  EXPECT_EQ(ClampSizeStepText(u"0", 100), "1");
  EXPECT_EQ(ClampSizeStepText(u"1517", 1518), "1517");
  // Start at the stop: one size, and a step the stop allows stays.
  EXPECT_EQ(ClampSizeStepText(u"64", 64, u"64", u"64"), "64");
  EXPECT_EQ(ClampSizeStepText(u"100", 64, u"64", u"64"), "63");  // above it, as ever
  // Start 64 and stop 128 differ, so the exception for a single size does not apply and 128 falls
  // to 127.
  EXPECT_EQ(ClampSizeStepText(u"128", 128, u"64", u"128"), "127");
  EXPECT_EQ(ClampSizeStepText(u"1518", 1518, u"1518", u"128"), "1517");  // the ceiling is not the stop yet
}

TEST(PageClamps, ReadCounterWaitStaysWithinThreeMinutes) {
  EXPECT_EQ(ClampReadCounterWait(u"200"), 180.0);
  EXPECT_EQ(ClampReadCounterWait(u"-1"), 0.0);
  EXPECT_EQ(ClampReadCounterWait(u"2.34"), 2.34);
  EXPECT_EQ(ClampReadCounterWait(u"abc"), 0.0);
}

// ---------------------------------------------------------------------------
// A page built on the page base, as the test pages build themselves

class SamplePage : public CTestPageBase {
 public:
  static inline double s_maxLoad = 100.0;
  static inline std::int32_t s_maxFrameSize = 1518;

  // The Forwarding template: the page has both pop-up dialogs.
  SamplePage() : CTestPageBase(141, nullptr) {}

  // Edits are added before the spins that name them as buddies. The three load edits and the wait
  // get no text of their own: the last argument of AddRealSpin is the starting position, which the
  // spin writes into its buddy with the given places, such as 50.00 in 1025. The focus handlers
  // capture this and read the ceilings when they run, not when they are registered.
  void OnInitDialog() override {
    AddEdit(1013, "3");
    AddIntegerSpin(1012, 1013, 1, 300000);
    AddEdit(1015, "1");
    AddIntegerSpin(1014, 1015, 1, 100);
    AddEdit(1016, "64");
    AddEdit(1017, "128");
    AddEdit(1018, "64");
    AddIntegerSpin(1019, 1016, 64, 1518);
    AddIntegerSpin(1020, 1017, 64, 1518);
    AddIntegerSpin(1021, 1018, 1, 1517);
    AddEdit(1025);
    AddEdit(1029);
    AddEdit(1030);
    AddRealSpin(1031, 1025, 2, 0.01, 100, 0.01, 50);
    AddRealSpin(1032, 1029, 2, 0.01, 100, 0.01, 100);
    AddRealSpin(1033, 1030, 2, 0.01, 100, 0.01, 10);
    AddEdit(1038);
    AddRealSpin(1023, 1038, 1, 0, 180, 0.5, 0.5);
    AddCustomControls();
    AddLearningSetupButton();
    AddCheck(1024, "Bi-Direction");
    AddButton(1132, ">");

    OnKillFocus(1013, [this] { ClampIntegerField(1013, 1, 300000); });
    OnKillFocus(1015, [this] { ClampIntegerField(1015, 1, 100); });
    // Start and step are measured against the ceiling; the stop's handler is the one that moves
    // it. That makes the order in which fields are left matter.
    OnKillFocus(1016, [this] { ClampSizeStartField(s_maxFrameSize); });
    OnKillFocus(1017, [this] { ClampSizeStopField(s_maxFrameSize); });
    OnKillFocus(1018, [this] { ClampSizeStepField(s_maxFrameSize); });
    OnKillFocus(1025, [this] { ClampLoadField(1025, s_maxLoad); });
    OnKillFocus(1029, [this] { ClampLoadStopField(s_maxLoad); });
    OnKillFocus(1030, [this] { ClampLoadField(1030, s_maxLoad); });
    SetKeyFilter({1013, 1015, 1016, 1017, 1018}, KeyFilter::Digits);
    SetKeyFilter({1025, 1029, 1030}, KeyFilter::DigitsAndPoint);
    // The wait is clamped on leaving it, but the validator leaves it out.
    SetValidationOrder({1013, 1015, 1016, 1017, 1018, 1025, 1029, 1030});
    // The spin's id is passed along with the edit's because its number of places decides the text,
    // 180.0 rather than 180.
    OnKillFocus(1038, [this] { ClampReadWaitField(1038, 1023); });
  }

  QLineEdit* Edit(int id) const { return ControlAs<QLineEdit>(id); }
  SpinEdit* Spin(int id) const { return ControlAs<SpinEdit>(id); }
};

class PageBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SamplePage::s_maxLoad = 100.0;
    SamplePage::s_maxFrameSize = 1518;
    page_.OnInitDialog();
    page_.resize(600, 400);
  }

  // Typing as the keyboard does it, after selecting the whole text.
  void Retype(QLineEdit* edit, const QString& text) {
    // The selection makes one Backspace clear the field, so the typed text replaces the old one by
    // key events alone, which is what the key filter sees.
    edit->selectAll();
    SendKey(edit, Qt::Key_Backspace, QStringLiteral("\b"));
    for (QChar c : text) {
      // Digit and letter codes run on without gaps in Qt, so b becomes Key_A + 1. Other characters
      // get Key_unknown; their text still goes with the event.
      const int key = c.isDigit() ? Qt::Key_0 + c.digitValue()
                      : c == u'.' ? Qt::Key_Period
                      : c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - u'A')
                                     : Qt::Key_unknown;
      SendKey(edit, key, QString(c));
    }
  }

  SamplePage page_;
};

TEST_F(PageBaseTest, ControlsAreNamedByIdAndTheDialogsAreHiddenChildren) {
  EXPECT_EQ(page_.objectName(), "141");
  EXPECT_EQ(page_.findChild<QLineEdit*>("1013"), page_.Edit(1013));
  // The learning setup dialog has an edit 1013 too; the page's own is found.
  ASSERT_NE(page_.LearningSetup(), nullptr);
  ASSERT_NE(page_.CustomSize(), nullptr);
  EXPECT_EQ(page_.LearningSetup()->objectName(), "217");
  EXPECT_EQ(page_.CustomSize()->objectName(), "165");
  // The dialogs have the page as parent, so they are deleted with it, and their controls turn up
  // in a search through the page's children.
  EXPECT_EQ(page_.LearningSetup()->parent(), &page_);
  EXPECT_FALSE(page_.LearningSetup()->isVisible());
  EXPECT_FALSE(page_.CustomSize()->isVisible());
  EXPECT_EQ(page_.Control(1013), page_.Edit(1013));
  EXPECT_EQ(page_.Control(9999), nullptr);
  // The real spins wrote their positions with their places.
  EXPECT_EQ(page_.Edit(1025)->text(), "50.00");
  EXPECT_EQ(page_.Edit(1029)->text(), "100.00");
  EXPECT_EQ(page_.Edit(1038)->text(), "0.5");
}

TEST_F(PageBaseTest, KillFocusClampsOnARealFocusChange) {
  page_.show();
  // A widget gets the keyboard focus only in the active window. Where the platform does not grant
  // it, the test is skipped further down instead of failing.
  QApplication::setActiveWindow(&page_);
  QLineEdit* trials = page_.Edit(1015);
  trials->setFocus(Qt::OtherFocusReason);
  if (!trials->hasFocus()) GTEST_SKIP() << "the platform gives no focus";
  trials->setText("150");
  page_.Edit(1013)->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(trials->text(), "100");
  // The load stop's clamp sets the ceiling and narrows the start and step spins.
  page_.Edit(1025)->setText("50.00");
  page_.Edit(1030)->setText("10.00");
  QLineEdit* stop = page_.Edit(1029);
  stop->setFocus(Qt::MouseFocusReason);
  stop->setText("40");
  page_.Edit(1015)->setFocus(Qt::MouseFocusReason);
  EXPECT_EQ(stop->text(), "40.00");
  EXPECT_EQ(page_.Edit(1025)->text(), "40.00");
  EXPECT_EQ(page_.Edit(1030)->text(), "10.00");
  EXPECT_DOUBLE_EQ(SamplePage::s_maxLoad, 40.0);
  double min = 0, max = 0, delta = 0;
  page_.Spin(1031)->GetRangeAndDelta(min, max, delta);
  EXPECT_DOUBLE_EQ(max, 40.0);
  page_.Spin(1033)->GetRangeAndDelta(min, max, delta);
  EXPECT_DOUBLE_EQ(max, 40.0);
  page_.Spin(1032)->GetRangeAndDelta(min, max, delta);
  // The stop's own spin keeps its top of 100; narrowed to 40 like the other two, it could not
  // raise the ceiling again.
  EXPECT_DOUBLE_EQ(max, 100.0);
  // The start spin's arrow now stops at the ceiling.
  page_.Spin(1031)->UpButton()->click();
  EXPECT_EQ(page_.Edit(1025)->text(), "40.00");
  page_.hide();
}

TEST_F(PageBaseTest, ValidatorClampsStartsAgainstTheOldCeilingBeforeTheStopSetsANewOne) {
  QLineEdit* stop = page_.Edit(1029);
  stop->setText("40");
  SendFocusOut(stop);
  ASSERT_DOUBLE_EQ(SamplePage::s_maxLoad, 40.0);
  // A configuration load writes the texts and leaves the ceilings alone.
  page_.Edit(1025)->setText("50");
  stop->setText("80");
  page_.Edit(1016)->setText("128");
  page_.Edit(1017)->setText("100");
  page_.Edit(1015)->setText("12.5");
  page_.Edit(1038)->setText("500");
  // The start of 50 is cut to the old ceiling of 40 before the stop of 80 becomes the new one; in
  // the opposite order it would have stayed at 50. The frame size shows the other half: 128 passes
  // the old ceiling of 1518, and then the stop of 100 pulls it down.
  page_.ValidatePageFields();
  EXPECT_EQ(page_.Edit(1025)->text(), "40.00");
  EXPECT_EQ(stop->text(), "80.00");
  EXPECT_DOUBLE_EQ(SamplePage::s_maxLoad, 80.0);
  EXPECT_EQ(page_.Edit(1016)->text(), "100");
  EXPECT_EQ(SamplePage::s_maxFrameSize, 100);
  EXPECT_EQ(page_.Edit(1015)->text(), "13");
  EXPECT_EQ(page_.Edit(1038)->text(), "500");  // not validated
  // Start and stop are one size: the stop clamp takes a step of 150 down to
  // the stop, where it stays. With more sizes it ends one below the stop.
  page_.Edit(1018)->setText("150");
  page_.ValidatePageFields();
  EXPECT_EQ(page_.Edit(1018)->text(), "100");
  page_.Edit(1016)->setText("64");
  page_.Edit(1018)->setText("150");
  page_.ValidatePageFields();
  // With start 64 and stop 100 two clamps act in turn: the stop's brings 150 to 100, then the
  // step's own takes it to 100 - 1 = 99.
  EXPECT_EQ(page_.Edit(1018)->text(), "99");
  int low = 0, high = 0;
  page_.Spin(1019)->GetRange32(low, high);
  EXPECT_EQ(high, 100);
  page_.Spin(1021)->GetRange32(low, high);
  EXPECT_EQ(low, 1);
  // The spin's top is the ceiling, 100, one more than the step's clamp allows while start and stop
  // differ.
  EXPECT_EQ(high, 100);
  // The wait is clamped when it loses the focus, through its spin's places.
  SendFocusOut(page_.Edit(1038));
  EXPECT_EQ(page_.Edit(1038)->text(), "180.0");
  page_.Edit(1038)->setText("-2");
  SendFocusOut(page_.Edit(1038));
  EXPECT_EQ(page_.Edit(1038)->text(), "0.0");
}

TEST_F(PageBaseTest, KeyFiltersLetOnlyTheirCharactersIn) {
  QLineEdit* trials = page_.Edit(1015);
  Retype(trials, "1a2.-b3");
  EXPECT_EQ(trials->text(), "123");
  // Backspace and Delete arrive with control characters as text, which are no digits. The filter
  // has to let them pass or the field could not be corrected.
  SendKey(trials, Qt::Key_Backspace, QStringLiteral("\b"));
  EXPECT_EQ(trials->text(), "12");
  trials->setCursorPosition(0);
  SendKey(trials, Qt::Key_Delete, QString(QChar(127)));
  EXPECT_EQ(trials->text(), "2");

  QLineEdit* load = page_.Edit(1025);
  Retype(load, "1x2.5e");
  EXPECT_EQ(load->text(), "12.5");
  // A field without a filter takes anything; it is clamped when it is left.
  QLineEdit* wait = page_.Edit(1038);
  Retype(wait, "2x");
  EXPECT_EQ(wait->text(), "2x");
  EXPECT_EQ(page_.KeyFilterOf(1029), CTestPageBase::KeyFilter::DigitsAndPoint);
  EXPECT_EQ(page_.KeyFilterOf(1038), CTestPageBase::KeyFilter::None);
}

TEST_F(PageBaseTest, StandardEditingKeysWorkAndPastePassesTheKeyFilter) {
  using testsupport::PasteCase;
  page_.show();
  // A paste is filtered character by character: what is refused drops out and the rest replaces
  // the old text, so 1a2.-b3 gives 123. If nothing is left, as with x, the old 7 stays.
  testsupport::ExpectStandardEditingKeys(
      page_.Edit(1015), QStringLiteral("42"),
      {PasteCase{QStringLiteral("1a2.-b3"), QStringLiteral("7"), QStringLiteral("123")},
       PasteCase{QStringLiteral("x"), QStringLiteral("7"), QStringLiteral("7"), false}});
  // The comma is dropped and not read as a decimal point, so 12,5 turns into 125.
  testsupport::ExpectStandardEditingKeys(
      page_.Edit(1025), QStringLiteral("50.00"),
      {PasteCase{QStringLiteral("1x2.5e"), QStringLiteral("7"), QStringLiteral("12.5")},
       PasteCase{QStringLiteral("\t12,5 %"), QStringLiteral("7"), QStringLiteral("125")}});
  page_.hide();
}

TEST_F(PageBaseTest, EnterAndEscapeNeverCloseThePageOrPressAButton) {
  page_.show();
  ASSERT_TRUE(page_.isVisible());
  int learningClicks = 0;
  // Enter could press a focused or default button without closing the page, so clicks are counted
  // as well as visibility checked.
  QObject::connect(page_.ControlAs<QPushButton>(1376), &QPushButton::clicked, [&] { ++learningClicks; });
  QLineEdit* duration = page_.Edit(1013);
  // The targets are an edit, a button, a check box and the page itself, since a key that a child
  // ignores goes on to its parent.
  for (QWidget* target : std::vector<QWidget*>{duration, page_.Control(1376), page_.Control(1024), &page_}) {
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      SendKey(target, key, key == Qt::Key_Escape ? QStringLiteral("\x1b") : QStringLiteral("\r"));
      EXPECT_TRUE(page_.isVisible()) << target->objectName().toStdString() << " key " << key;
    }
  }
  EXPECT_EQ(duration->text(), "3");
  EXPECT_EQ(learningClicks, 0);
  EXPECT_FALSE(page_.LearningSetup()->isVisible());
  page_.hide();
}

TEST_F(PageBaseTest, CustomEditAndLearningSetupButtons) {
  QWidget window;
  // Embedded as a plain child widget, the page has a main window above it that the "Edit..."
  // button can disable.
  page_.setParent(&window, Qt::Widget);
  window.show();
  auto* custom = page_.ControlAs<QCheckBox>(1022);
  QWidget* edit = page_.Control(1034);
  EXPECT_FALSE(edit->isEnabled());
  custom->click();
  EXPECT_TRUE(edit->isEnabled());
  // The three size edits and their three spins switch together, opposite to the edit button.
  for (int id : {1016, 1017, 1018, 1019, 1020, 1021}) EXPECT_FALSE(page_.Control(id)->isEnabled()) << id;
  custom->click();
  EXPECT_FALSE(edit->isEnabled());
  for (int id : {1016, 1017, 1018, 1019, 1020, 1021}) EXPECT_TRUE(page_.Control(id)->isEnabled()) << id;

  // "Edit..." disables the main window while the list is open.
  custom->click();
  static_cast<QPushButton*>(edit)->click();
  EXPECT_TRUE(page_.CustomSize()->isVisible());
  EXPECT_FALSE(window.isEnabled());
  page_.CustomSize()->OnClickedCancel();
  EXPECT_TRUE(window.isEnabled());
  // "Learning Setup" leaves it enabled.
  page_.ControlAs<QPushButton>(1376)->click();
  EXPECT_TRUE(page_.LearningSetup()->isVisible());
  EXPECT_TRUE(window.isEnabled());
  page_.LearningSetup()->OnClickedCancel();
  // page_ is a member of the fixture, not a heap object. A QWidget deletes its children when it is
  // destroyed, so page_ has to be detached before window goes out of scope.
  page_.setParent(nullptr);
}

TEST_F(PageBaseTest, SpinArrowsStepTheTextWithinTheRange) {
  QLineEdit* trials = page_.Edit(1015);
  SpinEdit* spin = page_.Spin(1014);
  spin->UpButton()->click();
  EXPECT_EQ(trials->text(), "2");
  // At the top of the range an arrow click leaves 100 as it is; there is no wrap to 1.
  trials->setText("100");
  spin->UpButton()->click();
  EXPECT_EQ(trials->text(), "100");
  trials->setText("abc");  // read as 0, which the range lifts to 1
  spin->UpButton()->click();
  EXPECT_EQ(trials->text(), "2");
  SendKey(trials, Qt::Key_Down);
  EXPECT_EQ(trials->text(), "1");

  QLineEdit* wait = page_.Edit(1038);
  page_.Spin(1023)->UpButton()->click();
  EXPECT_EQ(wait->text(), "1.0");  // places kept: no trimming
  // 179.9 plus the step of 0.5 would be 180.4 and is held at 180.0; the way down then starts from
  // there and gives 179.5.
  wait->setText("179.9");
  page_.Spin(1023)->UpButton()->click();
  EXPECT_EQ(wait->text(), "180.0");
  page_.Spin(1023)->DownButton()->click();
  EXPECT_EQ(wait->text(), "179.5");
}

// ---------------------------------------------------------------------------
// The page orders

TEST(PageOrders, PagesTabsAndTemplatesMapBothWays) {
  // Page and tab numbers part at page 2: the pages with templates 155 and 156 come last among the
  // shown tabs, at 5 and 6, and those with 142 to 144 move up to 2, 3 and 4. A 0 in the last two
  // columns means the page has no such dialog.
  const struct {
    int page, tab, templateId, learning, custom;
  } rows[] = {
      {0, 0, 140, 216, 0}, {1, 1, 141, 217, 165}, {2, 5, 155, 0, 0},     {3, 6, 156, 0, 0},
      {4, 2, 142, 220, 166}, {5, 3, 143, 221, 167}, {6, 4, 144, 222, 168}, {7, 7, 207, 223, 208},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(TabIndexOfPage(r.page), r.tab);
    EXPECT_EQ(PageIndexOfTab(r.tab), r.page);
    const TestPageInfo* info = FindTestPageByTemplate(r.templateId);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->pageIndex, r.page);
    EXPECT_EQ(info->learningSetupTemplate, r.learning);
    EXPECT_EQ(info->customSizeTemplate, r.custom);
  }
  EXPECT_EQ(TabIndexOfPage(8), -1);
  EXPECT_EQ(PageIndexOfTab(-1), -1);
  EXPECT_EQ(FindTestPageByTemplate(139), nullptr);
}

// ---------------------------------------------------------------------------
// The tab host

class TestConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Direction and counters are application state and keep what an earlier test set, and the
    // radio test expects the A to B direction as its start.
    appState().direction = 0;
    appState().usedPortCount = {};
    host_.OnInitDialog();
    pageview::PlaceLikeTheMainWindow(host_);
  }
  void TearDown() override { appState().direction = 0; }

  // A control of the host itself: the pages inside it reuse the same ids.
  template <typename T>
  T* Find(int id) {
    // The search goes through the whole tree below the host and takes the first match without a
    // page among its ancestors. Walking the full chain also rejects controls of dialogs that sit
    // inside a page.
    for (T* found : host_.findChildren<T*>(QString::number(id))) {
      bool onPage = false;
      for (QObject* up = found->parent(); up && up != &host_; up = up->parent())
        onPage = onPage || qobject_cast<CTestPageBase*>(up) != nullptr;
      if (!onPage) return found;
    }
    return nullptr;
  }
  // Runs over page indexes, so several visible pages would be listed in page order and not in tab
  // order. isVisible() needs the host itself to be shown.
  std::vector<CTestPageBase*> VisiblePages() {
    std::vector<CTestPageBase*> visible;
    for (int i = 0; i < kTestCount; ++i)
      if (host_.PageOfIndex(i)->isVisible()) visible.push_back(host_.PageOfIndex(i));
    return visible;
  }

  CTestConfig host_;
};

TEST_F(TestConfigTest, SevenTabsOverEightPagesAndCongestionControlIsNeverShown) {
  QTabBar* tabs = host_.TabBar();
  ASSERT_EQ(tabs, Find<QTabBar>(1009));
  ASSERT_EQ(tabs->count(), 7);
  const char* texts[7] = {"Error Filtering",  "Forwarding",       "Broadcast Forwarding", "Broadcast Latency",
                          "Forward Pressure", "Address Learning", "Address Caching"};
  CTestPageBase* pages[7] = {&host_.m_page1, &host_.m_page2, &host_.m_page5, &host_.m_page6,
                             &host_.m_page7, &host_.m_page3, &host_.m_page4};
  const char* templates[7] = {"140", "141", "142", "143", "144", "155", "156"};
  host_.show();
  EXPECT_TRUE(VisiblePages().empty());  // no page until a test is chosen
  std::vector<int> selected;
  QObject::connect(&host_, &CTestConfig::tabSelected, [&](int tab) { selected.push_back(tab); });
  // Counting down makes each step a real change. QTabBar makes the first tab it gets the current
  // one, so beginning with tab 0 would give no signal and upset the count of 7 - tab signals.
  for (int tab = 6; tab >= 0; --tab) {
    EXPECT_EQ(tabs->tabText(tab), texts[tab]);
    EXPECT_EQ(host_.PageOfTab(tab), pages[tab]);
    EXPECT_EQ(pages[tab]->objectName(), templates[tab]);
    tabs->setCurrentIndex(tab);  // as the user's click does
    EXPECT_EQ(VisiblePages(), std::vector<CTestPageBase*>{pages[tab]}) << tab;
    ASSERT_EQ(selected.size(), size_t(7 - tab));
    EXPECT_EQ(selected.back(), tab);
  }
  // The eighth page can still be asked for by tab number 7 although the bar has seven tabs, 0 to
  // 6.
  EXPECT_EQ(host_.PageOfTab(7), &host_.m_page8);
  EXPECT_EQ(host_.m_page8.objectName(), "207");
  // The navigation's way in selects quietly.
  host_.SelectTab(4);
  EXPECT_EQ(host_.CurrentTab(), 4);
  EXPECT_EQ(VisiblePages(), std::vector<CTestPageBase*>{&host_.m_page7});
  host_.SelectTab(7);
  EXPECT_EQ(VisiblePages(), std::vector<CTestPageBase*>{&host_.m_page7});
  // Still the seven from the loop: SelectTab() emits no tabSelected, in contrast to a change made
  // on the bar.
  EXPECT_EQ(selected.size(), 7u);
  EXPECT_FALSE(host_.m_page8.isVisible());
  // Which pages have which dialogs.
  EXPECT_EQ(host_.m_page3.LearningSetup(), nullptr);
  EXPECT_EQ(host_.m_page3.CustomSize(), nullptr);
  EXPECT_EQ(host_.m_page1.CustomSize(), nullptr);
  ASSERT_NE(host_.m_page1.LearningSetup(), nullptr);
  EXPECT_EQ(host_.m_page1.LearningSetup()->objectName(), "216");
  ASSERT_NE(host_.m_page8.CustomSize(), nullptr);
  EXPECT_EQ(host_.m_page8.CustomSize()->objectName(), "208");
}

TEST_F(TestConfigTest, AllTabsFitTheDefaultWidthInEveryLanguage) {
  const QStringList languages[3] = {
      {"Error Filtering", "Forwarding", "Broadcast Forwarding", "Broadcast Latency", "Forward Pressure",
       "Address Learning", "Address Caching"},
      {QString::fromUtf8("错误帧过滤"), QString::fromUtf8("转发"), QString::fromUtf8("广播转发"),
       QString::fromUtf8("广播时延"), QString::fromUtf8("转发压力"), QString::fromUtf8("地址学习"),
       QString::fromUtf8("地址缓存")},
      {QString::fromUtf8("エラーフィルタリング"), QString::fromUtf8("転送"),
       QString::fromUtf8("ブロードキャスト転送"), QString::fromUtf8("ブロードキャスト遅延"),
       QString::fromUtf8("転送プレッシャー"), QString::fromUtf8("アドレス学習"),
       QString::fromUtf8("アドレスキャッシング")},
  };
  QTabBar* tabs = host_.TabBar();
  host_.show();
  ASSERT_EQ(tabs->width(), 598);
  for (const QStringList& texts : languages) {
    for (int i = 0; i < 7; ++i) tabs->setTabText(i, texts[i]);
    // Fitting the font and the tabs to new texts may still wait in the event queue, so it is
    // emptied before anything is measured.
    testsupport::Flush();
    const QFontMetrics metrics(tabs->font());
    // Readable: no smaller than the pages' smallest fitted text.
    EXPECT_GE(tabs->font().pixelSize(), 10) << texts[0].toStdString();
    EXPECT_FALSE(tabs->usesScrollButtons());
    for (auto* scroll : tabs->findChildren<QToolButton*>()) EXPECT_FALSE(scroll->isVisible());
    for (int i = 0; i < 7; ++i) {
      const QRect rect = tabs->tabRect(i);
      EXPECT_GE(rect.left(), 0) << texts[i].toStdString();
      EXPECT_LE(rect.right(), tabs->width() - 1) << texts[i].toStdString();
      EXPECT_GE(rect.width(), metrics.horizontalAdvance(texts[i])) << texts[i].toStdString();
    }
  }
  // Short texts keep the program's size.
  for (int i = 0; i < 7; ++i) tabs->setTabText(i, QStringLiteral("T%1").arg(i));
  testsupport::Flush();
  // 12 is the size the environment at the top sets, so the font grows back once the texts are
  // short.
  EXPECT_EQ(tabs->font().pixelSize(), 12);
}

TEST_F(TestConfigTest, DirectionRadiosMoveAsPairsAndSetTheMonitorCombos) {
  std::vector<QComboBox*> monitors;
  // The Monitor Port combos of Address Learning and Address Caching.
  for (CTestPageBase* page : std::vector<CTestPageBase*>{&host_.m_page3, &host_.m_page4}) {
    auto* combo = page->ControlAs<QComboBox>(1036);
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->currentText(), "Port B");
    monitors.push_back(combo);
  }
  int changed = 0;
  // Counts the signals the combos send when the direction sets their text. The final check expects
  // none, which means the change must be made with signals held back.
  for (QComboBox* combo : monitors) QObject::connect(combo, &QComboBox::currentIndexChanged, [&] { ++changed; });
  // The states come in the order 1011, 1012, 1013, 1014. 1011 goes with 1014 for A to B, and 1012
  // with 1013 for B to A, so a click on one has to move its partner as well.
  auto checks = [&] {
    std::vector<bool> states;
    for (int id : {1011, 1012, 1013, 1014}) states.push_back(Find<QRadioButton>(id)->isChecked());
    return states;
  };
  host_.show();
  EXPECT_EQ(checks(), (std::vector<bool>{true, false, false, true}));
  Find<QRadioButton>(1014)->click();  // already A -> B: nothing changes
  EXPECT_EQ(checks(), (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(appState().direction.load(), 0);
  Find<QRadioButton>(1013)->click();
  EXPECT_EQ(checks(), (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(appState().direction.load(), 1);
  for (QComboBox* combo : monitors) EXPECT_EQ(combo->currentText(), "Port A");
  Find<QRadioButton>(1011)->click();
  EXPECT_EQ(checks(), (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(appState().direction.load(), 0);
  for (QComboBox* combo : monitors) EXPECT_EQ(combo->currentText(), "Port B");
  // Set by the direction: the pages' combo handlers are not told.
  EXPECT_EQ(changed, 0);
  // The configuration store's way in.
  host_.OnDirectionBtoA();
  EXPECT_EQ(checks(), (std::vector<bool>{false, true, true, false}));
}

TEST_F(TestConfigTest, HiddenPairEditorPairsReservedPorts) {
  MainDialogRecords records;
  for (std::uint8_t port : {1, 2}) {
    ChassisPortRecord entry;
    entry.Chassis_ID = 1;
    entry.Board_ID = 3;
    entry.Port_ID = port;
    records.PortTable.push_back(entry);
  }
  host_.SetPairRecords(&records);
  auto* sources = Find<QListWidget>(1055);
  auto* destinations = Find<QListWidget>(1056);
  auto* lines = Find<QListWidget>(1057);
  for (int id : {1055, 1056, 1057, 1023, 1024, 1025, 1097, 1098, 1099})
    EXPECT_TRUE(Find<QWidget>(id)->isHidden()) << id;
  EXPECT_FALSE(Find<QPushButton>(1024)->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(1025)->isEnabled());

  // Added as port 2, then port 1, so that the sorted order below cannot come from the order of
  // adding.
  host_.AddReservedPort("(1, 3, 2)");
  host_.AddReservedPort("(1, 3, 1)");
  host_.EnablePairRemoval(true);
  EXPECT_EQ(sources->count(), 2);
  EXPECT_EQ(sources->item(0)->text(), "(1, 3, 1)");  // sorted
  sources->setCurrentRow(0);
  ASSERT_EQ(destinations->count(), 1);  // the chosen source left the destinations
  EXPECT_EQ(destinations->item(0)->text(), "(1, 3, 2)");
  // A source without a destination is not a pair yet, so the add button waits for both choices.
  EXPECT_FALSE(Find<QPushButton>(1023)->isEnabled());
  destinations->setCurrentRow(0);
  EXPECT_TRUE(Find<QPushButton>(1023)->isEnabled());
  Find<QPushButton>(1023)->click();
  ASSERT_EQ(lines->count(), 1);
  EXPECT_EQ(lines->item(0)->text(), "(1, 3, 1)-->(1, 3, 2)");
  EXPECT_EQ(lines->currentRow(), 0);
  EXPECT_EQ(sources->count(), 0);
  EXPECT_EQ(destinations->count(), 0);
  // The host's editor writes HostPairList and not one of the TestPairLists that the pages use. The
  // ends are also marked in the port table and leave both lists.
  ASSERT_EQ(records.HostPairList.size(), 1u);
  EXPECT_EQ(records.HostPairList[0].source.port, 1);
  EXPECT_EQ(records.HostPairList[0].destination.port, 2);
  EXPECT_TRUE(records.PortTable[0].flags[PortFlag::inPair]);

  Find<QPushButton>(1025)->click();  // "<<"
  EXPECT_EQ(lines->count(), 0);
  EXPECT_TRUE(records.HostPairList.empty());
  // Index 1 is port 2, the destination end; the source end was seen marked above.
  EXPECT_FALSE(records.PortTable[1].flags[PortFlag::inPair]);
  EXPECT_EQ(sources->count(), 2);
  EXPECT_EQ(destinations->count(), 2);
  EXPECT_FALSE(Find<QPushButton>(1024)->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(1025)->isEnabled());
}

// ---------------------------------------------------------------------------
// The look of the pages

// The shown tabs in tab order, with the names of their pictures.
const struct {
  int tab;
  const char* picture;
} kShownTabs[] = {
    {0, "test-page-error-filtering"},     {1, "test-page-forwarding"},
    {2, "test-page-broadcast-forwarding"}, {3, "test-page-broadcast-latency"},
    {4, "test-page-forward-pressure"},    {5, "test-page-address-learning"},
    {6, "test-page-address-caching"},
};

// What is wrong with the look of every page of `host`, each page as the user
// sees it: shown by its tab, the two range pages in both approaching methods,
// and the never shown Congestion Control page as it was built.
QStringList FlawsOfEveryPage(CTestConfig& host) {
  QStringList flaws;
  // Layout and font fitting may still be pending after a tab change or a click, so the event queue
  // is emptied before a page is judged.
  auto collect = [&flaws](const CTestPageBase& page) {
    testsupport::Flush();
    flaws << pageview::FlawsOfPage(page, CTestPageBase::kSmallestFittedPixelSize);
  };
  host.show();
  for (const auto& shown : kShownTabs) {
    host.SelectTab(shown.tab);
    CTestPageBase* page = host.PageOfTab(shown.tab);
    collect(*page);
    // Forwarding and Broadcast Forwarding relabel their load range by the
    // approaching method: 1035 Binary Search, 1011 Step Up.
    if (page == &host.m_page2 || page == &host.m_page5) {
      for (int radio : {1035, 1011}) {
        page->ControlAs<QRadioButton>(radio)->click();
        collect(*page);
      }
    }
  }
  // This page has no tab to show it, so it is judged directly and while hidden.
  collect(host.m_page8);
  // The two range pages are collected three times, once as shown and once for each method, so a
  // lasting flaw would be listed repeatedly.
  flaws.removeDuplicates();
  return flaws;
}

TEST_F(TestConfigTest, EveryShownTextFitsItsControlAndEveryControlThePage) {
  const QStringList flaws = FlawsOfEveryPage(host_);
  EXPECT_TRUE(flaws.isEmpty()) << flaws.join(QLatin1Char('\n')).toStdString();

  // A relabelled control fits again; a short text gets the page's font back.
  host_.SelectTab(5);
  CTestPage3& page = host_.m_page3;
  QWidget* aging = page.Control(CTestPage3::kAgingTimeLabel);
  QWidget* group = page.Control(CTestPage3::kLearningRateGroup);
  const int pageFont = QFontInfo(page.font()).pixelSize();
  page.SetControlText(CTestPage3::kAgingTimeLabel, QStringLiteral("Aging Timer (Secs.)"));
  page.SetControlText(CTestPage3::kLearningRateGroup, QStringLiteral("Address Learning Rate (Frames/Sec) "));
  testsupport::Flush();
  EXPECT_TRUE(pageview::CutTexts(*aging).empty());
  EXPECT_TRUE(pageview::CutTexts(*group).empty());
  // The label takes a second line (there is room above and below) before a
  // smaller font; a group title can only get a smaller font, down to 8 pt.
  EXPECT_TRUE(qobject_cast<QLabel*>(aging)->wordWrap());
  EXPECT_EQ(QFontInfo(aging->font()).pixelSize(), pageFont);
  // The title is too long for a frame held at 204 pixels, so the font is what gives way, but not
  // beyond the smallest size allowed.
  EXPECT_LT(QFontInfo(group->font()).pixelSize(), pageFont);
  EXPECT_GE(QFontInfo(group->font()).pixelSize(), CTestPageBase::kSmallestFittedPixelSize);
  EXPECT_LE(aging->geometry().right(), page.Control(CTestPage3::kAgingTimeEdit)->x() - 1);  // no overlap
  EXPECT_EQ(group->width(), 204);  // a group keeps its frame
  page.SetControlText(CTestPage3::kAgingTimeLabel, QStringLiteral("Aging"));
  page.SetControlText(CTestPage3::kLearningRateGroup, QStringLiteral("Rate"));
  testsupport::Flush();
  EXPECT_EQ(QFontInfo(aging->font()).pixelSize(), pageFont);
  EXPECT_EQ(QFontInfo(group->font()).pixelSize(), pageFont);
  EXPECT_FALSE(qobject_cast<QLabel*>(aging)->wordWrap());
}

TEST_F(TestConfigTest, PicturesOfEveryShownTab) {
  host_.show();
  for (const auto& shown : kShownTabs) {
    host_.SelectTab(shown.tab);
    testsupport::Flush();
    // A hidden page would still give a picture, but of a host without its page, so this has to
    // stop the test first.
    ASSERT_TRUE(host_.PageOfTab(shown.tab)->isVisible());
    pageview::SaveScreenshot(host_, QString::fromLatin1(shown.picture), QStringLiteral(ORVIX_SCREENSHOT_FALLBACK));
  }
}

TEST_F(TestConfigTest, LoadSavedConfigurationCommandGoesToTheMainWindow) {
  int requested = 0;
  QObject::connect(&host_, &CTestConfig::loadSavedConfigurationRequested, [&] { ++requested; });
  // The action is found by its object name, a command number as text. The host answers by emitting
  // one request signal, which the main window is expected to act on.
  auto* action = host_.findChild<QAction*>("32790");
  ASSERT_NE(action, nullptr);
  action->trigger();
  EXPECT_EQ(requested, 1);
}

}  // namespace
