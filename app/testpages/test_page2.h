// The Forwarding test page, and what it shares with the Broadcast Forwarding
// page: the same parameters, clamps, key filters, approaching method and
// pair lists on controls that differ only in the ids of their labels and
// group boxes (`ForwardingPageLayout`).
#pragma once

#include <cstdint>

#include "page_clamps.h"
#include "pair_building.h"
#include "test_page_base.h"

class QTreeWidget;
struct MainDialogRecords;

// Control ids of both forwarding pages.
namespace ForwardingControl {
enum : int {
  ReadWaitEdit = 1038,
  ReadWaitSpin = 1023,
  BiDirectionCheck = 1024,
  StepUpRadio = 1011,
  BinarySearchRadio = 1035,
  FrameLossCheck = 1026,
  ThroughputCheck = 1027,
  FrameLossEdit = 1028,
  ResolutionEdit = 1036,
  BackoffRateEdit = 1037,
  RemovePairButton = 1039,
  RemoveAllPairsButton = 1040,
  MappingCombo = 1041,
  AdminButton = 1282,
  ReserveButton = 1064,
  SourceTree = 1000,
  DestinationTree = 1102,
  MeshTree = 1002,           // Forwarding only
  CheckAllButton = 1331,     // Forwarding only
  UncheckAllButton = 1332,   // Forwarding only
};
}  // namespace ForwardingControl

// The ids by which the two pages differ, and the traffic mapping they have.
struct ForwardingPageLayout {
  int durationLabel, trialsLabel, readWaitLabel;
  int sizeStartLabel, sizeStopLabel, sizeStepLabel;
  int loadStartLabel, loadStopLabel, loadStepLabel;  // relabelled by the method
  int frameLossLabel, resolutionLabel, backoffRateLabel;
  int setupGroup, sizeGroup, methodGroup, loadGroup, descriptionGroup;
  int separatorLine, stepUpText, binarySearchText;
  int sourceLabel, destinationLabel;
  int pairTab;               // the page's entry of `TestPairLists`
  bool hasMeshTree;          // the Fully Meshed tree and its two buttons
  bool showsBiDirection;     // "Bi-Direction" is visible
  bool countsPortClasses;    // ">" and "<" count ports in `usedPortCount`
  bool mappingShowsTrees;    // the mapping combo shows and hides the trees
  const char* testName;      // in the message of a refused Reserve
};

class ForwardingPageBase : public CTestPageBase {
  Q_OBJECT
 public:
  void OnInitDialog() override;

  // --- What the reservation and the configuration selection fill.
  // A reserved port joins both port lists.
  void AddReservedPort(const QString& portText);
  // A port item appended to tree `treeId` (1000, 1102 or, on the Forwarding
  // page, 1002).
  void AddTreePort(int treeId, const QString& portText, bool checked = false);
  PortTree TreeContents(int treeId) const;
  QTreeWidget* Tree(int treeId) const;

 public slots:
  // The approaching method: relabels the load fields, sets "Throughput" and
  // enables the three search parameters for Binary Search only.
  void OnClickedRadioStepUp();
  void OnClickedRadioBinarySearch();
  // The traffic mapping combo: shows the controls of "Pair", "Fully
  // Meshed" or "Partially Meshed"; no selection changes nothing.
  void OnSelchangeComboTrafficPattern();

  void OnSelchangeListSource();
  void OnSelchangeListDestination();
  void OnClickedAddPair();
  void OnClickedRemovePair();
  void OnClickedRemoveAllPairs();
  void OnClickedAdmin();

  // The user toggled item `index` of the Partially Meshed source or
  // destination tree (its state is the new one): a port just checked is
  // unchecked in the other tree.
  void OnClickTreeSource(int index);
  void OnClickTreeDestination(int index);

 public:
  // Rebuilds the page's pair vector from its controls (what the run start
  // and the save call). A refused build (more than 64 sending ports) is
  // told to the user; the caller stops when `ok()` is false.
  virtual ReserveResult OnReserve() = 0;

 protected:
  ForwardingPageBase(int templateId, const ForwardingPageLayout& layout, double& maxLoad,
                     std::int32_t& maxFrameSize, QWidget* parent);

  // Tells the user why a Reserve was refused; nothing for a built vector.
  void ReportRefusedReserve(const ReserveResult& result);

 private:
  void BuildParameterControls();
  void BuildMappingControls();
  void RegisterClampsAndKeys();
  void PlaceParameterControls();
  void PlaceMappingControls();
  void ShowControls(std::initializer_list<int> ids, bool visible);
  void OnTreeToggled(int clickedTreeId, int otherTreeId, int index);
  void UpdatePairButtons();

  const ForwardingPageLayout& layout_;
  double& maxLoad_;
  std::int32_t& maxFrameSize_;
};

class CTestPage2 : public ForwardingPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 141;
  static inline double s_maxLoad = kMaxLoadPercent;
  static inline std::int32_t s_maxFrameSize = 1518;
  static const ForwardingPageLayout kLayout;
  explicit CTestPage2(QWidget* parent = nullptr);

  // The Forwarding Reserve by the mapping combo's selection.
  ReserveResult OnReserve() override;

 public slots:
  // The Fully Meshed tree's two picture buttons.
  void OnClickedCheckAll();
  void OnClickedUncheckAll();
};
