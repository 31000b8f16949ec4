// The Error Filtering test page: test setup, the three frame sizes (normal,
// over and under size), the frame error types to send, the direction and the
// load range.
//
// The Over Size bounds follow the frame setup's "Enable VLAN" box, which the
// page learns through `OnVlanChanged`. The pair lists stay hidden: the
// chassis reservation and the configuration selection fill them, the runner
// and the configuration store read them.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

#include "page_clamps.h"
#include "test_page_base.h"

class QWidget;
struct ChassisPortRecord;

// Ports of the Tq-6xx modules (type codes 'B', 'C' and 'D') send no frame
// longer than this.
inline constexpr int kTq6xxMaxFrameSize = 2032;
inline constexpr char16_t kJumboNoticeText[] = u"Notice : Tq-6xx series will not Support Jumbo frame larger than 2032";

// Whether an Over Size of `overSize` needs the jumbo notice: some port of the
// pair lines, found in `portTable`, is on a Tq-6xx module and the size is
// above what it sends. Lines and ports that cannot be read are skipped.
bool NeedsJumboNotice(int overSize, const QStringList& pairLines, const std::vector<ChassisPortRecord>& portTable);

class CTestPage1 : public CTestPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 140;
  static inline double s_maxLoad = kMaxLoadPercent;

  // Control ids of this page besides `PageControl`.
  static constexpr int kReadWaitEdit = 1036;
  static constexpr int kReadWaitSpin = 1023;
  static constexpr int kOverSizeCheck = 1022;
  static constexpr int kUnderSizeCheck = 1026;
  static constexpr int kCrcErrorCheck = 1027;
  static constexpr int kAlignmentErrorCheck = 1024;
  static constexpr int kDribbleBitsCheck = 1028;
  static constexpr int kBiDirectionCheck = 1034;
  static constexpr int kRemovePairButton = 1035;
  static constexpr int kRemoveAllPairsButton = 1037;
  static constexpr int kSizeMin = 64, kSizeMax = 1518;
  static constexpr int kUnderSizeMin = 60, kUnderSizeMax = 63;

  // Shows the jumbo notice; the default is the program's message box.
  using Notifier = std::function<void(QWidget* page, const QString& text)>;

  explicit CTestPage1(QWidget* parent = nullptr);

  void OnInitDialog() override;

  // The jumbo notice looks up ports in the records of `SetPairRecords`;
  // without them it never shows.
  // Replaces the jumbo notice's box (tests record it); an empty notifier
  // restores the box.
  void SetJumboNotifier(Notifier notifier);

  bool IsVlanEnabled() const { return vlanEnabled_; }

  // --- Kill-focus handlers; the validator runs them in this order (not the wait).
  void OnKillfocusEditDuration();
  void OnKillfocusEditTrials();
  void OnKillfocusEditFrameSize();
  // Clamps to the VLAN-dependent bounds, then shows the jumbo notice when a
  // paired port cannot send that size; the size stays as clamped.
  void OnKillfocusEditOverSize();
  void OnKillfocusEditUnderSize();
  void OnKillfocusEditLoadStart();
  void OnKillfocusEditLoadStop();
  void OnKillfocusEditLoadStep();
  void OnKillfocusEditReadWait();

 public slots:
  // The frame setup's "Enable VLAN" changed (connect to
  // `CFrameSetup::vlanChanged`): the Over Size moves into the new bounds
  // (`AdjustOverSizeForVlan`), its spin takes them, and later clamps use them.
  void OnVlanChanged(bool enabled);

 private:
  void ShowJumboNoticeIfNeeded();
  Notifier notifier_;
  bool vlanEnabled_ = false;
};
