// Wire format: header bytes, fixed frames, sample conversion, byte swaps
// and the command log's file lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZyAPI.h"
#include "command_log.h"
#include "wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compares the wire encoders, the 24-bit sample conversion and the command log's text with values
// written out by hand; no test here opens a connection. The wire tests work on local buffers and
// do not depend on each other. The log tests share the process-wide command log and the current
// directory, since saving writes DebugLog.txt there. Their fixture therefore empties the log and
// moves to a temporary directory before each test, and undoes both afterwards.
struct HeaderCase {
  const char* name;
  zy::RequestHeader header;
  Bytes expected;
};

TEST(ChassisWire, HeaderBytes) {
  // The rows fix the layout, all big-endian: code at 0, sequence at 4, card type at 8, sub-code at
  // 10, group at 19, chassis at 20, slot at 22, port at 23. Bytes 2-3 and 12-18 stay zero. Card
  // type 60 thus appears as 0x00, 0x3C at bytes 8 and 9.
  const HeaderCase cases[] = {
      {"port request: Tq601 StartTxPkt, sequence 0x01020304, chassis 1 slot 5 port 3",
       {0x0004, 0x01020304, 60, 2, 0, 1, 5, 3},
       {0x00, 0x04, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x00, 0x3C, 0x00, 0x02,
        0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x05, 0x03}},
      {"group request: card 0, group 13, address all ones",
       {0x0005, 7, 0, 0, 13, 0xFFFF, 0xFF, 0xFF},
       {0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00,
        0, 0, 0, 0, 0, 0, 0, 0x0D, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"status query: sub-code 128, Yk card type above 255",
       {0x0093, 0xFFFFFFFF, 0x2731, 128, 0, 0x0102, 0x11, 0x08},
       {0x00, 0x93, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x27, 0x31, 0x00, 0x80,
        0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x02, 0x11, 0x08}},
  };
  for (const auto& c : cases) {
    uint8_t buffer[24];
    std::memset(buffer, 0xAA, sizeof buffer);  // every byte must be written
    zy::WriteHeader(buffer, c.header);
    EXPECT_EQ(Bytes(buffer, buffer + 24), c.expected) << c.name;
  }
}

TEST(ChassisWire, FixedFrames) {
  uint8_t hello[30];
  zy::WriteHello(hello, 0xBEEF);
  Bytes expected_hello(30, 0);
  // The argument 0xBEEF lands high byte first at bytes 22 and 23; apart from the code 0x80FD the
  // frame is zero.
  expected_hello[0] = 0x80, expected_hello[1] = 0xFD, expected_hello[22] = 0xBE, expected_hello[23] = 0xEF;
  EXPECT_EQ(Bytes(hello, hello + 30), expected_hello);

  uint8_t keepalive[24];
  zy::WriteKeepAlive(keepalive);
  Bytes expected_keepalive(24, 0);
  expected_keepalive[0] = 0x80, expected_keepalive[1] = 0xFF;
  EXPECT_EQ(Bytes(keepalive, keepalive + 24), expected_keepalive);

  uint8_t discovery[22];
  zy::WriteDiscovery(discovery);
  const Bytes expected_discovery = {'Z', 'y', 'S', 'e', 'r', 'v', 'e', 'r', 1, 0, 0,
                                    0,   0,   0,   0,   0,   4,   0,   0,   0, 0, 0};
  EXPECT_EQ(Bytes(discovery, discovery + 22), expected_discovery);
}

TEST(ChassisWire, LoadStoreAndSwaps) {
  uint8_t b[8];
  zy::StoreU64(b, 0x0102030405060708ull);
  EXPECT_EQ(Bytes(b, b + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // Loading from b + 2 gives bytes 3, 4, 5, 6, so the loaders must accept addresses that are not
  // aligned.
  EXPECT_EQ(zy::LoadU32(b + 2), 0x03040506u);
  EXPECT_EQ(zy::LoadU16(b + 6), 0x0708u);
  zy::StoreDouble(b, 1.0);  // 0x3FF0000000000000 big-endian
  EXPECT_EQ(Bytes(b, b + 8), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(zy::LoadDouble(b), 1.0);
  EXPECT_EQ(zy::SwapU16(0x1234), 0x3412);
  EXPECT_EQ(zy::SwapU32(0x12345678u), 0x78563412u);
  EXPECT_EQ(zy::SwapU64(0x0102030405060708ull), 0x0807060504030201ull);
  EXPECT_EQ(zy::SwapDouble(zy::SwapDouble(-525.25)), -525.25);
}

// The low 24 bits are a signed fraction of 2^23, scaled by 60 for selector 0 and by 1050
// otherwise. 0x400000 is 0.5 and gives 30; 0xC00000 is -0.5 and gives -525 with selector 1.
TEST(ChassisWire, ConvertSample24) {
  const struct {
    uint32_t sample, selector;
    double value;
  } cases[] = {
      {0x400000, 0, 30.0},   {0xC00000, 1, -525.0}, {0x000000, 0, 0.0},
      {0x800000, 0, -60.0},  {0x7FFFFF, 1, 1050.0 * (0x7FFFFF / 8388608.0)},
      {0xFF400000, 0, 30.0},  // bits 24..31 are ignored
      {0x400000, 7, 525.0},   // any nonzero selector
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(zy::ConvertSample24(c.sample, c.selector), c.value) << std::hex << c.sample << "/" << c.selector;
}

TEST(ChassisCommandLog, LineFormat) {
  zy::CommandLogRecord r;
  r.hour = 9, r.minute = 5, r.second = 3, r.milliseconds = 7, r.card_type = 66, r.command_code = 0x8004;
  r.text = "No ACK Error";
  EXPECT_EQ(zy::FormatCommandLogLine(r), "[09:05:03.007], CardType = 66, CommandID = 0x8004, No ACK Error");
  r.hour = 23, r.minute = 59, r.second = 59, r.milliseconds = 999, r.card_type = 200, r.command_code = 0x1e;
  EXPECT_EQ(zy::FormatCommandLogLine(r), "[23:59:59.999], CardType = 200, CommandID = 0x001e, No ACK Error");
}

class CommandLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    zy::ClearCommandLogForTest();
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("zyapi_log_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // The process leaves the directory before it is deleted, so later tests do not start in one
    // that is gone.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    zy::ClearCommandLogForTest();
  }
  static std::string ReadLog() {
    // Binary mode keeps CR and LF as written, which the line-end checks rely on.
    std::ifstream in("DebugLog.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::filesystem::path dir_, old_;
};

TEST_F(CommandLogFile, EmptyLogWritesEmptyFile) {
  EXPECT_EQ(Zy_SYS_SaveDebugErrLog(), 1);
  EXPECT_TRUE(std::filesystem::exists("DebugLog.txt"));
  EXPECT_EQ(ReadLog(), "");
}

TEST_F(CommandLogFile, LinesEndInCrLfOldestFirstAndLogIsKept) {
  zy::AppendCommandLog(66, 0x0004, "CardType Error");
  zy::AppendCommandLog(55, 0x8093, "No ACK Error");
  ASSERT_EQ(Zy_SYS_SaveDebugErrLog(), 1);
  const std::string text = ReadLog();
  // The search begins behind the time stamp, which the test does not set.
  const auto first = text.find("CardType = 66, CommandID = 0x0004, CardType Error\r\n");
  const auto second = text.find("CardType = 55, CommandID = 0x8093, No ACK Error\r\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_EQ(zy::CommandLogSize(), 2u);
  // Despite its name this call leaves both records in the log.
  EXPECT_EQ(Zy_SYS_SaveAndClearDebugLog(), 1);
  EXPECT_EQ(zy::CommandLogSize(), 2u);
}

TEST_F(CommandLogFile, CapKeepsTheNewestRecordsAndNotesTheDrop) {
  // Five records more than the log holds: codes 0 to 4 must go, and the count of dropped ones must
  // be 5.
  for (size_t i = 0; i < zy::kCommandLogCapacity + 5; ++i) {
    zy::CommandLogRecord r;
    r.command_code = uint16_t(i);
    r.text = "No ACK Error";
    zy::AppendCommandLogRecord(std::move(r));
  }
  EXPECT_EQ(zy::CommandLogSize(), zy::kCommandLogCapacity);
  EXPECT_EQ(zy::CommandLogDropped(), 5u);
  ASSERT_EQ(Zy_SYS_SaveDebugErrLog(), 1);
  const std::string text = ReadLog();
  // rfind from position 0 yields 0 only if the text starts with the note.
  EXPECT_EQ(text.rfind("5 older records were dropped\r\n", 0), 0u);
  // The oldest kept record is number 5.
  const auto first_line = text.find("\r\n") + 2;
  // The 64 characters reach through the CR LF, so nothing may follow the text on that line.
  EXPECT_EQ(text.compare(first_line, 64, "[00:00:00.000], CardType = 0, CommandID = 0x0005, No ACK Error\r\n"), 0)
      << text.substr(0, 200);
}

}  // namespace
