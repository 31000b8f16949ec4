// The controllers' and the ZyMini's commands against the emulated device:
// every single exchange from one table, then the multi-block operations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "emulated_usb_device.h"
#include "pump.h"
#include "usb_controller.h"
#include "usb_device.h"
#include "zy_usb_api.h"

namespace {

using namespace zt::usb;
using namespace zt::usb::testing;

// Buffers start out filled with this, so a byte that a call should have left alone, or failed to
// write, shows up in the comparison.
constexpr uint8_t kUnwritten = 0xEE;

// Gives a test a fresh bus with one device that the library is connected to. scope is declared
// before device, so the bus is in place before Attach and is taken away only after device is
// released.
struct Connected {
  EmulatedBusScope scope;
  std::shared_ptr<EmulatedUsbDevice> device;
  explicit Connected(PathKind kind = PathKind::Hid) {
    device = scope.bus().Attach(0x2403, kind == PathKind::Hid ? 0x1700 : 0x1688, kind);
    EXPECT_EQ(ZyTarn801_SYS_SetDeviceType(4), 1);
    EXPECT_EQ(ZyTarn801_SYS_ConnectToDevice(), 1);
  }
};

struct Copy {
  size_t to, from, length;  // out[to ...] = reply[from ...]
};

// Calls a getter of one value and, where it succeeds, copies the value's
// bytes to `out`.
template <class Value>
int32_t CopiedOut(int32_t (*get)(Value*), uint8_t* out) {
  Value value = 0;
  const int32_t result = get(&value);
  if (result) std::memcpy(out, &value, sizeof value);
  return result;
}

// One row of the single-exchange table. One of two endings applies: a positive attempts limits the
// number of reads, while 0 means the call reads on until deadline_ms has passed. The test picks
// its failure checks by this.
struct SingleCase {
  const char* name;
  std::function<int32_t(uint8_t* out)> call;
  std::function<Block()> command;  // the whole command expected
  uint16_t settle_ms;
  int attempts;          // 0: a deadline
  uint32_t deadline_ms;
  uint8_t reply_code;    // 0: the command's code
  std::vector<Copy> output;
};

template <typename Record>
Record Filled(uint8_t first) {
  Record r;
  for (size_t i = 0; i < sizeof r.bytes; ++i) r.bytes[i] = uint8_t(first + i);
  return r;
}

Block Cmd(std::initializer_list<std::pair<size_t, uint8_t>> fields) {
  // The rest stays zero, and the tests compare whole blocks, so a stray byte in an unnamed
  // position fails too.
  Block b{};
  for (auto [at, v] : fields) b[at] = v;
  return b;
}
Block CmdWith(uint8_t code, size_t at, const uint8_t* bytes, size_t n) {
  Block b{};
  b[0] = code;
  std::memcpy(b.data() + at, bytes, n);
  return b;
}

std::vector<SingleCase> SingleExchanges() {
  // Static, so the lambdas below can use the records without capturing them, and so that the
  // records outlive this function along with the returned table.
  static const auto run_name = Filled<ZyRc5G_RunName>(0x40);
  static const auto config = Filled<ZyRc5G_SysConfig>(0x60);
  static const auto frame = Filled<ZyRc5G_Frame>(0x77);
  static const auto eeprom = [] {
    auto r = Filled<ZyRc5G_EepromBlock>(0x10);
    // Address 0x21 and count 3 go to command bytes 2 and 4; the data sent starts at record byte
    // 10. The command carries all 58 data bytes although the count covers 3 words, that is 6
    // bytes.
    r.bytes[0] = 0x21, r.bytes[1] = 0, r.bytes[4] = 3, r.bytes[5] = 0;
    return r;
  }();
  return {
      {"ReadReg", [](uint8_t* out) {
         uint32_t v = 0;
         // Command bytes 2 and 3 carry only the low 16 bits, 0x1234. That register was never
         // written, so the device answers 0xA5001234, and the four reply bytes from 4 on must end
         // up in out.
         const int32_t r = ZyRc5G_ReadReg(0x51234, &v);
         if (r) std::memcpy(out, &v, 4);
         return r;
       },
       [] { return Cmd({{0, 1}, {2, 0x34}, {3, 0x12}, {4, 1}}); }, 150, 3, 0, 0, {{0, 4, 4}}},
      {"WriteToReg", [](uint8_t*) { return ZyRc5G_WriteToReg(0x0102, 0xDEADBEEF); },
       [] { return Cmd({{0, 2}, {2, 2}, {3, 1}, {4, 0xEF}, {5, 0xBE}, {6, 0xAD}, {7, 0xDE}}); }, 150, 3, 0, 0, {}},
      {"GetSysInfo", [](uint8_t* out) { return ZyRc5G_GetSysInfo(out); }, [] { return Cmd({{0, 13}}); }, 150, 6, 0,
       0, {{0, 2, 57}}},
      {"GetSysVer", [](uint8_t*) { return int32_t(ZT8_GetSysVer()); }, [] { return Cmd({{0, 15}}); }, 150, 6, 0, 0,
       {}},
      {"GetLogNum", [](uint8_t* out) {
         uint16_t n = 0;
         const int32_t r = ZyRc5G_GetLogNum(&n);
         if (r) std::memcpy(out, &n, 2);
         return r;
       },
       [] { return Cmd({{0, 17}}); }, 150, 6, 0, 0, {{0, 2, 2}}},
      {"GetEeprom", [](uint8_t* out) { return ZyRc5G_GetEeprom(16, 8, out); },
       [] { return Cmd({{0, 18}, {2, 16}, {4, 8}}); }, 50, 0, 2000, 0, {{4, 6, 58}}},
      {"SetEeprom", [](uint8_t*) { return ZyRc5G_SetEeprom(eeprom); },
       [] {
         Block b = CmdWith(19, 6, eeprom.bytes + 10, 58);
         b[2] = 0x21, b[4] = 3;
         return b;
       },
       50, 0, 5000, 0, {}},
      {"SetRunName", [](uint8_t*) { return ZyRc5G_SetRunName(run_name); },
       [] { return CmdWith(21, 2, run_name.bytes, 60); }, 150, 6, 0, 0, {}},
      {"GetRunName", [](uint8_t* out) { return ZyRc5G_GetRunName(out); }, [] { return Cmd({{0, 22}}); }, 150, 6, 0,
       0, {{0, 2, 60}}},
      {"GetSysConfig", [](uint8_t* out) { return ZyRc5G_GetSysConfig(out); }, [] { return Cmd({{0, 23}}); }, 150, 6,
       0, 0, {{0, 2, 22}}},
      {"SetSysConfig", [](uint8_t*) { return ZyRc5G_SetSysConfig(config); },
       [] { return CmdWith(24, 2, config.bytes, 22); }, 150, 6, 0, 0, {}},
      {"GetLog_SN", [](uint8_t* out) { return ZyRc5G_GetLog_SN(out, 0x0304, 7); },
       [] { return Cmd({{0, 11}, {1, 7}, {2, 4}, {3, 3}}); }, 0, 0, 5000, 0, {{4, 4, 60}}},
      {"SendFrame", [](uint8_t*) { return ZyRc5G_SendFrame(frame); },
       [] { return CmdWith(0x77, 0, frame.bytes, 64); }, 150, 50, 0, 0, {}},
      {"GetFrame", [](uint8_t* out) { return ZyRc5G_GetFrame(7, out); }, [] { return Cmd({{0, 7}}); }, 0, 0, 2000,
       0, {{0, 0, 2}, {4, 2, 62}}},
      {"VCXO_SetAdjustPPM", [](uint8_t*) { return ZyRc5G_VCXO_SetAdjustPPM(0x1234); },
       [] { return Cmd({{0, 0x20}}); }, 0, 0, 2000, 0x30, {}},
      {"VCXO_GetAdjustPPM", [](uint8_t*) { return ZyRc5G_VCXO_GetAdjustPPM(); }, [] { return Cmd({{0, 0x21}}); }, 0,
       0, 2000, 0x30, {}},
  };
}

Block WithCode(uint8_t code) {
  Block b;
  b.fill(0x5A);
  b[0] = code;
  return b;
}

std::chrono::milliseconds Ms(uint32_t ms) { return std::chrono::milliseconds(zt::ScaledMs(ms)); }

// Each row runs up to four times, each on a fresh Connected so that no queued reply or read count
// carries over: once answered normally, then against its attempt limit or its deadline, and last,
// where the reply has a code of its own, against a block that merely repeats the command's code.
TEST(UsbCommands, EverySingleExchangeSendsWaitsAcceptsAndCopiesAsItsRuleSays) {
  for (const SingleCase& c : SingleExchanges()) {
    SCOPED_TRACE(c.name);
    {  // Accepted: the command, the settle, the copied bytes and nothing else.
      Connected link;
      std::vector<uint8_t> out(80, kUnwritten);
      ASSERT_EQ(c.call(out.data()), 1);
      const auto commands = link.device->Commands();
      ASSERT_EQ(commands.size(), 1u);
      EXPECT_EQ(commands[0], c.command());
      const auto reads = link.device->ReadTimes();
      ASSERT_FALSE(reads.empty());
      // Both stamps are taken by the device: the command's in Write, the read's on entry to Read
      // before it waits. The difference is therefore the caller's own pause.
      EXPECT_GE(reads[0] - link.device->CommandTimes()[0], Ms(c.settle_ms));
      const Block reply = link.device->Replies().at(0);
      std::vector<uint8_t> expected(80, kUnwritten);
      for (const Copy& copy : c.output) std::memcpy(expected.data() + copy.to, reply.data() + copy.from, copy.length);
      if (std::string(c.name) == "GetFrame") expected[0] = 7;
      EXPECT_EQ(out, expected);
    }
    // SendFrame, code 0x77, is left out because it accepts a reply of whatever code, so a stale
    // one would end the call instead of costing an attempt.
    if (c.attempts && c.command()[0] != 0x77) {
      // Stale replies with another code each take one attempt.
      for (int stale : {c.attempts - 1, c.attempts}) {
        Connected link;
        // Queued before the call, these come out ahead of the real reply. With 3 attempts, 2 stale
        // blocks leave the third read for the real reply and the call succeeds; 3 use up every
        // read and it fails. Both take exactly 3 reads.
        for (int i = 0; i < stale; ++i) link.device->QueueStale(WithCode(uint8_t(c.command()[0] + 1)));
        std::vector<uint8_t> out(80, kUnwritten);
        EXPECT_EQ(c.call(out.data()), stale < c.attempts ? 1 : 0) << stale;
        EXPECT_EQ(link.device->ReadTimes().size(), size_t(c.attempts)) << stale;
        if (stale == c.attempts) { EXPECT_EQ(out, std::vector<uint8_t>(80, kUnwritten)); }
      }
    } else if (!c.attempts) {
      // A deadline: wrong codes are read on; silence ends it after the deadline.
      {
        Connected link;
        for (int i = 0; i < 8; ++i) link.device->QueueStale(WithCode(uint8_t(c.command()[0] + 1)));
        std::vector<uint8_t> out(80, kUnwritten);
        EXPECT_EQ(c.call(out.data()), 1);
      }
      Connected link;
      link.device->SetSilent(true);
      std::vector<uint8_t> out(80, kUnwritten);
      const auto start = Clock::now();
      EXPECT_EQ(c.call(out.data()), 0);
      EXPECT_GE(Clock::now() - start, Ms(c.deadline_ms));
      EXPECT_EQ(out, std::vector<uint8_t>(80, kUnwritten));
    }
    if (c.reply_code) {  // the reply's code is not the command's
      Connected link;
      link.device->SetSilent(true);
      // The first block repeats the command's code and must be passed over; the second has the
      // reply code and must be taken, hence two reads. The device is silent so that its own reply
      // cannot stand in for the queued one.
      link.device->QueueStale(WithCode(c.command()[0]));
      link.device->QueueStale(WithCode(c.reply_code));
      std::vector<uint8_t> out(80, kUnwritten);
      EXPECT_EQ(c.call(out.data()), 1);
      EXPECT_EQ(link.device->ReadTimes().size(), 2u);
    }
  }
}

TEST(UsbCommands, SendFrameTakesAnyReplyWithinFiftyReads) {
  const auto frame = Filled<ZyRc5G_Frame>(0x33);
  {
    Connected link;
    // Turns the reply's code from 0x33 into 0x34, and the call still succeeds at its first read.
    link.device->WrongCodeNext(1);
    EXPECT_EQ(ZyRc5G_SendFrame(frame), 1);
    EXPECT_EQ(link.device->ReadTimes().size(), 1u);
  }
  Connected link;
  link.device->SetSilent(true);
  EXPECT_EQ(ZyRc5G_SendFrame(frame), 0);
  EXPECT_EQ(link.device->ReadTimes().size(), 50u);
}

TEST(UsbCommands, ShortAndEchoMismatchedRepliesAreRejected) {
  Connected link;
  link.device->ShortNext(1);
  uint8_t block[64];
  std::memset(block, kUnwritten, sizeof block);
  // A short reply, then silence: the deadline passes without a whole block.
  EXPECT_EQ(ZyRc5G_GetLog_SN(block, 5, 0), 0);
  // The knob turns the echoed log number 5 into 0x50 in reply byte 2, so the block belongs to
  // another log. This call uses the knob up, and the next one succeeds.
  link.device->WrongEchoNext(1);
  EXPECT_EQ(ZyRc5G_GetLog_SN(block, 5, 0), 0);
  EXPECT_EQ(block[10], kUnwritten);
  EXPECT_EQ(ZyRc5G_GetLog_SN(block, 5, 0), 1);
  EXPECT_EQ(block[0], kUnwritten);  // bytes 0-3 are not written
}

// ---- Tasks ----

struct TaskModel {
  const char* name;
  // Record bytes. Less the leading task number, 75 leaves 74, or 58 + 16, and 111 leaves 110, or
  // 58 + 52, so each model needs two blocks.
  size_t size;
  int32_t (*get)(uint8_t*, int32_t, int32_t);
  std::function<int32_t(const std::vector<uint8_t>&)> set;
};

std::vector<TaskModel> TaskModels() {
  return {{"Rc5G", 75, ZyRc5G_GetTask,
           [](const std::vector<uint8_t>& r) {
             ZyRc5G_Task t;
             std::memcpy(t.bytes, r.data(), sizeof t.bytes);
             return ZyRc5G_SetTask(t);
           }},
          {"Rc9A", 75, ZyRc9A_GetTask,
           [](const std::vector<uint8_t>& r) {
             ZyRc5G_Task t;
             std::memcpy(t.bytes, r.data(), sizeof t.bytes);
             return ZyRc9A_SetTask(t);
           }},
          {"Rc6GW", 111, ZyRc6GW_GetTask, [](const std::vector<uint8_t>& r) {
             ZyRc6GW_Task t;
             std::memcpy(t.bytes, r.data(), sizeof t.bytes);
             return ZyRc6GW_SetTask(t);
           }}};
}

TEST(UsbTasks, ReadingCollectsTwoBlocksIntoTheRecordOnly) {
  for (const TaskModel& m : TaskModels()) {
    SCOPED_TRACE(m.name);
    Connected link;
    std::vector<uint8_t> record(m.size, kUnwritten);  // exactly the record: ASan sees any overrun
    ASSERT_EQ(m.get(record.data(), 9, 4), 1);
    const auto commands = link.device->Commands();
    ASSERT_EQ(commands.size(), 2u);
    for (uint8_t k = 0; k < 2; ++k) EXPECT_EQ(commands[k], Cmd({{0, 5}, {2, k}, {4, 9}, {5, 4}}));
    const auto replies = link.device->Replies();
    EXPECT_EQ(record[0], 9);
    for (size_t i = 1; i < m.size; ++i) {
      const size_t data = i - 1;
      // The record is the task number followed by the data parts of the replies, each starting at
      // reply byte 6. Record byte 58 is the last of the first reply, at its byte 63; record byte
      // 59 is the first of the second, at its byte 6.
      EXPECT_EQ(record[i], replies[data / 58][6 + data % 58]) << i;
    }
  }
}

TEST(UsbTasks, AnEchoMismatchCountsAsAnAttempt) {
  for (int wrong : {5, 6}) {
    Connected link;
    for (int i = 0; i < wrong; ++i) {
      Block stale = WithCode(5);
      // This is the right echo for block 0, task 9 and selector 4, and the code is right too, so a
      // stale block can be refused only for the bytes changed next.
      stale[2] = 0, stale[3] = 0, stale[4] = 9, stale[5] = 4;
      stale[size_t(2 + 2 * (i % 2))] ^= 1;  // the block or the task differs
      if (i == 2) stale[5] = 5;             // the selector differs
      link.device->QueueStale(stale);
    }
    std::vector<uint8_t> record(75, kUnwritten);
    // Five refused blocks leave the sixth read for the real reply; six use up the limit, and the
    // record must then be untouched.
    EXPECT_EQ(ZyRc5G_GetTask(record.data(), 9, 4), wrong < 6 ? 1 : 0) << wrong;
    if (wrong == 6) { EXPECT_EQ(record, std::vector<uint8_t>(75, kUnwritten)); }
  }
}

TEST(UsbTasks, WritingSendsTwoBlocksWithSixThenTenAttempts) {
  for (const TaskModel& m : TaskModels()) {
    SCOPED_TRACE(m.name);
    std::vector<uint8_t> record(m.size);
    for (size_t i = 0; i < m.size; ++i) record[i] = uint8_t(i + 1);
    {
      Connected link;
      ASSERT_EQ(m.set(record), 1);
      const auto commands = link.device->Commands();
      ASSERT_EQ(commands.size(), 2u);
      for (uint8_t k = 0; k < 2; ++k) {
        Block expected = Cmd({{0, 6}, {2, k}, {4, record[0]}, {5, record[1]}});
        const size_t n = std::min<size_t>(58, m.size - 1 - k * 58);
        // Record byte 1 goes out twice, as the selector in byte 5 and as the first data byte at 6,
        // because the data starts right after the task number. The second block holds 16 or 52
        // data bytes and is zero beyond them.
        std::memcpy(expected.data() + 6, record.data() + 1 + k * 58, n);
        EXPECT_EQ(commands[k], expected) << int(k);
      }
    }
    for (uint8_t silent_block : {0, 1}) {
      Connected link;
      link.device->SetAnswerFilter([silent_block](const Block& c, int) { return c[2] != silent_block; });
      EXPECT_EQ(m.set(record), 0);
      // With block 0 silent the call gives up after 6 reads. With block 1 silent, block 0 takes
      // one read and block 1 then uses its 10, which makes 11.
      EXPECT_EQ(link.device->ReadTimes().size(), silent_block == 0 ? 6u : 11u);
    }
  }
}

// ---- Logs ----

TEST(UsbLogs, EachModelCollectsItsBlocksAndHandsOut1210Bytes) {
  struct Model {
    int32_t (*get)(uint8_t*, int32_t);
    size_t blocks;
  };
  // At 60 bytes a block these counts bring in 1260, 1500 and 1320 bytes. The record takes the
  // first 1210, and the rest is read but not handed out.
  for (const Model& m : {Model{ZyRc5G_GetLog, 21}, Model{ZyRc9A_GetLog, 25}, Model{ZyRc6GW_GetLog, 22}}) {
    SCOPED_TRACE(m.blocks);
    Connected link;
    std::vector<uint8_t> entry(1210, kUnwritten);
    ASSERT_EQ(m.get(entry.data(), 0x0102), 1);
    const auto commands = link.device->Commands();
    ASSERT_EQ(commands.size(), m.blocks);
    for (size_t b = 0; b < m.blocks; ++b) EXPECT_EQ(commands[b], Cmd({{0, 11}, {1, uint8_t(b)}, {2, 2}, {3, 1}}));
    // The device numbers log bytes straight through the blocks, modulo 256, so block 1 starts at
    // 60. A block in the wrong place breaks the run, and ASSERT stops at the first bad byte.
    for (size_t i = 0; i < entry.size(); ++i) ASSERT_EQ(entry[i], uint8_t(i)) << i;
  }
}

TEST(UsbLogs, AMissingBlockEndsTheEntryAndLeavesTheRecord) {
  Connected link;
  link.device->SetAnswerFilter([](const Block& c, int) { return c[1] != 20; });  // the last block never comes
  std::vector<uint8_t> entry(1210, kUnwritten);
  EXPECT_EQ(ZyRc5G_GetLog(entry.data(), 3), 0);
  EXPECT_EQ(entry, std::vector<uint8_t>(1210, kUnwritten));
  // Blocks 0 to 19 take one read each and block 20 uses six attempts. None of the 20 good blocks
  // reaches the caller, so a partial entry is not handed out.
  EXPECT_EQ(link.device->ReadTimes().size(), 20u + 6u);
}

int g_clear_calls = 0;
std::vector<int> g_clear_percents;
// A plain function with no context argument, so what it sees goes into globals. The percentage is
// copied during the call, and percentages of other kinds of progress are left out.
void RecordClear(int32_t kind, uint8_t* percent, int32_t) {
  if (kind == ZYRC5G_PROGRESS_CLEAR_LOG) g_clear_percents.push_back(*percent);
  ++g_clear_calls;
}

TEST(UsbLogs, ClearLogPacesItsProgressThenEndsTheExchange) {
  Connected link;
  ZyRc5G_Init(RecordClear);
  g_clear_percents.clear();
  EXPECT_EQ(ZyRc5G_ClearLog(), 1);
  ASSERT_EQ(g_clear_percents.size(), 100u);
  for (int i = 0; i < 99; ++i) EXPECT_EQ(g_clear_percents[size_t(i)], i + 1);
  EXPECT_EQ(g_clear_percents.back(), 100);
  const auto commands = link.device->Commands();
  // A hundred progress steps but only two commands: the percentages are not fetched from the
  // device.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], Cmd({{0, 12}}));
  EXPECT_EQ(commands[1], Cmd({{0, 255}}));
}

TEST(UsbLogs, ClearLogStopsWhenTheDeviceIsClosed) {
  Connected link;
  link.device->SetSilent(true);
  std::thread closer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Device().Close();
  });
  // EXPECT and not ASSERT: a fatal check would leave the function before join, and destroying a
  // thread that is still joinable ends the program.
  EXPECT_EQ(ZyRc5G_ClearLog(), 0);
  closer.join();
}

