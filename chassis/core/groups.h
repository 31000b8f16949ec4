// Group commands: requests addressed to every port bound to a group id.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zy {

constexpr uint8_t kNoGroup = 0xFF;
constexpr uint16_t kDownloadFirmwareCode = 14;

enum class GroupHeaderForm {
  kLocked,    // needs a port of the group that this client holds (downloads exempt)
  kStrict,    // needs one, downloads included
  kUnlocked,  // any port of the group; sub-code 0
};

// Fills the 24-byte header of a group request and takes a sequence number;
// false (nothing taken) when the group cannot be addressed.
bool BuildGroupHeader(uint8_t* header, uint16_t code, uint16_t sub_code, uint8_t group, GroupHeaderForm form);

// Sends the request and waits for the reply `code` of every port of the
// group that this client holds (every port of the group for a firmware
// download): 4 s, one resend of the same bytes, 4 s more. 1 all replies;
// 0 on a failed send, stop, link loss or a port that stayed silent.
int GroupSendAndWait(const uint8_t* request, size_t buffer_size, uint32_t length, uint8_t group, uint16_t code);
// As GroupSendAndWait with one send and no resend.
int GroupSendAndWaitOnce(const uint8_t* request, size_t buffer_size, uint32_t length, uint8_t group, uint16_t code);
// Every port of the group whatever its lock state; one send, 4 s, no resend.
int UnlockedGroupSendAndWait(const uint8_t* request, size_t buffer_size, uint32_t length, uint8_t group,
                             uint16_t code);

// Clears the transmit-end flags of the group's ports that this client holds.
void ResetGroupTransmitEnds(uint8_t group);

constexpr uint8_t kEndMarker[2] = {0xFF, 0xEE};

}  // namespace zy
