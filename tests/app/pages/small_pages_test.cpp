// The frame setup and options pages and the DUT and module information
// dialogs, driven without a display.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <optional>
#include <vector>

#include "app_state.h"
#include "controls.h"
#include "dut_info.h"
#include "frame_setup.h"
#include "module_info.h"
#include "options_page.h"
#include "qt_app_environment.h"

namespace {

using testsupport::Flush;
using testsupport::SendFocusOut;
using testsupport::SendKey;

// One application for the whole program, in the program's own font.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_small_pages", .arialPixelSize = 12});

// Control ids are kept as decimal object names, so id 1036 is looked up as "1036". The search goes
// through nested children too, and it yields null both for an unknown id and for a widget of
// another class, so a non-null result proves the type as well.
template <typename W = QWidget>
W* Find(const QWidget& root, int id) {
  return root.findChild<W*>(QString::number(id));
}

// The point is in the target's own coordinates. Both events are delivered synchronously, so
// handlers have run on return, but anything they post still needs a Flush(). The release carries
// no held buttons because Qt reports the state after the event.
void Click(QWidget* target, QPoint at) {
  for (auto [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
                               std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)}}) {
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
}

// List order is kept, so comparing with a literal list checks order as well as content.
QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// A page as the main window holds it: a child of the page area, at the size
// the main window gives it at its first layout. The page stays the caller's:
// it leaves the host before the host goes.
struct HostedPage {
  QWidget host;
  QWidget* page;
  // Setting the parent with Qt::Widget turns a dialog, normally a window, into an embedded child.
  // It also hides the page and resets its position, which is why the geometry and the show() come
  // after it. The final Flush() lets pending show and layout events run before a test looks at the
  // page.
  explicit HostedPage(QWidget* hostedPage) : page(hostedPage) {
    host.resize(700, 500);
    page->setParent(&host, Qt::Widget);
    page->setGeometry(0, 0, 622, 415);
    host.show();
    page->show();
    Flush();
  }
  // This body runs before the host member is destroyed. A page still parented at that point would
  // be deleted by the host, although the tests keep their pages on the stack. The page must
  // therefore be declared before its HostedPage and outlive it.
  ~HostedPage() {
    page->hide();
    page->setParent(nullptr, Qt::Widget);
  }
};

// ---------------------------------------------------------------------------
// Layout: every control lies inside its container, at least as large as its
// text needs, and clear of its neighbours.

bool IsControl(const QWidget* w) {
  // These casts accept subclasses, so a grid derived from MyCug counts as a control. QLabel and
  // the grids are frames by inheritance, which is why the static frame test below compares the
  // exact class instead of casting.
  return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QGroupBox*>(w) || qobject_cast<const UpDownControl*>(w) ||
         qobject_cast<const MyCug*>(w);
}

// A plain frame drawn around a grid or a group of controls.
bool IsStaticFrame(const QWidget* w) { return w->metaObject() == &QFrame::staticMetaObject; }

// Only direct children are examined, and group boxes are entered by recursion, so the geometries
// compared in one call share one coordinate system. Failures are non-fatal, so one run reports
// every misplaced control.
void ExpectLaidOut(const QWidget* container, const QString& where) {
  std::vector<const QWidget*> controls;
  for (const QObject* child : container->children()) {
    const auto* w = qobject_cast<const QWidget*>(child);
    // Windows parented to the container have their own place on screen and are skipped.
    // isVisibleTo() asks whether the child would show if the container did, so only children
    // hidden on their own account drop out.
    if (w == nullptr || w->isWindow() || !w->isVisibleTo(container)) continue;
    if (!IsControl(w) && !IsStaticFrame(w)) continue;
    // The path grows with each level of group boxes. A child without an object name is reported by
    // its class name.
    const QString name = where + "/" + (w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName());
    EXPECT_TRUE(container->rect().contains(w->geometry()))
        << name.toStdString() << " leaves its container";
    // Push buttons are also QAbstractButtons, so they must be taken first or the general branch
    // would hold them to their full size hint. Here a text 50 pixels wide needs a button of at
    // least 66.
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
      // The style asks for wider buttons than their text needs.
      EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 16, button->width())
          << name.toStdString() << " is clipped";
      EXPECT_GE(w->height(), w->minimumSizeHint().height()) << name.toStdString() << " is clipped";
    } else if (qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w)) {
      EXPECT_GE(w->width(), w->sizeHint().width()) << name.toStdString() << " is clipped";
      EXPECT_GE(w->height(), w->minimumSizeHint().height()) << name.toStdString() << " is clipped";
    }
    // Every item is measured, not just the current one, because any of them may be selected later.
    // The 30 pixels leave room beside the text, and the comparison is strict, so an item 50 pixels
    // wide needs a combo of at least 81.
    if (qobject_cast<const QComboBox*>(w)) {
      const auto* combo = static_cast<const QComboBox*>(w);
      const QFontMetrics metrics(combo->font());
      for (const QString& item : Items(combo)) {
        EXPECT_LT(metrics.horizontalAdvance(item) + 30, combo->width())
            << name.toStdString() << " clips " << item.toStdString();
      }
    }
    if (qobject_cast<const QGroupBox*>(w)) {
      EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name.toStdString();
      EXPECT_GE(w->height(), w->minimumSizeHint().height()) << name.toStdString();
      // The box's children are checked against the box, not the outer container, and the name
      // passed down becomes the prefix of their messages.
      ExpectLaidOut(w, name);
    }
    // Static frames surround other controls by design, so they are tested for containment but kept
    // out of the overlap check.
    if (!IsStaticFrame(w)) controls.push_back(w);
  }
  // Starting j at i + 1 visits each pair once and never compares a control with itself. Rectangles
  // that merely touch do not intersect, so adjoining controls pass.
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
          << where.toStdString() << ": " << controls[i]->objectName().toStdString() << " overlaps "
          << controls[j]->objectName().toStdString();
    }
  }
}