// ---- System information ----

TEST(UsbSystemInfo, RecordTakesItsPiecesFromFourReplies) {
  Connected link;
  const uint8_t serial[6] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};  // 4328719365
  // Byte 104 is word address 52, which the fourth command asks for with length 6. The bytes count
  // most significant first, so they make 0x000102030405.
  std::memcpy(link.device->eeprom.data() + 104, serial, 6);
  std::vector<uint8_t> record(166, kUnwritten);
  ASSERT_EQ(ZyRc5G_GetSystemInfo(record.data()), 1);
  const auto commands = link.device->Commands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0], Cmd({{0, 13}}));
  EXPECT_EQ(commands[1], Cmd({{0, 18}, {2, 32}, {4, 16}}));
  EXPECT_EQ(commands[2], Cmd({{0, 15}}));
  EXPECT_EQ(commands[3], Cmd({{0, 18}, {2, 52}, {4, 6}}));
  const auto r = link.device->Replies();
  const Block &s = r[0], &e1 = r[1], &v = r[2];
  struct Piece {
    size_t at;
    const Block* from;
    size_t offset, length;
  };
  // Each piece names its place in the record, the reply it comes from, its offset there and its
  // length: the second puts bytes 2 to 15 of s at 16 to 29. Together with the text field at 30 to
  // 49 and the zeros at 129 to 154 checked below, the pieces cover all 166 bytes.
  for (const Piece& p : {Piece{0, &e1, 6, 16}, {16, &s, 2, 14}, {50, &s, 16, 20}, {70, &s, 36, 6}, {76, &v, 2, 9},
                         {85, &v, 54, 8}, {93, &v, 11, 9}, {102, &v, 20, 9}, {111, &v, 36, 9}, {120, &v, 45, 9},
                         {155, &v, 29, 7}, {162, &s, 54, 4}})
    for (size_t i = 0; i < p.length; ++i) EXPECT_EQ(record[p.at + i], (*p.from)[p.offset + i]) << p.at + i;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 30)), "4328719365");
  for (size_t i = 30 + 10; i < 50; ++i) EXPECT_EQ(record[i], 0) << i;
  for (size_t i = 129; i < 155; ++i) EXPECT_EQ(record[i], 0) << i;
}

