// The Congestion Control test page: test setup, frame size range or custom
// list, load range, and the port groups of four roles (Transmitter 1,
// Transmitter 2, Uncongested Receiver, Congested Receiver). A group makes two
// pairs: Transmitter 1 to the Uncongested Receiver and Transmitter 2 to the
// Congested Receiver.
//
// The tab host creates the page but never shows it, and the page hides its
// role and group lists; the configuration store, the chassis reservation and
// the runner still read and write the controls by id.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

#include "page_clamps.h"
#include "test_page_base.h"

class QListWidget;
struct MainDialogRecords;

class CTestPage8 : public CTestPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 207;
  static inline double s_maxLoad = kMaxLoadPercent;
  static inline std::int32_t s_maxFrameSize = 100;

  // Controls of the page besides the shared `PageControl` ids.
  static constexpr int kReadWaitEdit = 1036;
  static constexpr int kReadWaitSpin = 1023;
  static constexpr int kLearningSetupButton = 1377;
  static constexpr int kBiDirectionCheck = 1024;
  static constexpr int kFixedEdit = 1026;
  static constexpr int kFixedSpin = 1035;
  static constexpr int kFixedLabel = 1063;
  static constexpr int kTransmitter1List = 1135;
  static constexpr int kTransmitter2List = 1136;
  static constexpr int kUncongestedReceiverList = 1137;
  static constexpr int kCongestedReceiverList = 1059;
  static constexpr int kGroupList = 1057;
  static constexpr int kTransmitter1Label = 1172;
  static constexpr int kTransmitter2Label = 1173;
  static constexpr int kUncongestedReceiverLabel = 1174;
  static constexpr int kCongestedReceiverLabel = 1175;
  static constexpr int kAddGroupButton = 1132;
  static constexpr int kRemoveGroupButton = 1039;
  static constexpr int kRemoveAllGroupsButton = 1040;
  static constexpr int kSetupGroup = 1236;
  static constexpr int kSizeGroup = 1237;
  static constexpr int kLoadGroup = 1250;
  static constexpr int kDurationLabel = 1149;
  static constexpr int kTrialsLabel = 1171;
  static constexpr int kReadWaitLabel = 1369;
  static constexpr int kSizeStartLabel = 1194;
  static constexpr int kSizeStopLabel = 1203;
  static constexpr int kSizeStepLabel = 1204;
  static constexpr int kLoadStartLabel = 1060;
  static constexpr int kLoadStopLabel = 1188;
  static constexpr int kLoadStepLabel = 1062;

  // The four role lists in role order: Transmitter 1, Transmitter 2,
  // Uncongested Receiver, Congested Receiver.
  static constexpr std::array<int, 4> kRoleLists = {kTransmitter1List, kTransmitter2List,
                                                    kUncongestedReceiverList, kCongestedReceiverList};

  explicit CTestPage8(QWidget* parent = nullptr);

  void OnInitDialog() override;

  // ">" and "<" write the Congestion Control pairs of `TestPairLists` and
  // the `inPair` marks of the port table of the records of `SetPairRecords`;
  // without them the group buttons change nothing.

  // "(t1)->(ur);(t2)->(cr)", each port text cut after its first ")".
  static QString GroupLineText(const QString& transmitter1, const QString& uncongestedReceiver,
                               const QString& transmitter2, const QString& congestedReceiver);
  // The four port texts of a group line in role order (T1, T2, UR, CR);
  // false, `ports` unchanged, for a line that is not two "->" joints around
  // one ";".
  static bool SplitGroupLine(const QString& line, std::array<QString, 4>& ports);

  // What the runner counts: two pairs per line of the group list.
  int PairCount() const;

  // Role lists enabled exactly when the group list is empty; "<" and "<<"
  // the reverse. For whoever fills the group list directly (a loaded
  // configuration).
  void UpdateGroupState();

 public slots:
  // A port was chosen in role list `listId`: it leaves the other three role
  // lists, and the port chosen before in this role comes back to them.
  void OnSelchangeRole(int listId);
  // ">": builds one group from the four chosen ports. Nothing changes when a
  // role has no choice or a chosen text is no port address.
  void OnClickedAddGroup();
  // "<": removes the selected group line; its ports return to all four role
  // lists and its two pairs and marks go.
  void OnClickedRemoveGroup();
  // "<<": "<" on the first line until none is left.
  void OnClickedRemoveAllGroups();

 private:
  QListWidget* List(int id) const;
  void RemoveGroupLine(int row);
  void UpdateAddGroupButton();
  void MarkPort(const QString& text, bool inPair);

  // The port chosen last in each role, in `kRoleLists` order.
  std::array<QString, 4> previousChoice_;
};