// The grid shows all its columns and rows without scrolling.
void ExpectGridFits(const MyCug& grid) {
  // The totals start with the side heading's width and the top heading's height. For the DUT grid
  // that gives 120 + 397 = 517 wide and 0 + 33 + 33 + 3 * 62 = 252 high, and the widget has to be
  // at least that large.
  int width = grid.GetSH_Width();
  for (int col = 0; col < grid.GetNumberCols(); ++col) width += grid.GetColWidth(col);
  int height = grid.GetTH_Height();
  for (long row = 0; row < grid.GetNumberRows(); ++row) height += grid.GetRowHeight(row);
  EXPECT_LE(width, grid.width());
  EXPECT_LE(height, grid.height());
}

// The application state is shared by the whole process and the dialogs read and write it, so it is
// reset on both sides of each test. Tests of pure text functions use plain TEST and do without
// this fixture.
class SmallPagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAppState(appState()); }
  void TearDown() override { ResetAppState(appState()); }
};

// ---------------------------------------------------------------------------
// Frame setup page

TEST_F(SmallPagesTest, FrameSetupStartsWithItsDefaults) {
  CFrameSetup page;
  EXPECT_EQ(page.objectName(), "146");
  // Comparing pointers shows that the member and the child carrying the id are the same widget, so
  // code reaching a control either way acts on one object.
  EXPECT_EQ(Find<QComboBox>(page, 1036), page.m_cbProtocolFormat);
  EXPECT_EQ(Find<QComboBox>(page, 1037), page.m_cbProtocolType);
  EXPECT_EQ(Find<QComboBox>(page, 1038), page.m_cbVlanPriority);
  EXPECT_EQ(Find<QCheckBox>(page, 1159), page.m_chkEnableVlan);
  EXPECT_EQ(Find<QLineEdit>(page, 1013), page.m_edVlanId);
  EXPECT_EQ(Find<UpDownControl>(page, 1012), page.m_spinVlanId);
  for (int id : {1153, 1154, 1155, 1156, 1157, 1158}) EXPECT_NE(Find(page, id), nullptr) << id;
  // The blanks in the captions are part of the expected text: both sides for the first box, only
  // the front for the second.
  EXPECT_EQ(Find<QGroupBox>(page, 1153)->title(), " Protocol ");
  EXPECT_EQ(Find<QGroupBox>(page, 1156)->title(), " VLAN");
  EXPECT_EQ(page.m_chkEnableVlan->text(), "Enable VLAN");

  EXPECT_EQ(Items(page.m_cbProtocolFormat), QStringList({"EthernetII", "IEEE 802.1Q"}));
  EXPECT_EQ(Items(page.m_cbProtocolType), QStringList({"None-0xFFFF", "IPv4-0x0800"}));
  EXPECT_EQ(Items(page.m_cbVlanPriority), QStringList({"0", "1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(page.ProtocolFormatText(), "EthernetII");
  EXPECT_EQ(page.ProtocolTypeText(), "None-0xFFFF");
  EXPECT_EQ(page.VlanPriorityText(), "1");
  EXPECT_EQ(page.VlanIdText(), "10");
  EXPECT_FALSE(page.IsVlanEnabled());
  EXPECT_EQ(page.m_spinVlanId->GetBuddy(), page.m_edVlanId);
  EXPECT_EQ(page.m_spinVlanId->Lower(), 0);
  EXPECT_EQ(page.m_spinVlanId->Upper(), 4095);
  // The format combo is disabled although it lists two formats. The three VLAN fields are disabled
  // for another reason: they follow the box, which starts unchecked.
  EXPECT_FALSE(page.m_cbProtocolFormat->isEnabled());
  EXPECT_TRUE(page.m_cbProtocolType->isEnabled());
  EXPECT_TRUE(page.m_chkEnableVlan->isEnabled());
  for (QWidget* w : {static_cast<QWidget*>(page.m_cbVlanPriority), static_cast<QWidget*>(page.m_edVlanId),
                     static_cast<QWidget*>(page.m_spinVlanId)})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  // The page does not show itself on construction; its holder has to do that.
  EXPECT_TRUE(page.isHidden());
}

TEST(OverSizeForVlan, BoundsFollowTheTag) {
  // Both bounds move by the 4 bytes an 802.1Q tag adds to a frame: 1519 becomes 1523 and 16100
  // becomes 16104.
  EXPECT_EQ(OverSizeBoundsForVlan(false), (OverSizeBounds{1519, 16100}));
  EXPECT_EQ(OverSizeBoundsForVlan(true), (OverSizeBounds{1523, 16104}));
}

TEST(OverSizeForVlan, TextAfterTheBoxChanged) {
  struct Case {
    const char* text;
    bool vlan;
    const char* expected;
  };
  // With the tag on, a value below 1523 is replaced by "1523"; with it off, a value above 16100 is
  // replaced by "16100". Otherwise the text comes back exactly as typed, so "1600.9" is read as
  // 1600 but keeps its fraction. "abc" counts as 0, which is raised when enabling and left alone
  // when disabling. Numbers too large for an int still count as very large or very small according
  // to their sign.
  const Case cases[] = {
      {"1519", true, "1523"},     {"1520", true, "1523"},     {"1522", true, "1523"},
      {"1523", true, "1523"},     {"2000", true, "2000"},     {"16104", true, "16104"},
      // Enabling only raises; disabling only lowers.
      {"17000", true, "17000"},   {"1519", false, "1519"},    {"1500", false, "1500"},
      {"16100", false, "16100"},  {"16101", false, "16100"},  {"16104", false, "16100"},
      // The text is read as a whole number from its start; no number is 0.
      {"abc", true, "1523"},      {"abc", false, "abc"},      {"", true, "1523"},
      {"-5", true, "1523"},       {" 16200x", false, "16100"}, {"1600.9", true, "1600.9"},
      {"99999999999", false, "16100"}, {"-99999999999", true, "1523"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdjustOverSizeForVlan(QString::fromLatin1(c.text), c.vlan), QString::fromLatin1(c.expected))
        << '"' << c.text << "\" vlan " << c.vlan;
  }
}

TEST_F(SmallPagesTest, VlanBoxMovesTheOverSizeThroughTheSignal) {
  CFrameSetup page;
  HostedPage hosted(&page);
  // The Error Filtering page's side of the coupling.
  QLineEdit overSize(QStringLiteral("1519"));
  std::optional<OverSizeBounds> spinRange;
  // Here the test plays the receiving page: the page under test only emits the new state, and the
  // receiver adjusts its own text and range. Using overSize as the context object ends the
  // connection when the edit is destroyed.
  QObject::connect(&page, &CFrameSetup::vlanChanged, &overSize, [&](bool enabled) {
    overSize.setText(AdjustOverSizeForVlan(overSize.text(), enabled));
    spinRange = OverSizeBoundsForVlan(enabled);
  });
  // The second listener records each emission, so the test can tell how often the signal fired as
  // well as with which value.
  std::vector<bool> spy;
  QObject::connect(&page, &CFrameSetup::vlanChanged, &page, [&](bool enabled) { spy.push_back(enabled); });

  // click() acts like the user: it toggles the box and emits clicked(). Exactly one vlanChanged
  // must follow, since a second one would run the receiver's adjustment twice.
  page.m_chkEnableVlan->click();
  ASSERT_EQ(spy.size(), 1);
  EXPECT_TRUE(spy[0]);
  EXPECT_EQ(overSize.text(), "1523");
  // An optional that is still empty compares unequal to any value, so this also proves that the
  // receiver ran.
  EXPECT_EQ(spinRange, (OverSizeBounds{1523, 16104}));
  EXPECT_TRUE(page.m_cbVlanPriority->isEnabled());
  EXPECT_TRUE(page.m_edVlanId->isEnabled());
  EXPECT_TRUE(page.m_spinVlanId->isEnabled());
  // The format combo is not the user's, and the box does not change it.
  EXPECT_FALSE(page.m_cbProtocolFormat->isEnabled());
  EXPECT_EQ(page.ProtocolFormatText(), "EthernetII");

  // 16104 is the top of the tagged range and lies above the untagged limit, so switching the tag
  // off has to bring it down to 16100.
  overSize.setText(QStringLiteral("16104"));
  page.m_chkEnableVlan->click();
  ASSERT_EQ(spy.size(), 2);
  EXPECT_FALSE(spy[1]);
  EXPECT_EQ(overSize.text(), "16100");
  EXPECT_EQ(spinRange, (OverSizeBounds{1519, 16100}));
  EXPECT_FALSE(page.m_cbVlanPriority->isEnabled());
  EXPECT_FALSE(page.m_edVlanId->isEnabled());
  EXPECT_FALSE(page.m_spinVlanId->isEnabled());

  // A loaded configuration sets the box, then calls the handler itself.
  page.m_chkEnableVlan->setChecked(true);
  // setChecked() does not emit clicked(), so the count stays at 2. Whoever sets the box from code
  // must call OnEnableVlan() afterwards, or the fields and the listeners miss the change.
  EXPECT_EQ(spy.size(), 2);
  page.OnEnableVlan();
  EXPECT_EQ(spy.size(), 3);
  EXPECT_TRUE(page.m_cbVlanPriority->isEnabled());
  EXPECT_TRUE(page.m_edVlanId->isEnabled());
  EXPECT_TRUE(page.m_spinVlanId->isEnabled());
}

TEST(VlanIdClamp, Table) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The leading part is read as a number with fraction and exponent, so "1e4" counts as 10000 and
  // "-0.5" lies below 0. Only a value outside 0 to 4095 is replaced, by the nearer bound. Within
  // the range the text is untouched, trailing letters included: "12abc" stays while "5000abc"
  // becomes "4095". Text without a number, even empty text, is left as it is.
  const Case cases[] = {
      {"5000", "4095"}, {"4096", "4095"},  {"4095", "4095"},     {"4095.5", "4095"}, {"0", "0"},
      {"-1", "0"},      {"-0.5", "0"},     {"10.5", "10.5"},     {"abc", "abc"},     {"", ""},
      {"12abc", "12abc"}, {"5000abc", "4095"}, {" 4100", "4095"}, {"1e4", "4095"},   {"-7x", "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClampVlanIdText(QString::fromLatin1(c.text)), QString::fromLatin1(c.expected)) << '"' << c.text << '"';
  }
}

TEST_F(SmallPagesTest, VlanIdIsClampedWhenItLosesTheFocusAndTakesAnyCharacter) {
  CFrameSetup page;
  HostedPage hosted(&page);
  // The VLAN fields start disabled, and a disabled edit would take neither the focus nor the typed
  // keys used below.
  page.m_chkEnableVlan->click();
  QLineEdit* id = page.m_edVlanId;

  id->setText(QStringLiteral("5000"));
  SendFocusOut(id);
  EXPECT_EQ(id->text(), "4095");
  id->setText(QStringLiteral("-3"));
  SendFocusOut(id);
  EXPECT_EQ(id->text(), "0");

  // No key filter: letters are typed in and stay after the focus leaves.
  id->setText(QStringLiteral("10"));
  id->setFocus();
  // end(false) puts the cursor behind the text and drops any selection, so the keys append to "10"
  // instead of replacing it.
  id->end(false);
  SendKey(id, Qt::Key_X, QStringLiteral("x"));
  SendKey(id, Qt::Key_Period, QStringLiteral("."));
  EXPECT_EQ(id->text(), "10x.");
  SendFocusOut(id);
  // "10x." still reads as 10, which is in range, so the clamp on leaving the field does not touch
  // it.
  EXPECT_EQ(id->text(), "10x.");

  // The runner's call before a run.
  id->setText(QStringLiteral("70000"));
  // Called directly, the handler clamps without any focus event. This covers a field that still
  // has the focus when its value is needed.
  page.OnKillFocusVlanId();
  EXPECT_EQ(id->text(), "4095");
}

TEST_F(SmallPagesTest, VlanIdUpDownStepsWithinItsRange) {
  CFrameSetup page;
  HostedPage hosted(&page);
  UpDownControl* spin = page.m_spinVlanId;
  QLineEdit* id = page.m_edVlanId;

  spin->Step(+1);
  EXPECT_EQ(id->text(), "10") << "a disabled up-down does not move";
  page.m_chkEnableVlan->click();
  spin->Step(+1);
  EXPECT_EQ(id->text(), "11");
  // The arrow keys go to the edit, not to the up-down, and still step the value: 11 to 12, then
  // down twice to 10.
  SendKey(id, Qt::Key_Up);
  EXPECT_EQ(id->text(), "12");
  SendKey(id, Qt::Key_Down);
  SendKey(id, Qt::Key_Down);
  EXPECT_EQ(id->text(), "10");
  // At a bound the value stays put and does not wrap round to the other end.
  id->setText(QStringLiteral("4095"));
  spin->Step(+1);
  EXPECT_EQ(id->text(), "4095");
  // The result matches a step taken from the typed number and then limited: 5000 - 1 = 4999, cut
  // to 4095. Limiting first and stepping afterwards would give 4094.
  id->setText(QStringLiteral("5000"));
  spin->Step(-1);
  EXPECT_EQ(id->text(), "4095");
  id->setText(QStringLiteral("0"));
  spin->Step(-1);
  EXPECT_EQ(id->text(), "0");
  // A text that is no whole number steps from the last position.
  id->setText(QStringLiteral("7"));
  // This step leaves the position at 8. "abc" gives no number to start from, so the next step goes
  // from 8 to 9.
  spin->Step(+1);
  id->setText(QStringLiteral("abc"));
  spin->Step(+1);
  EXPECT_EQ(id->text(), "9");
}

// Enter and Escape reach a page's dialog handling and must not close it.
TEST_F(SmallPagesTest, PagesSwallowEnterAndEscape) {
  CFrameSetup frameSetup;
  COptions options;
  // The casts give the braced list a single element type. The HostedPage is made anew in each
  // round, so one page is detached before the next is hosted.
  for (QDialog* page : {static_cast<QDialog*>(&frameSetup), static_cast<QDialog*>(&options)}) {
    HostedPage hosted(page);
    // By default a QDialog rejects itself on Escape and clicks its default button on Return or the
    // keypad's Enter. An embedded page would then vanish from the page area, so the page has to
    // absorb all three.
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
      SendKey(page, key);
      Flush();
      EXPECT_TRUE(page->isVisible()) << page->objectName().toStdString() << " closed by key " << key;
    }
  }
}

// ---------------------------------------------------------------------------
// Options page

TEST_F(SmallPagesTest, OptionsStartWithTheirDefaults) {
  COptions page;
  EXPECT_EQ(page.objectName(), "145");
  struct ComboCase {
    int id;
    QStringList items;
    const char* current;
    bool enabled;
  };
  // The disabled combos offer one entry each, so there is nothing to choose. All five are
  // editable, which means their text need not come from the list.
  const ComboCase combos[] = {
      {1036, {"Percentage"}, "Percentage", false},
      {1037, {"Frames/Sec"}, "Frames/Sec", false},
      {1038, {"Before Test", "Each Iteration", "Never Learn"}, "Before Test", true},
      {1039, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "10", true},
      {1040, {"Abort", "Prompt", "Retry", "Continue"}, "Prompt", true},
  };
  for (const ComboCase& c : combos) {
    const auto* combo = Find<QComboBox>(page, c.id);
    // A fatal check is needed here because the lines below dereference the pointer.
    ASSERT_NE(combo, nullptr) << c.id;
    EXPECT_EQ(Items(combo), c.items) << c.id;
    EXPECT_EQ(combo->currentText(), c.current) << c.id;
    EXPECT_EQ(combo->isEnabled(), c.enabled) << c.id;
    EXPECT_TRUE(combo->isEditable()) << c.id;
  }
  struct EditCase {
    int editId;
    int spinId;
    const char* text;
    int lower;
    int upper;
  };
  // Each row pairs an edit with its up-down, its starting text and the range of the arrows. The
  // ids follow no fixed offset: 1013 goes with 1012, but 1014 with 1015. The buddy check below
  // therefore matters, since a wrong pairing would make the arrows change another field.
  const EditCase edits[] = {
      {1013, 1012, "3", 1, 100},   {1014, 1015, "10", 1, 100}, {1018, 1019, "100", 1, 100},
      {1017, 1020, "16", 1, 255},  {1026, 1027, "15", 1, 10000}, {1028, 1029, "3", 1, 10},
  };
  for (const EditCase& c : edits) {
    const auto* edit = Find<QLineEdit>(page, c.editId);
    const auto* spin = Find<UpDownControl>(page, c.spinId);
    ASSERT_NE(edit, nullptr) << c.editId;
    ASSERT_NE(spin, nullptr) << c.spinId;
    EXPECT_EQ(edit->text(), c.text) << c.editId;
    EXPECT_TRUE(edit->isEnabled()) << c.editId;
    EXPECT_EQ(spin->GetBuddy(), edit) << c.spinId;
    EXPECT_EQ(spin->Lower(), c.lower) << c.spinId;
    EXPECT_EQ(spin->Upper(), c.upper) << c.spinId;
  }
  const auto* exponent = Find<QLineEdit>(page, 1023);
  ASSERT_NE(exponent, nullptr);
  // 1024 is 2 to the power of 10, in step with the "10" selected in combo 1039.
  EXPECT_EQ(exponent->text(), "1024");
  EXPECT_FALSE(exponent->isEnabled());
  EXPECT_TRUE(page.isHidden());
}

TEST(BackoffExponent, PowersOfTwo) {
  const char* expected[] = {"1", "2", "4", "8", "16", "32", "64", "128", "256", "512", "1024"};
  for (int n = 0; n <= 10; ++n) EXPECT_EQ(BackoffExponentText(n), QString::fromLatin1(expected[n])) << n;
  // Anything outside 0 to 10 gives an empty text. -1 matters most, as it is the index a combo
  // reports when nothing is selected.
  EXPECT_EQ(BackoffExponentText(-1), "");
  EXPECT_EQ(BackoffExponentText(11), "");
}

TEST_F(SmallPagesTest, BackoffTimeSelectionShowsTwoToItsPower) {
  COptions page;
  HostedPage hosted(&page);
  // The selected index serves as the exponent, so index 7 shows 2 to the 7th, 128. This relies on
  // the list starting at 0 and having no gaps.
  page.m_cbBackoffTime->setCurrentIndex(7);
  EXPECT_EQ(page.m_edBackoffExponent->text(), "128");
  page.m_cbBackoffTime->setCurrentIndex(0);
  EXPECT_EQ(page.m_edBackoffExponent->text(), "1");
  // With no selection the text stays.
  page.m_cbBackoffTime->setCurrentIndex(-1);
  // BackoffExponentText(-1) is empty, so the "1" still shown means the page skips the update and
  // does not write that result.
  EXPECT_EQ(page.m_edBackoffExponent->text(), "1");
  // Typing into the combo's edit field never adds to the list.
  page.m_cbBackoffTime->setEditText(QStringLiteral("12"));
  SendKey(page.m_cbBackoffTime->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(page.m_cbBackoffTime->count(), 11);
  EXPECT_EQ(page.m_edBackoffExponent->text(), "1");
}

TEST_F(SmallPagesTest, OptionEditsKeepTypedTextAndArrowsStayInRange) {
  COptions page;
  HostedPage hosted(&page);
  QLineEdit* retries = page.m_edRetries;
  // Unlike the VLAN id, these edits are not clamped on losing the focus, so code reading them can
  // meet 500 although the arrows stop at 100. The next arrow step brings the value into range.
  retries->setText(QStringLiteral("500"));
  SendFocusOut(retries);
  EXPECT_EQ(retries->text(), "500");
  page.m_spinRetries->Step(+1);
  EXPECT_EQ(retries->text(), "100");
  retries->setText(QStringLiteral("1"));
  page.m_spinRetries->Step(-1);
  EXPECT_EQ(retries->text(), "1");
  // The first step reaches the upper bound of 10000 and the second has to leave it there.
  page.m_edPacketTransmit->setText(QStringLiteral("9999"));
  page.m_spinPacketTransmit->Step(+1);
  page.m_spinPacketTransmit->Step(+1);
  EXPECT_EQ(page.m_edPacketTransmit->text(), "10000");
  retries->setText(QStringLiteral("7"));
  retries->setFocus();
  retries->end(false);
  SendKey(retries, Qt::Key_A, QStringLiteral("a"));
  EXPECT_EQ(retries->text(), "7a");
}

// ---------------------------------------------------------------------------
// DUT information dialog

struct DutTexts {
  // The fields are in grid row order. Both readers and the expected values fill the struct by
  // position, so a change of order here has to be made in all of them.
  QString tester, dut, description, note1, note2;
};

DutTexts GridTexts(const CDUTInfo& dialog) {
  const DUTCug& g = *dialog.m_DUTGrid;
  // QuickGetText takes the column first and then the row. The grid's only value column is 0, and
  // -1 in place of a column addresses the side headings.
  return {g.QuickGetText(0, 0), g.QuickGetText(0, 1), g.QuickGetText(0, 2), g.QuickGetText(0, 3),
          g.QuickGetText(0, 4)};
}

DutTexts StateTexts() {
  const AppState& s = appState();
  return {s.testerName, s.dutName, s.mainDescription, s.note1, s.note2};
}

// The last argument tells a mismatch in the cells from one in the state, since tests often check
// both in a row.
void ExpectTexts(const DutTexts& actual, const DutTexts& expected, const char* what) {
  EXPECT_EQ(actual.tester, expected.tester) << what;
  EXPECT_EQ(actual.dut, expected.dut) << what;
  EXPECT_EQ(actual.description, expected.description) << what;
  EXPECT_EQ(actual.note1, expected.note1) << what;
  EXPECT_EQ(actual.note2, expected.note2) << what;
}

TEST_F(SmallPagesTest, DutGridIsBuiltFromTheState) {
  // The state is filled before the dialog exists because the constructor reads it. The tester name
  // must survive, while old description and note texts must be discarded.
  appState().testerName = QStringLiteral("Bench-3");
  appState().mainDescription = QStringLiteral("left over");
  appState().note1 = QStringLiteral("left over");
  CDUTInfo dialog;
  EXPECT_EQ(dialog.objectName(), "213");
  EXPECT_EQ(dialog.windowTitle(), "DUT Information");
  EXPECT_EQ(Find<DUTCug>(dialog, 1313), dialog.m_DUTGrid);
  EXPECT_EQ(Find<QPushButton>(dialog, 1314)->text(), "OK");
  EXPECT_EQ(Find<QPushButton>(dialog, 1315)->text(), "Cancel");
  EXPECT_NE(Find<QFrame>(dialog, 1312), nullptr);

  const DUTCug& grid = *dialog.m_DUTGrid;
  EXPECT_EQ(grid.GetNumberCols(), 1);
  EXPECT_EQ(grid.GetNumberRows(), 5);
  EXPECT_EQ(grid.GetSH_Width(), 120);
  EXPECT_EQ(grid.GetColWidth(0), 397);
  EXPECT_EQ(grid.GetTH_Height(), 0);
  const int heights[] = {33, 33, 62, 62, 62};
  const char* headings[] = {"Tester Name :", "DUT Name :", "Main Description :", "Note #1 :", "Note #2 :"};
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(grid.GetRowHeight(row), heights[row]) << row;
    EXPECT_EQ(grid.QuickGetText(-1, row), headings[row]) << row;
    EXPECT_EQ(grid.QuickGetAlignment(-1, row), kAlignLeft) << row;
  }
  // Cells and state differ on purpose here: the cells hold one blank while the state holds empty
  // text. Which of the two wins is decided by how the dialog is closed.
  ExpectTexts(GridTexts(dialog), {"Bench-3", "New_DUT_Device", " ", " ", " "}, "grid");
  ExpectTexts(StateTexts(), {"Bench-3", "New_DUT_Device", "", "", ""}, "state");
  EXPECT_TRUE(dialog.isHidden());
}

TEST_F(SmallPagesTest, DutOkAtOnceStoresOneBlankForDescriptionAndNotes) {
  CDUTInfo dialog;
  dialog.show();
  Flush();
  // OK copies the cells into the state as they stand, so the blanks are stored and are not trimmed
  // to empty text.
  Find<QPushButton>(dialog, 1314)->click();
  ExpectTexts(StateTexts(), {"NewTester", "New_DUT_Device", " ", " ", " "}, "state");
  EXPECT_TRUE(dialog.isHidden());
}

TEST_F(SmallPagesTest, DutCancelAtOnceEmptiesDescriptionAndNoteCells) {
  CDUTInfo dialog;
  dialog.show();
  Flush();
  // Cancel copies the other way, from the state to the cells. The state still holds empty texts,
  // so the initial blanks disappear from the grid.
  Find<QPushButton>(dialog, 1315)->click();
  ExpectTexts(GridTexts(dialog), {"NewTester", "New_DUT_Device", "", "", ""}, "grid");
  ExpectTexts(StateTexts(), {"NewTester", "New_DUT_Device", "", "", ""}, "state");
  EXPECT_TRUE(dialog.isHidden());
}

TEST_F(SmallPagesTest, DutCancelRestoresTheStoredTexts) {
  CDUTInfo dialog;
  dialog.show();
  Flush();
  dialog.m_DUTGrid->QuickSetText(0, 2, QStringLiteral("Core switch"));
  // OK makes the current cells the new stored texts, so the later cancel returns to "Core switch"
  // and not to the texts from construction. The notes keep the blank stored by the same OK.
  dialog.OnButtonOK();
  dialog.show();
  dialog.m_DUTGrid->QuickSetText(0, 1, QStringLiteral("Switch-42"));
  dialog.m_DUTGrid->QuickSetText(0, 2, QStringLiteral("changed"));
  dialog.OnButtonCancel();
  ExpectTexts(GridTexts(dialog), {"NewTester", "New_DUT_Device", "Core switch", " ", " "}, "grid");
  ExpectTexts(StateTexts(), {"NewTester", "New_DUT_Device", "Core switch", " ", " "}, "state");

  // Escape and the close box cancel too.
  for (int way = 0; way < 2; ++way) {
    // The same dialog object is shown again each time, so a cell that was not restored would still
    // hold "typed" in the next round.
    dialog.show();
    Flush();
    dialog.m_DUTGrid->QuickSetText(0, 0, QStringLiteral("typed"));
    if (way == 0) {
      SendKey(&dialog, Qt::Key_Escape);
    } else {
      dialog.close();
    }
    EXPECT_TRUE(dialog.isHidden()) << way;
    EXPECT_EQ(dialog.m_DUTGrid->QuickGetText(0, 0), "NewTester") << way;
    EXPECT_EQ(appState().testerName, "NewTester") << way;
  }
}

TEST_F(SmallPagesTest, DutNamesWrittenByOthersShowWithoutReopening) {
  CDUTInfo dialog;
  dialog.show();
  Flush();
  // The chassis reservation writes both the state and the cells.
  appState().dutName = QStringLiteral("Reserved DUT");
  appState().testerName = QStringLiteral("Reserved Tester");
  // The cells are copies and do not follow the state. If only the state were written, the OK below
  // would overwrite the reserved names with the old cell texts.
  dialog.m_DUTGrid->QuickSetText(0, 1, appState().dutName);
  dialog.m_DUTGrid->QuickSetText(0, 0, appState().testerName);
  Find<QPushButton>(dialog, 1314)->click();
  ExpectTexts(StateTexts(), {"Reserved Tester", "Reserved DUT", " ", " ", " "}, "state");
}

TEST_F(SmallPagesTest, DutCellsOpenTheirEditorOnAClickButHeadingsDoNot) {
  CDUTInfo dialog;
  dialog.show();
  Flush();
  DUTCug& grid = *dialog.m_DUTGrid;
  QHeaderView* side = grid.verticalHeader();
  // The point lies 10 pixels below the top of row 1's heading, in the coordinates of the header's
  // viewport, which is the widget that receives mouse input in an item view.
  Click(side->viewport(), QPoint(side->width() / 2, side->sectionViewportPosition(1) + 10));
  Flush();
  EXPECT_FALSE(grid.IsEditing());

  // The model takes row before column, the reverse of the Quick calls, so index(1, 0) is the DUT
  // name cell that QuickGetText reads as (0, 1).
  const QRect cell = grid.visualRect(grid.model()->index(1, 0));
  Click(grid.viewport(), cell.center());
  Flush();
  ASSERT_TRUE(grid.IsEditing());
  auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(grid.currentIndex()));
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("Typed DUT"));
  // OK takes what the open editor holds.
  dialog.OnButtonOK();
  EXPECT_FALSE(grid.IsEditing());
  EXPECT_EQ(appState().dutName, "Typed DUT");

  // Cancel drops an open editor's text.
  dialog.show();
  Flush();
  Click(grid.viewport(), cell.center());
  Flush();
  ASSERT_TRUE(grid.IsEditing());
  // The first editor was closed by OK, so its pointer cannot be reused and the new editor has to
  // be fetched.
  editor = qobject_cast<QLineEdit*>(grid.indexWidget(grid.currentIndex()));
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("dropped"));
  // Cancel must end the edit without committing it. "Typed DUT" comes back because the earlier OK
  // had stored it.
  dialog.OnButtonCancel();
  EXPECT_FALSE(grid.IsEditing());
  EXPECT_EQ(grid.QuickGetText(0, 1), "Typed DUT");
  EXPECT_EQ(appState().dutName, "Typed DUT");
}