TEST(UsbSystemInfo, TheLargest48BitNumberFitsItsText) {
  Connected link;
  // Six bytes of 0xFF give 2^48 - 1, whose 15 digits and closing zero fit the 20 bytes at 30 to
  // 49.
  std::memset(link.device->eeprom.data() + 104, 0xFF, 6);
  std::vector<uint8_t> record(166);
  ASSERT_EQ(ZyRc5G_GetSystemInfo(record.data()), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 30)), "281474976710655");
}

TEST(UsbSystemInfo, RefusedOnAClosedDeviceAndAFailedStepLeavesTheRecord) {
  Connected link;
  std::vector<uint8_t> record(166, kUnwritten);
  // Command 15 is the third of four, so two replies have already come in when the call fails;
  // nothing from them may reach the record.
  link.device->SetAnswerFilter([](const Block& c, int) { return c[0] != 15; });
  EXPECT_EQ(ZyRc5G_GetSystemInfo(record.data()), 0);
  EXPECT_EQ(record, std::vector<uint8_t>(166, kUnwritten));
  ZyRc5G_TerminateProcess();
  // Lifts the filter, so the second refusal comes from the closed device and not from a missing
  // reply.
  link.device->SetAnswerFilter({});
  EXPECT_EQ(ZyRc5G_GetSystemInfo(record.data()), 0);
  EXPECT_EQ(record, std::vector<uint8_t>(166, kUnwritten));
}

