// The Broadcast Latency test page: trials, the wait for read counter, the
// learning setup, the frame size range or a custom list of sizes, and, for
// chassis ports, one source port and the destination ports.
//
// The duration, the traffic loading and "Bi-Direction" are kept as controls
// (disabled or hidden) because configurations carry them and the runner
// reads them. The source combo, the destination tree and the pair lists are
// hidden too: the reservation and the configuration selection fill them, and
// `OnReserve` turns them into the Broadcast Latency pair vector.
#pragma once

#include <cstdint>

#include "page_clamps.h"
#include "pair_building.h"
#include "test_page_base.h"

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;
struct MainDialogRecords;

class CTestPage6 : public CTestPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 143;
  static inline std::int32_t s_maxFrameSize = 1518;

  // Controls of this page only; the shared ids are in `PageControl`.
  enum : int {
    kReadWaitEdit = 1036,
    kReadWaitSpin = 1026,
    kTrafficLoadingEdit = 1025,
    kTrafficLoadingSpin = 1023,
    kBiDirectionCheck = 1024,
    kLearningSetupButton = 1373,
    kSourceCombo = 1378,
    kDestinationTree = 1102,
    kRemovePairButton = 1035,
    kRemoveAllPairsButton = 1037,
    kAdminButton = 1282,
    kReserveButton = 1064,
    kTestSetupGroup = 1234,
    kFrameSizeGroup = 1239,
    kLoadGroup = 1249,
    kDurationLabel = 1150,
    kTrialsLabel = 1169,
    kReadWaitLabel = 1372,
    kSizeStartLabel = 1196,
    kSizeStopLabel = 1201,
    kSizeStepLabel = 1206,
    kTrafficLoadingLabel = 1254,
    kSourcePortsLabel = 1269,
    kDestinationPortsLabel = 1272,
  };

  explicit CTestPage6(QWidget* parent = nullptr);

  void OnInitDialog() override;

  // What the reservation does with a reserved port: it joins both port
  // lists, the destination tree (unchecked) and the source combo.
  void AddReservedPort(const QString& portText);
  // What cancelling the reservation does: every list, the tree and the
  // combo are emptied.
  void ClearReservedPorts();

  // The destination tree's root items as the pair model reads them.
  PortTree DestinationTree() const;

  // --- Handlers
  void OnKillfocusEditDuration();
  void OnKillfocusEditTrials();
  void OnKillfocusEditSizeStart();
  void OnKillfocusEditSizeStop();
  void OnKillfocusEditSizeStep();
  void OnKillfocusEditTrafficLoading();
  void OnKillfocusEditReadWait();
  // A source was chosen: it stops being a checked destination.
  void OnSelchangeComboSource();
  // Destination `item` is about to be toggled by the user; checking the
  // current source clears the source.
  void OnClickTreeDestination(QTreeWidgetItem* item);
  // Rebuilds the Broadcast Latency pair vector from the source combo and
  // the checked destinations (run start and configuration save).
  ReserveResult OnReserve();

  // The hidden pair lists, on the Broadcast Latency vector, counting no
  // port class.
  void OnSelchangeListSource();
  void OnSelchangeListDestination();
  void OnClickedAddPair();
  void OnClickedRemovePair();
  void OnClickedRemoveAllPairs();
  void OnClickedAdmin();

 private:
  void SetTreeChecks(const PortTree& tree);

  QComboBox* sourceCombo_ = nullptr;
  QTreeWidget* destinationTree_ = nullptr;
};
