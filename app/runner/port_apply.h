// The port settings of the tester: what the main window's Quick Setup, Apply
// and Default buttons do with the port grid and the tester.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include "ZyTarn301API.h"

class CQuickSetup;
class PortCug;
struct TesterApi;

// The media code and advertisement flags of `ZyTarn301_SetMediaType`.
struct PortMedia {
  std::int32_t mediaCode = 0;
  std::int32_t advertise = 0;
  bool operator==(const PortMedia&) const = default;
};

// The media for a port's Speed, Auto-Negotiate and Duplex texts: "1G" takes
// full duplex whatever the Duplex text says; any duplex other than "Full" is
// half. Nothing for a speed that is not "1G", "100M" or "10M" or a
// negotiation that is not "Auto" or "Force".
std::optional<PortMedia> PortMediaFor(const QString& speed, const QString& negotiation,
                                          const QString& duplex);

// The settings record of one port (0 or 1): only flow control is set, every
// other setting is left unchanged.
ZyTarn301_PortConfig_T PortConfigRecord(std::int32_t port, bool flowControl);
// The media record of one port (0 or 1), without a master/slave setting.
ZyTarn301_MediaType_T MediaTypeRecord(std::int32_t port, PortMedia media);

// The Quick Setup speeds of a tester model; empty for an unknown model.
QStringList QuickSetupSpeeds(const QString& modelText);

// Quick Setup: the Speed list by model ("ZyTarn-301" 1G/100M/10M with
// auto-negotiation disabled, "ZyTarn-101" 100M/10M with it enabled,
// "ZyTarn-801" 10G only with Speed and auto-negotiation disabled), the first
// speed and "Auto" selected; any other model leaves the combos as they are. The caller
// disables the main window, centres the dialog and shows it.
void PrepareQuickSetup(CQuickSetup& dialog, const QString& modelText);

// Apply. Demonstration mode: the relink below, nothing sent. A "ZyTarn-801":
// nothing at all. Otherwise, Port A then Port B: `ZyTarn301_PortConfig`
// with flow control on when the Flow Control text is "On", then the media
// of the row (a "1G" row's "Half" is rewritten to "Full"). A row whose
// texts match no media takes code 0 for Port A and Port A's media for
// Port B. A fibre port (`AppState.fiberA`/`fiberB`) gets no media call: its
// row shows "LinkDown", grey, for 400 ms and then its one speed again. When
// either row asks for forced media the link status is requested 400 ms
// later. Returns whether every call succeeded; every call is made either way.
// A press while an Apply or Default still waits does nothing (false).
bool ApplyPortSettings(PortCug& grid, TesterApi& api, const QString& modelText);

// Default once the user has confirmed: Flow Control "Off" and Payload
// "Random" on both rows in every mode; then the demonstration relink, or for
// a ZyTarn-301 or ZyTarn-101 flow control off and auto-negotiation of every
// speed the model has (a fibre port as in Apply), with no link status
// request. A "ZyTarn-801" gets only the texts.
void DefaultPortSettings(PortCug& grid, TesterApi& api, const QString& modelText);

// The demonstration mode's relink: both rows "LinkDown" and grey, then
// after 800 ms "1G", "Full", "Auto" and white; the grid is disabled between.
void DemonstrationRelink(PortCug& grid);