// ---- ZyMini ----

struct MiniCase {
  const char* name;
  std::function<int32_t(uint8_t* out)> call;
  std::function<Block()> command;
  std::vector<Copy> output;
};

std::vector<MiniCase> MiniExchanges() {
  static const auto port = Filled<ZyMini_PortProperty>(0x10);
  static const auto sw = Filled<ZyMini_SWTxConfig>(0x20);
  static const auto lw = Filled<ZyMini_LWTxConfig>(0x30);
  static const auto entry = Filled<ZyMini_EntryConfig>(0x40);
  static const auto address = Filled<ZyMini_AddressRecord>(0x50);
  // Arguments with distinct bytes show the order, low byte first: SetWlanAttenuation(0x1234) sends
  // 0x34, 0x12. The command expected of SetMediaConfig has only the low three bytes of 0x04030201.
  // GetLinkStatus and GetIPStatus send the same command, 0x1D, and differ in copying 4 or 26 reply
  // bytes.
  return {
      {"SetMediaConfig", [](uint8_t*) { return ZyMini_SetMediaConfig(0x04030201); },
       [] { return Cmd({{0, 0x1C}, {2, 1}, {3, 2}, {4, 3}}); }, {}},
      {"SetPortProprety", [](uint8_t*) { return ZyMini_SetPortProprety(port); },
       [] { return CmdWith(0x25, 2, port.bytes, 14); }, {}},
      {"SetSWTxConfig", [](uint8_t*) { return ZyMini_SetSWTxConfig(sw); }, [] { return CmdWith(0x22, 2, sw.bytes, 32); },
       {}},
      {"SetLWTxConfig", [](uint8_t*) { return ZyMini_SetLWTxConfig(lw); }, [] { return CmdWith(0x22, 2, lw.bytes, 48); },
       {}},
      {"SetEntryConfig", [](uint8_t*) { return ZyMini_SetEntryConfig(entry); },
       [] { return CmdWith(0x29, 2, entry.bytes, 18); }, {}},
      {"ClearCounter", [](uint8_t*) { return ZyMini_ClearCounter(0x0201); }, [] { return Cmd({{0, 0x1F}, {2, 1}, {3, 2}}); },
       {}},
      {"StartTx", [](uint8_t*) { return ZyMini_StartTx(1); }, [] { return Cmd({{0, 0x23}, {2, 1}}); }, {}},
      {"StopTx", [](uint8_t*) { return ZyMini_StopTx(0x100); }, [] { return Cmd({{0, 0x24}, {3, 1}}); }, {}},
      {"SetWlanAttenuation", [](uint8_t*) { return ZyMini_SetWlanAttenuation(0x1234); },
       [] { return Cmd({{0, 0x33}, {2, 0x34}, {3, 0x12}}); }, {}},
      {"RTTestInit", [](uint8_t*) { return ZyMini_RTTestInit(9); }, [] { return Cmd({{0, 0x40}, {1, 9}}); }, {}},
      {"SetIP", [](uint8_t*) { return ZyMini_SetIP(address); }, [] { return CmdWith(0x50, 2, address.bytes, 26); }, {}},
      {"StartDHCPTest", [](uint8_t*) { return ZyMini_StartDHCPTest(); }, [] { return Cmd({{0, 0x41}}); }, {}},
      {"StopDHCPTest", [](uint8_t*) { return ZyMini_StopDHCPTest(); }, [] { return Cmd({{0, 0x43}}); }, {}},
      {"ReleaseAllIP", [](uint8_t*) { return ZyMini_ReleaseAllIP(); }, [] { return Cmd({{0, 0x45}}); }, {}},
      {"StopGetIP", [](uint8_t*) { return ZyMini_StopGetIP(); }, [] { return Cmd({{0, 0x52}}); }, {}},
      {"StartSessionTest", [](uint8_t*) { return ZyMini_StartSessionTest(); }, [] { return Cmd({{0, 0x60}}); }, {}},
      {"StopSessionTest", [](uint8_t*) { return ZyMini_StopSessionTest(); }, [] { return Cmd({{0, 0x62}}); }, {}},
      {"GetLinkStatus", [](uint8_t* out) { return CopiedOut(ZyMini_GetLinkStatus, out); },
       [] { return Cmd({{0, 0x1D}}); }, {{0, 2, 4}}},
      {"GetMediaConfig", [](uint8_t* out) { return ZyMini_GetMediaConfig(out); }, [] { return Cmd({{0, 0x1B}}); },
       {{0, 0, 64}}},
      {"GetWlanMessageLength", [](uint8_t* out) { return CopiedOut(ZyMini_GetWlanMessageLength, out); },
       [] { return Cmd({{0, 0x31}}); }, {{0, 2, 2}}},
      {"GetWlanAttenuation", [](uint8_t* out) { return CopiedOut(ZyMini_GetWlanAttenuation, out); },
       [] { return Cmd({{0, 0x34}}); }, {{0, 2, 2}}},
      {"GetDHCPTestStatus", [](uint8_t* out) { return ZyMini_GetDHCPTestStatus(out); }, [] { return Cmd({{0, 0x42}}); },
       {{0, 2, 2}}},
      {"GetIPStatus", [](uint8_t* out) { return ZyMini_GetIPStatus(out); }, [] { return Cmd({{0, 0x1D}}); },
       {{0, 2, 26}}},
      {"GetSessionTestStatus", [](uint8_t* out) { return ZyMini_GetSessionTestStatus(out); },
       [] { return Cmd({{0, 0x61}}); }, {{0, 2, 1}, {2, 4, 2}}},
  };
}

