/*
 * Carries the port grid's settings to the tester and prepares the quick setup dialog. Apply and
 * Default run alike: one guard keeps them from overlapping, demo mode only plays a relink on the
 * grid, a ZyTarn-801 gets no calls, and other models get PortConfig for each port, followed by
 * SetMediaType on ports that are not fibre. A fibre port's row is shown down instead, and
 * RestoreFibreRows brings it back after the loop.
 */
#include "port_apply.h"

#include <QComboBox>

#include <array>

#include "app_state.h"
#include "port_config.h"
#include "quick_setup.h"
#include "tester_api.h"
#include "waits.h"

namespace {

const QString kModel301 = QStringLiteral("ZyTarn-301");
const QString kModel101 = QStringLiteral("ZyTarn-101");
const QString kModel801 = QStringLiteral("ZyTarn-801");
const QString kLinkDown = QStringLiteral("LinkDown");

// The second number of media is a single bit in a forced row; the auto row of the same speed and
// duplex has that bit and all below it, so 100M half is 0x04 forced and 0x07 auto.
struct MediaRow {
  const char* speed;
  const char* negotiation;
  const char* duplex;  // nullptr: any
  PortMedia media;
};

// A duplex other than "Full" is half; "1G" is always full duplex.
constexpr std::array<MediaRow, 10> kMediaTable = {{
    {"1G", "Auto", nullptr, {11, 0x3F}},
    {"100M", "Auto", "Full", {7, 0x0F}},
    {"100M", "Auto", "Half", {6, 0x07}},
    {"10M", "Auto", "Full", {5, 0x03}},
    {"10M", "Auto", "Half", {4, 0x01}},
    {"1G", "Force", nullptr, {9, 0x20}},
    {"100M", "Force", "Full", {3, 0x08}},
    {"100M", "Force", "Half", {2, 0x04}},
    {"10M", "Force", "Full", {1, 0x02}},
    {"10M", "Force", "Half", {0, 0x01}},
}};

// An empty function gives 0, which ApplyPortSettings counts as a failed call.
template <typename Fn, typename... Args>
std::int32_t Call(const Fn& fn, Args... args) {
  return fn ? fn(args...) : 0;
}

}  // namespace

std::optional<PortMedia> PortMediaFor(const QString& speed, const QString& negotiation,
                                          const QString& duplex) {
  const bool full = duplex == QStringLiteral("Full");
  for (const MediaRow& row : kMediaTable) {
    if (speed != QLatin1String(row.speed) || negotiation != QLatin1String(row.negotiation)) continue;
    // "1G", "Auto", "Half" matches the first row, since nullptr accepts any duplex. A speed
    // without a row, such as "LinkDown" or "10G", ends in nullopt.
    if (row.duplex == nullptr || (QLatin1String(row.duplex) == QLatin1String("Full")) == full) return row.media;
  }
  return std::nullopt;
}

ZyTarn301_PortConfig_T PortConfigRecord(std::int32_t port, bool flowControl) {
  // Value-initialised, so a field not set below is 0; one that needs another value to be left
  // alone must be set here.
  ZyTarn301_PortConfig_T config{};
  config.port = port;
  // -1 and 0xFFFF leave a setting as the tester has it.
  config.phyReset = 0xFFFF;
  config.linkPoll = 0xFFFF;
  config.measureHigh = 0xFFFF;
  config.measureLow = 0xFFFF;
  config.portCtlA = 0xFFFF;
  config.flowControl = flowControl ? 1 : 0;
  config.rxDI = 0;
  config.portWordFlag = 0xFFFF;
  config.portWordValue = -1;
  config.offsetBytes = 0x8000;
  config.txCtl2 = 0;
  config.portCtl801 = 0xFF;
  return config;
}

ZyTarn301_MediaType_T MediaTypeRecord(std::int32_t port, PortMedia media) {
  ZyTarn301_MediaType_T record{};
  record.port = port;
  record.mediaCode = media.mediaCode;
  record.advertise = media.advertise;
  // 255 in the low byte and no manual master/slave role.
  record.masterValue = 0xFF;
  record.manualMasterSlave = 0;
  return record;
}

// Fastest first, because PrepareQuickSetup selects entry 0. An unknown model gives an empty list,
// which leaves the dialog alone.
QStringList QuickSetupSpeeds(const QString& modelText) {
  if (modelText == kModel301) return {QStringLiteral("1G"), QStringLiteral("100M"), QStringLiteral("10M")};
  if (modelText == kModel101) return {QStringLiteral("100M"), QStringLiteral("10M")};
  if (modelText == kModel801) return {QStringLiteral("10G")};
  return {};
}

