// What the reservation writes into the test configuration host and the eight
// test pages, by control id.
#include "chassis_pages.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "test_config.h"

namespace {

// Keeps the port choices of the test configuration host and its pages in step with a chassis
// reservation. Tables of page and control id drive the filling, emptying and enabling: each row
// goes through PageControlWidget, which picks the page and searches its child widgets by object
// name, and a row whose control is not found is skipped. How a control is filled or emptied
// depends on the widget class found by cast, and its signals are blocked meanwhile so that
// handlers connected to it do not run. The remaining functions read or extend one control handed
// to them.
enum ControlKind { kList, kTree, kCombo };
// Ids repeat between pages (1055 is on the host and on pages 1 to 7), so only page and id together
// name a control.
struct PageControlRef {
  int page;  // 0 the host, 1..8 the pages
  int id;
  ControlKind kind;
};

// Where a reserved port is offered, in the order the ports are added.
constexpr PageControlRef kReservedPortControls[] = {
    {0, 1055, kList}, {0, 1056, kList}, {1, 1055, kList}, {1, 1056, kList}, {2, 1055, kList},
    {2, 1056, kList}, {2, 1000, kTree}, {2, 1102, kTree}, {2, 1002, kTree}, {3, 1055, kList},
    {3, 1056, kList}, {4, 1055, kList}, {4, 1056, kList}, {5, 1055, kList}, {5, 1056, kList},
    {5, 1000, kTree}, {5, 1102, kTree}, {6, 1055, kList}, {6, 1056, kList}, {6, 1378, kCombo},
    {6, 1102, kTree}, {7, 1055, kList}, {7, 1056, kList}, {8, 1135, kList}, {8, 1136, kList},
    {8, 1137, kList}, {8, 1059, kList},
};

// What a cancelled reservation empties (the enabled ones are enabled again).
struct ClearedControl {
  PageControlRef control;
  bool enable;
};
// Compared with kReservedPortControls this adds the 1057 lists and the 1036 combos, and has no
// rows for page 0, so the host's own lists keep their contents.
constexpr ClearedControl kCancelledControls[] = {
    {{1, 1055, kList}, false}, {{1, 1056, kList}, false}, {{1, 1057, kList}, false},
    {{2, 1055, kList}, false}, {{2, 1056, kList}, false}, {{2, 1057, kList}, false},
    {{2, 1000, kTree}, false}, {{2, 1102, kTree}, false}, {{2, 1002, kTree}, false},
    {{3, 1055, kList}, true},  {{3, 1056, kList}, true},  {{3, 1057, kList}, false},
    {{3, 1036, kCombo}, false}, {{4, 1055, kList}, true}, {{4, 1056, kList}, true},
    {{4, 1057, kList}, false}, {{4, 1036, kCombo}, false}, {{5, 1055, kList}, false},
    {{5, 1056, kList}, false}, {{5, 1057, kList}, false}, {{5, 1000, kTree}, false},
    {{5, 1102, kTree}, false}, {{6, 1055, kList}, false}, {{6, 1056, kList}, false},
    {{6, 1057, kList}, false}, {{6, 1102, kTree}, false}, {{6, 1378, kCombo}, false},
    {{7, 1055, kList}, false}, {{7, 1056, kList}, false}, {{7, 1057, kList}, false},
    {{8, 1135, kList}, true},  {{8, 1136, kList}, true},  {{8, 1137, kList}, true},
    {{8, 1059, kList}, true},  {{8, 1057, kList}, false},
};

// EnablePairRemoveButtons reads only the page and id of these rows; the kind plays no part there.
constexpr PageControlRef kRemoveButtons[] = {
    {0, 1024, kList}, {0, 1025, kList}, {1, 1035, kList}, {1, 1037, kList}, {6, 1035, kList},
    {6, 1037, kList}, {7, 1035, kList}, {7, 1038, kList}, {2, 1039, kList}, {2, 1040, kList},
    {3, 1039, kList}, {3, 1040, kList}, {4, 1039, kList}, {4, 1040, kList}, {5, 1039, kList},
    {5, 1040, kList}, {8, 1039, kList}, {8, 1040, kList},
};

// A page outside 0 to 8 gives null, which PageControlWidget turns into "no control".
QWidget* PageWidget(CTestConfig& host, int page) {
  switch (page) {
    case 0: return &host;
    case 1: return &host.m_page1;
    case 2: return &host.m_page2;
    case 3: return &host.m_page3;
    case 4: return &host.m_page4;
    case 5: return &host.m_page5;
    case 6: return &host.m_page6;
    case 7: return &host.m_page7;
    case 8: return &host.m_page8;
    default: return nullptr;
  }
}

}  // namespace