TEST(UsbMini, EveryExchangeSendsItsBytesAndCopiesItsReplyOnBothPaths) {
  for (PathKind kind : {PathKind::Hid, PathKind::Bulk}) {
    for (const MiniCase& c : MiniExchanges()) {
      SCOPED_TRACE(c.name);
      Connected link(kind);
      std::vector<uint8_t> out(80, kUnwritten);
      ASSERT_EQ(c.call(out.data()), 1);
      // The device refuses a transfer framed for the other path and logs no command for it, so
      // finding the command also shows the framing was right: a leading zero byte for Hid, the
      // bare block for Bulk.
      ASSERT_EQ(link.device->Commands().size(), 1u);
      EXPECT_EQ(link.device->Commands()[0], c.command());
      const Block reply = link.device->Replies().at(0);
      std::vector<uint8_t> expected(80, kUnwritten);
      for (const Copy& copy : c.output) std::memcpy(expected.data() + copy.to, reply.data() + copy.from, copy.length);
      EXPECT_EQ(out, expected);
    }
  }
  // Silence: 0 after the two seconds, nothing written.
  Connected link;
  link.device->SetSilent(true);
  std::vector<uint8_t> out(80, kUnwritten);
  const auto start = Clock::now();
  EXPECT_EQ(ZyMini_GetIPStatus(out.data()), 0);
  EXPECT_GE(Clock::now() - start, Ms(2000));
  EXPECT_EQ(out, std::vector<uint8_t>(80, kUnwritten));
}

