// The 93C56 EEPROM: commands through the EEPROM access register, the
// exported image and the read and write operations on it.
#include "eeprom.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "ZyTarn301API.h"
#include "command_frame.h"
#include "debug_log.h"
#include "device_info.h"
#include "events.h"
#include "library_state.h"
#include "transport.h"
#include "usb_controller.h"

extern "C" {
ZYTARN_API uint8_t eeprom_93c56[258] = {};
}

namespace zt {
namespace {

constexpr uint32_t kEepromReadRegister = kEepromRegister | kReadFlag;
constexpr uint8_t kLastImageBlock = kEepromWords - kEepromBlockWords;  // 112
constexpr size_t kUsbReadRecord = 62;   // 4 header bytes, then up to 58 data bytes
constexpr size_t kUsbWriteRecord = 72;  // u16 first word, u16 count, up to 58 data bytes
constexpr size_t kUsbMaxReadWords = (kUsbReadRecord - 4) / 2;

std::atomic<bool> g_93c56_mode{false};  // set by ZyTarn301_93C56_Init, needed to write
// First word of the block whose reply ends the running operation. It is set before the command
// goes out and swapped back to kNoBlock by the receive path, hence the atomic.
std::atomic<uint8_t> g_expected_block{kNoBlock};
std::atomic<bool> g_image_complete{false};

// The library's accesses to eeprom_93c56 (the receive thread fills it while
// the host's thread writes words back from it).
std::mutex g_image_mutex;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// The sum is taken in unsigned, so it cannot wrap: first 250 with count 16 gives 266 and is
// refused, where an 8-bit sum would give 10. A count of 0 is refused as well.
bool BlockInRange(unsigned first, unsigned count, unsigned max_count) {
  return count >= 1 && count <= max_count && first + count <= kEepromWords;
}

// One kind-0 command of address/value pairs, sent and waited for.
bool SendPairs(std::span<const uint32_t> pairs) {
  CommandBuffer frame;
  const size_t length = BuildPairs(frame, pairs);
  if (length == 0) return false;
  return TheTransport().SendCommandAndWait(frame.data(), length).replied;
}

// Ends the running read or write when `block` is the one it waits for;
// true for the one reply that does.
bool CompleteBlock(uint8_t block) {
  // While nothing is expected g_expected_block itself holds kNoBlock, so without this test a reply
  // carrying address 255 would match and count as a completion.
  if (block == kNoBlock) return false;
  uint8_t expected = block;
  // Compares and clears in one step, so a repeated reply for the same block finds kNoBlock and
  // raises no second notice.
  return g_expected_block.compare_exchange_strong(expected, kNoBlock);
}

void RaiseEepromNotice() { RaiseNotice(0, kNoticeEeprom, 1); }

void OnImageBlock(const ReplyView& reply, uint8_t first) {
  // Each word takes two pairs, the read command and the register value, so a full block needs 32
  // pairs for the reply.P calls below.
  if (ReplyPairs(reply) < 2 * kEepromBlockWords) {
    DebugLine() << "EEPROM block reply dropped: " << ReplyPairs(reply) << " pairs";
    return;
  }
  if (first >= kEepromWords) {
    DebugLine() << "EEPROM block reply dropped: word address " << int(first) << " outside the EEPROM";
    return;
  }
  // The address comes from the reply and need not be a multiple of 16. At first = 120 only 8 words
  // are stored, ending at byte 255 of the image.
  const unsigned words = std::min<unsigned>(kEepromBlockWords, kEepromWords - first);
  if (words < kEepromBlockWords)
    DebugLine() << "EEPROM block reply at word " << int(first) << ": words past " << kEepromWords - 1 << " ignored";
  {
    std::lock_guard lock(g_image_mutex);
    for (unsigned t = 0; t < words; ++t) {
      // Pair 2t echoes the read command and pair 2t + 1 carries the word. A value of 0x1234 for
      // word 5 puts 0x34 at byte 10 and 0x12 at byte 11.
      const uint32_t value = reply.P(2 * t + 1);
      eeprom_93c56[2 * (first + t)] = uint8_t(value);
      eeprom_93c56[2 * (first + t) + 1] = uint8_t(value >> 8);
    }
  }
  // Comes after the words are stored, so whoever gets the notice finds this block in place, and
  // outside the image lock, so the notice is not raised with the mutex held.
  if (CompleteBlock(first)) {
    g_image_complete = true;
    RaiseEepromNotice();
  }
}

}  // namespace

bool EepromReadCommand(uint8_t first, uint8_t count) {
  if (!BlockInRange(first, count, kEepromBlockWords)) return false;
  const uint8_t nibble = EepromCommandNibble();
  std::vector<uint32_t> pairs;
  for (unsigned t = 0; t < count; ++t) {
    // Two pairs per word: 16 words make 32 pairs, the count by which OnEepromReply tells an image
    // block from a shorter read, which it passes to the device information code.
    pairs.insert(pairs.end(), {kEepromRegister, EepromReadWord(nibble, uint8_t(first + t)), kEepromReadRegister, 0});
  }
  return SendPairs(pairs);
}

bool EepromWriteCommand(uint8_t first, uint8_t count) {
  if (!BlockInRange(first, count, kEepromBlockWords)) return false;
  const uint8_t nibble = EepromCommandNibble();
  std::vector<uint32_t> pairs{kEepromRegister, EepromWriteEnableWord(nibble)};
  {
    // The lock covers only the copying of words into the command. SendPairs then waits for the
    // reply without it, so OnImageBlock can take the mutex meanwhile.
    std::lock_guard lock(g_image_mutex);
    for (unsigned t = 0; t < count; ++t) {
      const unsigned w = first + t;
      const uint16_t data = uint16_t(eeprom_93c56[2 * w + 1] << 8 | eeprom_93c56[2 * w]);
      pairs.insert(pairs.end(), {kEepromRegister, EepromWriteWord(nibble, uint8_t(w), data)});
    }
  }
  pairs.insert(pairs.end(), {kEepromRegister, EepromWriteDisableWord(nibble)});
  return SendPairs(pairs);
}

bool EepromReadUsb(uint8_t first, uint8_t count, uint8_t* data) {
  if (!data || !BlockInRange(first, count, kUsbMaxReadWords)) return false;
  uint8_t record[kUsbReadRecord] = {};
  if (!usb::GetEeprom(first, count, record)) return false;
  std::memcpy(data, record + 4, 2 * size_t(count));
  return true;
}

bool EepromWriteUsb(uint8_t first, uint8_t count) {
  if (!BlockInRange(first, count, kEepromBlockWords)) return false;
  uint8_t record[kUsbWriteRecord] = {};
  // The record starts zeroed, so bytes 1 and 3 already hold the zero high bytes of the two
  // little-endian fields.
  record[0] = first;  // u16 first word and u16 count, host order
  record[2] = count;
  {
    std::lock_guard lock(g_image_mutex);
    std::memcpy(record + 4, eeprom_93c56 + 2 * first, 2 * size_t(count));
  }
  return usb::SetEeprom(record) != 0;
}

void ResetEepromState() {
  g_93c56_mode = false;
  g_expected_block = kNoBlock;
}

uint8_t ExpectedEepromBlock() { return g_expected_block; }
bool EepromImageComplete() { return g_image_complete; }

void OnEepromReply(const ReplyView& reply) {
  const size_t pairs = ReplyPairs(reply);
  if (pairs < 1) {
    DebugLine() << "EEPROM reply dropped: kind " << int(reply.kind) << ", count " << int(reply.count_byte) << ", "
                << reply.word_count << " words";
    return;
  }
  const uint8_t nibble = EepromCommandNibble();
  const uint32_t first_command = reply.P(0);
  const uint8_t tag = uint8_t(first_command >> 24);

  if (tag == EepromWriteEnableTag(nibble)) {
    if (pairs < 2) {
      DebugLine() << "EEPROM write reply dropped: no data command after " << Hex(first_command);
      return;
    }
    // A write command opens with write enable, so its first data command is pair 1, whose bits
    // 16-23 hold the first word of the block, the number kept in g_expected_block.
    if (CompleteBlock(uint8_t(reply.P(1) >> 16))) RaiseEepromNotice();
    return;
  }
  if (tag != EepromReadTag(nibble)) return;  // echo of some other EEPROM command: nothing to learn

  if (reply.count_byte == 2 * kEepromBlockWords) OnImageBlock(reply, uint8_t(first_command >> 16));
  else OnDeviceInformationReply(reply);
}

}  // namespace zt