// The user reaches a cell through the dialog: whatever lies on top at the
// cell's place gets the input.
QWidget* WidgetOnTopAt(QWidget& dialog, const DUTCug& grid, long row, QPoint* local) {
  // The cell's centre is converted from the viewport to the dialog, the topmost child there is
  // found, and the point is converted into that child's coordinates. The output point is written
  // only when a child was found, so callers check the result before using it.
  const QRect cell = grid.visualRect(grid.model()->index(int(row), 0));
  const QPoint inDialog = grid.viewport()->mapTo(&dialog, cell.center());
  QWidget* top = dialog.childAt(inDialog);
  if (top != nullptr) *local = top->mapFrom(&dialog, inDialog);
  return top;
}

TEST_F(SmallPagesTest, DutValueCellsCanBeEditedEveryWayAUserTries) {
  enum class Way { Click, DoubleClick, F2, Typing };
  const struct {
    Way way;
    long row;
    const char* typed;
    QString expected;
  } cases[] = {
      {Way::Click, CDUTInfo::kTesterNameRow, "Bench-7", QStringLiteral("Bench-7")},
      {Way::DoubleClick, CDUTInfo::kDutNameRow, "Switch-9", QStringLiteral("Switch-9")},
      {Way::F2, CDUTInfo::kMainDescriptionRow, "Core", QStringLiteral("Core")},
      // The first key typed opens the editor and is its first character.
      {Way::Typing, CDUTInfo::kNote1Row, "Rack 4", QStringLiteral("Rack 4")},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh state and a new dialog, so a text stored by one way of editing cannot
    // make the next one pass.
    ResetAppState(appState());
    CDUTInfo dialog;
    dialog.show();
    Flush();
    DUTCug& grid = *dialog.m_DUTGrid;
    const int wayNumber = int(c.way);
    QPoint local;
    QWidget* top = WidgetOnTopAt(dialog, grid, c.row, &local);
    ASSERT_NE(top, nullptr) << wayNumber;
    // The grid's viewport or something inside the grid may be on top. Any other widget would take
    // the mouse input and leave the cell out of reach even though the grid works.
    EXPECT_TRUE(top == grid.viewport() || grid.isAncestorOf(top)) << wayNumber << " covered by " << top->metaObject()->className();
    switch (c.way) {
      case Way::Click: Click(top, local); break;
      case Way::DoubleClick: {
        // A real double click begins with a full single click, which may already open the editor.
        // The double-click event that follows must not close it again.
        Click(top, local);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(local), top->mapToGlobal(QPointF(local)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(top, &dbl);
        break;
      }
      case Way::F2:
        // F2 acts on the current cell, so that has to be set before the key is sent to the grid.
        grid.setCurrentCell(int(c.row), 0);
        SendKey(&grid, Qt::Key_F2);
        break;
      case Way::Typing:
        grid.setCurrentCell(int(c.row), 0);
        break;
    }
    Flush();
    if (c.way == Way::Typing) {
      const QString typed = QString::fromUtf8(c.typed);
      // The key goes to the grid while no editor is open. The rest of the text is then inserted
      // without selecting anything, so "R" plus "ack 4" gives "Rack 4". A lost first key would
      // leave "ack 4".
      SendKey(&grid, Qt::Key_R, typed.left(1));
      Flush();
      ASSERT_TRUE(grid.IsEditing()) << wayNumber;
      auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(grid.currentIndex()));
      ASSERT_NE(editor, nullptr) << wayNumber;
      editor->insert(typed.mid(1));
    } else {
      ASSERT_TRUE(grid.IsEditing()) << wayNumber;
      auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(grid.currentIndex()));
      ASSERT_NE(editor, nullptr) << wayNumber;
      // Selecting everything makes the new text replace the old one; otherwise "Bench-7" would be
      // joined to "NewTester".
      editor->selectAll();
      editor->insert(QString::fromUtf8(c.typed));
    }
    Find<QPushButton>(dialog, 1314)->click();
    EXPECT_EQ(grid.QuickGetText(0, c.row), c.expected) << wayNumber;
    const AppState& s = appState();
    // The array is indexed by grid row, so its order has to match the row constants used in the
    // cases.
    const QString stored[] = {s.testerName, s.dutName, s.mainDescription, s.note1, s.note2};
    EXPECT_EQ(stored[c.row], c.expected) << wayNumber;
  }
}