void PrepareQuickSetup(CQuickSetup& dialog, const QString& modelText) {
  const QStringList speeds = QuickSetupSpeeds(modelText);
  // A model the program does not know keeps the combos as they were.
  if (speeds.isEmpty()) return;
  dialog.SetSpeedList(speeds);
  QComboBox* speed = dialog.SpeedCombo();
  QComboBox* autoNegotiate = dialog.AutoNegotiateCombo();
  speed->setCurrentIndex(speed->count() > 0 ? 0 : -1);
  // Duplex and auto-negotiation follow the speed now selected, whatever the
  // dialog showed when it was closed.
  dialog.OnSelChangeSpeed();
  // The items carry their English values; the text is the language's.
  int autoIndex = autoNegotiate->findData(QStringLiteral("Auto"));
  if (autoIndex < 0) autoIndex = autoNegotiate->findText(QStringLiteral("Auto"));
  // Done after OnSelChangeSpeed so that Auto is what remains; without an Auto item the selection
  // stands as it is.
  if (autoIndex >= 0) autoNegotiate->setCurrentIndex(autoIndex);
  if (modelText == kModel301) {
    speed->setEnabled(true);
    autoNegotiate->setEnabled(false);
  } else if (modelText == kModel101) {
    speed->setEnabled(true);
    autoNegotiate->setEnabled(true);
  } else if (modelText == kModel801) {
    speed->setEnabled(false);
    autoNegotiate->setEnabled(false);
  }
}

namespace {

const QColor kGreyCell(236, 233, 216);
const QColor kWhiteCell(255, 255, 255);
constexpr std::uint32_t kRowRepaintPauseMs = 40;
constexpr std::uint32_t kFibreDownMs = 400;
constexpr std::uint32_t kDemoRelinkMs = 800;
constexpr std::uint32_t kForcedLinkRequestMs = 400;

constexpr long kRows[2] = {PortCug::kRowPortA, PortCug::kRowPortB};

void PaintRow(PortCug& grid, long row, const QColor& colour) {
  // Goes by column number: any column between these two is painted as well, so reordering the
  // grid's columns changes what turns grey.
  for (int col = PortCug::kSpeed; col <= PortCug::kAutoNegotiate; ++col) grid.QuickSetBackColor(col, row, colour);
}

// The port is shown down while the tester renegotiates its link.
void ShowRowDown(PortCug& grid, long row) {
  PaintRow(grid, row, kGreyCell);
  grid.QuickSetText(PortCug::kSpeed, row, kLinkDown);
  grid.RedrawAll();
  WaitMilliseconds(kRowRepaintPauseMs);
}

void ShowRowUp(PortCug& grid, long row, const QString& speed) {
  PaintRow(grid, row, kWhiteCell);
  grid.QuickSetText(PortCug::kSpeed, row, speed);
  grid.QuickSetText(PortCug::kDuplex, row, QStringLiteral("Full"));
  grid.QuickSetText(PortCug::kAutoNegotiate, row, QStringLiteral("Auto"));
  grid.RedrawAll();
}

bool IsFibre(int port) { return port == 0 ? appState().fiberA.load() : appState().fiberB.load(); }

// A fibre port's one speed: a fibre ZyTarn-101 runs at 100M.
QString FibreSpeed(const QString& modelText) {
  return modelText == kModel101 ? QStringLiteral("100M") : QStringLiteral("1G");
}

// The fibre ports come back up after their down time; the grid, disabled
// while any of them was down, is enabled again.
void RestoreFibreRows(PortCug& grid, const QString& modelText) {
  // Copper ports cost no time here. With two fibre ports the waits follow each other: Port A is
  // back after 400 ms, Port B after 800 ms.
  for (int port = 0; port < 2; ++port) {
    if (!IsFibre(port)) continue;
    WaitMilliseconds(kFibreDownMs);
    ShowRowUp(grid, kRows[port], FibreSpeed(modelText));
    grid.setEnabled(true);
  }
}

// Apply and Default wait with the window alive: a second press meanwhile
// must not start another round of calls inside the first.
class OneAtATime {
 public:
  // first_ is taken from busy_ before the body sets it. A nested object gets first() false and
  // leaves busy_ set when it goes, so the outer call keeps its claim. The flag is a plain bool
  // shared by Apply and Default: it stops re-entry on one thread, not calls from several.
  OneAtATime() : first_(!busy_) { busy_ = true; }
  ~OneAtATime() {
    if (first_) busy_ = false;
  }
  bool first() const { return first_; }

 private:
  static inline bool busy_ = false;
  bool first_;
};

}  // namespace