// Searches depth first: a child's name is tested before its own children, and the first match in
// child order wins. Object names hold the id as decimal text, so id 1055 looks for "1055". The
// name of `root` itself is not tested.
QWidget* FindControlIn(QWidget* root, int id) {
  const QString name = QString::number(id);
  for (QObject* child : root->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget) continue;
    // Tested before the dialog check below, so a nested dialog can itself be found by id although
    // its contents are not searched.
    if (widget->objectName() == name) return widget;
    // Another page's controls are that page's.
    if (qobject_cast<QDialog*>(widget)) continue;
    if (QWidget* found = FindControlIn(widget, id)) return found;
  }
  return nullptr;
}

QWidget* PageControlWidget(CTestConfig& host, int page, int id) {
  QWidget* root = PageWidget(host, page);
  return root ? FindControlIn(root, id) : nullptr;
}

namespace {

// A null pointer or a widget of another class fails each cast and is left alone.
void ClearControl(QWidget* w) {
  if (auto* list = qobject_cast<QListWidget*>(w)) {
    const QSignalBlocker block(list);
    list->clear();
  } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
    const QSignalBlocker block(tree);
    tree->clear();
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    const QSignalBlocker block(combo);
    combo->clear();
  }
}

void AddToControl(QWidget* w, const QString& text) {
  if (auto* list = qobject_cast<QListWidget*>(w)) {
    const QSignalBlocker block(list);
    list->addItem(text);
  } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
    const QSignalBlocker block(tree);
    // Giving the tree as parent appends the item at the top level and makes the tree its owner; a
    // later clear() deletes it.
    auto* item = new QTreeWidgetItem(tree, QStringList{text});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // An item shows a check box only once it has a check state, so the unchecked state must be set
    // explicitly.
    item->setCheckState(0, Qt::Unchecked);
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    const QSignalBlocker block(combo);
    combo->addItem(text);
    // The source stays the user's or a configuration's choice.
    combo->setCurrentIndex(-1);
  }
}

}  // namespace

// With two port texts, tree 1000 of page 2 ends with two unchecked items and combo 1378 of page 6
// with two entries and none current. An empty list of texts just empties the controls.
void OfferReservedPorts(CTestConfig& host, const QStringList& portTexts) {
  for (const PageControlRef& c : kReservedPortControls)
    if (QWidget* w = PageControlWidget(host, c.page, c.id)) {
      // Refilled, never appended to: a second OK offers each port once.
      ClearControl(w);
      for (const QString& text : portTexts) AddToControl(w, text);
    }
}

void ClearReservedPorts(CTestConfig& host) {
  for (const ClearedControl& c : kCancelledControls)
    if (QWidget* w = PageControlWidget(host, c.control.page, c.control.id)) {
      ClearControl(w);
      // A false flag means "leave the enabled state as it is", not "disable".
      if (c.enable) w->setEnabled(true);
    }
}

void EnablePairRemoveButtons(CTestConfig& host) {
  for (const PageControlRef& c : kRemoveButtons)
    if (QWidget* w = PageControlWidget(host, c.page, c.id)) w->setEnabled(true);
}

QStringList ControlTexts(QWidget* w) {
  QStringList texts;
  if (auto* list = qobject_cast<QListWidget*>(w)) {
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
    // Only column 0 of the top level is read; child items are left out.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) texts << tree->topLevelItem(i)->text(0);
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
  }
  return texts;
}

void AddTreePortOnce(QWidget* w, const QString& portText, bool check) {
  auto* tree = qobject_cast<QTreeWidget*>(w);
  if (!tree) return;
  const QSignalBlocker block(tree);
  QTreeWidgetItem* item = nullptr;
  // Stops at the first item with exactly this text, so spacing and order inside the port text must
  // match what was added before.
  for (int i = 0; i < tree->topLevelItemCount() && !item; ++i)
    if (tree->topLevelItem(i)->text(0) == portText) item = tree->topLevelItem(i);
  if (!item) {
    item = new QTreeWidgetItem(tree, QStringList{portText});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
  }
  // Only ever checks: calling with `check` false for a port that is already checked leaves it
  // checked.
  if (check) item->setCheckState(0, Qt::Checked);
}

// A partially checked item does not count as checked, and a widget that is no tree gives an empty
// list.
QStringList CheckedTreeTexts(QWidget* w) {
  QStringList texts;
  if (auto* tree = qobject_cast<QTreeWidget*>(w))
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (tree->topLevelItem(i)->checkState(0) == Qt::Checked) texts << tree->topLevelItem(i)->text(0);
  return texts;
}