// ---------------------------------------------------------------------------
// Module information dialog

TEST_F(SmallPagesTest, ModuleGridHasEighteenSlotsWithEveryOtherRowShaded) {
  CModuleInfo dialog;
  EXPECT_EQ(dialog.objectName(), "206");
  EXPECT_EQ(dialog.windowTitle(), "Module Information");
  EXPECT_EQ(Find<MyCug>(dialog, 1134), dialog.m_ModuleGrid);
  // Ids are unique only within one dialog: 1023 is also an edit on the options page. Lookups
  // therefore always start from a particular root.
  for (int id : {1133, 1387, 1388, 1389, 1390, 1023}) EXPECT_NE(Find(dialog, id), nullptr) << id;
  EXPECT_EQ(dialog.m_picLiteIcon->GetBitmapId(), 221);
  EXPECT_EQ(dialog.m_picUpgradeIcon->GetBitmapId(), 214);
  // The escapes are the UTF-8 bytes of the closing double quote, U+201D, which stands on both
  // sides of the L. L is not a hexadecimal digit, so the escape before it ends where it should.
  EXPECT_EQ(dialog.m_stLiteNote->text(),
            QString::fromUtf8("The module cards with \xE2\x80\x9DL\xE2\x80\x9D icon are lite version. They only "
                              "support specific applications"));
  EXPECT_EQ(dialog.m_stUpgradeNote->text(),
            "The module cards with the red icon need to be upgraded FPGA/Firmware versions to match system "
            "requirements.");
  EXPECT_EQ(dialog.m_btnClose->text(), "Close");

  const MyCug& grid = *dialog.m_ModuleGrid;
  ASSERT_EQ(grid.GetNumberCols(), 10);
  // There are 18 slots and one more row, which stays empty.
  ASSERT_EQ(grid.GetNumberRows(), 19);
  EXPECT_EQ(grid.GetSH_Width(), 0);
  EXPECT_GT(grid.GetTH_Height(), 0);
  // Column 2 holds the module names but has an empty heading. Its title belongs to the 20 pixel
  // column before it and is drawn across both.
  const char* headings[] = {"Slot No.",   "Module Name", "",          "Firmware Ver.", "FPGA Ver.",
                            "PROM Ver.",  "Hardware Ver.", "Lock State", "Serial Number", "MAC Address"};
  const int widths[] = {52, 20, 120, 95, 70, 70, 90, 75, 120, 90};
  for (int col = 0; col < 10; ++col) {
    EXPECT_EQ(grid.QuickGetText(col, -1), headings[col]) << col;
    EXPECT_EQ(grid.GetColWidth(col), widths[col]) << col;
    EXPECT_EQ(grid.QuickGetAlignment(col, -1), kAlignVCenter) << col;
  }
  const QColor shade(208, 230, 250);
  for (int row = 0; row < 19; ++row) {
    if (row < 18) {
      EXPECT_EQ(grid.QuickGetText(0, row), QStringLiteral("Slot. %1").arg(row + 1));
      // item() takes row before column, while the Quick calls around it take column before row.
      EXPECT_EQ(grid.item(row, 0)->foreground().color(), QColor(50, 50, 50));
      EXPECT_EQ(grid.QuickGetText(2, row), "n/a");
      EXPECT_EQ(grid.item(row, 2)->foreground().color(), QColor(200, 200, 200));
    }
    for (int col = 0; col < 10; ++col) {
      if (row == 18 || (col != 0 && col != 2)) {
        EXPECT_EQ(grid.QuickGetText(col, row), "") << col << "," << row;
      }
      // Rows count from 0, so the shaded ones are the even slot numbers, starting with "Slot. 2".
      // An invalid colour means that no background was set, so the last row, 18, is unshaded.
      if (row % 2 == 1) {
        EXPECT_EQ(grid.QuickGetBackColor(col, row), shade) << col << "," << row;
      } else {
        EXPECT_FALSE(grid.QuickGetBackColor(col, row).isValid()) << col << "," << row;
      }
    }
  }
}

