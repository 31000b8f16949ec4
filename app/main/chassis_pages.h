// The test configuration host's and the test pages' controls that the
// chassis reservation and remapping fill and empty.
#pragma once

#include <QStringList>

class CTestConfig;
class QWidget;

// The control `id` of `root`, not looking into other pages inside it.
QWidget* FindControlIn(QWidget* root, int id);
// Page 0 is the host, 1 to 8 the test pages.
QWidget* PageControlWidget(CTestConfig& host, int page, int id);
// The reserved ports become the port lists, trees and combos that offer
// ports; earlier contents are replaced.
void OfferReservedPorts(CTestConfig& host, const QStringList& portTexts);
// What a cancelled reservation empties.
void ClearReservedPorts(CTestConfig& host);
// The "<" and "<<" buttons of the host and the pages.
void EnablePairRemoveButtons(CTestConfig& host);
// The texts of a list, tree (top level) or combo.
QStringList ControlTexts(QWidget* control);
// A port item "(c, b, p)" of a check-box port tree: added unchecked when the
// tree lacks it; `check` then checks it.
void AddTreePortOnce(QWidget* tree, const QString& portText, bool check = false);
// The texts of a tree's checked top-level items.
QStringList CheckedTreeTexts(QWidget* tree);
