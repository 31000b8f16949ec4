// The configuration binding's view of the program's real pages: the port
// configuration page and its grid, the test configuration view with its
// eight pages and their dialogs, the frame setup page and the navigation
// tree's test check marks.
#pragma once

#include "config_binding.h"

class CFrameSetup;
class CPortConfig;
class CTestConfig;
class CTestPageBase;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
struct MainDialogRecords;

class PageConfigControls final : public config::PageControls {
 public:
  // `navTree` may be null: the test flags then stay as they are on a load.
  // `records` may be null: the pair counts before a save then stay.
  PageConfigControls(CPortConfig& portConfig, CTestConfig& testConfig, CFrameSetup& frameSetup,
                     QTreeWidget* navTree, MainDialogRecords* records);

  QString Text(const config::Control& control) const override;
  void SetText(const config::Control& control, const QString& text) override;
  bool Checked(const config::Control& control) const override;
  void SetChecked(const config::Control& control, bool checked) override;
  int Selection(const config::Control& control) const override;
  QString SelectionText(const config::Control& control) const override;
  void Select(const config::Control& control, int index) override;
  void SetEnabled(const config::Control& control, bool enabled) override;
  bool TestEnabled(int page) const override;
  bool SetTestEnabled(int page, bool enabled) override;
  QStringList CustomSizes(int page) const override;
  int LoadCustomSizes(int page, const QStringList& sizes) override;
  void SetUpperBound(int page, std::int32_t value) override;
  void Run(config::Handler handler, int page = -1) override;

  // What a save refreshes before it asks for the file: the meshed pairs of
  // Forwarding, Broadcast Forwarding and Broadcast Latency (their Reserve
  // rules) and `AppState.testPortCounts`.
  void RefreshPairsBeforeSave();

  // The control's widget, or null.
  QWidget* Widget(const config::Control& control) const;

 private:
  CTestPageBase* Page(int page) const;
  QTreeWidgetItem* TestItem(int page) const;

  CPortConfig& portConfig_;
  CTestConfig& testConfig_;
  CFrameSetup& frameSetup_;
  QTreeWidget* navTree_;
  MainDialogRecords* records_;
};
