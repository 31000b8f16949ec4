// Identification of the tester, its exported device data and its 93C56
// EEPROM (module, serial number, MAC, PCB, manufacture date).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "reply_view.h"

namespace zt {

// ZyTarn301_SYS_Init: device data, model index and capture limit back to
// their initial values; the 93C56 mode flag cleared, no block expected.
void ResetDeviceData();

// Sets Tarn_Module (cut to 20 characters, zero-filled), in step with the
// decoders that rewrite it.
void SetModuleName(const char* text);

// The exported Tarn_Machine_ID and Tarn_VCXO_PPM are written by the receive
// thread and read by others: the library goes through these.
void SetMachineId(int32_t id);
int32_t MachineId();
void SetVcxoPpm(int32_t value);
// An exported text (`Tarn_Module`, `Tarn_SN` ...) copied under the lock its
// writers take, up to its terminator.
std::string ExportedText(const char* field, size_t size);

// The two reads at connect that tell the model (0x40000000, 0x4000000C).
bool RequestSystemId();

// Connect: the device-information reads (frame path), or the USB path on a
// ZyTarn-801; false only when the ZyTarn-801's USB controller is missing.
bool ReadDeviceInformation();

// Reply decoders, called by the receive path on its thread. Each reads only
// the words the reply holds and drops (with a debug-log line) a reply too
// short for what it decodes.
void OnSystemIdReply(const ReplyView& reply);  // first word 0xC0000000
void OnVersionReply(const ReplyView& reply);   // first key 0x40000004; raises EventSystemInfo
void OnEepromReply(const ReplyView& reply);    // first word 0x40000030

// The device-information words of an EEPROM read reply that is not a whole
// image block (OnEepromReply hands these on).
void OnDeviceInformationReply(const ReplyView& reply);

// What the library knows of each model index (0-3).
struct ModelInfo {
  char name[21];
  uint8_t eeprom_nibble;  // bits 28-31 of every EEPROM command word
  uint32_t capture_limit;  // frames at which a capture without a requested count is fetched
};
const ModelInfo& Model(uint8_t model_index);  // out-of-range indexes get row 0

// The 93C56 command nibble of the current model.
uint8_t EepromCommandNibble();

// Address/value pairs of a pairs reply that its count byte claims and its
// frame holds; 0 for any other kind of reply.
inline size_t ReplyPairs(const ReplyView& reply) {
  if (reply.kind != 0) return 0;
  return std::min<size_t>(reply.count_byte, reply.word_count / 2);
}

}  // namespace zt