TEST(UsbMini, CountersComeInFourBlocksWithThePortAfterThem) {
  Connected link;
  std::vector<uint8_t> counters(221, kUnwritten);
  ASSERT_EQ(ZyMini_GetCounter(counters.data(), 2), 1);
  const auto commands = link.device->Commands();
  ASSERT_EQ(commands.size(), 4u);
  for (uint8_t b = 0; b < 4; ++b) EXPECT_EQ(commands[b], Cmd({{0, 0x1E}, {2, b}, {3, 2}}));
  // Four blocks bring 240 bytes, of which 220 are counters; the port takes the byte after them.
  for (size_t i = 0; i < 220; ++i) ASSERT_EQ(counters[i], uint8_t(i)) << i;
  EXPECT_EQ(counters[220], 2);
  // This second scope replaces the first one's bus, so the call below reaches silent.device
  // although link is still alive.
  Connected silent;
  silent.device->SetAnswerFilter([](const Block& c, int) { return c[2] != 3; });
  EXPECT_EQ(ZyMini_GetCounter(counters.data(), 1), 0);
  EXPECT_EQ(silent.device->ReadTimes().size(), 3u + 8u);
  // Still the 2 from the first call: port 1 is not written when the call fails.
  EXPECT_EQ(counters[220], 2);
}