// The "Module Name" heading spans the narrow icon column and the name column.
TEST_F(SmallPagesTest, ModuleNameHeadingIsDrawnOverTwoColumns) {
  CModuleInfo dialog;
  dialog.show();
  Flush();
  QHeaderView* top = dialog.m_ModuleGrid->horizontalHeader();
  const QImage image = top->grab().toImage();
  const int secondLeft = top->sectionViewportPosition(2);
  const int secondRight = secondLeft + top->sectionSize(2);
  // The sample comes from near the top right corner of the joined heading, where no text is
  // expected, so the test does not depend on the style's actual colour.
  const QColor background = image.pixelColor(secondRight - 4, 2);
  int textPixels = 0;
  // The margins keep section lines and borders out of the count. Column 2 has no heading text of
  // its own, so dark pixels here must come from the text that starts in column 1.
  for (int x = secondLeft + 2; x < secondRight - 2; ++x) {
    for (int y = 3; y < image.height() - 3; ++y) {
      if (qGray(image.pixel(x, y)) < qGray(background.rgb()) - 80) ++textPixels;
    }
  }
  EXPECT_GT(textPixels, 20) << "the heading text ends at the narrow column";
  // A section line is a pixel column darker than both its neighbours in
  // nearly every row: there is one after "Slot No.", none inside the join.
  auto lineRows = [&image](int x) {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
      const int here = qGray(image.pixel(x, y));
      if (here + 20 < qGray(image.pixel(x - 2, y)) && here + 20 < qGray(image.pixel(x + 2, y))) ++rows;
    }
    return rows;
  };
  // A section's line is expected in its last pixel column, one before the next section starts.
  // With widths of 52 and 20 and no scrolling, that is x = 51 here and x = 71 for the join checked
  // below.
  const int firstBoundary = top->sectionViewportPosition(1) - 1;
  // This has to hold for the next check to mean anything: a detector that found no lines at all
  // would pass that one too.
  EXPECT_GT(lineRows(firstBoundary), image.height() / 2) << "the line detector finds a real line";
  EXPECT_LT(lineRows(secondLeft - 1), image.height() / 4);
}

