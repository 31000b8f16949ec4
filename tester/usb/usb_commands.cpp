// The controllers' commands: each one standard exchange (or a short series)
// whose numbers come from the rules below.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "usb_controller.h"
#include "usb_device.h"
#include "zy_usb_api.h"

namespace zt::usb {

namespace {

// Reads with a 50 ms pause after each rejected one.
constexpr ExchangeRule Attempts(uint8_t n, uint16_t settle_ms = 150) {
  // Fields not set here keep the defaults of ExchangeRule; the With helpers below take a finished
  // rule by value and return a changed copy, so rules can be nested at compile time.
  ExchangeRule r;
  r.settle_ms = settle_ms;
  r.attempts = n;
  r.pause_ms = 50;
  return r;
}
// Reads until a deadline counted from the first read.
constexpr ExchangeRule Deadline(uint16_t deadline_ms, uint16_t settle_ms, uint16_t pause_ms) {
  ExchangeRule r;
  r.settle_ms = settle_ms;
  r.deadline_ms = deadline_ms;
  r.pause_ms = pause_ms;
  return r;
}
constexpr ExchangeRule WithEcho(ExchangeRule r, EchoField a, EchoField b = {}, EchoField c = {}) {
  r.echo = {a, b, c};
  return r;
}
constexpr ExchangeRule WithReplyCode(ExchangeRule r, uint8_t code) {
  r.reply_code = code;
  return r;
}

constexpr ExchangeRule kRegister = Attempts(3);
constexpr ExchangeRule kQuery = Attempts(6);
constexpr ExchangeRule kGetEeprom = Deadline(2000, 50, 0);
constexpr ExchangeRule kSetEeprom = Deadline(5000, 50, 0);
constexpr ExchangeRule kLogBlockBySerial = WithEcho(Deadline(5000, 0, 50), {2, 2});
// The lambda runs at compile time and sets a field that has no helper of its own.
constexpr ExchangeRule kSendFrame = [] {
  ExchangeRule r = Attempts(50);
  r.any_reply = true;
  return r;
}();
constexpr ExchangeRule kGetFrame = Deadline(2000, 0, 0);
// Both VCXO commands, 0x20 and 0x21, are answered with code 0x30 and not with their own code.
constexpr ExchangeRule kVcxo = WithReplyCode(Deadline(2000, 0, 50), 0x30);
// The three fields are where GetTask puts the block number (bytes 2-3), the task (4) and the
// selector (5).
constexpr ExchangeRule kTaskBlock = WithEcho(Attempts(6), {2, 2}, {4, 1}, {5, 1});
constexpr ExchangeRule kLogBlock = WithEcho(Attempts(6), {2, 2});

// The block starts zeroed, so parameters a command leaves unset travel as zeros.
Block Command(uint8_t code) {
  Block b{};
  b[0] = code;
  return b;
}

// One exchange whose reply bytes [from, from + length) go to out + to.
int32_t Single(const ExchangeRule& rule, const Block& command, uint8_t* out = nullptr, size_t from = 0,
               size_t length = 0, size_t to = 0) {
  Block reply;
  // A failed exchange returns before the copy and leaves the caller's buffer as it was.
  if (!Exchange(rule, command, reply)) return 0;
  // Callers must keep from + length within the 64-byte block and have room for to + length bytes
  // at out.
  if (out && length) std::memcpy(out + to, reply.data() + from, length);
  return 1;
}

template <size_t N>
Block CommandWith(uint8_t code, const uint8_t (&record)[N], size_t sent, size_t at = 2) {
  Block b = Command(code);
  // The smaller of sent and N keeps the copy inside the record; at + sent must also fit in the
  // block. A run name, for example, fills bytes 2-61.
  std::memcpy(b.data() + at, record, std::min(sent, N));
  return b;
}

// Task records: the number, the second selector, then the data in blocks of
// 58 bytes (two blocks hold up to 116; the record keeps what fits).
constexpr size_t kTaskBlockData = 58;

// Reads both blocks into a buffer of 1 + 2 * 58 = 117 bytes and copies the first record_size of
// them out, so record_size may be at most 117. The caller's record changes only when both reads
// succeed.
int32_t GetTask(uint8_t* out, size_t record_size, uint8_t task, uint8_t selector) {
  if (!out) return 0;
  std::vector<uint8_t> collected(1 + 2 * kTaskBlockData);
  // One lock covers both exchanges, so no other holder of it can slip a command between the halves
  // of a record.
  std::lock_guard lock(Device().lock());
  for (uint16_t k = 0; k < 2; ++k) {
    Block command = Command(5);
    PutLE16(command, 2, k);
    command[4] = task;
    command[5] = selector;
    Block reply;
    if (!ExchangeLocked(kTaskBlock, command, reply)) return 0;
    // Block 0 lands at bytes 1-58 and block 1 at 59-116; byte 0 is filled below from the argument,
    // not from the reply.
    std::memcpy(collected.data() + 1 + k * kTaskBlockData, reply.data() + 6, kTaskBlockData);
  }
  collected[0] = task;
  std::memcpy(out, collected.data(), record_size);
  return 1;
}

// Writes a record as two blocks under one lock. A result of 0 may come after the first block was
// already accepted. The record needs at least 59 bytes, or data - from would wrap below zero for
// the second block; what lies beyond 117 bytes is not sent.
int32_t SetTask(const uint8_t* record, size_t record_size) {
  static constexpr uint8_t kAttempts[2] = {6, 10};
  std::lock_guard lock(Device().lock());
  const size_t data = record_size - 1;
  for (uint16_t k = 0; k < 2; ++k) {
    Block command = Command(6);
    PutLE16(command, 2, k);
    command[4] = record[0];
    // The selector is also the first data byte, so it travels twice in block 0, at bytes 5 and 6.
    command[5] = record[1];
    const size_t from = k * kTaskBlockData;
    // A 75-byte record has 74 data bytes: 58 go in block 0 and 16 in block 1, whose remaining
    // bytes stay zero.
    const size_t n = std::min(kTaskBlockData, data - from);
    std::memcpy(command.data() + 6, record + 1 + from, n);
    Block reply;
    if (!ExchangeLocked(Attempts(kAttempts[k], 0), command, reply)) return 0;
  }
  return 1;
}

constexpr size_t kLogRecord = 1210;
constexpr size_t kLogBlockData = 60;

// Collects the blocks under one lock and hands out the first 1210 bytes. That needs at least 21
// blocks, since 20 * 60 is 1200 and 21 * 60 is 1260; the surplus is dropped. A failure in one
// block, even a surplus one, gives 0 and leaves out untouched.
int32_t GetLog(uint8_t* out, int blocks, uint16_t log_number) {
  if (!out) return 0;
  std::vector<uint8_t> collected(size_t(blocks) * kLogBlockData);
  std::lock_guard lock(Device().lock());
  for (int b = 0; b < blocks; ++b) {
    Block command = Command(11);
    command[1] = uint8_t(b);
    PutLE16(command, 2, log_number);
    Block reply;
    if (!ExchangeLocked(kLogBlock, command, reply)) return 0;
    std::memcpy(collected.data() + size_t(b) * kLogBlockData, reply.data() + 4, kLogBlockData);
  }
  std::memcpy(out, collected.data(), kLogRecord);
  return 1;
}

// The EEPROM read, into the block's data (reply bytes 6-63).
bool ReadEepromLocked(uint16_t offset, uint16_t count, Block& reply) {
  Block command = Command(18);
  PutLE16(command, 2, offset);
  PutLE16(command, 4, count);
  return ExchangeLocked(kGetEeprom, command, reply);
}

// The decimal text of a 48-bit big-endian number.
void Decimal48(const uint8_t* bytes, char* text, size_t size) {
  uint64_t value = 0;
  // The first byte is the most significant: 00 00 00 00 01 02 gives 258. The largest value has 15
  // digits.
  for (int i = 0; i < 6; ++i) value = value << 8 | bytes[i];
  const std::string digits = std::to_string(value);
  std::memset(text, 0, size);
  // At most size - 1 characters are copied over the cleared field, so the text stays terminated.
  std::memcpy(text, digits.data(), std::min(digits.size(), size - 1));
}

}  // namespace

// Builds the record from four replies without touching the device. Each piece copies length bytes
// from offset at of a reply to offset to of the record. Bytes 129-154 belong to no piece and stay
// zero.
void FillSystemInfoRecord(const Block& s, const Block& e1, const Block& v, const Block& e2, uint8_t* record) {
  // e1 and e2 are the EEPROM replies: their data starts at byte 6.
  struct Piece {
    size_t to;
    const Block* from;
    size_t at, length;
  };
  const Piece pieces[] = {{0, &e1, 6, 16},    {16, &s, 2, 14},   {50, &s, 16, 20},  {70, &s, 36, 6},
                          {76, &v, 2, 9},     {85, &v, 54, 8},   {93, &v, 11, 9},   {102, &v, 20, 9},
                          {111, &v, 36, 9},   {120, &v, 45, 9},  {155, &v, 29, 7},  {162, &s, 54, 4}};
  std::memset(record, 0, kSystemInfoRecord);
  for (const Piece& p : pieces) std::memcpy(record + p.to, p.from->data() + p.at, p.length);
  // The text takes bytes 30-49, the gap between the piece ending at 29 and the one starting at 50.
  Decimal48(e2.data() + 6, reinterpret_cast<char*>(record + 30), 20);
}

// Holds the lock over four exchanges so the replies form one series. The chain stops at the first
// failure, and the record is written only after the last success.
int32_t GetSystemInfoRecord(uint8_t* record) {
  auto& device = Device();
  if (!record || !device.IsConnected() || DownloadBusy()) return 0;
  std::lock_guard lock(device.lock());
  Block s, e1, v, e2;
  if (!ExchangeLocked(kQuery, Command(13), s) || !ReadEepromLocked(32, 16, e1) ||
      !ExchangeLocked(kQuery, Command(15), v) || !ReadEepromLocked(52, 6, e2))
    return 0;
  FillSystemInfoRecord(s, e1, v, e2, record);
  return 1;
}

bool ReadSystemVersion(Block& reply) { return Exchange(kQuery, Command(15), reply); }

// Does its own writing and reading, because the answer comes long after the command. The device
// lock is held for the whole run, progress callbacks included, so other threads that need it wait.
int32_t ClearLog() {
  auto& device = Device();
  std::lock_guard lock(device.lock());
  device.WriteBlock(Command(12));
  PumpedWait(150);
  // The device clears its log for about 15 s; the progress is paced.
  for (uint8_t step = 1; step <= 99; ++step) {
    CallProgress(ZYRC5G_PROGRESS_CLEAR_LOG, step);
    PumpedWait(150);
    if (!device.IsConnected()) return 0;
  }
  // Waits at least another 15 s (30 times 500 ms), plus the read timeouts, before giving up;
  // progress then stays at 99.
  for (int poll = 0; poll < 30; ++poll) {
    PumpedWait(500);
    if (!device.IsConnected()) return 0;
    Block reply;
    // A missing reply or one with another code just leads to the next poll.
    if (device.ReadBlock(reply, ReadTimeoutMs()) && reply[0] == 12) {
      device.WriteBlock(Command(255));
      PumpedWait(200);
      // The reply to command 255 is read and dropped; the clearing has already been confirmed, so
      // its result does not matter.
      device.ReadBlock(reply, ReadTimeoutMs());
      CallProgress(ZYRC5G_PROGRESS_CLEAR_LOG, 100);
      return 1;
    }
  }
  return 0;
}

}  // namespace zt::usb

