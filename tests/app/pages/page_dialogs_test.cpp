// The custom frame size and learning setup pop-ups of the test pages, driven
// without a display: key and focus events as the user makes them, the buttons
// by click, the message boxes answered by a recorder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

#include "app_state.h"
#include "custom_size_dialog.h"
#include "learning_setup_dialog.h"
#include "message_box.h"
#include "edit_keys_check.h"
#include "qt_app_environment.h"
#include "spin_edit.h"

namespace {

using testsupport::SendFocusOut;
using testsupport::SendKey;

// One application for the whole program, in the program's own font.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_page_dialogs", .arialPixelSize = 12});

// --- Events as the user makes them ---------------------------------------

int KeyOf(QChar c) {
  // Qt numbers its digit keys in a row, so the distance from '0' gives the key: '7' is 7 past '0'
  // and becomes Qt::Key_7. The letter branches count from 'a' and 'A' in the same way.
  if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return Qt::Key_0 + (c.unicode() - u'0');
  // Qt key codes know no letter case, so 'a' and 'A' both give Qt::Key_A. The case survives in the
  // text that Type sends along with the key.
  if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) return Qt::Key_A + (c.unicode() - u'a');
  if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) return Qt::Key_A + (c.unicode() - u'A');
  if (c == QLatin1Char('.')) return Qt::Key_Period;
  if (c == QLatin1Char('-')) return Qt::Key_Minus;
  if (c == QLatin1Char(',')) return Qt::Key_Comma;
  if (c == QLatin1Char(' ')) return Qt::Key_Space;
  // A character without a branch above, such as ':', still reaches the edit, because Type passes
  // the character itself as the event's text.
  return Qt::Key_unknown;
}

// Sends one key event per character instead of setting the text in one go, so a key filter and the
// handlers of text changes run at each keystroke. The edit is not cleared first: on a filled edit
// the characters are inserted at the cursor. Retype is the one that replaces.
void Type(QLineEdit* edit, const QString& text) {
  for (QChar c : text) SendKey(edit, KeyOf(c), QString(c));
}

// Replaces the edit's text by typing, as a user who selected it all.
void Retype(QLineEdit* edit, const QString& text) {
  // Backspace removes the whole selection in one stroke, so the edit is empty for a moment and its
  // handlers see that. On an empty edit nothing is selected and the Backspace changes nothing.
  edit->selectAll();
  SendKey(edit, Qt::Key_Backspace, QStringLiteral("\b"));
  Type(edit, text);
}

// Records what the message boxes showed and answers OK.
class MessageRecorder {
 public:
  // The presenter holds this object's address, so the recorder has to stay where it was built for
  // as long as it is installed.
  MessageRecorder() {
    SetMessagePresenter([this](const MessageRequest& request) {
      // The text is kept before the answer is given. Since the answer comes back at once, a test
      // can go on without a box waiting for the user.
      texts.push_back(request.text);
      return int(kAnswerOk);
    });
  }
  // Takes the presenter out again. Otherwise the lambda with its pointer to this recorder would
  // outlive it and write into a destroyed vector.
  ~MessageRecorder() { SetMessagePresenter({}); }
  std::vector<QString> texts;
};

// Finds a control by its id, which the dialogs store in decimal as the object name. The result is
// null when no child has that name or when it has another type than T, so a test that asserts on
// it checks the id and the type together.
template <typename T>
T* Control(QWidget* dialog, int id) {
  return dialog->findChild<T*>(QString::number(id));
}