// Waits 40 + 40 + 800 + 40 + 40 = 960 ms in all and makes no tester call. It has no guard of its
// own; Apply and Default call it while holding theirs.
void DemonstrationRelink(PortCug& grid) {
  grid.setEnabled(false);
  for (long row : kRows) ShowRowDown(grid, row);
  WaitMilliseconds(kDemoRelinkMs);
  for (long row : kRows) {
    ShowRowUp(grid, row, QStringLiteral("1G"));
    WaitMilliseconds(kRowRepaintPauseMs);
  }
  grid.setEnabled(true);
}

bool ApplyPortSettings(PortCug& grid, TesterApi& api, const QString& modelText) {
  const OneAtATime guard;
  if (!guard.first()) return false;
  if (appState().modeText == QStringLiteral("DEMO")) {
    DemonstrationRelink(grid);
    return true;
  }
  if (modelText == kModel801) return true;

  bool allDone = true;
  bool forced = false;
  // Read before RestoreFibreRows, which writes "Auto" into fibre rows and would hide a "Force".
  for (long row : kRows) forced |= grid.QuickGetText(PortCug::kAutoNegotiate, row) == QStringLiteral("Force");
  // A row without a known media takes Port A's, as the tester has always been set.
  PortMedia portAMedia;
  for (std::int32_t port = 0; port < 2; ++port) {
    const long row = kRows[port];
    const bool flowControl = grid.QuickGetText(PortCug::kFlowControl, row) == QStringLiteral("On");
    // Only the low 16 bits tell success, so 0x10000 counts as failure. With &= the call is made
    // whatever came before, so Port B is set even if Port A failed.
    allDone &= (Call(api.PortConfig, PortConfigRecord(port, flowControl)) & 0xFFFF) != 0;
    if (IsFibre(port)) {
      grid.setEnabled(false);
      ShowRowDown(grid, row);
      continue;
    }
    const QString speed = grid.QuickGetText(PortCug::kSpeed, row);
    // Corrects only what the grid shows; PortMediaFor ignores the duplex at 1G.
    if (speed == QStringLiteral("1G") && grid.QuickGetText(PortCug::kDuplex, row) == QStringLiteral("Half"))
      grid.QuickSetText(PortCug::kDuplex, row, QStringLiteral("Full"));
    const std::optional<PortMedia> chosen = PortMediaFor(
        speed, grid.QuickGetText(PortCug::kAutoNegotiate, row), grid.QuickGetText(PortCug::kDuplex, row));
    // Port A without a match gets a default PortMedia. portAMedia also keeps that default when
    // Port A is fibre, since the loop skips this step.
    const PortMedia media = chosen.value_or(port == 0 ? PortMedia{} : portAMedia);
    if (port == 0) portAMedia = media;
    allDone &= Call(api.SetMediaType, MediaTypeRecord(port, media)) != 0;
  }
  RestoreFibreRows(grid, modelText);
  if (forced) {
    // Only forced settings cost this pause and the status request; a result of 0 makes the whole
    // Apply report false.
    WaitMilliseconds(kForcedLinkRequestMs);
    allDone &= Call(api.GetLinkStatus) != 0;
  }
  return allDone;
}

void DefaultPortSettings(PortCug& grid, TesterApi& api, const QString& modelText) {
  const OneAtATime guard;
  if (!guard.first()) return;
  // Set ahead of the branches, so the demo and ZyTarn-801 grids get these texts too.
  for (long row : kRows) {
    grid.QuickSetText(PortCug::kFlowControl, row, QStringLiteral("Off"));
    grid.QuickSetText(PortCug::kPayload, row, QStringLiteral("Random"));
  }
  if (appState().modeText == QStringLiteral("DEMO")) {
    DemonstrationRelink(grid);
    return;
  }
  if (modelText == kModel801) {
    grid.RedrawAll();
    return;
  }
  // Every speed the model has, auto-negotiated.
  const PortMedia media = modelText == kModel301 ? PortMedia{11, 0x3F} : PortMedia{7, 0x0F};
  // Call results are not looked at here. The media is that of the 1G or the 100M full auto row of
  // kMediaTable; a model other than ZyTarn-301 gets the latter.
  for (std::int32_t port = 0; port < 2; ++port) {
    Call(api.PortConfig, PortConfigRecord(port, false));
    if (IsFibre(port)) {
      grid.setEnabled(false);
      ShowRowDown(grid, kRows[port]);
      continue;
    }
    Call(api.SetMediaType, MediaTypeRecord(port, media));
  }
  RestoreFibreRows(grid, modelText);
  grid.RedrawAll();
}