using namespace zt;

extern "C" {

ZYTARN_API int32_t ZyTarn301_93C56_Init(ZyTarn301_HostCallback callback) {
  const int32_t result = ZyTarn301_SYS_Init(callback, 255);
  g_93c56_mode = true;
  g_image_complete = false;
  return result;
}

ZYTARN_API int32_t ZyTarn301_93C56_Read(void) {
  if (!IsModel801()) {
    // The image fills and the notice comes through the receive path.
    bool all_answered = true;
    for (unsigned block = 0; block < kEepromWords / kEepromBlockWords; ++block) {
      const uint8_t first = uint8_t(block * kEepromBlockWords);
      // Set before the command goes out, because its reply may be handled before EepromReadCommand
      // returns. Only the block at word 112, the last of eight, ends the read.
      if (first == kLastImageBlock) g_expected_block = first;
      if (!EepromReadCommand(first, kEepromBlockWords)) {
        DebugLine() << "93C56 read of block " << int(first) << " got no reply";
        all_answered = false;
      }
    }
    return all_answered ? 1 : 0;
  }

  usb::SetDeviceType(4);
  if (!usb::ConnectToDevice()) {
    DebugLine() << "93C56 read: the ZyTarn-801 USB controller does not answer";
    return 0;
  }
  bool all_read = true;
  for (unsigned block = 0; block < kEepromWords / kEepromBlockWords && all_read; ++block) {
    const uint8_t first = uint8_t(block * kEepromBlockWords);
    uint8_t data[2 * kEepromBlockWords];
    // Reads into a local buffer, so the image lock is not held during the USB transfer and a
    // failed block leaves its part of the image as it was.
    all_read = EepromReadUsb(first, kEepromBlockWords, data);
    if (!all_read) {
      DebugLine() << "93C56 read of block " << int(first) << " over USB failed";
      break;
    }
    std::lock_guard lock(g_image_mutex);
    std::memcpy(eeprom_93c56 + 2 * first, data, sizeof data);
  }
  usb::TerminateProcess();
  if (!all_read) return 0;
  g_image_complete = true;
  RaiseEepromNotice();
  return 1;
}

ZYTARN_API int32_t ZyTarn301_93C56_Write(uint8_t first_word, uint8_t count) {
  if (!g_93c56_mode) {
    DebugLine() << "93C56 write refused: ZyTarn301_93C56_Init has not run";
    return 0;
  }
  if (first_word >= kEepromWords) return 0;
  unsigned first = first_word;
  // Clamps to the end of the EEPROM instead of refusing: first word 120 with count 20 writes 8
  // words. A count of 0 skips the loop and returns 1.
  unsigned remaining = std::min<unsigned>(count, kEepromWords - first);

  const bool over_usb = IsModel801();
  if (over_usb) {
    usb::SetDeviceType(4);
    if (!usb::ConnectToDevice()) {
      DebugLine() << "93C56 write: the ZyTarn-801 USB controller does not answer";
      return 0;
    }
  }
  bool ok = true;
  while (remaining > 0 && ok) {
    // Blocks start at first_word, not at multiples of 16: first word 10 with count 40 sends words
    // 10-25, 26-41 and 42-49, and without USB 42 becomes the expected block.
    const unsigned words = std::min(kEepromBlockWords, remaining);
    if (over_usb) {
      ok = EepromWriteUsb(uint8_t(first), uint8_t(words));
    } else {
      // The reply to the last block raises the notice.
      if (words == remaining) g_expected_block = uint8_t(first);
      ok = EepromWriteCommand(uint8_t(first), uint8_t(words));
    }
    if (!ok) DebugLine() << "93C56 write of words " << first << "-" << first + words - 1 << " failed";
    remaining -= words;
    first += words;
  }
  if (over_usb) {
    // g_expected_block is not set on the USB path, so no reply would raise the notice.
    if (ok) RaiseEepromNotice();
    usb::TerminateProcess();
  }
  return ok ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_Set_93C56_Data(uint8_t index, int32_t value) {
  if (index >= kEepromWords) return 0;
  std::lock_guard lock(g_image_mutex);
  eeprom_93c56[2 * index] = uint8_t(value >> 8);  // high byte first: see eeprom.h
  eeprom_93c56[2 * index + 1] = uint8_t(value);
  return 1;
}

ZYTARN_API uint8_t* ZyTarn301_93C56_Get(void) {
  std::lock_guard lock(g_image_mutex);
  // The words end at byte 255, so this clears a byte outside the image. The caller gets the live
  // array, not a copy, and later reads and sets show through the pointer.
  eeprom_93c56[257] = 0;
  return eeprom_93c56;
}

}  // extern "C"