// Reads the rows from top to bottom, so comparing the result with a list checks the order as well
// as the contents.
QStringList Texts(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

// The sizes expected at the start and after "Default". There are seven, which is the count
// ResetCommittedSizes sets, and the two must stay equal.
QStringList Defaults() { return {"64", "128", "256", "512", "1024", "1280", "1518"}; }

// Puts the committed list of one dialog class back to the defaults. That list is static in the
// class and outlives a dialog, so sizes committed in one test would otherwise be there in the
// next.
template <typename Dialog>
void ResetCommittedSizes() {
  const QStringList defaults = Defaults();
  // Emptying the whole array first matters after a longer list: with 20 committed sizes, slots 7
  // to 19 would otherwise keep their old texts behind the seven defaults.
  Dialog::s_savedSizes = {};
  for (int i = 0; i < defaults.size(); ++i) Dialog::s_savedSizes[static_cast<std::size_t>(i)] = defaults[i];
  Dialog::s_savedCount = 7;
}

// Reads the class's static list and not the list box, so a test can tell what was committed from
// what is merely shown. Slots from s_savedCount on are not part of the list and are left out.
template <typename Dialog>
QStringList CommittedOf() {
  QStringList sizes;
  for (int i = 0; i < Dialog::s_savedCount; ++i) sizes << Dialog::s_savedSizes[static_cast<std::size_t>(i)];
  return sizes;
}

// --- Layout checks shared by both dialogs ----------------------------------

bool TextFits(const QWidget* w, QString* why) {
  // Measures with the widget's own font, as the width of a text depends on it. `why` is written
  // only on a failure, so it stays as the caller passed it when the text fits.
  const QFontMetrics fm(w->font());
  auto tooNarrow = [&](const QString& text, int room) {
    if (fm.horizontalAdvance(text) <= room) return false;
    *why = QStringLiteral("\"%1\" needs %2 px, has %3").arg(text).arg(fm.horizontalAdvance(text)).arg(room);
    return true;
  };
  // 10 px of a button's width do not count as room: a button 60 px wide passes with a text of up
  // to 50 px. The title of a group box gives up 16 px below.
  if (auto* b = qobject_cast<const QPushButton*>(w)) return !tooNarrow(b->text(), b->width() - 10);
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return !tooNarrow(g->title(), g->width() - 16);
  if (auto* l = qobject_cast<const QLabel*>(w)) {
    // A label may hold several lines. Each is measured by itself, since the widest one decides,
    // and then their number times the font height must fit: "Frame Size\n( 60 ~ 2036 )" needs the
    // height of two lines.
    const QStringList lines = l->text().split(QLatin1Char('\n'));
    for (const QString& line : lines)
      if (tooNarrow(line, l->width())) return false;
    if (int(lines.size()) * fm.height() > l->height()) {
      *why = QStringLiteral("\"%1\" is taller than %2 px").arg(l->text()).arg(l->height());
      return false;
    }
    return true;
  }
  // Every item is measured, not just the current one, because the user can pick any of them. 24 px
  // of the width are kept out of the room for text.
  if (auto* c = qobject_cast<const QComboBox*>(w)) {
    for (int i = 0; i < c->count(); ++i)
      if (tooNarrow(c->itemText(i), c->width() - 24)) return false;
    return true;
  }
  // Other widgets pass here. An edit's text changes with its use, so its width is checked by
  // ExpectHolds with the longest value.
  return true;
}

// Every control lies inside the dialog, no two controls overlap (group boxes
// frame controls and are left out), and every text fits its control.
void ExpectLaidOut(QDialog* dialog, QSize expected) {
  EXPECT_EQ(dialog->size(), expected);
  std::vector<QWidget*> controls;
  // Only direct children are taken, for two reasons: their geometry is in the dialog's own
  // coordinates and can be compared with its rectangle, and the inner parts of a control, such as
  // the viewport of the list, lie on top of one another by design.
  for (QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    EXPECT_TRUE(dialog->rect().contains(w->geometry())) << w->objectName().toStdString();
    QString why;
    EXPECT_TRUE(TextFits(w, &why)) << w->objectName().toStdString() << ": " << why.toStdString();
    if (!qobject_cast<QGroupBox*>(w)) controls.push_back(w);
  }
  // Starting j at i + 1 compares each pair once and no control with itself. Controls may touch:
  // one that ends at x = 9 and one that starts at x = 10 do not intersect.
  for (std::size_t i = 0; i < controls.size(); ++i)
    for (std::size_t j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
          << controls[i]->objectName().toStdString() << " and " << controls[j]->objectName().toStdString();
}

// An edit is wide enough for the longest value it is meant to hold.
void ExpectHolds(QLineEdit* edit, const QString& longest) {
  // Asks for 8 px more than the text itself takes: a value 30 px wide needs an edit of at least 38
  // px.
  const QFontMetrics fm(edit->font());
  EXPECT_LE(fm.horizontalAdvance(longest) + 8, edit->width()) << edit->objectName().toStdString();
}

// ===========================================================================
// The shared readers

TEST(PageDialogNumbers, LeadingIntSaturates) {
  // The reader takes the number at the front of a text: a leading blank is skipped, a leading zero
  // does not change the base, and the first character that does not fit ends it, so "12.9" gives
  // 12.
  EXPECT_EQ(dlgkit::LeadingInt(QStringLiteral("0128")), 128);
  EXPECT_EQ(dlgkit::LeadingInt(QStringLiteral(" -42x")), -42);
  EXPECT_EQ(dlgkit::LeadingInt(QStringLiteral("12.9")), 12);
  // A text without a leading number reads as 0, the same as a real zero. The range checks built on
  // it then lift it to their lower bound.
  EXPECT_EQ(dlgkit::LeadingInt(QStringLiteral("x1")), 0);
  // Numbers beyond 32 bits stop at the end of the range. If they wrapped round, a huge entry could
  // come out as a small or negative one.
  EXPECT_EQ(dlgkit::LeadingInt(QStringLiteral("99999999999999999999")),
            std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(dlgkit::LeadingInt(QStringLiteral("-99999999999999999999")),
            std::numeric_limits<std::int32_t>::min());
}

// 12.5 and 0.5 tell this rounding from rounding halves to even, which would give 12 and 0. The
// last case lies above the 32-bit integer range and must come out in plain digits, without an
// exponent.
TEST(PageDialogNumbers, FormatWholeRoundsHalvesAwayFromZero) {
  EXPECT_EQ(dlgkit::FormatWhole(12.5), "13");
  EXPECT_EQ(dlgkit::FormatWhole(0.5), "1");
  EXPECT_EQ(dlgkit::FormatWhole(12.4), "12");
  EXPECT_EQ(dlgkit::FormatWhole(4000000000.0), "4000000000");
}

// ===========================================================================
// The spin edit

// How a spin is set up: an integer spin when `places` is negative.
struct SpinSetup {
  // With 0 or more, the number of decimals written to the edit.
  int places;
  // On an integer spin `delta` is not passed on, as Configure hands over just the two bounds, cut
  // to int.
  double min, max, delta;
  // Drops zeros at the end of the decimals, so 50.00 is written as 50. The zeros of a whole number
  // such as 100 stay.
  bool trim = false;
  // Decides what a step does on an empty or blank edit: with it the result is the minimum itself,
  // in either direction; without it the text counts as 0.
  bool blankStartsAtMinimum = false;
};

// The choice between the two range calls decides whether the spin works with whole numbers or
// decimals. Both options are set in either case, so each table row defines its spin completely.
void Configure(SpinEdit& spin, const SpinSetup& setup) {
  if (setup.places < 0) {
    spin.SetRange32(int(setup.min), int(setup.max));
  } else {
    spin.SetDecimalPlaces(setup.places);
    spin.SetRangeAndDelta(setup.min, setup.max, setup.delta);
  }
  spin.SetTrimTrailingZeros(setup.trim);
  spin.SetBlankStartsAtMinimum(setup.blankStartsAtMinimum);
}

// The expected texts follow from one order: read the text, bring it into the range, step, limit
// again, write. "250" going down becomes 100, then 99. An empty text in the trials range reads as
// 0, is lifted to 1 and steps to 2. "abc" in the sizes range is lifted to 60 and gives 61, while
// an empty one gives 60.
TEST(SpinEditSteps, ReadStepAndWriteTheBuddyByTheSpinsOptions) {
  const SpinSetup sizes{-1, 60, 2036, 1, false, true};
  const SpinSetup trials{-1, 1, 100, 1};
  const SpinSetup delay{1, 0, 180, 0.1};
  const SpinSetup load{2, 0.01, 100, 0.01};
  const SpinSetup trimmedLoad{2, 0.01, 100, 0.01, true};
  const struct {
    const char* name;
    SpinSetup setup;
    const char* text;
    int steps;
    const char* expected;
  } cases[] = {
      {"blank gives the minimum", sizes, "", 1, "60"},
      {"blank gives the minimum going down", sizes, "", -1, "60"},
      {"blanks only give the minimum", sizes, "  ", 1, "60"},
      {"blank read as 0 and lifted", trials, "", 1, "2"},
      {"non-number read as 0 and lifted", sizes, "abc", 1, "61"},
      {"leading number read", trials, "7 frames", 1, "8"},
      {"stops at the top", trials, "100", 1, "100"},
      {"stops at the bottom", sizes, "60", -1, "60"},
      {"above the range steps from the top", trials, "250", -1, "99"},
      {"tenths", delay, "0.5", 1, "0.6"},
      {"tenths stop at the top", delay, "179.95", 1, "180.0"},
      {"places kept", load, "49.99", 1, "50.00"},
      {"places trimmed", trimmedLoad, "49.99", 1, "50"},
      {"trimming keeps significant places", trimmedLoad, "12.4", 1, "12.41"},
      {"trimming keeps an integer's zeros", {-1, 0, 1000, 1, true}, "99", 1, "100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new edit and a new spin for each row keep a range or option of one case from reaching the
    // next.
    QLineEdit edit(QString::fromUtf8(c.text));
    SpinEdit spin;
    Configure(spin, c.setup);
    spin.SetBuddy(&edit);
    (c.steps > 0 ? spin.UpButton() : spin.DownButton())->click();
    EXPECT_EQ(edit.text(), c.expected);
    // The Up and Down keys in the buddy do the same.
    edit.setText(QString::fromUtf8(c.text));
    // The click has changed the text, so it was set back first. The key goes to the edit and not
    // to the spin, which therefore has to watch the keys of its buddy.
    SendKey(&edit, c.steps > 0 ? Qt::Key_Up : Qt::Key_Down);
    EXPECT_EQ(edit.text(), c.expected);
  }
}

// Limiting and rounding both happen on writing. 2.25, 2.5 and 0.125 are exact in binary, so they
// are true halves and test the rounding itself. -0.4 and -0.04 round to zero and must lose their
// sign, also where trimming has shortened the text, as for -0.001.
TEST(SpinEditSteps, WritesClampedRoundedValuesWithoutANegativeZero) {
  const SpinSetup wide{-1, -1000, 1000, 1};
  const struct {
    SpinSetup setup;
    double value;
    const char* expected;
  } cases[] = {
      {wide, 2.5, "3"},
      {wide, -2.5, "-3"},
      {wide, -0.4, "0"},
      {wide, 5000, "1000"},
      {{1, 0, 180, 0.1}, 2.25, "2.3"},
      {{1, 0, 180, 0.1}, 500, "180.0"},
      {{1, 0, 180, 0.1}, -3, "0.0"},
      {{1, -1, 1, 0.1}, -0.04, "0.0"},
      {{2, 0, 100, 0.01}, 0.125, "0.13"},
      {{2, 0, 100, 0.01, true}, 12.5, "12.5"},
      {{2, -1, 1, 0.01, true}, -0.001, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    QLineEdit edit;
    SpinEdit spin;
    Configure(spin, c.setup);
    spin.SetBuddy(&edit);
    spin.SetPos(c.value);
    EXPECT_EQ(edit.text(), c.expected);
  }
}

// A step can come from a button, from a direct call or from a key in the buddy. All three must be
// ignored while the spin is disabled; the direct call is the one that Qt's disabled state does not
// stop by itself.
TEST(SpinEditSteps, DisabledOrWithoutABuddyItDoesNothing) {
  QLineEdit edit(QStringLiteral("5"));
  SpinEdit spin;
  spin.SetRange32(1, 100);
  spin.StepBy(1);  // no buddy yet
  // With no text to read, the position is given as 1, the lower bound, and the step before it has
  // left no trace.
  EXPECT_EQ(spin.GetPos(), 1.0);
  spin.SetBuddy(&edit);
  spin.setEnabled(false);
  spin.UpButton()->click();
  spin.StepBy(1);
  SendKey(&edit, Qt::Key_Up);
  EXPECT_EQ(edit.text(), "5");
  spin.setEnabled(true);
  // A step may be larger than one: 5 + 2 gives 7. That it starts from 5 also shows that the
  // ignored steps were not saved up.
  spin.StepBy(2);
  EXPECT_EQ(edit.text(), "7");
}

TEST(SpinEditSteps, FollowsOnlyItsCurrentBuddyAndOutlivesIt) {
  QWidget window;
  auto* first = new QLineEdit(QStringLiteral("5"), &window);
  auto* second = new QLineEdit(QStringLiteral("10"), &window);
  auto* spin = new SpinEdit(&window);
  spin->SetRange32(1, 100);
  spin->SetBuddy(first);
  spin->SetBuddy(second);
  // The first edit lost the spin when the second became the buddy. Had the spin kept watching it,
  // this key would change a value the spin no longer belongs to.
  SendKey(first, Qt::Key_Up);
  EXPECT_EQ(first->text(), "5");
  SendKey(second, Qt::Key_Up);
  EXPECT_EQ(second->text(), "11");

  // The buddy goes first, holding the focus, as when its page is torn down.
  window.show();
  // Deleting a widget that has the focus makes Qt take the focus away during the destruction, so
  // the spin meets its buddy while that is half gone.
  second->setFocus();
  delete second;
  // The spin must notice the deletion by itself, since nobody calls SetBuddy here. A kept pointer
  // would be used by the click that follows.
  EXPECT_EQ(spin->GetBuddy(), nullptr);
  spin->UpButton()->click();
  EXPECT_EQ(spin->GetPos(), 1.0);
  // A spin that lost its buddy can be given another. The first edit still holds 5, so one step
  // down gives 4.
  spin->SetBuddy(first);
  spin->DownButton()->click();
  EXPECT_EQ(first->text(), "4");
}

// ===========================================================================
// Custom frame size dialogs

TEST(CustomSizeClamp, Table) {
  // Both bounds, 60 and 2036, belong to the range. An empty text stays empty and is not lifted to
  // 60, so leaving an empty edit puts no size into it. "abc" reads as 0 and becomes 60; the number
  // too large for an integer ends at 2036.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""},         {"5", "60"},      {"3000", "2036"}, {"0128", "128"}, {"60", "60"},
      {"59", "60"},     {"2036", "2036"}, {"2037", "2036"}, {"abc", "60"},   {"99999999999", "2036"},
      {" 100x", "100"}, {"-5", "60"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClampCustomSizeText(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// Gives each test a new dialog on a page in a main window, with a known committed list. main_ owns
// the page and the page owns the dialog, so nothing is deleted by hand. messages_ is declared
// last: it is installed before SetUp builds the dialog and removed before main_ takes the dialog
// down.
class CustomSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static lists are set before the dialog is built, so its constructor finds the defaults.
    // The second class is reset too, because tests check that commits of the first leave it alone.
    ResetCommittedSizes<CCustomSize2>();
    ResetCommittedSizes<CCustomSize5>();
    page_ = new QWidget(&main_);
    dialog_ = new CCustomSize2(page_);
    list_ = Control<QListWidget>(dialog_, 1055);
    edit_ = Control<QLineEdit>(dialog_, 1013);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use both
    // pointers without asking again.
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(edit_, nullptr);
  }
  // The committed lists outlive the dialog, so what a test has committed is cleared here for
  // whatever runs after it.
  void TearDown() override {
    ResetCommittedSizes<CCustomSize2>();
    ResetCommittedSizes<CCustomSize5>();
  }

  QPushButton* Button(int id) { return Control<QPushButton>(dialog_, id); }
  // Asks for an enabled button because click() on a disabled one does nothing and reports nothing;
  // the test would then fail later, at a check that says little about the cause.
  void Click(int id) {
    QPushButton* b = Button(id);
    ASSERT_NE(b, nullptr) << id;
    ASSERT_TRUE(b->isEnabled()) << id;
    b->click();
  }
  // Types a size, leaves the edit and clicks "Add".
  void AddSize(const QString& size) {
    // The edit should be empty at this point, since typing adds to what is there. A successful
    // "Add" leaves it empty; a refused one does not. Sending the focus-out makes the dialog
    // correct the size before the click.
    Type(edit_, size);
    SendFocusOut(edit_);
    Click(CustomSizeDialog::kAdd);
  }
  // Which of Ascending, Descending, Up, Down, First, Last, Remove are enabled.
  std::vector<bool> ListButtons() {
    std::vector<bool> on;
    for (int id : {1023, 1034, 1064, 1065, 1066, 1067, 1069}) on.push_back(Button(id)->isEnabled());
    return on;
  }

  QWidget main_;
  QWidget* page_ = nullptr;
  CCustomSize2* dialog_ = nullptr;
  QListWidget* list_ = nullptr;
  QLineEdit* edit_ = nullptr;
  MessageRecorder messages_;
};

// Row 0 is selected at the start and nothing lies above it, which is why "Up" and "First" are off.
// "Add" is off because the edit is empty.
TEST_F(CustomSizeTest, StartsWithTheDefaultsSelectedAndUpFirstAddOff) {
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->windowTitle(), "Custom Frame Size");
  EXPECT_EQ(Texts(list_), Defaults());
  EXPECT_EQ(list_->currentRow(), 0);
  EXPECT_TRUE(edit_->text().isEmpty());
  //                                  Asc   Desc  Up     Down  First  Last  Remove
  EXPECT_EQ(ListButtons(), (std::vector<bool>{true, true, false, true, false, true, true}));
  EXPECT_FALSE(Button(CustomSizeDialog::kAdd)->isEnabled());
  EXPECT_EQ(dialog_->CommittedSizes(), Defaults());
  EXPECT_EQ(CCustomSize2::s_savedCount, 7);
  // "Add" follows the edit's text.
  Type(edit_, "1");
  EXPECT_TRUE(Button(CustomSizeDialog::kAdd)->isEnabled());
  SendKey(edit_, Qt::Key_Backspace, QStringLiteral("\b"));
  EXPECT_FALSE(Button(CustomSizeDialog::kAdd)->isEnabled());
}

TEST(CustomSizeIds, EveryInstanceHasItsTemplateAndControlIds) {
  struct Case {
    // A function and not a dialog, so that the loop builds one dialog at a time and the unique_ptr
    // destroys it before the next. The dialogs have no parent that would do this.
    std::function<QDialog*()> make;
    int templateId;
    // The place in this array matters: the first four are group boxes in the order of `titles`,
    // the fifth is a label inside the last of them.
    std::array<int, 5> labels;  // Frame Sizes, Sort, Move, Add / Remove, label
  };
  const Case cases[] = {
      {[] { return new CCustomSize2; }, 165, {1287, 1288, 1289, 1290, 1291}},
      {[] { return new CCustomSize5; }, 166, {1292, 1296, 1300, 1304, 1308}},
      {[] { return new CCustomSize6; }, 167, {1293, 1297, 1301, 1305, 1309}},
      {[] { return new CCustomSize7; }, 168, {1294, 1298, 1302, 1306, 1310}},
      {[] { return new CCustomSize8; }, 208, {1295, 1299, 1303, 1307, 1311}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QDialog> dialog(c.make());
    SCOPED_TRACE(c.templateId);
    EXPECT_EQ(dialog->objectName(), QString::number(c.templateId));
    const QString titles[] = {"Frame Sizes", "Sort", "Move", "Add / Remove"};
    for (int i = 0; i < 4; ++i) {
      auto* group = Control<QGroupBox>(dialog.get(), c.labels[std::size_t(i)]);
      ASSERT_NE(group, nullptr) << c.labels[std::size_t(i)];
      EXPECT_EQ(group->title(), titles[i]);
    }
    auto* label = Control<QLabel>(dialog.get(), c.labels[4]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Frame Size\n( 60 ~ 2036 )");
    const std::pair<int, const char*> buttons[] = {
        {1023, "Ascending"}, {1034, "Descending"}, {1064, "Up"},      {1065, "Down"},
        {1066, "First"},     {1067, "Last"},       {1068, "Add"},     {1069, "Remove"},
        {1070, "OK"},        {1072, "Cancel"},     {1071, "Default"},
    };
    for (const auto& [id, text] : buttons) {
      auto* b = Control<QPushButton>(dialog.get(), id);
      ASSERT_NE(b, nullptr) << id;
      EXPECT_EQ(b->text(), text);
    }
    EXPECT_NE(Control<QListWidget>(dialog.get(), 1055), nullptr);
    EXPECT_NE(Control<QLineEdit>(dialog.get(), 1013), nullptr);
    EXPECT_NE(Control<SpinEdit>(dialog.get(), 1012), nullptr);
    ExpectLaidOut(dialog.get(), QSize(254, 270));
    ExpectHolds(Control<QLineEdit>(dialog.get(), 1013), QStringLiteral("2036"));
    // The list shows a four-digit size beside its scroll bar.
    auto* list = Control<QListWidget>(dialog.get(), 1055);
    // 24 px are kept beside the text so that the scroll bar does not cover the last digit.
    EXPECT_LE(QFontMetrics(list->font()).horizontalAdvance(QStringLiteral("2036")) + 24, list->width());
    // Each control sits inside its group.
    const std::pair<int, std::vector<int>> groups[] = {
        {c.labels[0], {1055}},
        {c.labels[1], {1023, 1034}},
        {c.labels[2], {1064, 1065, 1066, 1067}},
        {c.labels[3], {c.labels[4], 1013, 1012, 1068, 1069}},
    };
    for (const auto& [groupId, members] : groups) {
      // The group boxes and the controls they frame are siblings in the dialog. Their rectangles
      // share one coordinate system and can be compared without mapping.
      const QRect frame = Control<QWidget>(dialog.get(), groupId)->geometry();
      for (int id : members)
        EXPECT_TRUE(frame.contains(Control<QWidget>(dialog.get(), id)->geometry()))
            << id << " in " << groupId;
    }
  }
  ResetCommittedSizes<CCustomSize2>();
}

// A size goes to the end of the list whatever its value, and the selection returns to row 0
// instead of following the new entry. That is why the states of the buttons are the same after
// each round.
TEST_F(CustomSizeTest, AddTakesTheCorrectedSize) {
  const struct {
    const char* typed;
    const char* added;
  } cases[] = {{"5", "60"}, {"3000", "2036"}, {"0128", "128"}, {"2036", "2036"}, {"60", "60"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(edit_, c.typed);
    SendFocusOut(edit_);
    EXPECT_EQ(edit_->text(), c.added);
    Click(CustomSizeDialog::kAdd);
    EXPECT_EQ(list_->item(list_->count() - 1)->text(), c.added);
    EXPECT_TRUE(edit_->text().isEmpty());
    EXPECT_EQ(list_->currentRow(), 0);
    EXPECT_EQ(ListButtons(), (std::vector<bool>{true, true, false, true, false, true, true}));
  }
  // A click that took no focus from the edit still adds a corrected size.
  Type(edit_, "7");
  // No focus-out was sent here, so "Add" has to correct the text itself: 7 becomes 60.
  Click(CustomSizeDialog::kAdd);
  EXPECT_EQ(list_->item(list_->count() - 1)->text(), "60");
  EXPECT_TRUE(messages_.texts.empty());
}

// Elsewhere the focus-out is an event made by the test. Here Qt moves the focus itself, which
// shows that the correction comes before the click in the real order of events too.
TEST_F(CustomSizeTest, RealFocusChangeCorrectsTheSizeBeforeAdd) {
  dialog_->Open(&main_);
  // A widget gets the focus only in the active window, and without a display no user activates
  // one. Where this does not help, the test is skipped rather than failed.
  QApplication::setActiveWindow(dialog_);
  edit_->setFocus(Qt::OtherFocusReason);
  if (!edit_->hasFocus()) GTEST_SKIP() << "the platform gives no focus";
  Type(edit_, "3000");
  QPushButton* add = Button(CustomSizeDialog::kAdd);
  add->setFocus(Qt::MouseFocusReason);  // what the mouse press does first
  EXPECT_EQ(edit_->text(), "2036");
  add->click();
  EXPECT_EQ(Texts(list_).last(), "2036");
}

// Sorting goes by the number and not by the text, which would put "1024" before "128". Equal sizes
// are not merged. After a sort the selection is on row 0, so "Up" and "First" are off.
TEST_F(CustomSizeTest, DuplicatesAreKeptAndSortAdjacent) {
  AddSize("128");
  EXPECT_EQ(Texts(list_).count("128"), 2);
  Click(CustomSizeDialog::kAscending);
  EXPECT_EQ(Texts(list_), (QStringList{"64", "128", "128", "256", "512", "1024", "1280", "1518"}));
  Click(CustomSizeDialog::kDescending);
  EXPECT_EQ(Texts(list_), (QStringList{"1518", "1280", "1024", "512", "256", "128", "128", "64"}));
  EXPECT_EQ(list_->currentRow(), 0);
  EXPECT_FALSE(Button(CustomSizeDialog::kUp)->isEnabled());
  EXPECT_FALSE(Button(CustomSizeDialog::kFirst)->isEnabled());
}

TEST_F(CustomSizeTest, TwentySizesAtMost) {
  // The seven defaults and twelve more make 19, one below the limit, so the next two calls test
  // both sides of it.
  for (int i = 0; i < 12; ++i) AddSize(QString::number(100 + i));
  ASSERT_EQ(list_->count(), 19);
  AddSize("300");  // the 20th is accepted
  EXPECT_EQ(list_->count(), 20);
  EXPECT_TRUE(messages_.texts.empty());
  AddSize("400");  // the 21st is refused with a message
  EXPECT_EQ(list_->count(), 20);
  ASSERT_EQ(messages_.texts.size(), 1u);
  EXPECT_EQ(messages_.texts[0], "Only 20 Frame Sizes can be added");
  EXPECT_FALSE(Texts(list_).contains("400"));
  // The refused text stays in the edit for the user to see.
  EXPECT_EQ(edit_->text(), "400");
}

// The steps build on one another: each starts from the order and the selection the one before has
// left. The selection follows the moved entry: "256" goes from row 2 to 1, to 0, to 6 and back to
// 0. The last step picks "1280" in row 5 and moves it below "1518".
TEST_F(CustomSizeTest, MovesKeepTheSelectionAndSetTheButtons) {
  struct Step {
    int select;  // row selected by the user before the button, -1: keep
    int button;
    QStringList order;
    int selected;
    std::vector<bool> buttons;  // Asc, Desc, Up, Down, First, Last, Remove
  };
  const Step steps[] = {
      {2,
       CustomSizeDialog::kUp,
       {"64", "256", "128", "512", "1024", "1280", "1518"},
       1,
       {true, true, true, true, true, true, true}},
      {-1,
       CustomSizeDialog::kUp,
       {"256", "64", "128", "512", "1024", "1280", "1518"},
       0,
       {true, true, false, true, false, true, true}},
      {-1,
       CustomSizeDialog::kLast,
       {"64", "128", "512", "1024", "1280", "1518", "256"},
       6,
       {true, true, true, false, true, false, true}},
      {-1,
       CustomSizeDialog::kFirst,
       {"256", "64", "128", "512", "1024", "1280", "1518"},
       0,
       {true, true, false, true, false, true, true}},
      {5,
       CustomSizeDialog::kDown,
       {"256", "64", "128", "512", "1024", "1518", "1280"},
       6,
       {true, true, true, false, true, false, true}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.button);
    // -1 must not be passed on, as setCurrentRow(-1) would clear the selection that the step is
    // meant to keep.
    if (s.select >= 0) list_->setCurrentRow(s.select);
    Click(s.button);
    EXPECT_EQ(Texts(list_), s.order);
    EXPECT_EQ(list_->currentRow(), s.selected);
    EXPECT_EQ(ListButtons(), s.buttons);
  }
}

// After a removal the same row stays selected, which now holds the next entry: without "256", row
// 2 shows "512". When the last row goes there is no next one, so the selection moves from 6 to 5.
TEST_F(CustomSizeTest, RemoveSelectsTheNextOrTheNewLast) {
  list_->setCurrentRow(6);
  Click(CustomSizeDialog::kRemove);
  EXPECT_EQ(Texts(list_), (QStringList{"64", "128", "256", "512", "1024", "1280"}));
  EXPECT_EQ(list_->currentRow(), 5);
  list_->setCurrentRow(2);
  Click(CustomSizeDialog::kRemove);
  EXPECT_EQ(Texts(list_), (QStringList{"64", "128", "512", "1024", "1280"}));
  EXPECT_EQ(list_->currentRow(), 2);
  EXPECT_EQ(list_->currentItem()->text(), "512");
  while (list_->count() > 0) Click(CustomSizeDialog::kRemove);
  // Nothing left to sort, move or remove.
  EXPECT_EQ(ListButtons(), std::vector<bool>(7, false));
  // Adding again brings them back.
  AddSize("100");
  // One entry is enough to turn sorting and "Remove" on again. The empty list has not left them
  // switched off.
  EXPECT_EQ(Texts(list_), QStringList{"100"});
  EXPECT_TRUE(Button(CustomSizeDialog::kRemove)->isEnabled());
  EXPECT_TRUE(Button(CustomSizeDialog::kAscending)->isEnabled());
}

TEST_F(CustomSizeTest, OkCommitsAndCancelReturnsToTheCommittedList) {
  dialog_->Open(&main_);
  EXPECT_TRUE(dialog_->isVisible());
  // The dialog is modal by disabling the main window. Each way out has to enable it again, or the
  // program would stay locked; the tests check this after "OK", "Cancel" and the close box.
  EXPECT_FALSE(main_.isEnabled());
  // Disabling a widget in Qt also disables its children, and the dialog descends from the main
  // window. Being a window itself it can be enabled on its own, and without that it would be as
  // dead as the window behind it.
  EXPECT_TRUE(dialog_->isEnabled());
  list_->setCurrentRow(0);
  // Removing "64" and adding "100" leaves seven sizes, so the committed count is unchanged while
  // the contents are not.
  Click(CustomSizeDialog::kRemove);
  AddSize("100");
  Click(CustomSizeDialog::kOk);
  const QStringList committed{"128", "256", "512", "1024", "1280", "1518", "100"};
  EXPECT_EQ(CommittedOf<CCustomSize2>(), committed);
  EXPECT_EQ(CCustomSize2::s_savedCount, 7);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_TRUE(main_.isEnabled());
  // Another class keeps its own committed list.
  EXPECT_EQ(CommittedOf<CCustomSize5>(), Defaults());

  // "Default" then Cancel: back to the committed list, not the defaults.
  dialog_->Open(&main_);
  // "Default" changes the list on show but not the committed one, so "Cancel" still has the old
  // list to return to.
  Click(CustomSizeDialog::kDefault);
  EXPECT_EQ(Texts(list_), Defaults());
  Type(edit_, "99");
  Click(CustomSizeDialog::kCancel);
  EXPECT_EQ(Texts(list_), committed);
  EXPECT_EQ(list_->currentRow(), -1);  // Cancel sets no selection
  EXPECT_TRUE(edit_->text().isEmpty());
  EXPECT_EQ(CommittedOf<CCustomSize2>(), committed);
  EXPECT_TRUE(main_.isEnabled());

  // "Default" then OK commits the seven defaults.
  dialog_->Open(&main_);
  Click(CustomSizeDialog::kDefault);
  Click(CustomSizeDialog::kOk);
  EXPECT_EQ(CommittedOf<CCustomSize2>(), Defaults());
  EXPECT_EQ(CCustomSize2::s_savedCount, 7);
  EXPECT_TRUE(messages_.texts.empty());
}

// An empty list cannot be committed: "OK" shows a message, keeps the dialog open and the main
// window disabled, and leaves the committed sizes alone. It does clear the typed text. "Cancel" is
// then a way out that brings back the committed list.
TEST_F(CustomSizeTest, OkOnAnEmptyListStaysOpen) {
  dialog_->Open(&main_);
  while (list_->count() > 0) Click(CustomSizeDialog::kRemove);
  Type(edit_, "12");
  Click(CustomSizeDialog::kOk);
  ASSERT_EQ(messages_.texts.size(), 1u);
  EXPECT_EQ(messages_.texts[0], "Enter the frame sizes");
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_FALSE(main_.isEnabled());
  EXPECT_TRUE(edit_->text().isEmpty());
  EXPECT_EQ(CommittedOf<CCustomSize2>(), Defaults());
  Click(CustomSizeDialog::kCancel);
  EXPECT_EQ(Texts(list_), Defaults());
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_TRUE(main_.isEnabled());
}

// Closing works like "Cancel" with one difference: it selects row 0, where "Cancel" leaves no row
// selected. "Remove", which was off for the emptied list, must be on again.
TEST_F(CustomSizeTest, CloseBoxRestoresAndSelectsTheFirstEntry) {
  dialog_->Open(&main_);
  while (list_->count() > 0) Click(CustomSizeDialog::kRemove);
  dialog_->close();
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_TRUE(main_.isEnabled());
  EXPECT_EQ(Texts(list_), Defaults());
  EXPECT_EQ(list_->currentRow(), 0);
  EXPECT_TRUE(Button(CustomSizeDialog::kRemove)->isEnabled());
}

TEST_F(CustomSizeTest, KeyboardPassesOnlyDigitsAndNeverClosesTheDialog) {
  dialog_->Open(&main_);
  // The letter, the point, the sign, the comma and the blank are swallowed one by one, and the
  // digits around them join up to 1234.
  Type(edit_, "1a2.3-, 4");
  EXPECT_EQ(edit_->text(), "1234");
  // A paste by the keyboard brings in the digits of the clipboard only.
  QApplication::clipboard()->setText(QStringLiteral("x5,"));
  // Built by hand because the paste needs the Ctrl modifier. The event also carries the control
  // character a keyboard sends with Ctrl+V, which a filter that looks at the text alone would drop
  // as a non-digit.
  QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
  QApplication::sendEvent(edit_, &paste);
  EXPECT_EQ(edit_->text(), "12345");
  SendKey(edit_, Qt::Key_Backspace, QStringLiteral("\b"));
  SendKey(edit_, Qt::Key_Backspace, QStringLiteral("\b"));
  EXPECT_EQ(edit_->text(), "123");

  // Enter and Escape, wherever they are pressed, neither close the dialog
  // nor press the button that has the focus.
  for (QWidget* target : std::initializer_list<QWidget*>{edit_, list_, Button(CustomSizeDialog::kOk),
                                                         Button(CustomSizeDialog::kCancel), dialog_}) {
    // A plain QDialog closes on Escape and presses its default button on Enter. An accidental key
    // would then commit or discard the list, so the dialog has to swallow these keys for each of
    // its controls.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) SendKey(target, key);
  }
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_FALSE(main_.isEnabled());
  EXPECT_EQ(Texts(list_), Defaults());
  EXPECT_EQ(edit_->text(), "123");
}

TEST_F(CustomSizeTest, StandardEditingKeysWorkAndPastePassesTheKeyFilter) {
  using testsupport::PasteCase;
  dialog_->Open(&main_);
  // The pasted "1a2:8" comes in as 128, since its digits are kept and joined. "-x" has no digit,
  // so the 64 in the edit stays as it was.
  testsupport::ExpectStandardEditingKeys(
      edit_, QStringLiteral("256"),
      {PasteCase{QStringLiteral("1a2:8"), QStringLiteral("64"), QStringLiteral("128")},
       PasteCase{QStringLiteral("-x"), QStringLiteral("64"), QStringLiteral("64"), false}});
}

TEST_F(CustomSizeTest, SpinStepsWithinTheRange) {
  auto* spin = Control<SpinEdit>(dialog_, CustomSizeDialog::kSizeSpin);
  ASSERT_NE(spin, nullptr);
  spin->UpButton()->click();  // an empty edit starts at the lower bound
  EXPECT_EQ(edit_->text(), "60");
  spin->DownButton()->click();
  EXPECT_EQ(edit_->text(), "60");
  SendKey(edit_, Qt::Key_Up);  // arrow keys in the edit step as well
  EXPECT_EQ(edit_->text(), "61");
  // From 2035 the first key reaches 2036 and the second has no effect, so a single step down gives
  // 2035 again.
  edit_->setText("2035");
  SendKey(edit_, Qt::Key_Up);
  SendKey(edit_, Qt::Key_Up);
  EXPECT_EQ(edit_->text(), "2036");
  SendKey(edit_, Qt::Key_Down);
  EXPECT_EQ(edit_->text(), "2035");
  // Texts written by the spin turn "Add" on just as typed ones do.
  EXPECT_TRUE(Button(CustomSizeDialog::kAdd)->isEnabled());
}

TEST_F(CustomSizeTest, LoadFillsBothListsAndCannotOverflow) {
  // The result is the number of entries that were not taken. Unlike the edits in the open dialog,
  // a load is committed at once, without "OK".
  EXPECT_EQ(dialog_->LoadSizes({"64", "1518", "100"}), 0);
  EXPECT_EQ(Texts(list_), (QStringList{"64", "1518", "100"}));
  EXPECT_EQ(CommittedOf<CCustomSize2>(), (QStringList{"64", "1518", "100"}));
  EXPECT_EQ(CCustomSize2::s_savedCount, 3);
  EXPECT_EQ(list_->currentRow(), 0);
  // A Cancel after edits returns to the loaded list.
  AddSize("200");
  Click(CustomSizeDialog::kCancel);
  EXPECT_EQ(Texts(list_), (QStringList{"64", "1518", "100"}));

  // A file with too many or bad sizes: at most 20, each corrected, empty
  // ones dropped.
  QStringList many{"5", "", "3000", " 0128 ", "abc"};
  for (int i = 0; i < 30; ++i) many << QString::number(200 + i);
  // 35 entries go in and 20 are kept, so 15 are reported: the empty one and the 14 beyond the
  // limit.
  EXPECT_EQ(dialog_->LoadSizes(many), int(many.size()) - 20);
  EXPECT_EQ(list_->count(), 20);
  EXPECT_EQ(CCustomSize2::s_savedCount, 20);
  // The empty entry leaves no gap: 5 becomes 60, 3000 becomes 2036, " 0128 " becomes 128, "abc"
  // becomes 60, and 200 follows as the fifth.
  EXPECT_EQ(Texts(list_).mid(0, 5), (QStringList{"60", "2036", "128", "60", "200"}));
  EXPECT_EQ(dialog_->CommittedSizes(), Texts(list_));
  EXPECT_EQ(dialog_->SizeValues().front(), 60);

  // An empty list loads as empty: nothing to sort, move or remove.
  EXPECT_EQ(dialog_->LoadSizes({}), 0);
  // A load may empty the committed list, which "OK" refuses to do.
  EXPECT_EQ(list_->count(), 0);
  EXPECT_EQ(CCustomSize2::s_savedCount, 0);
  EXPECT_EQ(ListButtons(), std::vector<bool>(7, false));
  EXPECT_EQ(CommittedOf<CCustomSize5>(), Defaults());
}

TEST_F(CustomSizeTest, OpenWithoutAMainWindowUsesTheParentsWindow) {
  // Without an argument the window to disable is found from the dialog's parent: the page lies in
  // main_, so main_ is the one disabled and later enabled.
  dialog_->Open();
  EXPECT_FALSE(main_.isEnabled());
  EXPECT_TRUE(dialog_->isVisible());
  Click(CustomSizeDialog::kOk);
  EXPECT_TRUE(main_.isEnabled());
}

// ===========================================================================
// Learning setup dialogs

TEST(LearningSetupClamp, Tables) {
  // One text is read by three rules: the count is a whole number from 1 to 4000000000, the gap one
  // from 96 to 10000000, the delay a decimal from 0 to 180. So 12.6 gives 13, 96 and 12.6, and
  // 10000001 fits the count but not the gap. A comma ends the number, so "1,000" is 1; an exponent
  // is read, so "1e99" hits the upper bounds.
  const struct {
    const char* text;
    const char* count;
    const char* gap;
    double delay;
  } cases[] = {
      {"0", "1", "96", 0.0},
      {"12.6", "13", "96", 12.6},
      {"12.5", "13", "96", 12.5},
      {"50", "50", "96", 50.0},
      {"200", "200", "200", 180.0},
      {"-3", "1", "96", 0.0},
      {"abc", "1", "96", 0.0},
      {"", "1", "96", 0.0},
      {"1,000", "1", "96", 1.0},
      {"600000", "600000", "600000", 180.0},
      {"10000001", "10000001", "10000000", 180.0},
      {"4000000000", "4000000000", "10000000", 180.0},
      {"4000000001", "4000000000", "10000000", 180.0},
      {"1e99", "4000000000", "10000000", 180.0},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(ClampLearningFrameCountText(text), c.count) << c.text;
    EXPECT_EQ(ClampLearningFrameGapText(text), c.gap) << c.text;
    EXPECT_DOUBLE_EQ(ClampLearningDelay(text), c.delay) << c.text;
  }
}

// The comparison minds the letter case, and any text that is not "Never" or "Once" counts as mode
// 2. An unknown text is therefore no error.
TEST(LearningSetupModes, TextsAndIndexes) {
  EXPECT_EQ(LearningModeFromText("Never"), 0);
  EXPECT_EQ(LearningModeFromText("Once"), 1);
  EXPECT_EQ(LearningModeFromText("Every Trial"), 2);
  EXPECT_EQ(LearningModeFromText("never"), 2);
  EXPECT_EQ(LearningModeFromText(""), 2);
  for (int mode = 0; mode < 3; ++mode) EXPECT_EQ(LearningModeFromText(LearningModeText(mode)), mode);
}

// Both sets are static in the class: the committed values and the working ones that follow the
// controls. Resetting just one would leave a dialog whose controls and committed values disagree
// from the start.
template <typename Dialog>
void ResetLearningValues() {
  Dialog::s_committed = LearningValues{};
  Dialog::s_working = LearningValues{};
}

// Each test starts with the dialog already open and both value sets at their defaults: mode 1,
// delay 0.5, count 10, gap 600000. As in the fixture above, main_ owns the page and through it the
// dialog.
class LearningSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLearningValues<CLearningSetup2>();
    ResetLearningValues<CLearningSetup5>();
    page_ = new QWidget(&main_);
    dialog_ = new CLearningSetup2(page_);
    mode_ = Control<QComboBox>(dialog_, 1036);
    delay_ = Control<QLineEdit>(dialog_, 1013);
    count_ = Control<QLineEdit>(dialog_, 1015);
    gap_ = Control<QLineEdit>(dialog_, 1016);
    spin_ = Control<SpinEdit>(dialog_, 1012);
    ASSERT_TRUE(mode_ && delay_ && count_ && gap_ && spin_);
    dialog_->Open();
  }
  void TearDown() override {
    ResetLearningValues<CLearningSetup2>();
    ResetLearningValues<CLearningSetup5>();
  }

  void Click(int id) {
    auto* b = Control<QPushButton>(dialog_, id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
  }
  // The user picks a mode with the keyboard on the closed combo box.
  void ChooseMode(int mode) {
    // Home goes to the first mode from wherever the combo box stands, and each Down moves one on:
    // mode 2 is Home, Down, Down. Keys are used instead of setCurrentIndex because the working
    // mode follows the user's choice and not a change made by code.
    SendKey(mode_, Qt::Key_Home);
    for (int i = 0; i < mode; ++i) SendKey(mode_, Qt::Key_Down);
    ASSERT_EQ(mode_->currentIndex(), mode);
  }
  // Leaving the edit is what corrects the text. Tests that want to see the value before the
  // correction call Retype instead.
  void Enter(QLineEdit* edit, const QString& text) {
    Retype(edit, text);
    SendFocusOut(edit);
  }
  // What the controls show.
  std::tuple<int, QString, QString, QString, bool> Shown() const {
    // The last entry tells whether the delay can be edited, which depends on the mode in the
    // first.
    return {mode_->currentIndex(), delay_->text(), count_->text(), gap_->text(), delay_->isEnabled()};
  }

  QWidget main_;
  QWidget* page_ = nullptr;
  CLearningSetup2* dialog_ = nullptr;
  QComboBox* mode_ = nullptr;
  QLineEdit* delay_ = nullptr;
  QLineEdit* count_ = nullptr;
  QLineEdit* gap_ = nullptr;
  SpinEdit* spin_ = nullptr;
};

TEST_F(LearningSetupTest, StartsWithTheDefaultsAndIsModeless) {
  EXPECT_TRUE(dialog_->isVisible());
  // Unlike the frame size dialogs, this one leaves the main window usable while it is open.
  EXPECT_TRUE(main_.isEnabled());
  EXPECT_EQ(dialog_->windowTitle(), "Learning Setup");
  ASSERT_EQ(mode_->count(), 3);
  EXPECT_EQ(mode_->itemText(0), "Never");
  EXPECT_EQ(mode_->itemText(1), "Once");
  EXPECT_EQ(mode_->itemText(2), "Every Trial");
  EXPECT_EQ(Shown(), std::make_tuple(1, QString("0.5"), QString("10"), QString("600000"), true));
  EXPECT_TRUE(spin_->isEnabled());
  EXPECT_EQ(dialog_->Committed(), LearningValues{});
  EXPECT_EQ(dialog_->Working(), LearningValues{});
  EXPECT_EQ(dialog_->ModeText(), "Once");
}

TEST(LearningSetupIds, EveryInstanceHasItsTemplateAndControlIds) {
  struct Case {
    std::function<QDialog*()> make;
    int templateId;
    // The same order as `texts` below, since one index is used for both.
    std::array<int, 6> labels;
  };
  const Case cases[] = {
      {[] { return new CLearningSetup1; }, 216, {1181, 1323, 1324, 1325, 1326, 1327}},
      {[] { return new CLearningSetup2; }, 217, {1180, 1324, 1337, 1338, 1340, 1339}},
      {[] { return new CLearningSetup5; }, 220, {1179, 1325, 1353, 1354, 1355, 1356}},
      {[] { return new CLearningSetup6; }, 221, {1178, 1326, 1357, 1358, 1359, 1360}},
      {[] { return new CLearningSetup7; }, 222, {1177, 1327, 1361, 1362, 1363, 1364}},
      {[] { return new CLearningSetup8; }, 223, {1176, 1328, 1365, 1366, 1367, 1368}},
  };
  const char* const texts[] = {
      "Learning Mode", "Delay Time After Learning", "Frame Count", "Frame Gap", "Sec.", "bit-time"};
  for (const Case& c : cases) {
    std::unique_ptr<QDialog> dialog(c.make());
    SCOPED_TRACE(c.templateId);
    EXPECT_EQ(dialog->objectName(), QString::number(c.templateId));
    for (int i = 0; i < 6; ++i) {
      auto* label = Control<QLabel>(dialog.get(), c.labels[std::size_t(i)]);
      ASSERT_NE(label, nullptr) << c.labels[std::size_t(i)];
      EXPECT_EQ(label->text(), texts[i]);
    }
    for (const auto& [id, text] :
         {std::pair{1335, "OK"}, std::pair{1094, "Cancel"}, std::pair{1334, "Default"}}) {
      auto* b = Control<QPushButton>(dialog.get(), id);
      ASSERT_NE(b, nullptr) << id;
      EXPECT_EQ(b->text(), text);
    }
    EXPECT_NE(Control<QComboBox>(dialog.get(), 1036), nullptr);
    EXPECT_NE(Control<SpinEdit>(dialog.get(), 1012), nullptr);
    ExpectLaidOut(dialog.get(), QSize(347, 165));
    // The three edits are measured with the upper bounds of their values, in the form in which
    // each is written.
    ExpectHolds(Control<QLineEdit>(dialog.get(), 1013), QStringLiteral("180.0"));
    ExpectHolds(Control<QLineEdit>(dialog.get(), 1015), QStringLiteral("4000000000"));
    ExpectHolds(Control<QLineEdit>(dialog.get(), 1016), QStringLiteral("10000000"));
  }
}

TEST_F(LearningSetupTest, FrameCountIsCorrectedOnLeavingAndCommittedByOk) {
  Enter(count_, "0");
  EXPECT_EQ(count_->text(), "1");
  // The correction reaches the working value too; otherwise "OK" would commit the 0 that was
  // typed.
  EXPECT_EQ(dialog_->Working().frameCount, 1.0);
  Click(LearningSetupDialog::kOk);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->Committed().frameCount, 1.0);
  dialog_->Open();
  // 50 is a valid count but not a committed one, so "Cancel" puts back the 1 from the "OK" before.
  Enter(count_, "50");
  Click(LearningSetupDialog::kCancel);
  EXPECT_EQ(count_->text(), "1");
  EXPECT_FALSE(dialog_->isVisible());

  const struct {
    QLineEdit* edit;
    const char* typed;
    const char* shown;
  } cases[] = {
      {count_, "4000000001", "4000000000"},
      {count_, "99999999999", "4000000000"},
      {count_, "12.6", "13"},
      {gap_, "50", "96"},
      {gap_, "20000000", "10000000"},
      {gap_, "1,200", "96"},  // a group separator ends the number
      {gap_, "9600,5", "9600"},
      {delay_, "200", "180.0"},
      {delay_, "-3", "0.0"},
      {delay_, "2.25", "2.3"},
      {delay_, "x", "0.0"},
  };
  // The rows share one dialog, so the last row of each edit decides what the checks after the loop
  // find: 9600 for the gap and 0 for the delay.
  for (const auto& c : cases) {
    QLineEdit* edit = c.edit;
    Enter(edit, c.typed);
    EXPECT_EQ(edit->text(), c.shown) << c.typed;
  }
  EXPECT_EQ(dialog_->Working().frameGap, 9600.0);
  EXPECT_EQ(dialog_->Working().delay, 0.0);
  // Typing changes the working values at once, before any correction.
  Retype(count_, "77");
  // No focus-out has been sent, so this value comes from the typing alone.
  EXPECT_EQ(dialog_->Working().frameCount, 77.0);
  Retype(delay_, "3.5");
  EXPECT_EQ(dialog_->Working().delay, 3.5);
}

TEST_F(LearningSetupTest, DelaySpinStepsByATenthAndStopsAtTheEnds) {
  spin_->UpButton()->click();
  EXPECT_EQ(delay_->text(), "0.6");
  // From 0.6 six steps reach zero. The other four must change nothing and must not give a negative
  // delay.
  for (int i = 0; i < 10; ++i) spin_->DownButton()->click();
  EXPECT_EQ(delay_->text(), "0.0");
  EXPECT_EQ(dialog_->Working().delay, 0.0);
  Enter(delay_, "179.96");
  EXPECT_EQ(delay_->text(), "180.0");  // shown with one decimal place
  Retype(delay_, "179.9");
  // The first click goes from 179.9 to 180.0 and the second stays there.
  spin_->UpButton()->click();
  spin_->UpButton()->click();
  EXPECT_EQ(delay_->text(), "180.0");
  EXPECT_EQ(dialog_->Working().delay, 180.0);
  // The arrow keys in the edit step too, a hundred tenths without drift.
  Retype(delay_, "0.0");
  // 0.1 has no exact binary form, so a hundred plain additions gather an error. Writing one
  // decimal at each step and reading it back keeps that error from adding up.
  for (int i = 0; i < 100; ++i) SendKey(delay_, Qt::Key_Up);
  EXPECT_EQ(delay_->text(), "10.0");
}

// Without learning there is nothing to wait for, so "Never" turns off the delay and its spin; the
// count and the gap stay on. "Cancel" has to restore this state along with the mode, in both
// directions: enabled for a committed "Once", disabled for a committed "Never".
TEST_F(LearningSetupTest, NeverDisablesTheDelayAndCancelBringsItBack) {
  ChooseMode(kLearningNever);
  EXPECT_FALSE(delay_->isEnabled());
  EXPECT_FALSE(spin_->isEnabled());
  EXPECT_TRUE(count_->isEnabled());
  EXPECT_TRUE(gap_->isEnabled());
  EXPECT_EQ(dialog_->Working().mode, kLearningNever);
  EXPECT_EQ(dialog_->Committed().mode, kLearningOnce);
  Click(LearningSetupDialog::kCancel);
  EXPECT_EQ(mode_->currentIndex(), kLearningOnce);
  EXPECT_TRUE(delay_->isEnabled());
  EXPECT_TRUE(spin_->isEnabled());
  EXPECT_EQ(dialog_->Working().mode, kLearningOnce);

  // A committed "Never" comes back disabled.
  dialog_->Open();
  ChooseMode(kLearningNever);
  Click(LearningSetupDialog::kOk);
  dialog_->Open();
  ChooseMode(kLearningEveryTrial);
  EXPECT_TRUE(delay_->isEnabled());
  Click(LearningSetupDialog::kCancel);
  EXPECT_EQ(mode_->currentIndex(), kLearningNever);
  EXPECT_FALSE(delay_->isEnabled());
}

TEST_F(LearningSetupTest, DefaultCommitsAtOnce) {
  // All four values are moved away from their defaults, so that "Default" has something to change
  // in each. The delay is entered before "Never" is chosen, because that mode disables its edit.
  Enter(delay_, "20");
  Enter(count_, "5");
  Enter(gap_, "1000");
  ChooseMode(kLearningNever);
  Click(LearningSetupDialog::kOk);
  ASSERT_EQ(dialog_->Committed(), (LearningValues{0, 20.0, 5.0, 1000.0}));

  dialog_->Open();
  // "Default" writes the controls and the committed values together and leaves the dialog open.
  // The "Cancel" below can therefore not bring back 20, 5 and 1000, unlike in the frame size
  // dialogs, where "Default" still waits for "OK".
  Click(LearningSetupDialog::kDefault);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(Shown(), std::make_tuple(1, QString("0.5"), QString("10"), QString("600000"), true));
  EXPECT_EQ(dialog_->Committed(), LearningValues{});
  Click(LearningSetupDialog::kCancel);
  EXPECT_EQ(Shown(), std::make_tuple(1, QString("0.5"), QString("10"), QString("600000"), true));
  EXPECT_EQ(dialog_->Working(), LearningValues{});
}

// The close box must undo the working values as well as the controls, or the next opening would
// show one thing and hold another.
TEST_F(LearningSetupTest, CloseBoxRestoresTheCommittedValues) {
  ChooseMode(kLearningEveryTrial);
  Enter(delay_, "7");
  Enter(count_, "8");
  Enter(gap_, "900");
  dialog_->close();
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(Shown(), std::make_tuple(1, QString("0.5"), QString("10"), QString("600000"), true));
  EXPECT_EQ(dialog_->Working(), LearningValues{});
  EXPECT_EQ(dialog_->Committed(), LearningValues{});
}

// These keys are a third way out, beside "OK" and "Cancel": the dialog disappears, and the typed
// 33 stays in the edit and in the working values without being committed.
TEST_F(LearningSetupTest, EnterAndEscapeOnlyHide) {
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
    SCOPED_TRACE(key);
    // The key of the round before has hidden the dialog, so it is opened again for the next one.
    dialog_->Open();
    Retype(count_, "33");
    SendKey(count_, key);
    EXPECT_FALSE(dialog_->isVisible());
    // Nothing committed, nothing restored.
    EXPECT_EQ(dialog_->Committed(), LearningValues{});
    EXPECT_EQ(dialog_->Working().frameCount, 33.0);
  }
  EXPECT_EQ(count_->text(), "33");
}

TEST_F(LearningSetupTest, LoadWritesTheControlsButNotTheCommittedValues) {
  dialog_->LoadValues("Never", "2.5", "40", "1200");
  // The delay is disabled although no user chose "Never": its state follows the mode on show,
  // while the working mode stays at 1.
  EXPECT_EQ(Shown(), std::make_tuple(0, QString("2.5"), QString("40"), QString("1200"), false));
  EXPECT_EQ(dialog_->Committed(), LearningValues{});
  // The edits' values follow their texts; the mode only follows the user.
  EXPECT_EQ(dialog_->Working(), (LearningValues{1, 2.5, 40.0, 1200.0}));
  // What the runner and the store read back.
  EXPECT_EQ(dialog_->ModeIndex(), 0);
  EXPECT_EQ(dialog_->ModeText(), "Never");
  EXPECT_EQ(dialog_->DelayText(), "2.5");
  EXPECT_EQ(dialog_->FrameCountText(), "40");
  EXPECT_EQ(dialog_->FrameGapText(), "1200");
  // Cancel returns to what was committed before the load.
  Click(LearningSetupDialog::kCancel);
  // The load was not committed, so "Cancel" brings back the defaults and not the loaded values.
  EXPECT_EQ(Shown(), std::make_tuple(1, QString("0.5"), QString("10"), QString("600000"), true));

  const std::pair<const char*, int> modes[] = {
      {"Once", 1}, {"Every Trial", 2}, {"Sometimes", 2}, {"Never", 0}};
  for (const auto& [text, index] : modes) {
    dialog_->LoadValues(text, "1.0", "10", "600000");
    EXPECT_EQ(mode_->currentIndex(), index) << text;
    // The list ends with "Never", so the delay is seen going from enabled to disabled by a load
    // alone.
    EXPECT_EQ(delay_->isEnabled(), index != 0) << text;
  }
  EXPECT_EQ(dialog_->Committed(), LearningValues{});

  // The pages' Reset: delay "0.5" enabled and "Once"; the rest stays.
  dialog_->LoadValues("Never", "9.0", "11", "1300");
  // Changes the mode and the delay and leaves the count of 11 and the gap of 1300. The committed
  // values stay untouched.
  dialog_->ApplyResetDefaults();
  EXPECT_EQ(Shown(), std::make_tuple(1, QString("0.5"), QString("11"), QString("1300"), true));
  EXPECT_EQ(dialog_->Committed(), LearningValues{});
}

TEST_F(LearningSetupTest, CancelShowsACommittedDelayOutsideTheRangeAsItWas) {
  // A loaded delay is taken as it stands and committed before any correction.
  dialog_->LoadValues("Once", "500", "10", "600000");
  // "OK" takes the working 500 although the range ends at 180: the correction belongs to leaving
  // the edit, and this edit was not left.
  Click(LearningSetupDialog::kOk);
  ASSERT_EQ(dialog_->Committed().delay, 500.0);
  dialog_->Open();
  Enter(delay_, "3");
  EXPECT_EQ(delay_->text(), "3.0");
  Click(LearningSetupDialog::kCancel);
  // The value comes back unlimited but in the one-decimal form, so the loaded "500" now reads
  // "500.0".
  EXPECT_EQ(delay_->text(), "500.0");
  EXPECT_EQ(dialog_->Working().delay, 500.0);
  // The arrows step from within the range.
  dialog_->Open();
  // The spin first brings 500 down to 180 and then steps, which gives 179.9 and not 499.9.
  spin_->DownButton()->click();
  EXPECT_EQ(delay_->text(), "179.9");
}

TEST_F(LearningSetupTest, EachClassKeepsItsOwnValues) {
  // A local object with a parent: it is destroyed at the end of the test, before page_, and takes
  // itself off the page's children, so it is not deleted twice.
  CLearningSetup5 other(page_);
  Enter(count_, "5");
  Click(LearningSetupDialog::kOk);
  EXPECT_EQ(CLearningSetup2::s_committed.frameCount, 5.0);
  // The values are static per class and not in a shared base, so a commit in one leaves those of
  // the other, and the controls of its open instance, at the defaults.
  EXPECT_EQ(CLearningSetup5::s_committed, LearningValues{});
  EXPECT_EQ(other.Committed(), LearningValues{});
  EXPECT_EQ(other.FrameCountText(), "10");
}

}  // namespace