using namespace zt::usb;

extern "C" {

// The address is cut to its low 16 bits. *value is written only after a successful exchange.
ZYTARN_API int32_t ZyRc5G_ReadReg(int32_t address, uint32_t* value) {
  if (!value) return 0;
  Block command = Command(1);
  PutLE16(command, 2, uint16_t(address));
  PutLE32(command, 4, 1);
  uint8_t bytes[4];
  if (!Single(kRegister, command, bytes, 4, 4)) return 0;
  *value = LE32(bytes);
  return 1;
}

ZYTARN_API int32_t ZyRc5G_WriteToReg(int32_t address, uint32_t value) {
  Block command = Command(2);
  PutLE16(command, 2, uint16_t(address));
  PutLE32(command, 4, value);
  return Single(kRegister, command);
}

ZYTARN_API int32_t ZyRc5G_GetSysInfo(uint8_t* block57) {
  return block57 ? Single(kQuery, Command(13), block57, 2, 57) : 0;
}

ZYTARN_API int32_t ZyRc5G_GetLogNum(uint16_t* count) {
  uint8_t bytes[2];
  if (!count || !Single(kQuery, Command(17), bytes, 2, 2)) return 0;
  *count = LE16(bytes);
  return 1;
}

ZYTARN_API int32_t ZyRc5G_GetEeprom(int32_t word_offset, int32_t word_count, uint8_t* record) {
  if (!record) return 0;
  Block command = Command(18);
  PutLE16(command, 2, uint16_t(word_offset));
  PutLE16(command, 4, uint16_t(word_count));
  // The 58 data bytes go to record bytes 4-61 whatever word_count is; bytes 0-3 are left for the
  // caller.
  return Single(kGetEeprom, command, record, 6, 58, 4);
}

ZYTARN_API int32_t ZyRc5G_SetEeprom(ZyRc5G_EepromBlock record) {
  Block command = Command(19);
  // The record is looser than the command: its bytes 0-1 go to 2-3, 4-5 stay at 4-5, and 10-67
  // close up to 6-63.
  std::memcpy(command.data() + 2, record.bytes, 2);
  std::memcpy(command.data() + 4, record.bytes + 4, 2);
  std::memcpy(command.data() + 6, record.bytes + 10, 58);
  return Single(kSetEeprom, command);
}

ZYTARN_API int32_t ZyRc5G_SetRunName(ZyRc5G_RunName name) { return Single(kQuery, CommandWith(21, name.bytes, 60)); }

ZYTARN_API int32_t ZyRc5G_GetRunName(uint8_t* name60) { return name60 ? Single(kQuery, Command(22), name60, 2, 60) : 0; }

ZYTARN_API int32_t ZyRc5G_GetSysConfig(uint8_t* config22) {
  return config22 ? Single(kQuery, Command(23), config22, 2, 22) : 0;
}

ZYTARN_API int32_t ZyRc5G_SetSysConfig(ZyRc5G_SysConfig config) {
  return Single(kQuery, CommandWith(24, config.bytes, 22));
}

ZYTARN_API int32_t ZyRc5G_GetLog_SN(uint8_t* block64, int32_t log_number, int32_t block) {
  if (!block64) return 0;
  Block command = Command(11);
  command[1] = uint8_t(block);
  PutLE16(command, 2, uint16_t(log_number));
  // Fills bytes 4-63 of the caller's block with the 60 data bytes and leaves bytes 0-3 alone.
  return Single(kLogBlockBySerial, command, block64, 4, 60, 4);
}

// The frame is copied from offset 0, so its own first byte serves as the command code.
ZYTARN_API int32_t ZyRc5G_SendFrame(ZyRc5G_Frame frame) { return Single(kSendFrame, CommandWith(frame.bytes[0], frame.bytes, 64, 0)); }

ZYTARN_API int32_t ZyRc5G_GetFrame(int32_t code, uint8_t* reply68) {
  if (!reply68) return 0;
  Block reply;
  if (!Exchange(kGetFrame, Command(uint8_t(code)), reply)) return 0;
  reply68[0] = uint8_t(code);
  reply68[1] = reply[1];
  // The data moves up by two bytes, from reply byte 2 to byte 4; bytes 2, 3, 66 and 67 of reply68
  // are not written.
  std::memcpy(reply68 + 4, reply.data() + 2, 62);
  return 1;
}

// The adjustment does not travel and no value comes back: the device only
// acknowledges (kept as the controllers define the commands).
ZYTARN_API int32_t ZyRc5G_VCXO_SetAdjustPPM(uint16_t) { return Single(kVcxo, Command(0x20)); }
ZYTARN_API int32_t ZyRc5G_VCXO_GetAdjustPPM(void) { return Single(kVcxo, Command(0x21)); }

// The three GetTask exports share one exchange series and differ in the record size they copy out.
ZYTARN_API int32_t ZyRc5G_GetTask(uint8_t* task75, int32_t task, int32_t selector) {
  return GetTask(task75, sizeof(ZyRc5G_Task), uint8_t(task), uint8_t(selector));
}
ZYTARN_API int32_t ZyRc9A_GetTask(uint8_t* task75, int32_t task, int32_t selector) {
  return GetTask(task75, sizeof(ZyRc5G_Task), uint8_t(task), uint8_t(selector));
}
ZYTARN_API int32_t ZyRc6GW_GetTask(uint8_t* task111, int32_t task, int32_t selector) {
  return GetTask(task111, sizeof(ZyRc6GW_Task), uint8_t(task), uint8_t(selector));
}
ZYTARN_API int32_t ZyRc5G_SetTask(ZyRc5G_Task task) { return SetTask(task.bytes, sizeof task.bytes); }
ZYTARN_API int32_t ZyRc9A_SetTask(ZyRc5G_Task task) { return SetTask(task.bytes, sizeof task.bytes); }
ZYTARN_API int32_t ZyRc6GW_SetTask(ZyRc6GW_Task task) { return SetTask(task.bytes, sizeof task.bytes); }

// The block count differs by controller (21, 25 and 22), yet the same 1210 bytes reach the caller.
ZYTARN_API int32_t ZyRc5G_GetLog(uint8_t* entry1210, int32_t log_number) { return GetLog(entry1210, 21, uint16_t(log_number)); }
ZYTARN_API int32_t ZyRc9A_GetLog(uint8_t* entry1210, int32_t log_number) { return GetLog(entry1210, 25, uint16_t(log_number)); }
ZYTARN_API int32_t ZyRc6GW_GetLog(uint8_t* entry1210, int32_t log_number) { return GetLog(entry1210, 22, uint16_t(log_number)); }

ZYTARN_API int32_t ZyRc5G_ClearLog(void) { return ClearLog(); }

ZYTARN_API int32_t ZyRc5G_GetSystemInfo(uint8_t* record166) { return GetSystemInfoRecord(record166); }

}  // extern "C"
