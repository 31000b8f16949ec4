/*
 * Supplies the ids and switches that adapt ForwardingPageBase to broadcast forwarding, and
 * rebuilds that test's pairs from the source and destination trees. The base does the control
 * handling; only the Reserve differs here.
 */
#include "test_page5.h"

#include <QCheckBox>

#include "app_state.h"
#include "records.h"

const ForwardingPageLayout CTestPage5::kLayout = {
    .durationLabel = 1147, .trialsLabel = 1168, .readWaitLabel = 1375,
    .sizeStartLabel = 1197, .sizeStopLabel = 1200, .sizeStepLabel = 1207,
    .loadStartLabel = 1187, .loadStopLabel = 1189, .loadStepLabel = 1193,
    .frameLossLabel = 1212, .resolutionLabel = 1213, .backoffRateLabel = 1216,
    .setupGroup = 1233, .sizeGroup = 1240, .methodGroup = 1255, .loadGroup = 1248, .descriptionGroup = 1258,
    .separatorLine = 1286, .stepUpText = 1279, .binarySearchText = 1280,
    .sourceLabel = 1268, .destinationLabel = 1273,
    .pairTab = TestTab::BroadcastForwarding,
    .hasMeshTree = false,
    .showsBiDirection = false,
    .countsPortClasses = false,
    .mappingShowsTrees = false,
    .testName = "Broadcast Forwarding",
};

// The base keeps references to these statics, so this page's load and frame size limits stay
// separate from those of CTestPage2.
CTestPage5::CTestPage5(QWidget* parent)
    : ForwardingPageBase(kTemplate, kLayout, s_maxLoad, s_maxFrameSize, parent) {}

ReserveResult CTestPage5::OnReserve() {
  if (!Records()) return {};
  BroadcastForwardingInput input;
  input.sourceTree = TreeContents(ForwardingControl::SourceTree);
  input.destinationTree = TreeContents(ForwardingControl::DestinationTree);
  auto* biDirection = ControlAs<QCheckBox>(ForwardingControl::BiDirectionCheck);
  // A missing check box counts as unchecked.
  input.biDirection = biDirection && biDirection->isChecked();
  const ReserveResult result = ReserveBroadcastForwarding(input, *Records(), appState());
  // A refusal is shown to the user here and still returned, so the caller can stop.
  ReportRefusedReserve(result);
  return result;
}