TEST_F(SmallPagesTest, ModuleCloseEnablesTheMainWindowAndHides) {
  QWidget mainWindow;
  CModuleInfo dialog;
  // Qt::Dialog keeps the child a window of its own. Disabling the parent does not disable child
  // windows, so the Close button still works while the main window is locked.
  dialog.setParent(&mainWindow, Qt::Dialog);
  mainWindow.show();
  mainWindow.setEnabled(false);
  dialog.show();
  Flush();
  dialog.OnButtonClose();
  EXPECT_TRUE(mainWindow.isEnabled());
  EXPECT_TRUE(dialog.isHidden());
  // Closing again with the main window enabled leaves it enabled.
  dialog.show();
  Flush();
  // This time the close goes through the button, which also proves that it is connected to the
  // handler.
  dialog.m_btnClose->click();
  EXPECT_TRUE(mainWindow.isEnabled());
  EXPECT_TRUE(dialog.isHidden());
  // The link to the main window is cut before either stack object is destroyed.
  dialog.setParent(nullptr);
}

// ---------------------------------------------------------------------------
// Layout in the program's font

TEST_F(SmallPagesTest, PagesAndDialogsShowEveryControlUnclipped) {
  CFrameSetup frameSetup;
  COptions options;
  for (QDialog* page : {static_cast<QDialog*>(&frameSetup), static_cast<QDialog*>(&options)}) {
    HostedPage hosted(page);
    ExpectLaidOut(page, page->objectName());
  }
  // The page is not hosted at this moment, but click() works on a hidden page too. It is then
  // hosted again, so the layout is checked with the VLAN fields enabled.
  frameSetup.m_chkEnableVlan->click();  // enabled fields take no more room
  {
    HostedPage hosted(&frameSetup);
    ExpectLaidOut(&frameSetup, QStringLiteral("146 with VLAN"));
  }

  CDUTInfo dut;
  CModuleInfo module;
  for (QDialog* dialog : {static_cast<QDialog*>(&dut), static_cast<QDialog*>(&module)}) {
    // Dialogs are shown as windows at their own size, unlike the pages, which get the size of the
    // page area.
    dialog->show();
    Flush();
    ExpectLaidOut(dialog, dialog->objectName());
    dialog->hide();
  }
  // Column widths and row heights do not change when a dialog is hidden, so the grids can still be
  // measured here.
  ExpectGridFits(*dut.m_DUTGrid);
  ExpectGridFits(*module.m_ModuleGrid);
  // A geometry is relative to the widget's parent, so this comparison relies on the frame and its
  // grid having the same parent. The general check does not cover it, because frames are left out
  // of the pair comparison.
  const QRect dutFrame = Find(dut, 1312)->geometry();
  EXPECT_TRUE(dutFrame.contains(dut.m_DUTGrid->geometry()));
  const QRect moduleFrame = Find(module, 1133)->geometry();
  EXPECT_TRUE(moduleFrame.contains(module.m_ModuleGrid->geometry()));
}

}  // namespace
