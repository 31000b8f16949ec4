// Identification of the tester, its exported device data and its 93C56
// EEPROM (module, serial number, MAC, PCB, manufacture date).
#pragma once

#include <cstdint>

#include "reply_view.h"

namespace zt {

// ZyTarn301_SYS_Init: device data, model index and capture limit back to
// their initial values; the 93C56 mode flag cleared, no block expected.
void ResetDeviceData();

// The two reads at connect that tell the model (0x40000000, 0x4000000C).
bool RequestSystemId();

// Connect: the device-information reads (frame path), or the USB path on a
// ZyTarn-801; false only when the ZyTarn-801's USB controller is missing.
bool ReadDeviceInformation();

// Reply decoders, called by the receive path on its thread.
void OnSystemIdReply(const ReplyView& reply);  // first word 0xC0000000
void OnVersionReply(const ReplyView& reply);   // first key 0x40000004; raises EventSystemInfo
void OnEepromReply(const ReplyView& reply);    // first word 0x40000030

// The 93C56 command nibble of the current model.
uint8_t EepromCommandNibble();

}  // namespace zt