TEST(UsbMini, MessageDataReadsWholeBlocksAndCopiesTheLength) {
  Connected link;
  // A length of 0 succeeds without sending a command, so there is nothing to write through the
  // null pointer.
  EXPECT_EQ(ZyMini_GetWlanMessageData(nullptr, 0), 1);
  EXPECT_TRUE(link.device->Commands().empty());
  std::vector<uint8_t> data(61, kUnwritten);  // exactly the length
  // 61 bytes are one more than a block's 60, so a second block is read for a single byte. Its
  // other 59 must not be copied, because the buffer ends there.
  ASSERT_EQ(ZyMini_GetWlanMessageData(data.data(), 61), 1);
  const auto commands = link.device->Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1], Cmd({{0, 0x32}, {2, 1}}));
  for (size_t i = 0; i < 61; ++i) EXPECT_EQ(data[i], uint8_t(i));
}

TEST(UsbMini, DhcpListTakesSeventeenSuccessiveBlocksAndKeepsAPartialList) {
  {
    Connected link;
    std::vector<uint8_t> list(1020, kUnwritten);
    ASSERT_EQ(ZyMini_GetDHCPIPList(list.data()), 1);
    EXPECT_EQ(link.device->Commands().size(), 17u);
    for (size_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i], uint8_t(i)) << i;
  }
  Connected link;
  // Indexes 0 to 4 are answered, so five blocks or 300 bytes arrive. Unlike a log entry, the part
  // already received stays in the caller's buffer when the call fails, and byte 300 is the first
  // left alone.
  link.device->SetAnswerFilter([](const Block&, int index) { return index < 5; });
  std::vector<uint8_t> list(1020, kUnwritten);
  EXPECT_EQ(ZyMini_GetDHCPIPList(list.data()), 0);
  for (size_t i = 0; i < 300; ++i) ASSERT_EQ(list[i], uint8_t(i)) << i;
  EXPECT_EQ(list[300], kUnwritten);
}

TEST(UsbMini, WlanCommandWaitsByItsByteTwo) {
  for (auto [seconds_byte, wait_ms] : {std::pair{0, 1000}, {9, 6000}}) {
    Connected link;
    link.device->SetSilent(true);
    ZyMini_WlanCommand command = Filled<ZyMini_WlanCommand>(1);
    // Record bytes start at command byte 2, so this one travels as command byte 4. The value 0
    // must give a wait of one second and 9 one of six.
    command.bytes[2] = uint8_t(seconds_byte);
    const auto start = Clock::now();
    EXPECT_EQ(ZyMini_SendWlanCommand(command), 0);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, Ms(uint32_t(wait_ms)));
    // The upper bound tells the two waits apart: a call that ignored the byte would miss one of
    // the ranges. The 200 ms is not scaled and allows for scheduling.
    EXPECT_LT(took, Ms(uint32_t(wait_ms)) + Ms(1000) + std::chrono::milliseconds(200));
    EXPECT_EQ(link.device->Commands()[0], CmdWith(0x30, 2, command.bytes, 62));
  }
}

}  // namespace
