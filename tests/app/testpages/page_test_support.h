// What the test programs of the single pages share: typing into a field and
// leaving it, spin ranges, the "Custom" and size-stop rules of the pages
// with a frame size range, and the fixtures of the two address pages and
// the two forwarding pages.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QRect>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "app_state.h"
#include "message_box.h"
#include "qt_app_environment.h"
#include "records.h"
#include "spin_edit.h"
#include "test_page_base.h"

namespace pagetest {

// A text typed into edit `id` and the text the edit keeps once it is left.
struct LeaveCase {
  int id;
  const char* typed;
  const char* kept;
};

inline void ExpectKeptAfterLeaving(CTestPageBase& page, const std::vector<LeaveCase>& cases) {
  for (const LeaveCase& c : cases) {
    auto* edit = page.ControlAs<QLineEdit>(c.id);
    ASSERT_NE(edit, nullptr) << c.id;
    edit->setText(QString::fromLatin1(c.typed));
    testsupport::SendFocusOut(edit);
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.kept)) << c.id << " '" << c.typed << "'";
  }
}

inline std::pair<int, int> SpinRange(const CTestPageBase& page, int spinId) {
  int low = 0, high = 0;
  page.ControlAs<SpinEdit>(spinId)->GetRange32(low, high);
  return {low, high};
}

// An integer spin: its range and the edit it writes.
struct IntegerSpin {
  int spin, buddy, low, high;
};

inline void ExpectIntegerSpins(const CTestPageBase& page, const std::vector<IntegerSpin>& spins) {
  for (const IntegerSpin& s : spins) {
    auto* spin = page.ControlAs<SpinEdit>(s.spin);
    ASSERT_NE(spin, nullptr) << s.spin;
    EXPECT_EQ(SpinRange(page, s.spin), std::make_pair(s.low, s.high)) << s.spin;
    EXPECT_EQ(spin->GetBuddy(), page.Control(s.buddy)) << s.spin;
  }
}

// Every shown control lies inside `area`; gives how many are shown.
inline int ExpectShownControlsInside(const CTestPageBase& page, const QRect& area) {
  int shown = 0;
  for (QObject* child : page.children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w || w->isWindow() || w->isHidden()) continue;
    ++shown;
    EXPECT_TRUE(area.contains(w->geometry())) << w->objectName().toStdString();
  }
  return shown;
}

// The frame size range pages: "Stopping at" 100 with the start at 128
// lowers the start, keeps the step, sets `ceiling` and narrows the start
// and step spins; the step then stays below the ceiling.
inline void ExpectSizeStopSetsTheCeiling(CTestPageBase& page, const std::int32_t& ceiling) {
  using namespace PageControl;
  page.SetControlText(SizeStartEdit, QStringLiteral("128"));
  ExpectKeptAfterLeaving(page, {{SizeStopEdit, "100", "100"}});
  EXPECT_EQ(page.ControlText(SizeStartEdit), "100");
  EXPECT_EQ(page.ControlText(SizeStepEdit), "64");
  EXPECT_EQ(ceiling, 100);
  EXPECT_EQ(SpinRange(page, SizeStartSpin), std::make_pair(64, 100));
  EXPECT_EQ(SpinRange(page, SizeStepSpin), std::make_pair(1, 100));
  EXPECT_EQ(SpinRange(page, SizeStopSpin), std::make_pair(64, 1518));
  ExpectKeptAfterLeaving(page, {{SizeStepEdit, "150", "99"}, {SizeStartEdit, "120", "100"}});
}

// "Custom" disables the three size edits and their spins and enables
// "Edit...", by a click and by the handler run after the box was set.
inline void ExpectCustomSwapsTheSizeFields(CTestPageBase& page) {
  using namespace PageControl;
  auto* custom = page.ControlAs<QCheckBox>(CustomCheck);
  ASSERT_NE(custom, nullptr);
  const int sizeControls[] = {SizeStartEdit, SizeStopEdit, SizeStepEdit, SizeStartSpin, SizeStopSpin, SizeStepSpin};
  const auto expectCustom = [&](bool checked) {
    ASSERT_EQ(custom->isChecked(), checked);
    EXPECT_EQ(page.Control(EditCustomButton)->isEnabled(), checked);
    for (int id : sizeControls) EXPECT_EQ(page.Control(id)->isEnabled(), !checked) << id;
  };
  custom->click();
  expectCustom(true);
  custom->click();
  expectCustom(false);
  // The configuration store sets the box and then runs the handler.
  for (bool checked : {true, false}) {
    custom->setChecked(checked);
    page.OnClickedCheckCustom();
    expectCustom(checked);
  }
}

// A page built once per test, with helpers on its controls by id.
template <class Page>
class PageTest : public ::testing::Test {
 protected:
  QString Text(int id) const { return page.ControlText(id); }
  QLineEdit* Edit(int id) const { return page.template ControlAs<QLineEdit>(id); }
  void Type(int id, const char* text) { Edit(id)->setText(QString::fromLatin1(text)); }
  void Leave(int id) { testsupport::SendFocusOut(page.Control(id)); }
  std::pair<int, int> SpinRange(int id) const { return pagetest::SpinRange(page, id); }
  bool Checked(int id) const { return page.template ControlAs<QAbstractButton>(id)->isChecked(); }
  bool Enabled(int id) const { return page.Control(id)->isEnabled(); }
  bool Hidden(int id) const { return page.Control(id)->isHidden(); }

  Page page;
};

// An address page wired to its sending port: the records' pairs and port
// table, and a port grid whose speed of row 1 (Port A) and row 2 (Port B)
// the test sets. The direction is A to B and the page's ceilings are reset
// before and after each test.
template <class Page>
class AddressPageTest : public PageTest<Page> {
 protected:
  virtual void ResetCeilings() = 0;

  void SetUp() override {
    ResetCeilings();
    appState().direction = 0;
    this->page.OnInitDialog();
    this->page.SendingPort().SetRecords(&records);
    this->page.SendingPort().SetMediaSpeedReader([this](int row) { return gridSpeed[row]; });
  }
  void TearDown() override {
    appState().direction = 0;
    ResetCeilings();
  }

  MainDialogRecords records;
  std::map<int, QString> gridSpeed;
};

// A forwarding page at 622 x 350 on its own records, with the messages it
// shows recorded instead of shown; its ceilings reset.
template <class Page>
class ForwardingPageTest : public PageTest<Page> {
 protected:
  void SetUp() override {
    Page::s_maxLoad = 100.0;
    Page::s_maxFrameSize = 1518;
    this->page.OnInitDialog();
    this->page.resize(622, 350);
    this->page.SetPairRecords(&records);
    SetMessagePresenter([this](const MessageRequest& r) {
      messages.push_back(r.text);
      return int(kAnswerOk);
    });
  }
  void TearDown() override { SetMessagePresenter({}); }

  MainDialogRecords records;
  std::vector<QString> messages;
};

}  // namespace pagetest
