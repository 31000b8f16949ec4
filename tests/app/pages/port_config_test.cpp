/*
 * These tests drive the port settings page, its grid, the quick setup dialog and the functions
 * that turn grid rows into tester records. Input mostly goes in as a user would give it, by key
 * events, focus changes, clicks and drop lists, and results are read back from edit texts, grid
 * cells and read-only flags. The quick setup dialog writes into a grid, and ApplyPortSettings
 * reads a grid and calls a table of functions, here filled by a tester that logs its calls. The
 * model and mode texts in appState() are global and outlive a test, so tests set or clear them
 * before relying on them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QToolButton>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_state.h"
#include "port_apply.h"
#include "port_config.h"
#include "edit_keys_check.h"
#include "qt_app_environment.h"
#include "quick_setup.h"
#include "tester_api.h"

namespace {

using testsupport::SendFocusOut;
using testsupport::SendKey;

// The initialiser is wanted for its side effect of registering the Qt environment during static
// initialisation; nothing reads the pointer, hence maybe_unused. QApplication is needed rather
// than a core application because the tests create widgets.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_port_config"});

constexpr long kRowA = PortCug::kRowPortA;
constexpr long kRowB = PortCug::kRowPortB;

// Types `text` into `widget` key by key, as the keyboard would.
void Type(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    // For letters and digits a Qt key code equals the upper-case character, so 'a' gives the code
    // 0x41, Qt::Key_A, while the event's text keeps the lower-case letter. Backspace has its own
    // code outside the character range and must be mapped by hand.
    const int key = c == u'\b' ? int(Qt::Key_Backspace) : int(c.toUpper().unicode());
    SendKey(widget, key, QString(c));
  }
}

// Sends the press alone, without text. sendEvent returns after the event is handled, so an event
// on the stack is enough.
void PressKey(QWidget* widget, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

// Picks `text` from a cell's drop list as the user does.
bool PickFromDropList(PortCug& grid, int col, long row, const QString& text) {
  // StartEdit refuses a locked cell, so a false result here can mean "read-only" as well as "no
  // such choice". Callers assert on the result.
  if (!grid.StartEdit(col, row)) return false;
  auto* combo = qobject_cast<QComboBox*>(grid.indexWidget(grid.model()->index(int(row), col)));
  if (combo == nullptr) return false;
  const int index = combo->findText(text);
  if (index < 0) return false;
  combo->setCurrentIndex(index);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is sent
  // by hand. Without it, code that listens for the user's pick would not run.
  emit combo->activated(index);
  return true;
}

// The four texts that decide what is sent for one port. Payload is left out because the expected
// tester calls do not carry it.
struct RowTexts {
  const char* speed;
  const char* duplex;
  const char* flowControl;
  const char* autoNegotiate;
};

// Speed goes first because it governs the rest of the row: a change to 1G brings Full, Auto and
// the lock with it. Written last, it could replace the duplex and negotiation texts that a case
// has just asked for.
void WriteRow(PortCug& grid, long row, const RowTexts& texts) {
  grid.QuickSetText(PortCug::kSpeed, row, QString::fromLatin1(texts.speed));
  grid.QuickSetText(PortCug::kDuplex, row, QString::fromLatin1(texts.duplex));
  grid.QuickSetText(PortCug::kFlowControl, row, QString::fromLatin1(texts.flowControl));
  grid.QuickSetText(PortCug::kAutoNegotiate, row, QString::fromLatin1(texts.autoNegotiate));
}

// Google Test builds a new fixture for each test, so each one starts with a new page. Tests that
// loop over cases call OnInitDialog again to get the same starting values within one page.
class PortConfigTest : public ::testing::Test {
 protected:
  // The model is put in place before OnInitDialog so that it is there when the page initialises,
  // and the mode is cleared so that demonstration mode cannot carry over from another test.
  void SetUp() override {
    appState().modelText = QStringLiteral("ZyTarn-301");
    appState().modeText.clear();
    page_.OnInitDialog();
  }
  void TearDown() override { appState().modelText.clear(); }

  // Controls carry their numeric id, written in decimal, as object name. findChild searches the
  // whole tree below the page and gives null for an unknown id or another widget type.
  CSpinButton* Spin(int id) { return page_.findChild<CSpinButton*>(QString::number(id)); }

  // The page inside a window that has the keyboard focus, as in the program.
  void ShowInActiveWindow() {
    // setParent hides a widget as it moves it, so the page needs its own show() below, besides
    // that of the window.
    page_.setParent(&window_);
    window_.resize(800, 600);
    window_.show();
    page_.show();
    QApplication::setActiveWindow(&window_);
    // Activation comes from the platform through the event loop and is not complete when
    // setActiveWindow returns, so the helper waits for it. Focus changes inside the page depend on
    // the window being active.
    ASSERT_TRUE(testsupport::SpinUntil([&] { return window_.isActiveWindow(); })) << "the platform gives no focus";
  }

  QWidget window_;  // goes after the page, which leaves it when destroyed

  // Declared after window_ and so destroyed before it. In the other order the window's destructor
  // would delete its child page, which is a member and was not allocated with new.
  CPortConfig page_;
};

// ---------------------------------------------------------------------------
// Waiting times

// However large the main window, the six columns stay within the grid, so
// that "Auto-Negotiate" reads whole.
TEST_F(PortConfigTest, EveryColumnStaysWithinTheGridAtEverySize) {
  ShowInActiveWindow();
  // Each size is a growth over the base page of 560 by 420, and PlaceControls takes that growth,
  // not the new size. For a growth of 500 by 300 the page is resized to 1060 by 720 and
  // PlaceControls gets 500 and 300.
  for (const QSize grow : {QSize(0, 0), QSize(40, 20), QSize(500, 300), QSize(1200, 700)}) {
    SCOPED_TRACE(grow.width());
    window_.resize(800 + grow.width(), 600 + grow.height());
    page_.resize(560 + grow.width(), 420 + grow.height());
    page_.PlaceControls(grow.width(), grow.height());
    // Lets posted resize and layout events run before column positions are read.
    QApplication::processEvents();
    PortCug& grid = page_.Grid();
    const int last = PortCug::kAutoNegotiate;
    // The right edge of the last column is its left edge in the viewport plus its width. As the
    // columns lie side by side, this one comparison covers those before it too.
    EXPECT_LE(grid.columnViewportPosition(last) + grid.columnWidth(last), grid.viewport()->width());
    // At the small sizes the header may be cut; the full text is demanded only once the page has
    // grown by 500 or more.
    if (grow.width() >= 500) {
      EXPECT_GE(grid.columnWidth(last), grid.fontMetrics().horizontalAdvance(QStringLiteral("Auto-Negotiate")));
    }
    // The page's own widths while they fit.
    if (grow.width() == 0) {
      EXPECT_EQ(grid.columnWidth(0), 90);
    }
  }
}

// In the program's font the two waiting-time labels read on one line each
// in English, and a label that does wrap never leaves its colon alone.
TEST_F(PortConfigTest, WaitingTimeLabelsReadOnOneLineInEnglish) {
  QFont font(QStringLiteral("Arial"));
  // A size in pixels keeps the measurements independent of the screen's resolution. The font is
  // set on the window so that the page inherits it when it becomes a child.
  font.setPixelSize(12);
  window_.setFont(font);
  ShowInActiveWindow();
  page_.PlaceControls(0, 0);
  QApplication::processEvents();
  for (const char* text : {"Minimum Waiting Time :", "Media Type Waiting Timeout :"}) {
    SCOPED_TRACE(text);
    QLabel* label = nullptr;
    // simplified() turns the non-breaking space before the colon into a plain one, so the label
    // matches the literal above, which is written with an ordinary space.
    for (QLabel* candidate : page_.findChildren<QLabel*>())
      if (candidate->text().simplified() == QString::fromLatin1(text)) label = candidate;
    ASSERT_NE(label, nullptr);
    const QFontMetrics metrics(label->font());
    // QFontInfo describes the font really used, which can differ from the one asked for when Arial
    // is not installed.
    EXPECT_GE(QFontInfo(label->font()).pixelSize(), 12);
    EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width()) << label->width();
    // A height below two text lines leaves no room for a wrapped label, so together with the width
    // check the text must stand on a single line.
    EXPECT_LT(label->contentsRect().height(), 2 * metrics.height());
    // The non-breaking space ties the colon to the last word, so a translation or font that forces
    // a wrap moves both together.
    EXPECT_TRUE(label->text().contains(QStringLiteral("\u00A0:"))) << "the colon may stand alone";
  }
  // The fields still show their longest value.
  for (int id : {CPortConfig::kMinimumWaitEdit, CPortConfig::kTimeoutEdit}) {
    auto* edit = page_.findChild<QLineEdit*>(QString::number(id));
    ASSERT_NE(edit, nullptr);
    EXPECT_GE(edit->contentsRect().width() - 4, edit->fontMetrics().horizontalAdvance(QStringLiteral("500")));
  }
}

// Pins the values OnInitDialog sets. The minimum's spin range still ends at 500 here although the
// timeout is 20; it shrinks to one below the timeout once the timeout's text changes, as the cases
// further down show.
TEST_F(PortConfigTest, InitialisationSetsWaitsRangesAndBaseMac) {
  EXPECT_EQ(page_.MinimumWaitEdit()->text(), QStringLiteral("6"));
  EXPECT_EQ(page_.TimeoutEdit()->text(), QStringLiteral("20"));
  ASSERT_NE(Spin(CPortConfig::kMinimumWaitSpin), nullptr);
  ASSERT_NE(Spin(CPortConfig::kTimeoutSpin), nullptr);
  EXPECT_EQ(Spin(CPortConfig::kMinimumWaitSpin)->Buddy(), page_.MinimumWaitEdit());
  EXPECT_EQ(Spin(CPortConfig::kMinimumWaitSpin)->Upper(), 500);
  EXPECT_EQ(Spin(CPortConfig::kTimeoutSpin)->Lower(), 2);
  EXPECT_EQ(Spin(CPortConfig::kTimeoutSpin)->Upper(), 500);
  // The mask keeps the first six groups of the default address.
  EXPECT_EQ(page_.BaseMacEdit()->text(), QStringLiteral("02-5E-C1-21-00-00"));
  EXPECT_EQ(page_.Grid().QuickGetText(PortCug::kSpeed, kRowA), QStringLiteral("1G"));
}

// One run of the two coupled fields: the minimum before, what is typed, and both texts after
// leaving the field. The timeout before is not listed because OnInitDialog sets it to 20 for each
// case.
struct WaitCase {
  const char* name;
  const char* minimumBefore;
  const char* typeIntoMinimum;  // nullptr: leave the minimum alone
  const char* typeIntoTimeout;  // nullptr: leave the timeout alone
  bool pasted;                  // the timeout's text arrives at once, not key by key
  const char* minimumAfter;
  const char* timeoutAfter;
  // One less than the timeout, so 499 for 500 and 0 for 1. It is compared only in cases that enter
  // a timeout; the 500 in the first case is not checked.
  int minimumSpinUpper;
};

// The coupling acts in two stages. While a timeout is typed, a minimum that is too large is pulled
// down, but a timeout of 0 or 1 leaves it alone: typing 12 passes through 1 with the minimum still
// 15, and only 12 cuts it to 11. Leaving the field then applies the limits and rewrites the text,
// so 0007 becomes 7 and 600 becomes 500.
TEST_F(PortConfigTest, WaitingTimesCoupleAndClamp) {
  const WaitCase cases[] = {
      {"minimum above timeout is cut on leaving", "6", "25", nullptr, false, "19", "20", 500},
      {"timeout above the limit becomes 500", "3", nullptr, "600", false, "3", "500", 499},
      {"timeout 600 pulls a minimum of 550 to 499", "550", nullptr, "600", true, "499", "500", 499},
      {"timeout 1 stays and keeps the minimum", "6", nullptr, "1", false, "6", "1", 0},
      {"typing a smaller timeout pulls the minimum down", "15", nullptr, "12", false, "11", "12", 11},
      {"leading zeros are rewritten", "3", nullptr, "0007", false, "3", "7", 6},
      {"timeout 2 leaves a minimum of 1", "6", nullptr, "2", false, "1", "2", 1},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the timeout of 20 and the spin ranges, which the previous case may have changed.
    page_.OnInitDialog();
    page_.MinimumWaitEdit()->setText(QString::fromLatin1(c.minimumBefore));
    if (c.typeIntoMinimum) {
      // With the old text selected, the first key replaces it; otherwise the digits would be added
      // to it.
      page_.MinimumWaitEdit()->selectAll();
      Type(page_.MinimumWaitEdit(), QString::fromLatin1(c.typeIntoMinimum));
      SendFocusOut(page_.MinimumWaitEdit());
    }
    if (c.typeIntoTimeout) {
      if (c.pasted) {
        // Setting the text at once skips the intermediate values. Typed key by key, 600 would pass
        // through 6 and pull the minimum of 550 down to 5, and the expected 499 could not be
        // reached.
        page_.TimeoutEdit()->setText(QString::fromLatin1(c.typeIntoTimeout));
      } else {
        page_.TimeoutEdit()->selectAll();
        Type(page_.TimeoutEdit(), QString::fromLatin1(c.typeIntoTimeout));
      }
      // The final clamp runs when focus is lost, so the texts are compared only after this event.
      SendFocusOut(page_.TimeoutEdit());
    }
    EXPECT_EQ(page_.MinimumWaitEdit()->text(), QString::fromLatin1(c.minimumAfter));
    EXPECT_EQ(page_.TimeoutEdit()->text(), QString::fromLatin1(c.timeoutAfter));
    if (c.typeIntoTimeout) {
      EXPECT_EQ(Spin(CPortConfig::kMinimumWaitSpin)->Upper(), c.minimumSpinUpper);
    }
  }
}

// A step of one spin button: the timeout in force, the button, the value in its edit, the
// direction and the text expected afterwards.
struct SpinCase {
  const char* name;
  const char* timeout;
  int spin;
  const char* start;
  bool up;
  const char* after;
};

// The steps must stop at both ends of the range. The last case starts outside it: with a timeout
// of 10 the minimum's range ends at 9, so stepping up from 30 lands on 9 rather than 31.
TEST_F(PortConfigTest, SpinButtonsStepTheEditWithinTheirRange) {
  const SpinCase cases[] = {
      {"minimum up", "20", CPortConfig::kMinimumWaitSpin, "6", true, "7"},
      {"minimum stops at 1", "20", CPortConfig::kMinimumWaitSpin, "1", false, "1"},
      {"minimum stops below the timeout", "10", CPortConfig::kMinimumWaitSpin, "9", true, "9"},
      {"timeout stops at 500", "500", CPortConfig::kTimeoutSpin, "500", true, "500"},
      {"timeout stops at 2", "2", CPortConfig::kTimeoutSpin, "2", false, "2"},
      {"a value beyond the range comes back into it", "10", CPortConfig::kMinimumWaitSpin, "30", true, "9"},
  };
  for (const SpinCase& c : cases) {
    SCOPED_TRACE(c.name);
    page_.OnInitDialog();
    // Changing the text also moves the upper end of the minimum's spin, so this must come before
    // the step. A timeout of 10 gives an upper end of 9.
    page_.TimeoutEdit()->setText(QString::fromLatin1(c.timeout));
    CSpinButton* spin = Spin(c.spin);
    ASSERT_NE(spin, nullptr);
    spin->Buddy()->setText(QString::fromLatin1(c.start));
    c.up ? spin->StepUp() : spin->StepDown();
    EXPECT_EQ(spin->Buddy()->text(), QString::fromLatin1(c.after));
  }
  // Stepping the timeout down couples the minimum as typing does.
  page_.OnInitDialog();
  // The timeout is 20 again, so 19 is the largest minimum that fits. Stepping the timeout to 19
  // leaves no gap, and the minimum has to follow to 18.
  page_.MinimumWaitEdit()->setText(QStringLiteral("19"));
  Spin(CPortConfig::kTimeoutSpin)->StepDown();
  EXPECT_EQ(page_.TimeoutEdit()->text(), QStringLiteral("19"));
  EXPECT_EQ(page_.MinimumWaitEdit()->text(), QStringLiteral("18"));
}

// ---------------------------------------------------------------------------
// Key filters

struct KeyCase {
  QChar key;
  bool mac;
  bool wait;
};

// The address filter takes hexadecimal digits in either case but not the "-", which the field's
// mask supplies, and the waiting-time filter takes decimal digits. Control codes are decided one
// by one: 8 and 16 pass both filters, 13 passes neither.
TEST(PortConfigKeys, CharacterClasses) {
  const KeyCase cases[] = {
      {u'g', false, false}, {u'-', false, false}, {u'F', true, false}, {u'7', true, true},
      {u'a', true, false},  {u'f', true, false},  {u'G', false, false}, {u' ', false, false},
      {QChar(8), true, true}, {QChar(16), true, true}, {QChar(13), false, false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(int(c.key.unicode()));
    EXPECT_EQ(IsBaseMacKey(c.key), c.mac);
    EXPECT_EQ(IsWaitTimeKey(c.key), c.wait);
  }
}

TEST_F(PortConfigTest, TypedCharactersAreFiltered) {
  QLineEdit* mac = page_.BaseMacEdit();
  struct MacCase {
    char key;
    int at;
    bool accepted;
  };
  // The mask alone would take a "-" typed before a separator and step over it.
  const MacCase macCases[] = {{'g', 0, false}, {'-', 1, false}, {'F', 0, true}, {'7', 0, true}};
  for (const MacCase& c : macCases) {
    SCOPED_TRACE(c.key);
    mac->setText(QStringLiteral("02-5E-C1-21-00-00"));
    mac->setCursorPosition(c.at);
    Type(mac, QString(QChar(c.key)));
    // The cursor tells whether the key was taken. For a "-" at position 1 the text would look the
    // same either way, since the mask already has a separator there; a key that slipped through
    // shows only as a moved cursor.
    EXPECT_EQ(mac->cursorPosition() != c.at, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(mac->text().at(c.at), QChar(c.key));
    }
  }

  for (QLineEdit* wait : {page_.MinimumWaitEdit(), page_.TimeoutEdit()}) {
    for (const auto& [key, accepted] : {std::pair{'a', false}, std::pair{'-', false}, std::pair{'5', true}}) {
      SCOPED_TRACE(key);
      wait->clear();
      Type(wait, QString(QChar(key)));
      EXPECT_EQ(wait->text(), accepted ? QString(QChar(key)) : QString());
    }
  }
}

// A paste is filtered character by character instead of being refused whole, so "1a-2" over "9"
// leaves "12". When nothing passes, as with "ten", the old text must survive instead of being
// emptied.
TEST_F(PortConfigTest, StandardEditingKeysWorkAndPastePassesTheKeyFilter) {
  using testsupport::PasteCase;
  ShowInActiveWindow();
  for (QLineEdit* wait : {page_.MinimumWaitEdit(), page_.TimeoutEdit()}) {
    testsupport::ExpectStandardEditingKeys(
        wait, QStringLiteral("15"),
        {PasteCase{QStringLiteral("1a-2"), QStringLiteral("9"), QStringLiteral("12")},
         PasteCase{QStringLiteral(" 13\n"), QStringLiteral("9"), QStringLiteral("13")},
         PasteCase{QStringLiteral("ten"), QStringLiteral("9"), QStringLiteral("9"), false}});
  }
  // Colons in a pasted address are dropped and the mask puts its own dashes in, with the letter
  // case kept. A masked QLineEdit still returns its separators when it is emptied, so the cleared
  // text is five dashes, not an empty string.
  testsupport::ExpectStandardEditingKeys(
      page_.BaseMacEdit(), QStringLiteral("02-5E-C1-21-00-00"),
      {PasteCase{QStringLiteral("00:1b:2C:3d:4E:5f"), QStringLiteral("02-5E-C1-21-00-00"),
                 QStringLiteral("00-1b-2C-3d-4E-5f")},
       PasteCase{QStringLiteral("xyz"), QStringLiteral("02-5E-C1-21-00-00"), QStringLiteral("02-5E-C1-21-00-00"),
                 false}},
      QStringLiteral("-----"));
}

// Tab leaves a waiting time for the next field, and leaving runs the clamp.
TEST_F(PortConfigTest, TabMovesOnAndClampsTheFieldItLeaves) {
  const struct {
    bool timeoutField;
    const char* typed;
    const char* minimumAfter;
    const char* timeoutAfter;
  } cases[] = {
      {false, "25", "19", "20"},  // the minimum stays below the timeout
      // The timeout's upper end; its first digit, 6, already pulled the
      // minimum down to 5 while typing.
      {true, "600", "5", "500"},
  };
  ShowInActiveWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    page_.OnInitDialog();
    QLineEdit* field = c.timeoutField ? page_.TimeoutEdit() : page_.MinimumWaitEdit();
    // Qt selects the whole text of a line edit that gets focus by Tab, but not by mouse; the
    // explicit selectAll below makes sure that typing replaces the value.
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(testsupport::SpinUntil([&] { return field->hasFocus(); }));
    field->selectAll();
    Type(field, QString::fromLatin1(c.typed));
    // Here the focus-out comes from Qt's own Tab handling instead of being sent to the field
    // directly, so the test covers the path from the key to the clamp. That is why it needs an
    // active window.
    SendKey(field, Qt::Key_Tab, QStringLiteral("\t"));
    testsupport::Flush();
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(page_.MinimumWaitEdit()->text(), QString::fromLatin1(c.minimumAfter));
    EXPECT_EQ(page_.TimeoutEdit()->text(), QString::fromLatin1(c.timeoutAfter));
  }
}

// By default a QDialog closes on Escape and presses its default button on Enter. The keys also go
// to an edit inside the page, because a key that a child ignores moves on to its parent.
TEST_F(PortConfigTest, EnterAndEscapeNeverCloseThePage) {
  page_.show();
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    PressKey(&page_, key);
    PressKey(page_.TimeoutEdit(), key);
    EXPECT_TRUE(page_.isVisible()) << key;
  }
  // A rejected QDialog also has the result 0, so this only rules out an accepted page; the
  // visibility check in the loop covers the rest.
  EXPECT_EQ(page_.result(), 0);
}

// ---------------------------------------------------------------------------
// Speed locking

struct LockStep {
  const char* name;
  int col;
  const char* text;
  bool byUser;  // picked from the drop list; else written as the link results are
  const char* duplex;
  const char* autoNegotiate;
  bool locked;
};

// Follows one row through its speeds: 1G forces Full and Auto and locks both cells, while 100M and
// 10M unlock them and keep the texts. LinkDown is a status, not a speed, so it leaves the lock as
// the last speed set it. The order of the steps matters, since each builds on the one before.
TEST_F(PortConfigTest, OneGigLocksDuplexAndNegotiation) {
  PortCug& grid = page_.Grid();
  // Port B gets 100M first because its row starts at 1G, where duplex is locked to Full. Its Half
  // then serves as a marker that no step on Port A may disturb.
  grid.QuickSetText(PortCug::kSpeed, kRowB, QStringLiteral("100M"));
  grid.QuickSetText(PortCug::kDuplex, kRowB, QStringLiteral("Half"));

  const LockStep steps[] = {
      {"initial 1G is locked", PortCug::kSpeed, "1G", true, "Full", "Auto", true},
      {"100M unlocks and keeps the texts", PortCug::kSpeed, "100M", true, "Full", "Auto", false},
      {"duplex can be chosen", PortCug::kDuplex, "Half", true, "Half", "Auto", false},
      {"negotiation can be chosen", PortCug::kAutoNegotiate, "Force", true, "Half", "Force", false},
      {"1G resets and locks", PortCug::kSpeed, "1G", true, "Full", "Auto", true},
      {"10M unlocks", PortCug::kSpeed, "10M", true, "Full", "Auto", false},
      {"a 1G link result locks too", PortCug::kSpeed, "1G", false, "Full", "Auto", true},
      {"LinkDown leaves the lock", PortCug::kSpeed, "LinkDown", false, "Full", "Auto", true},
      {"a 100M link result unlocks", PortCug::kSpeed, "100M", false, "Full", "Auto", false},
  };
  for (const LockStep& s : steps) {
    SCOPED_TRACE(s.name);
    const QString text = QString::fromLatin1(s.text);
    if (s.byUser) {
      // Skips the pick when the cell already has the text. That is so in the first step alone,
      // which therefore checks the state the page starts with.
      if (grid.QuickGetText(s.col, kRowA) != text) {
        ASSERT_TRUE(PickFromDropList(grid, s.col, kRowA, text));
      }
    } else {
      grid.QuickSetText(s.col, kRowA, text);
    }
    if (s.col == PortCug::kSpeed) {
      EXPECT_EQ(grid.QuickGetText(PortCug::kSpeed, kRowA), text);
    }
    EXPECT_EQ(grid.QuickGetText(PortCug::kDuplex, kRowA), QString::fromLatin1(s.duplex));
    EXPECT_EQ(grid.QuickGetText(PortCug::kAutoNegotiate, kRowA), QString::fromLatin1(s.autoNegotiate));
    EXPECT_EQ(grid.QuickGetReadOnly(PortCug::kDuplex, kRowA), s.locked);
    EXPECT_EQ(grid.QuickGetReadOnly(PortCug::kAutoNegotiate, kRowA), s.locked);
    EXPECT_EQ(grid.StartEdit(PortCug::kDuplex, kRowA), !s.locked);
    // StartEdit has opened an editor if the row is unlocked, so the current cell is moved away
    // before the next step.
    grid.setCurrentCell(0, 0);
    // Port B is its own row.
    EXPECT_EQ(grid.QuickGetText(PortCug::kDuplex, kRowB), QStringLiteral("Half"));
    EXPECT_FALSE(grid.QuickGetReadOnly(PortCug::kDuplex, kRowB));
  }
}

// On this model the speed and negotiation lists have a single entry each, and duplex is not
// locked, unlike in a 1G row.
TEST(PortCugLayout, TenGigModelHasOnlyTenGig) {
  PortCug grid;
  grid.BuildLayout(QStringLiteral("ZyTarn-801"));
  EXPECT_EQ(grid.QuickGetText(PortCug::kSpeed, kRowA), QStringLiteral("10G"));
  EXPECT_EQ(grid.Choices(PortCug::kSpeed, kRowB), QStringLiteral("10G"));
  EXPECT_EQ(grid.Choices(PortCug::kAutoNegotiate, kRowB), QStringLiteral("Auto"));
  EXPECT_FALSE(grid.QuickGetReadOnly(PortCug::kDuplex, kRowA));
}

TEST(PortCugLayout, ChassisPortSpeedSetsRateAndLocks) {
  // The grid is given a pointer to this table, so the table is declared first and outlives it.
  std::vector<ChassisPortRecord> ports(2);
  PortCug grid;
  grid.SetNumberCols(8);
  grid.SetNumberRows(3);
  grid.SetPortTable(&ports);
  for (int col : {PortCug::kChassisSpeed, PortCug::kChassisDuplex, PortCug::kChassisAutoNegotiate}) {
    grid.QuickSetCellType(col, 2, kCellTypeDropList);
    grid.QuickSetReadOnly(col, 2, false);
  }
  grid.SetChoices(PortCug::kChassisSpeed, 2, QStringLiteral("10G\n1G\n100M\n10M\n"));
  struct {
    const char* speed;
    int rate;
    bool mediaLocked;
    bool speedLocked;
  } const cases[] = {{"100M", 1, false, false}, {"1G", 2, true, false}, {"10M", 0, false, false},
                     {"10G", 3, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    ASSERT_TRUE(PickFromDropList(grid, PortCug::kChassisSpeed, 2, QString::fromLatin1(c.speed)));
    // Grid row 2 belongs to the second record, index 1, as row 0 is the header. The first record
    // must keep its 0.
    EXPECT_EQ(ports[1].Rate, c.rate);
    EXPECT_EQ(ports[0].Rate, 0);
    EXPECT_EQ(grid.QuickGetReadOnly(PortCug::kChassisDuplex, 2), c.mediaLocked);
    EXPECT_EQ(grid.QuickGetReadOnly(PortCug::kChassisAutoNegotiate, 2), c.mediaLocked);
    EXPECT_EQ(grid.QuickGetReadOnly(PortCug::kChassisSpeed, 2), c.speedLocked);
    EXPECT_EQ(grid.QuickGetCellTypeEx(PortCug::kChassisSpeed, 2), kCellTypeExDropListHideButton);
    if (c.mediaLocked) {
      EXPECT_EQ(grid.QuickGetText(PortCug::kChassisDuplex, 2), QStringLiteral("Full"));
    }
  }
}

// The number goes from 1 up to 2, then takes three steps down. The third would give -1, but the
// value stops at 0.
TEST(PortCugLayout, SpinCellsStepTheirNumber) {
  PortCug grid;
  grid.SetNumberCols(2);
  grid.SetNumberRows(2);
  grid.QuickSetNumber(1, 1, 1);
  grid.OnCellTypeNotify(kCellTypeSpinButton, 1, 1, kNotifySpinUp, QString());
  EXPECT_EQ(grid.QuickGetNumber(1, 1), 2);
  for (int i = 0; i < 3; ++i) grid.OnCellTypeNotify(kCellTypeSpinButton, 1, 1, kNotifySpinDown, QString());
  EXPECT_EQ(grid.QuickGetNumber(1, 1), 0);
}

// ---------------------------------------------------------------------------
// Quick setup

class QuickSetupTest : public ::testing::Test {
 protected:
  // The dialog is only given the grid's address, so grid_ is declared before it and destroyed
  // after it. OnInitDialog is not called here: InitialChoices sees the combos as they stand after
  // construction and SetPortGrid.
  void SetUp() override {
    grid_.BuildLayout(QStringLiteral("ZyTarn-301"));
    dialog_.SetPortGrid(&grid_);
  }
  QPushButton* Button(int id) { return dialog_.findChild<QPushButton*>(QString::number(id)); }
  // findChild filters by type as well as by name, and the select-both and clear buttons are tool
  // buttons; looking them up through Button() would give null.
  QToolButton* PictureButton(int id) { return dialog_.findChild<QToolButton*>(QString::number(id)); }
  static QStringList Items(QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }

  PortCug grid_;
  CQuickSetup dialog_;
};

TEST_F(QuickSetupTest, InitialChoices) {
  EXPECT_EQ(Items(dialog_.SpeedCombo()), QStringList({"1G", "100M", "10M"}));
  EXPECT_EQ(dialog_.SpeedCombo()->currentText(), QStringLiteral("1G"));
  EXPECT_EQ(dialog_.DuplexCombo()->currentText(), QStringLiteral("Full"));
  EXPECT_FALSE(dialog_.DuplexCombo()->isEnabled());
  EXPECT_EQ(dialog_.AutoNegotiateCombo()->currentText(), QStringLiteral("Auto"));
  EXPECT_FALSE(dialog_.AutoNegotiateCombo()->isEnabled());
  EXPECT_EQ(dialog_.FlowControlCombo()->currentText(), QStringLiteral("Off"));
  EXPECT_EQ(Items(dialog_.PayloadCombo()), QStringList({"Random", "All Zeros", "0x55AA", "0xFFFF", "All Ones"}));
  EXPECT_FALSE(dialog_.ApplyToPortA());
  EXPECT_FALSE(dialog_.ApplyToPortB());
  // isHidden() is used because the dialog itself is never shown here. isVisible() would be false
  // for all its children and prove nothing.
  EXPECT_TRUE(dialog_.findChild<QLineEdit*>(QString::number(CQuickSetup::kAliasEdit))->isHidden());
  for (int id : CQuickSetup::kModuleChecks)
    EXPECT_TRUE(dialog_.findChild<QCheckBox*>(QString::number(id))->isHidden()) << id;
  // The rows moved up into the alias row's place.
  EXPECT_EQ(dialog_.SpeedCombo()->geometry(),
            dialog_.findChild<QLineEdit*>(QString::number(CQuickSetup::kAliasEdit))->geometry());
}

enum class Choice { None, PortA, PortB, SelectBoth, SelectBothThenClear, BothBoxes };

struct ApplyCase {
  const char* name;
  Choice choice;
  bool rowA;
  bool rowB;
};

// Each case fills the combos with values that differ from the grid's defaults in all five columns,
// so a row that was written cannot be mistaken for one left alone.
TEST_F(QuickSetupTest, ApplyWritesOnlyTheCheckedRows) {
  const ApplyCase cases[] = {
      {"neither port", Choice::None, false, false},
      {"Port A", Choice::PortA, true, false},
      {"Port B", Choice::PortB, false, true},
      {"select-both button", Choice::SelectBoth, true, true},
      {"select-both then clear", Choice::SelectBothThenClear, false, false},
      {"both check boxes", Choice::BothBoxes, true, true},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts both rows back to 1G, Full, Off, Random and Auto, the texts expected of a row that
    // Apply must leave alone.
    grid_.BuildLayout(QStringLiteral("ZyTarn-301"));
    dialog_.OnInitDialog();
    dialog_.SpeedCombo()->setCurrentIndex(dialog_.SpeedCombo()->findText("100M"));
    dialog_.DuplexCombo()->setCurrentIndex(dialog_.DuplexCombo()->findText("Half"));
    dialog_.FlowControlCombo()->setCurrentIndex(dialog_.FlowControlCombo()->findText("On"));
    dialog_.PayloadCombo()->setCurrentIndex(dialog_.PayloadCombo()->findText("0x55AA"));
    dialog_.AutoNegotiateCombo()->setCurrentIndex(dialog_.AutoNegotiateCombo()->findText("Force"));
    switch (c.choice) {
      case Choice::None: break;
      // click() toggles a check box, so the cases count on both boxes being unticked at the start.
      // A box left ticked from the Port A case would make the Port B case write two rows.
      case Choice::PortA: dialog_.PortACheck()->click(); break;
      case Choice::PortB: dialog_.PortBCheck()->click(); break;
      case Choice::SelectBoth: PictureButton(CQuickSetup::kSelectBothButton)->click(); break;
      case Choice::SelectBothThenClear:
        PictureButton(CQuickSetup::kSelectBothButton)->click();
        PictureButton(CQuickSetup::kClearButton)->click();
        EXPECT_FALSE(dialog_.PortACheck()->isChecked());
        break;
      case Choice::BothBoxes:
        dialog_.PortACheck()->click();
        dialog_.PortBCheck()->click();
        break;
    }
    Button(CQuickSetup::kApplyButton)->click();
    for (const auto& [row, written] : {std::pair{kRowA, c.rowA}, std::pair{kRowB, c.rowB}}) {
      SCOPED_TRACE(row);
      const QStringList expected = written ? QStringList{"100M", "Half", "On", "0x55AA", "Force"}
                                           : QStringList{"1G", "Full", "Off", "Random", "Auto"};
      EXPECT_EQ((QStringList{grid_.QuickGetText(PortCug::kSpeed, row), grid_.QuickGetText(PortCug::kDuplex, row),
                             grid_.QuickGetText(PortCug::kFlowControl, row),
                             grid_.QuickGetText(PortCug::kPayload, row),
                             grid_.QuickGetText(PortCug::kAutoNegotiate, row)}),
                expected);
      // The grid's own lock follows the written speed.
      EXPECT_EQ(grid_.QuickGetReadOnly(PortCug::kDuplex, row), !written);
    }
  }
}

TEST_F(QuickSetupTest, SpeedChoiceLocksDuplexAndNegotiation) {
  QComboBox* speed = dialog_.SpeedCombo();
  speed->setCurrentIndex(speed->findText("100M"));
  EXPECT_TRUE(dialog_.DuplexCombo()->isEnabled());
  EXPECT_TRUE(dialog_.AutoNegotiateCombo()->isEnabled());
  // Both combos are moved to their second entry first. Otherwise the Full and Auto expected below
  // could simply be the values they already had.
  dialog_.DuplexCombo()->setCurrentIndex(1);
  dialog_.AutoNegotiateCombo()->setCurrentIndex(1);
  speed->setCurrentIndex(speed->findText("1G"));
  EXPECT_FALSE(dialog_.DuplexCombo()->isEnabled());
  EXPECT_EQ(dialog_.DuplexCombo()->currentText(), QStringLiteral("Full"));
  EXPECT_FALSE(dialog_.AutoNegotiateCombo()->isEnabled());
  EXPECT_EQ(dialog_.AutoNegotiateCombo()->currentText(), QStringLiteral("Auto"));
}

struct PrepareCase {
  const char* model;
  QStringList speeds;
  bool speedEnabled;
  bool duplexEnabled;
  bool autoEnabled;
};

// Preparing for a known model replaces the speed list and goes back to the first speed and Auto.
// The unknown model comes right after the one with 10G alone, so its three speeds also show that
// OnInitDialog refills the list.
TEST_F(QuickSetupTest, PrepareFollowsTheModel) {
  const PrepareCase cases[] = {
      {"ZyTarn-301", {"1G", "100M", "10M"}, true, false, false},
      {"ZyTarn-101", {"100M", "10M"}, true, true, true},
      {"ZyTarn-801", {"10G"}, false, false, false},
      {"Unknown", {"1G", "100M", "10M"}, true, true, true},
  };
  for (const PrepareCase& c : cases) {
    SCOPED_TRACE(c.model);
    dialog_.OnInitDialog();
    // What the user left behind when the dialog was last closed.
    dialog_.SpeedCombo()->setCurrentIndex(dialog_.SpeedCombo()->count() - 1);
    dialog_.AutoNegotiateCombo()->setCurrentIndex(1);
    PrepareQuickSetup(dialog_, QString::fromLatin1(c.model));
    EXPECT_EQ(Items(dialog_.SpeedCombo()), c.speeds);
    // A model the program does not know leaves the combos as they were.
    const bool known = QString::fromLatin1(c.model) != QStringLiteral("Unknown");
    EXPECT_EQ(dialog_.SpeedCombo()->currentIndex(), known ? 0 : dialog_.SpeedCombo()->count() - 1);
    EXPECT_EQ(dialog_.AutoNegotiateCombo()->currentIndex() == 1, !known);
    if (known) {
      EXPECT_EQ(dialog_.AutoNegotiateCombo()->currentText(), QStringLiteral("Auto"));
    }
    EXPECT_EQ(dialog_.SpeedCombo()->isEnabled(), c.speedEnabled);
    EXPECT_EQ(dialog_.DuplexCombo()->isEnabled(), c.duplexEnabled);
    EXPECT_EQ(dialog_.AutoNegotiateCombo()->isEnabled(), c.autoEnabled);
  }
}

TEST_F(QuickSetupTest, OnTenGigApplyWritesTenGigFullAuto) {
  grid_.BuildLayout(QStringLiteral("ZyTarn-801"));
  PrepareQuickSetup(dialog_, QStringLiteral("ZyTarn-801"));
  // The first flow control entry is On and the fifth payload entry is All Ones. Neither is the
  // dialog's initial choice, so the grid texts below prove that Apply wrote them. Speed, duplex
  // and negotiation are disabled for this model, yet Apply must still write their values.
  dialog_.FlowControlCombo()->setCurrentIndex(0);
  dialog_.PayloadCombo()->setCurrentIndex(4);
  PictureButton(CQuickSetup::kSelectBothButton)->click();
  Button(CQuickSetup::kApplyButton)->click();
  for (long row : {kRowA, kRowB}) {
    EXPECT_EQ(grid_.QuickGetText(PortCug::kSpeed, row), QStringLiteral("10G"));
    EXPECT_EQ(grid_.QuickGetText(PortCug::kDuplex, row), QStringLiteral("Full"));
    EXPECT_EQ(grid_.QuickGetText(PortCug::kFlowControl, row), QStringLiteral("On"));
    EXPECT_EQ(grid_.QuickGetText(PortCug::kPayload, row), QStringLiteral("All Ones"));
    EXPECT_EQ(grid_.QuickGetText(PortCug::kAutoNegotiate, row), QStringLiteral("Auto"));
  }
}

TEST_F(QuickSetupTest, OnOneHundredModelSlowSpeedsKeepChoicesOpen) {
  PrepareQuickSetup(dialog_, QStringLiteral("ZyTarn-101"));
  // This model starts at 100M, and setCurrentIndex signals nothing when the index stays the same.
  // Going to 10M first makes the return to 100M a real change.
  dialog_.SpeedCombo()->setCurrentIndex(dialog_.SpeedCombo()->findText("10M"));
  dialog_.SpeedCombo()->setCurrentIndex(dialog_.SpeedCombo()->findText("100M"));
  EXPECT_TRUE(dialog_.DuplexCombo()->isEnabled());
  EXPECT_TRUE(dialog_.AutoNegotiateCombo()->isEnabled());
}

TEST(QuickSetupWindow, UsableWhileTheMainWindowIsDisabledAndCloseEnablesIt) {
  QMainWindow main;
  CQuickSetup dialog(&main);
  // Given the Dialog flag, the child stays a window of its own. Qt does not pass a parent's
  // disabled state on to child windows, so the dialog can be used while the main window is
  // blocked.
  dialog.setParent(&main, Qt::Dialog);
  main.show();
  // Each round closes the dialog by another route: its Close button, close(), and Escape. Each
  // must enable the main window again, or the program would be left with a window that takes no
  // input.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    main.setEnabled(false);
    dialog.show();
    EXPECT_TRUE(dialog.isWindow());
    EXPECT_TRUE(dialog.isEnabled());
    auto* close = dialog.findChild<QPushButton*>(QString::number(CQuickSetup::kCloseButton));
    EXPECT_TRUE(close->isEnabled());
    switch (round) {
      case 0: close->click(); break;
      case 1: dialog.close(); break;
      default: PressKey(&dialog, Qt::Key_Escape); break;
    }
    EXPECT_TRUE(main.isEnabled());
    EXPECT_FALSE(dialog.isVisible());
  }
}

// ---------------------------------------------------------------------------
// Media codes and records

struct MediaCase {
  const char* speed;
  const char* negotiation;
  const char* duplex;
  std::optional<PortMedia> media;
};

// At 1G the duplex text makes no difference. Below that, a forced setting advertises one bit and
// the negotiated one adds the lower bits: 100M Half is 0x04 forced and 0x07 negotiated. An empty
// duplex counts as Half, and the texts are case-sensitive, so "auto" finds nothing.
TEST(PortMedia, MediaCodeTable) {
  const MediaCase cases[] = {
      {"1G", "Auto", "Full", PortMedia{11, 0x3F}},   {"1G", "Auto", "Half", PortMedia{11, 0x3F}},
      {"100M", "Auto", "Full", PortMedia{7, 0x0F}},  {"100M", "Auto", "Half", PortMedia{6, 0x07}},
      {"10M", "Auto", "Full", PortMedia{5, 0x03}},   {"10M", "Auto", "Half", PortMedia{4, 0x01}},
      {"1G", "Force", "Full", PortMedia{9, 0x20}},   {"1G", "Force", "Half", PortMedia{9, 0x20}},
      {"100M", "Force", "Full", PortMedia{3, 0x08}}, {"100M", "Force", "Half", PortMedia{2, 0x04}},
      {"10M", "Force", "Full", PortMedia{1, 0x02}},  {"10M", "Force", "Half", PortMedia{0, 0x01}},
      {"100M", "Auto", "", PortMedia{6, 0x07}},      {"LinkDown", "Auto", "Full", std::nullopt},
      {"10G", "Auto", "Full", std::nullopt},           {"1G", "auto", "Full", std::nullopt},
      {"100M", "", "Full", std::nullopt},              {"", "", "", std::nullopt},
  };
  for (const MediaCase& c : cases) {
    SCOPED_TRACE(std::string(c.speed) + "/" + c.negotiation + "/" + c.duplex);
    const auto media = PortMediaFor(QString::fromLatin1(c.speed), QString::fromLatin1(c.negotiation),
                                      QString::fromLatin1(c.duplex));
    // Must be an ASSERT: it stops the test before the code below reads an expected value that is
    // not there.
    ASSERT_EQ(media.has_value(), c.media.has_value());
    if (media) {
      EXPECT_EQ(media->mediaCode, c.media->mediaCode);
      EXPECT_EQ(media->advertise, c.media->advertise);
    }
  }
}

// N comes from the expected array, so a record whose size changes no longer compiles here. Copying
// to bytes also compares fields that the test does not name.
template <typename Record, std::size_t N>
void ExpectBytes(const Record& record, const std::uint8_t (&bytes)[N]) {
  static_assert(sizeof(Record) == N);
  std::uint8_t actual[N];
  std::memcpy(actual, &record, N);
  for (std::size_t i = 0; i < N; ++i) EXPECT_EQ(actual[i], bytes[i]) << "byte " << i;
}

// A record sent to the tester carries more than the setting being changed. Comparing it whole
// shows a default that was altered in one of the other fields, which a check of the named fields
// would miss.
TEST(PortMedia, RecordsLeaveEverythingButTheirSettingUnchanged) {
  const std::uint8_t config[32] = {0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0,
                                   0,    0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x80, 0, 0, 0xFF, 0, 0, 0};
  ExpectBytes(PortConfigRecord(1, true), config);
  EXPECT_EQ(PortConfigRecord(0, false).flowControl, 0);
  const std::uint8_t media[16] = {0, 0, 0, 0, 11, 0, 0, 0, 0x3F, 0, 0, 0, 0xFF, 0, 0, 0};
  ExpectBytes(MediaTypeRecord(0, PortMedia{11, 0x3F}), media);
}

// ---------------------------------------------------------------------------
// Apply and Default with a counting tester

struct TesterCall {
  enum Kind { Config, Media, Link } kind;
  int port = 0;
  int value = 0;  // flow control, or the media code
  int flags = 0;
  bool operator==(const TesterCall&) const = default;
};

// Makes failed comparisons of call lists readable. The names are indexed by the enum's value, so
// both must keep the same order; std::dec is needed because std::hex stays set on the stream.
std::ostream& operator<<(std::ostream& os, const TesterCall& c) {
  static const char* const names[] = {"PortConfig", "SetMediaType", "GetLinkStatus"};
  return os << names[c.kind] << "(" << c.port << ", " << c.value << ", 0x" << std::hex << c.flags << std::dec
            << ")";
}

// Stands in for the tester's function table and logs calls in the order they arrive. The entries
// capture this, so an instance must not be copied or moved while its api is in use.
class CountingTester {
 public:
  CountingTester() {
    api.PortConfig = [this](ZyTarn301_PortConfig_T r) {
      calls.push_back({TesterCall::Config, r.port, r.flowControl, 0});
      // The fields beyond flow control stay "unchanged".
      EXPECT_EQ(std::memcmp(&r, Blank(r.port, r.flowControl).data(), sizeof r), 0);
      return failPort == r.port ? 0 : 1;
    };
    api.SetMediaType = [this](ZyTarn301_MediaType_T r) {
      calls.push_back({TesterCall::Media, r.port, r.mediaCode, r.advertise});
      EXPECT_EQ(r.masterValue, 0xFF);
      EXPECT_EQ(r.manualMasterSlave, 0);
      return 1;
    };
    // Only logs the request and delivers no status, so the grid keeps the texts it had before the
    // call.
    api.GetLinkStatus = [this] {
      calls.push_back({TesterCall::Link});
      return 1;
    };
  }
  static std::array<std::uint8_t, 32> Blank(int port, int flow) {
    std::array<std::uint8_t, 32> bytes{};
    const auto record = PortConfigRecord(port, flow != 0);
    std::memcpy(bytes.data(), &record, bytes.size());
    return bytes;
  }

  TesterApi api;
  std::vector<TesterCall> calls;
  // The port whose PortConfig call reports failure by returning 0. No port has the number -1, so
  // by default the calls succeed.
  int failPort = -1;
};

struct ApplyToTesterCase {
  const char* name;
  const char* model;
  RowTexts rowA;
  RowTexts rowB;
  std::vector<TesterCall> expected;
};

// Each port gets its configuration and then its media, Port A first, and one link request follows
// if at least one port is forced. A Port B speed without a code takes over what Port A sent: 10M,
// Auto and Full on Port A give code 5 with 0x03, and Port B repeats both. On Port A there is
// nothing to take over, so code 0 with no bits goes out.
TEST(PortApply, SendsEachPortsSettings) {
  appState().modeText.clear();
  using C = TesterCall;
  const ApplyToTesterCase cases[] = {
      {"1G half is sent as full, forced 100M full",
       "ZyTarn-301",
       {"1G", "Half", "On", "Auto"},
       {"100M", "Full", "Off", "Force"},
       {{C::Config, 0, 1}, {C::Media, 0, 11, 0x3F}, {C::Config, 1, 0}, {C::Media, 1, 3, 0x08}, {C::Link}}},
      {"slow half duplex",
       "ZyTarn-101",
       {"10M", "Half", "Off", "Force"},
       {"100M", "Half", "On", "Auto"},
       {{C::Config, 0, 0}, {C::Media, 0, 0, 0x01}, {C::Config, 1, 1}, {C::Media, 1, 6, 0x07}, {C::Link}}},
      {"ZyTarn-801 gets nothing",
       "ZyTarn-801",
       {"10G", "Full", "On", "Auto"},
       {"10G", "Full", "Off", "Auto"},
       {}},
      {"unknown Port A speed gives code 0, no forced media: no link request",
       "ZyTarn-301",
       {"n/a", "Full", "Off", "Auto"},
       {"10M", "Full", "Off", "Auto"},
       {{C::Config, 0, 0}, {C::Media, 0, 0, 0}, {C::Config, 1, 0}, {C::Media, 1, 5, 0x03}}},
      {"unknown Port B speed takes Port A's media",
       "ZyTarn-301",
       {"10M", "Full", "Off", "Auto"},
       {"n/a", "Full", "Off", "Auto"},
       {{C::Config, 0, 0}, {C::Media, 0, 5, 0x03}, {C::Config, 1, 0}, {C::Media, 1, 5, 0x03}}},
      {"forced media on Port B only still asks for the link status",
       "ZyTarn-301",
       {"LinkDown", "Full", "Off", "Auto"},
       {"100M", "Full", "Off", "Force"},
       {{C::Config, 0, 0}, {C::Media, 0, 0, 0}, {C::Config, 1, 0}, {C::Media, 1, 3, 0x08}, {C::Link}}},
  };
  for (const ApplyToTesterCase& c : cases) {
    SCOPED_TRACE(c.name);
    PortCug grid;
    grid.BuildLayout(QString::fromLatin1(c.model));
    WriteRow(grid, kRowA, c.rowA);
    WriteRow(grid, kRowB, c.rowB);
    CountingTester tester;
    // True is also expected for the model that gets no calls: having nothing to send is not a
    // failure.
    EXPECT_TRUE(ApplyPortSettings(grid, tester.api, QString::fromLatin1(c.model)));
    EXPECT_EQ(tester.calls, c.expected);
    if (QString::fromLatin1(c.rowA.speed) == "1G") {
      EXPECT_EQ(grid.QuickGetText(PortCug::kDuplex, kRowA), QStringLiteral("Full"));
    }
  }
}

TEST(PortApply, AFailedCallIsReportedAfterEveryCall) {
  appState().modeText.clear();
  PortCug grid;
  grid.BuildLayout(QStringLiteral("ZyTarn-301"));
  CountingTester tester;
  // The very first call fails, yet four calls are expected: configuration and media for both
  // ports. A failure is remembered for the result and does not stop the rest. There is no fifth
  // call because the default rows are negotiated, not forced.
  tester.failPort = 0;
  EXPECT_FALSE(ApplyPortSettings(grid, tester.api, QStringLiteral("ZyTarn-301")));
  EXPECT_EQ(tester.calls.size(), 4u);

  // A table without the entries fails instead of crashing.
  TesterApi empty;
  EXPECT_FALSE(ApplyPortSettings(grid, empty, QStringLiteral("ZyTarn-301")));
}

TEST(PortApply, DemonstrationModeSendsNothing) {
  PortCug grid;
  grid.BuildLayout(QStringLiteral("ZyTarn-301"));
  // Both rows first read LinkDown, so the 1G found at the end must have been written by Apply and
  // is not left over from BuildLayout.
  for (long row : {kRowA, kRowB}) grid.QuickSetText(PortCug::kSpeed, row, QStringLiteral("LinkDown"));
  appState().modeText = QStringLiteral("DEMO");
  CountingTester tester;
  EXPECT_TRUE(ApplyPortSettings(grid, tester.api, QStringLiteral("ZyTarn-301")));
  // Cleared before the checks, because the mode is global and would stop the sending in the tests
  // that follow.
  appState().modeText.clear();
  EXPECT_TRUE(tester.calls.empty());
  EXPECT_EQ(grid.QuickGetText(PortCug::kSpeed, kRowA), QStringLiteral("1G"));
  EXPECT_EQ(grid.QuickGetText(PortCug::kSpeed, kRowB), QStringLiteral("1G"));
}

struct DefaultsCase {
  const char* model;
  std::vector<TesterCall> expected;
};

// The media comes from the model, not from the rows. The rows are set to 10M, Half and Force,
// which would give code 0 with 0x01 and a link request; instead the model's top speed goes out
// negotiated, code 11 on ZyTarn-301 and code 7 on ZyTarn-101, with no link request.
TEST(PortApply, DefaultSetsEverySpeedOfTheModelAutoNegotiatedWithoutALinkRequest) {
  appState().modeText.clear();
  using C = TesterCall;
  const DefaultsCase cases[] = {
      {"ZyTarn-301", {{C::Config, 0, 0}, {C::Media, 0, 11, 0x3F}, {C::Config, 1, 0}, {C::Media, 1, 11, 0x3F}}},
      {"ZyTarn-101", {{C::Config, 0, 0}, {C::Media, 0, 7, 0x0F}, {C::Config, 1, 0}, {C::Media, 1, 7, 0x0F}}},
      {"ZyTarn-801", {}},
  };
  for (const DefaultsCase& c : cases) {
    SCOPED_TRACE(c.model);
    const QString model = QString::fromLatin1(c.model);
    PortCug grid;
    grid.BuildLayout(model);
    for (long row : {kRowA, kRowB}) {
      // The 10G model offers no other speed, so its rows keep their layout texts. Flow control and
      // payload are still changed below for each model, so that their return to Off and Random can
      // be seen.
      if (model != "ZyTarn-801") WriteRow(grid, row, {"10M", "Half", "On", "Force"});
      grid.QuickSetText(PortCug::kFlowControl, row, QStringLiteral("On"));
      grid.QuickSetText(PortCug::kPayload, row, QStringLiteral("0x55AA"));
    }
    CountingTester tester;
    DefaultPortSettings(grid, tester.api, model);
    EXPECT_EQ(tester.calls, c.expected);
    for (long row : {kRowA, kRowB}) {
      SCOPED_TRACE(row);
      EXPECT_EQ(grid.QuickGetText(PortCug::kFlowControl, row), QStringLiteral("Off"));
      EXPECT_EQ(grid.QuickGetText(PortCug::kPayload, row), QStringLiteral("Random"));
      // The tester's link-status answer rewrites speed and negotiation.
      if (model != "ZyTarn-801") {
        EXPECT_EQ(grid.QuickGetText(PortCug::kSpeed, row), QStringLiteral("10M"));
      }
    }
  }
}

// The text now in the cell decides, not the last real speed: the 100M set before LinkDown must not
// come back as code 7. Port B has no code either and takes over Port A's zeros.
TEST(PortApply, RowsThatReadLinkDownGetCodeZero) {
  appState().modeText.clear();
  PortCug grid;
  grid.BuildLayout(QStringLiteral("ZyTarn-301"));
  // The tester reports Port A at 100M, then both links go down.
  grid.QuickSetText(PortCug::kSpeed, kRowA, QStringLiteral("100M"));
  grid.QuickSetText(PortCug::kSpeed, kRowA, QStringLiteral("LinkDown"));
  grid.QuickSetText(PortCug::kSpeed, kRowB, QStringLiteral("LinkDown"));
  CountingTester tester;
  EXPECT_TRUE(ApplyPortSettings(grid, tester.api, QStringLiteral("ZyTarn-301")));
  ASSERT_EQ(tester.calls.size(), 4u);
  // Entries 0 and 2 are the two configuration calls, so the media calls stand at 1 and 3. The size
  // check above must stop the test first if the list is shorter.
  EXPECT_EQ(tester.calls[1], (TesterCall{TesterCall::Media, 0, 0, 0}));
  EXPECT_EQ(tester.calls[3], (TesterCall{TesterCall::Media, 1, 0, 0}));
}

}  // namespace
