// The capture engine against an in-memory tester: the register words of the
// capture configuration (condition tables, capture flags, SDFR filters),
// read-back blocks and the replay poll, TAP capture mode, cancel, and the
// capture-forward reports as the tester sends them: instant forwarding as
// events, stored read-back into capture_buffer (order, jumbo pieces,
// drops), queue limits, the copy-out accessor under concurrent appends, and
// the end of every capture thread at termination.
#include "capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "counter_poll.h"
#include "counters.h"
#include "events.h"
#include "fake_link.h"
#include "host_events.h"
#include "library_state.h"
#include "receive_path.h"
#include "register_shadows.h"
#include "replay.h"
#include "device_info.h"

using namespace std::chrono_literals;
using testsupport::Be32;
using testsupport::Bytes;
using testsupport::HostEvent;
using testsupport::HostEvents;
using testsupport::Pairs;
using testsupport::WriteCommands;
using testsupport::WritesTo;

namespace {

// Marks an address as one being read. CountReply sets it on the addresses it answers for, and
// ReadOf expects it on the addresses in a list read.
constexpr uint32_t kReadFlag = 0x80000000;
// Distance between the same register of two neighbouring ports: 0x41000038 of Port A is 0x43000038
// of Port B.
constexpr uint32_t kB = 0x2000000;

// ---- Frames ---------------------------------------------------------------------

// A real 60-byte frame as a port captures it: who-has 192.168.1.1 tell
// 192.168.1.10, padded.
const Bytes kArpRequest{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x1B, 0x21, 0x3A, 0x4F, 0x5C, 0x08, 0x06, 0x00,
                        0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01, 0x00, 0x1B, 0x21, 0x3A, 0x4F, 0x5C, 0xC0, 0xA8,
                        0x01, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xA8, 0x01, 0x01, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Appends the word most significant byte first, so 60 goes out as 00 00 00 3C.
void PutBE32(Bytes& f, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) f.push_back(uint8_t(v >> shift));
}

constexpr uint32_t kInfoWord = 0x11223344;
// The top four bits are set on purpose: a status word that took them over would show a wrong
// status nibble.
constexpr uint32_t kTimeWord = 0xFABCDEF0;  // bits 27-0 go into the status word

// A capture-forward report of the ZyTarn-301: header of 36 bytes, then one
// piece of the captured frame.
Bytes Report(uint8_t port, uint32_t reference, uint32_t frame_length, const Bytes& data, uint8_t status = 0x5) {
  // The port number is the last byte of the second address, at offset 11. The length field and the
  // data are independent arguments, so a test can build cut reports, jumbo pieces and length
  // fields that overstate the data.
  Bytes f{0x02, 0x5E, 0xC1, 0x0D, 0x11, 0x00, 0x02, 0x5E, 0xC1, 0x0D, 0x11, port, 0, 0, 0, 0};
  PutBE32(f, reference);
  // Status 5 and length 60 make 0x5000003C. A frame_length of 2^28 or more would run into the
  // status bits.
  PutBE32(f, uint32_t(status) << 28 | frame_length);
  PutBE32(f, 0);
  PutBE32(f, kInfoWord);
  PutBE32(f, kTimeWord);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// The captured frame stamped with its reference word (bytes 56-59), so that
// order and ownership of each record's data can be checked.
Bytes Stamped(uint32_t reference) {
  Bytes f = kArpRequest;
  // Writes the number most significant byte first over the last four padding bytes: reference
  // 0x1001 ends the frame with 00 00 10 01.
  for (int i = 0; i < 4; ++i) f[56 + i] = uint8_t(reference >> (24 - 8 * i));
  return f;
}

// Test data that rises by 7 per byte and wraps at 256. Pieces with neighbouring `first` values
// differ at every position, so a join in the wrong order cannot pass for the right one.
Bytes Piece(size_t length, uint8_t first) {
  Bytes b(length);
  for (size_t i = 0; i < length; ++i) b[i] = uint8_t(first + i * 7);
  return b;
}

// The tester's answer to the read of the port's capture status registers.
Bytes CountReply(int port, uint32_t count) {
  Bytes f{0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00};
  // The source address is the fake tester's own, as in a reply it would send itself.
  f.insert(f.end(), testsupport::FakeTester::kMac, testsupport::FakeTester::kMac + 6);
  f.insert(f.end(), {0xFF, 0x04, 0x00, 0x02});
  const uint32_t off = uint32_t(port) * kB;
  PutBE32(f, (0x41000024 + off) | kReadFlag);
  PutBE32(f, 0);
  PutBE32(f, (0x41000028 + off) | kReadFlag);
  // The frame count sits in the high half of the register: 5 becomes 0x00050000, and a count above
  // 65535 would lose its upper bits.
  PutBE32(f, count << 16);
  // Sixteen header bytes and two pairs of eight make 32 bytes; zeros fill the rest up to 60.
  f.resize(60, 0);
  return f;
}


// Tells whether a read command for the address was sent. Byte 14 selects the form: 0 is a list of
// f[15] pairs of eight bytes whose addresses carry the read flag, while 1 and 3 name one address
// without it.
bool ReadOf(const std::vector<Bytes>& sent, uint32_t address) {
  for (const auto& f : sent) {
    if (f.size() < 24 || f[12] != 0xFF || f[13] != 0x03) continue;
    if (f[14] == 0) {
      for (size_t i = 0; i < f[15]; ++i)
        if (Be32(f, 16 + 8 * i) == (address | kReadFlag)) return true;
    } else if ((f[14] == 1 || f[14] == 3) && Be32(f, 16) == address) {
      return true;
    }
  }
  return false;
}

// ---- Host side: events and the frames of EventCaptureFrame -----------------------

struct ForwardedFrame {
  // The queue the frame came through: 0 or 1 for a port's own, 2 for the merged one. It can differ
  // from record.port, which stays the port that captured the frame.
  uint16_t index;
  // Its data pointer is kept as received and must not be followed after the callback; compare
  // `data` below.
  ZyTarn301_PKTCAP_Content_S record;
  Bytes data;  // copied during the callback, the only time it is valid
};

// The callback runs on the library's reply threads while the test thread reads the list.
std::mutex g_forwarded_mutex;
std::vector<ForwardedFrame> g_forwarded;
// A test that sets this must clear it before it waits for the threads to end, because a held
// thread cannot finish.
std::atomic<bool> g_hold_in_callback{false};  // keeps a reply thread in the callback

void HostCallback(const uint8_t* frame, int32_t length, uint32_t seconds, uint32_t microseconds) {
  HostEvents::Record(frame, length, seconds, microseconds);
  // Lets through only events of type 0x0201, whose bytes 14-15 are most significant first. The
  // index in bytes 16-17 is the other way round.
  if (length >= 50 && frame[12] == 0x04 && frame[13] == 0xFF && frame[14] == 0x02 && frame[15] == 0x01) {
    ForwardedFrame f;
    f.index = uint16_t(frame[16] | frame[17] << 8);
    // Copied, not cast, because nothing guarantees the alignment of an address 18 bytes into the
    // event.
    std::memcpy(&f.record, frame + 18, sizeof f.record);
    if (f.record.dataLength > 0) f.data.assign(f.record.data, f.record.data + f.record.dataLength);
    {
      // The lock ends with this block, before the hold loop. If it were kept during the hold,
      // Forwarded() would block the very test that has to release the thread.
      std::lock_guard lock(g_forwarded_mutex);
      g_forwarded.push_back(std::move(f));
    }
    while (g_hold_in_callback) std::this_thread::sleep_for(1ms);
  }
}

// Returns a copy taken under the lock, so the caller can walk it while further frames arrive.
std::vector<ForwardedFrame> Forwarded() {
  std::lock_guard lock(g_forwarded_mutex);
  return g_forwarded;
}

// The fields of a capture status event that the tests compare. `remaining` is 0xFFFF while frames
// are forwarded instantly and reaches 0 when a read-back is complete.
struct Status {
  uint16_t index, count, remaining;
  uint32_t handled;
};
// Picks the status events of one queue (0, 1, or 2 for the merged one) in the order recorded, so
// back() is the latest.
std::vector<Status> Statuses(int index) {
  std::vector<Status> out;
  for (const auto& e : HostEvents::OfType(EventCaptureStatus))
    if (e.U16(16) == index) out.push_back({e.U16(16), e.U16(22), e.U16(24), e.U32(30)});
  return out;
}

// Copies of the records of a capture queue and their data, through the
// accessor that is safe while the library appends.
struct CopiedRecord {
  // Use `data` for the bytes: the buffer that CopiedRecords hands to the accessor is gone once
  // that function returns.
  ZyTarn301_PKTCAP_Content_S record;
  Bytes data;
};
std::vector<CopiedRecord> CopiedRecords(int queue) {
  const int32_t count = ZyTarn301_CaptureRecordCount(queue);
  // At least one element, since a refused queue gives a count of -1, which as a size would be
  // enormous.
  std::vector<ZyTarn301_PKTCAP_Content_S> records(size_t(std::max(count, 1)));
  // First the records alone, for the room their data needs; the library
  // only appends, so the same records come again.
  const int32_t listed = ZyTarn301_CopyCaptureRecords(queue, 0, records.data(), count, nullptr, 0);
  size_t room = 0;
  // The second call needs the sum of the stored lengths: five records of 60 bytes need 300.
  for (int32_t i = 0; i < listed; ++i) room += size_t(records[size_t(i)].dataLength);
  // Never empty, because a null data pointer asks the accessor for the records alone.
  std::vector<uint8_t> data(std::max<size_t>(room, 1));
  // Asks for `listed` records, not the current count: records appended since the first call have
  // no room in `data`.
  const int32_t copied =
      ZyTarn301_CopyCaptureRecords(queue, 0, records.data(), listed, data.data(), int32_t(data.size()));
  std::vector<CopiedRecord> out;
  for (int32_t i = 0; i < copied; ++i) {
    const ZyTarn301_PKTCAP_Content_S& r = records[size_t(i)];
    out.push_back({r, Bytes(r.data, r.data + r.dataLength)});
  }
  return out;
}

// Polls the condition every 2 ms until the limit, for effects that come from the library's
// threads.
template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds limit = 5000ms) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  // One last look after the deadline, so that a condition that came true during the final sleep
  // still counts.
  return done();
}

// Runs the capture engine against the fake tester, with replies and reports going through the
// library's real frame routing. The engine's state is global, so SetUp brings it to a known start
// and TearDown ends the capture threads before it takes away what they use.
class Capture : public testsupport::FakeLinkTest {
 protected:
  void SetUp() override {
    FakeLinkTest::SetUp();
    // The machine id is a global that outlives the test; TearDown puts it back.
    saved_machine_ = Tarn_Machine_ID;
    zt::SetMachineId(1);
    auto& s = zt::State();
    s.operating_mode = zt::kModePacketGenerator;
    // This limit decides when a capture with a requested count of 0 is fetched; the mode 2 test
    // checks 0x7FFF and 0x8000 around it.
    s.capture_limit = 0x8000;
    zt::Shadows().Reset();
    zt::ResetCaptureState();
    // 255 is the selector when no port is in TAP capture mode 2, and the TAP test expects to start
    // from it.
    zt::SetPollSelector(255);
    // Reports and replies take the library's own receive path.
    zt::TheTransport().Open(std::make_unique<testsupport::FakePacketIo>(shared_), zt::RouteReceivedFrame, {},
                            zt::ReplyOnlyCompletesItsCommand);
    zt::BuildReplyHandlerMap();
    s.device_ready = true;
    zt::SetHostCallback(HostCallback);
    // The recorder is shared by the tests, so events of an earlier one would otherwise be counted
    // here.
    HostEvents::Clear();
    std::lock_guard lock(g_forwarded_mutex);
    g_forwarded.clear();
  }
  void TearDown() override {
    // Must come first: StopCapturePaths waits for the capture threads, and one held in the
    // callback would never end.
    g_hold_in_callback = false;
    // Ends the threads while the callback and the link still exist; only then are both taken away.
    zt::StopCapturePaths();
    zt::ResetCaptureState();
    zt::SetHostCallback(nullptr);
    zt::SetPollSelector(255);
    zt::State().device_ready = false;
    zt::State().operating_mode = zt::kModePacketGenerator;
    zt::SetMachineId(saved_machine_);
    FakeLinkTest::TearDown();
  }

  // Forgets the commands sent so far, so that the next check sees only those of the step under
  // test.
  void ClearSent() {
    std::lock_guard lock(shared_->mutex);
    shared_->sent.clear();
  }

  // Only hands the frame over. The library handles it on another thread, so a test has to wait for
  // an effect before it checks the result.
  void Inject(const Bytes& frame) { shared_->Inject(frame); }

  // Every capture and reply thread has ended.
  static bool WaitIdle() { return WaitUntil([] { return zt::CaptureThreadsRunning() == 0; }); }

  // Starts a stored capture of port 0 and lets the tester report `count`
  // captured frames, which starts the read-back.
  void ReadBackOf(uint32_t count, bool jumbo = false) {
    ZyTarn301_RxCaptureConfig_T config{};
    // With the flag set, frames that arrive in several reports are joined; without it their pieces
    // are dropped and counted.
    config.queueFlag = jumbo ? 1 : 0;
    ASSERT_EQ(ZyTarn301_SetRxCaptureConfiguration(config), 1);
    ASSERT_EQ(ZyTarn301_StartRxCapture(0, 0, 0), 1);
    // As a fetch does while it waits for the count.
    zt::AwaitCaptureCount(0);
    // The reply counts only because it was announced just before;
    // ACaptureCountNobodyAskedForChangesNothing shows that an unannounced one is ignored.
    Inject(CountReply(0, count));
    // The cleared flag is the sign that the read-back has begun. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_TRUE(WaitUntil([] { return !zt::Record(0).terminate; }));
  }

  // A stored capture of Port A fetched as the host does it, and the
  // tester's reports of `count` frames stamped with references 1..count.
  void StoredCaptureOfPortA(uint32_t count) {
    ASSERT_EQ(ZyTarn301_StartRxCapture(0, 0, 0), 1);
    {
      std::lock_guard lock(tester_.mutex);
      // The count has to be in the register before the stop below, which reads it to learn how
      // many frames to fetch.
      tester_.registers[0x41000028] = count << 16;
    }
    ASSERT_EQ(ZyTarn301_StopRxCaptureNext(0, 0), 1);
    // Reports that come before the reader runs wait in no queue, so they are sent only once the
    // read-back is set up. Waiting for exactly one block limits `count` to 100, the block size of
    // replay mode 0.
    ASSERT_TRUE(WaitUntil([] { return zt::ReplayBlocks(0) == 1; }));
    for (uint32_t ref = 1; ref <= count; ++ref) Inject(Report(0, ref, 60, Stamped(ref)));
    // No stop is needed: the read-back ends by itself when the announced number of reports has
    // been handled.
    ASSERT_TRUE(WaitIdle());
  }

  int32_t saved_machine_ = 0;
};

// ---- Register words of the configuration exports ---------------------------------

TEST_F(Capture, TriggerConditionsMapThroughBothTablesIntoTheTwoWords) {
  // a and b are the two condition words of the configuration; w0 and w1 are the register words
  // they must produce together.
  struct Case {
    uint32_t a, b;
    uint32_t w0, w1;
  };
  // In the first row bit 0 of A lands in bit 0 of the first word and bit 29 of A in bit 7 of the
  // second. The last row shows that bits from A and B are merged in the same word.
  const Case cases[] = {
      {0x20000001, 0, 0x1, 0x80},
      {0x00400000, 0, 0, 0x01},
      {0x00200000 | 0x00010000, 0, 0x80000000 | 0x400000, 0},
      {0x8000 | 0x1000 | 0x100, 0, 0x200000 | 0x10000 | 0x100, 0},
      {0x8 | 0x10 | 0x200 | 0x800 | 0xC0000000, 0, 0, 0},  // bits outside the table
      {0, 0x100000, 0, 0x400000},
      {0, 0x2000 | 0x1, 0x8, 0x100},
      {0, 0x1000 | 0x200 | 0x2, 0x8000000 | 0x1000000 | 0x10, 0},
      {0, 0x00E00000, 0, 0},  // bits outside the table
      {0x20000000, 0x100000, 0, 0x80 | 0x400000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "A " << c.a << " B " << c.b);
    // Port B must get the same words as Port A, only at addresses higher by kB.
    for (int port : {0, 1}) {
      ClearSent();
      ZyTarn301_RxCaptureConfig_T config{};
      config.port = port;
      config.conditionA = c.a;
      config.conditionB = c.b;
      ASSERT_EQ(ZyTarn301_SetRxCaptureConfiguration(config), 1);
      const auto commands = WriteCommands(Sent());
      ASSERT_EQ(commands.size(), 1u);
      const uint32_t off = uint32_t(port) * kB;
      // One command carries all five registers. The first two are checked here, the other three in
      // the next test.
      ASSERT_EQ(commands[0].size(), 5u);
      EXPECT_EQ(commands[0][0], std::make_pair(0x41000048 + off, c.w0));
      EXPECT_EQ(commands[0][1], std::make_pair(0x4100004C + off, c.w1));
    }
  }
}

TEST_F(Capture, CaptureFlagsSteerTheCaptureControlPortConfigurationAndJumboBit) {
  // config_before is the word the library remembers for 0x410000CC; the last three fields are the
  // words expected on the wire.
  struct Case {
    const char* what;
    uint32_t config_before;
    uint32_t flags;
    uint16_t filter_value, filter_mode, queue_flag;
    uint32_t capture_control, config, receive_config;
  };
  // In the first row the filter value 0x0FFF is cut to 11 bits and placed in bits 26-16
  // (0x07FF0000), and mode 3 goes to bits 15-14 (0xC000). With the filter off only bit 30 is
  // cleared. Flag bits 29, 22, 21 and 5 belong to the port configuration, so the capture control
  // mask 0x4F9FFF8F leaves them out.
  const Case cases[] = {
      {"filter on", 0, 0x10000000, 0x0FFF, 3, 0, 0, 0x40000000 | 0x07FF0000 | 0xC000, 0},
      {"filter off leaves bits 26-14", 0x47FFC000, 0, 0x0FFF, 3, 0, 0, 0x07FFC000, 0},
      {"bits 29, 22, 21, 5", 0, 0x20600020, 0, 0, 0, 0, 0x80003020, 0},
      {"mask of the capture control", 0x00000E00, 0xFFFFFFFF & ~0x10000000u, 0, 0, 0, 0x4F9FFF8F,
       0x80003E20, 0},
      {"other bits of 0x410000CC stay", 0x00000E5D, 0, 0, 0, 1, 0, 0x00000E5D & ~0x20u, 0x80000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearSent();
    // The new word is built on this remembered one, so presetting it shows which bits are kept and
    // which are replaced.
    zt::Shadows().port_config[1] = c.config_before;
    zt::Shadows().receive_config[1] = 0;
    ZyTarn301_RxCaptureConfig_T config{};
    config.port = 1;
    config.captureFlags = c.flags;
    config.filterValue = c.filter_value;
    config.filterMode = c.filter_mode;
    config.queueFlag = c.queue_flag;
    const wchar_t name[] = L"Port B trigger";
    config.name = name;
    ASSERT_EQ(ZyTarn301_SetRxCaptureConfiguration(config), 1);
    const auto commands = WriteCommands(Sent());
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0][2], std::make_pair(0x410000C8 + kB, c.capture_control));
    EXPECT_EQ(commands[0][3], std::make_pair(0x410000CC + kB, c.config));
    // The queue flag for jumbo frames arrives as bit 31 of this register.
    EXPECT_EQ(commands[0][4], std::make_pair(0x41000000 + kB, c.receive_config));
  }
  // A refused port writes nothing.
  ClearSent();
  // Valid ports are 0 and 1, so 2 is the first one refused.
  ZyTarn301_RxCaptureConfig_T config{};
  config.port = 2;
  EXPECT_EQ(ZyTarn301_SetRxCaptureConfiguration(config), 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Capture, SdfrConfigurationWritesItsRegistersInOrderThenTheControlWords) {
  ZyTarn301_SDFRConfig_T c{};
  auto* bytes = reinterpret_cast<uint8_t*>(&c);
  // Gives each byte its own offset as value, so an expected word tells where in the record it came
  // from: 0x06070809 is bytes 6 to 9.
  for (size_t i = 0; i < sizeof c; ++i) bytes[i] = uint8_t(i);
  // Set after the fill, which has overwritten every field, the port included.
  c.port = 1;
  // The leading F lies outside the 12 bits that are used, so 0xF123 and 0xF456 must come out as
  // 0x01230456.
  c.range70[0] = 0xF123;
  c.range70[1] = 0xF456;
  c.wordA4[0] = 0xABCD;
  c.wordA4[1] = 0x1234;
  c.control = 0xAAAA5555;
  // The enable word is stored first because the configuration mixes its halves into the control
  // words. ClearSent then removes whatever this call has sent.
  ASSERT_EQ(ZyTarn301_SetSDFREnable(1, 0x00120034), 1);
  EXPECT_EQ(ZyTarn301_GetSDFREnable(1), 0x00120034u);
  EXPECT_EQ(ZyTarn301_GetSDFREnable(2), 0u);
  ClearSent();
  ASSERT_EQ(ZyTarn301_SetSDFRConfiguration(c), 1);

  const auto commands = WriteCommands(Sent());
  ASSERT_EQ(commands.size(), 2u);
  // Offsets in the order they must be written, which is not ascending: 0x74 follows 0x16C.
  const uint32_t order[31] = {0x50,  0x54,  0x58,  0x5C,  0x60,  0x64,  0x68,  0x6C,  0x70,  0x80,  0x84,
                              0x88,  0x8C,  0xA0,  0xA4,  0x150, 0x154, 0x158, 0x15C, 0x160, 0x164, 0x168,
                              0x16C, 0x74,  0x170, 0x178, 0x17C, 0x180, 0x184, 0x188, 0x18C};
  ASSERT_EQ(commands[0].size(), 31u);
  for (size_t i = 0; i < 31; ++i) EXPECT_EQ(commands[0][i].first, 0x41000000 + order[i] + kB) << i;
  // Addresses in wire order: bytes 4-5 and 6-9 of the record.
  EXPECT_EQ(commands[0][0].second, 0x0405u);
  EXPECT_EQ(commands[0][1].second, 0x06070809u);
  EXPECT_EQ(commands[0][8].second, 0x01230456u);   // 12-bit halves
  EXPECT_EQ(commands[0][14].second, 0xABCD1234u);  // 16-bit halves
  EXPECT_EQ(commands[0][9].second, 0x2B2A2928u);   // offset 40, host order
  // control high half and enable low half; control low half and enable high half.
  EXPECT_EQ(commands[1], (Pairs{{0x41000040 + kB, 0xAAAA0034}, {0x41000044 + kB, 0x55550012}}));
}

// ---- Replay blocks and the poll ----------------------------------------------------

TEST_F(Capture, ReadBackAsksForBlocksOfTheReplayModesSize) {
  // `blocks` is the number of block commands that 250 frames need in that mode, and `code` is the
  // word that asks for one block.
  struct Case {
    uint16_t mode;
    int32_t blocks;
    uint32_t code;
  };
  // The number of blocks is rounded up: 250 frames are three blocks of 100 in mode 0, the last one
  // half full, and 25 blocks of 10 in mode 2.
  const Case cases[] = {{0, 3, 0x10}, {1, 250, 0x08}, {2, 25, 0x20}, {3, 13, 0x40}, {4, 9, 0x80}, {5, 5, 0x100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    // No frames arrive in this test, so the read-back of the previous round is still open, and a
    // busy port would refuse the new mode.
    zt::ResetCaptureState();
    ASSERT_EQ(ZyTarn301_ReplayPackets(0, c.mode), 1);
    ReadBackOf(250);
    // The block count is set on a library thread and may follow the sign that ReadBackOf waits
    // for.
    ASSERT_TRUE(WaitUntil([&] { return zt::ReplayBlocks(0) == c.blocks; }));
    // The modes with many blocks are checked by their number alone; only modes 0 and 5 are stepped
    // through.
    if (c.blocks > 5) continue;
    ClearSent();
    for (int i = 0; i < c.blocks; ++i) ASSERT_TRUE(zt::ReplayPollStep());
    // Each step used up one block, so the next one finds nothing to ask for and reports false.
    EXPECT_FALSE(zt::ReplayPollStep());
    EXPECT_EQ(WritesTo(Sent(), 0x41000038), std::vector<uint32_t>(size_t(c.blocks), c.code));
  }
}

TEST_F(Capture, PollAlternatesBetweenPortsWithBlocksAndSkipsAClearedOne) {
  zt::ReplayPortSetBlock(0, 2);
  zt::ReplayPortSetBlock(1, 2);
  ClearSent();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(zt::ReplayPollStep());
  EXPECT_FALSE(zt::ReplayPollStep());
  std::vector<uint32_t> ports;
  // The address of the first pair tells which port a step served.
  for (const auto& pairs : WriteCommands(Sent())) ports.push_back(pairs[0].first == 0x41000038 ? 0 : 1);
  ASSERT_EQ(ports.size(), 4u);
  // Either port may come first, since that depends on where the cursor stood; only the alternation
  // is fixed.
  EXPECT_TRUE(ports == (std::vector<uint32_t>{0, 1, 0, 1}) || ports == (std::vector<uint32_t>{1, 0, 1, 0}));

  // Only Port B has blocks: it gets every step.
  zt::ReplayPortSetBlock(1, 3);
  ClearSent();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(zt::ReplayPollStep());
  EXPECT_EQ(WritesTo(Sent(), 0x43000038).size(), 3u);
  EXPECT_TRUE(WritesTo(Sent(), 0x41000038).empty());

  // Clearing the port chosen last moves the cursor away from it.
  zt::ReplayPortSetBlock(0, 1);
  zt::ReplayPortSetBlock(1, 1);
  // This step takes the only block of one port and leaves the cursor on it, which is the position
  // the clear below has to handle.
  ASSERT_TRUE(zt::ReplayPollStep());
  const int chosen = zt::ReplayCursor();
  zt::ReplayPortClear(chosen);
  // With two ports, 1 - chosen is the other one.
  EXPECT_EQ(zt::ReplayCursor(), 1 - chosen);
  EXPECT_EQ(zt::ReplayBlocks(chosen), 0);
}

TEST_F(Capture, ReplayPacketsStoresModesOnlyOnIdlePortsAndWritesTheBlockCode) {
  // mode0_after is the mode Port A must hold afterwards; it is compared in the cases that address
  // a single valid port.
  struct Case {
    int32_t port;
    uint16_t mode;
    bool vlan, port0_busy;
    int32_t result;
    Pairs writes;
    uint16_t mode0_after;
  };
  // Mode 9 is out of range and is stored as mode 0 with its code 0x10; VLAN exchange adds 0x400 to
  // the code. Port 255 addresses both ports, and port 7 is refused without a write.
  const Case cases[] = {
      {0, 9, false, false, 1, {{0x41000038, 0x10}}, 0},
      {0, 9, true, false, 1, {{0x41000038, 0x410}}, 0},
      {0, 5, false, false, 1, {{0x41000038, 0x100}}, 5},
      {255, 2, false, false, 1, {{0x41000038, 0x20}, {0x43000038, 0x20}}, 2},
      // A busy port keeps its mode (3) but still gets that mode's block command.
      {255, 1, false, true, 0, {{0x41000038, 0x40}, {0x43000038, 0x08}}, 3},
      {7, 1, false, false, 0, {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " mode " << c.mode);
    zt::ResetCaptureState();
    // Starts from mode 3, so that both a change and a kept mode are visible.
    zt::SetReplayMode(0, 3);
    zt::SetVlanExchange(c.vlan);
    // A cleared `terminate` is what makes a port busy.
    zt::Record(0).terminate = !c.port0_busy;
    ClearSent();
    EXPECT_EQ(ZyTarn301_ReplayPackets(c.port, c.mode), c.result);
    Pairs writes;
    // Joins the pairs of all commands, so the check does not depend on how the writes are divided
    // into commands.
    for (const auto& pairs : WriteCommands(Sent())) writes.insert(writes.end(), pairs.begin(), pairs.end());
    EXPECT_EQ(writes, c.writes);
    if (c.port != 7 && c.port != 255) {
      EXPECT_EQ(zt::ReplayMode(0), c.mode0_after);
    }
    if (c.port0_busy) {
      EXPECT_EQ(zt::ReplayMode(0), 3);
    }
    zt::Record(0).terminate = true;
  }
}

TEST_F(Capture, VlanExchangeAndCancelWriteTheReplayControlOfEachPort) {
  ASSERT_EQ(ZyTarn301_ExchangeVLAN(255, 1), 1);
  EXPECT_EQ(WritesTo(Sent(), 0x41000038), (std::vector<uint32_t>{0x400}));
  EXPECT_EQ(WritesTo(Sent(), 0x43000038), (std::vector<uint32_t>{0x400}));
  // The setting is shared by both ports: turned off through Port A, its 0x400 is also gone from
  // Port B's cancel word below.
  ASSERT_EQ(ZyTarn301_ExchangeVLAN(0, 0), 1);
  ClearSent();

  ASSERT_EQ(ZyTarn301_CancelRxCapture(255), 1);
  const auto sent = Sent();
  EXPECT_EQ(WritesTo(sent, 0x41000038), (std::vector<uint32_t>{512}));
  EXPECT_EQ(WritesTo(sent, 0x43000038), (std::vector<uint32_t>{512}));
  EXPECT_EQ(WritesTo(sent, 0x410000C8), (std::vector<uint32_t>{0x40000000}));  // running bit cleared
  EXPECT_EQ(WritesTo(sent, 0x430000C8), (std::vector<uint32_t>{0x40000000}));
  // Cancelling both ports also ends record 2, which belongs to the merged queue.
  EXPECT_TRUE(zt::Record(0).terminate && zt::Record(1).terminate && zt::Record(2).terminate);

  ZyTarn301_ExchangeVLAN(1, 1);
  ClearSent();
  ASSERT_EQ(ZyTarn301_CancelRxCapture(1), 1);
  // With VLAN exchange on, the cancel word keeps its bit: 512 + 1024.
  EXPECT_EQ(WritesTo(Sent(), 0x43000038), (std::vector<uint32_t>{512 + 1024}));
  EXPECT_TRUE(WritesTo(Sent(), 0x41000038).empty());
  EXPECT_EQ(ZyTarn301_CancelRxCapture(3), 0);
}

TEST_F(Capture, TapCaptureModeChoosesThePollSelectorAndClearsCountersOnLeavingModeTwo) {
  EXPECT_EQ(ZyTarn301_SetTapRxCaptureMode(255, 2), 0);  // packet-generator mode
  // Outside TAP mode the call above is refused. From here on, refusals come from the arguments: a
  // mode above 2, then a port that does not exist.
  zt::State().operating_mode = zt::kModeTap;
  EXPECT_EQ(ZyTarn301_SetTapRxCaptureMode(0, 3), 0);
  EXPECT_EQ(ZyTarn301_SetTapRxCaptureMode(2, 1), 0);
  EXPECT_EQ(zt::PollSelector(), 255);

  ASSERT_EQ(ZyTarn301_SetTapRxCaptureMode(255, 2), 1);
  // The selector follows the ports that are in mode 2: 254 for both, 0 or 1 for that port alone,
  // 255 for none.
  EXPECT_EQ(zt::PollSelector(), 254);
  ClearSent();
  ASSERT_EQ(ZyTarn301_SetTapRxCaptureMode(1, 0), 1);
  EXPECT_EQ(zt::PollSelector(), 0);
  // Clearing shows up on the link as a read of the port's counter block. Only the port that leaves
  // mode 2 gets it.
  EXPECT_TRUE(ReadOf(Sent(), 0x44040200));   // Port B's counters cleared
  EXPECT_FALSE(ReadOf(Sent(), 0x42040200));  // Port A's left alone

  ASSERT_EQ(ZyTarn301_SetTapRxCaptureMode(0, 1), 1);
  EXPECT_EQ(zt::PollSelector(), 255);
  ASSERT_EQ(ZyTarn301_SetTapRxCaptureMode(1, 2), 1);
  EXPECT_EQ(zt::PollSelector(), 1);

  // A port with an active capture keeps its mode and the selector stays.
  zt::Record(1).terminate = false;
  EXPECT_EQ(ZyTarn301_SetTapRxCaptureMode(1, 0), 0);
  EXPECT_EQ(zt::PollSelector(), 1);
  zt::Record(1).terminate = true;
}

// ---- Reports entering the queues -------------------------------------------------------

TEST_F(Capture, ReportsAreQueuedOnlyForAnActivePortAndWhenWellFormed) {
  struct Case {
    const char* what;
    Bytes report;
    bool port0_reading;  // Port A forwards, its reader held in the host callback
    size_t queued;
  };
  Bytes port2 = Report(2, 1, 60, kArpRequest);
  Bytes header_only = Report(0, 1, 60, {});
  Bytes short_report = Report(0, 1, 60, kArpRequest);
  // Shorter than the 36-byte report header, so not even the length field is complete.
  short_report.resize(20);
  const Case cases[] = {
      {"valid", Report(0, 1, 60, kArpRequest), true, 1},
      {"port 2", port2, true, 0},
      {"36-byte report", header_only, true, 0},
      {"20-byte report", short_report, true, 0},
      {"port idle", Report(0, 1, 60, kArpRequest), false, 0},
  };
  // A stored capture's reports count as forwarded, but wait in no queue
  // before its read-back reader runs.
  zt::Record(0).terminate = false;
  Inject(Report(0, 1, 60, kArpRequest));
  // Waits for the counter, which shows that the report has been handled; an empty queue alone
  // could mean that it has not arrived yet.
  ASSERT_TRUE(WaitUntil([] { return zt::Record(0).forwarded.load() == 1; }));
  EXPECT_EQ(zt::CaptureQueueSize(0), 0u);
  zt::Record(0).terminate = true;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.port0_reading) {
      ASSERT_EQ(ZyTarn301_StartRxCaptureInstant_Forward(0, 1), 1);
      // Set before the first report: the reader takes that one and stays in the callback, so the
      // report under test remains in the queue to be counted.
      g_hold_in_callback = true;
      const Bytes first = Report(0, 7, 60, kArpRequest);
      // Goes directly to the handler on this thread, without the link.
      zt::OnCaptureForwardFrame(first.data(), first.size());
      ASSERT_TRUE(WaitUntil([] { return Forwarded().size() == 1; }));
    }
    // Start from 0, to show that reports of instant forwarding do not raise it.
    zt::Record(0).forwarded = 0;
    Inject(c.report);
    Inject(Report(1, 1, 60, kArpRequest));  // Port B is idle: dropped, and a marker that the first was routed
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard lock(shared_->mutex);
      return shared_->inbound.empty();
    }));
    // An empty inbound list means that the last frame was taken, not that it was handled; this
    // gives the handler time to finish.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(zt::CaptureQueueSize(0), c.queued);
    EXPECT_EQ(zt::CaptureQueueSize(2), 0u) << "no capture of both ports reads the merged queue";
    EXPECT_EQ(zt::Record(0).forwarded.load(), 0) << "forwarded counts only stored captures";
    EXPECT_EQ(zt::CaptureQueueSize(1), 0u);
    g_hold_in_callback = false;
    if (c.port0_reading) { ASSERT_EQ(ZyTarn301_StopRxCapture(0), 1); }
    ASSERT_TRUE(WaitIdle());
    {
      std::lock_guard lock(g_forwarded_mutex);
      // The next round waits for exactly one forwarded frame, so none may be left over.
      g_forwarded.clear();
    }
  }
}

TEST_F(Capture, EachQueueHoldsAtMost32768Reports) {
  // Both ports forward; the readers of Port A's and the merged queue are
  // held in the host callback by the first report, so nothing is taken out.
  ASSERT_EQ(ZyTarn301_StartRxCaptureInstant_Forward(255, 1), 1);
  g_hold_in_callback = true;
  const Bytes report = Report(0, 7, 60, kArpRequest);
  zt::OnCaptureForwardFrame(report.data(), report.size());
  // Two events for one report, from the readers of Port A's queue and of the merged queue. Both
  // are now held.
  ASSERT_TRUE(WaitUntil([] { return Forwarded().size() == 2; }));
  // One report more than the limit: the last must be refused, and both sizes stay at 32768.
  for (size_t i = 0; i < zt::kCaptureQueueLimit + 1; ++i) zt::OnCaptureForwardFrame(report.data(), report.size());
  EXPECT_EQ(zt::CaptureQueueSize(0), 32768u);
  EXPECT_EQ(zt::CaptureQueueSize(2), 32768u);
  // A full port queue still lets the report into the merged queue.
  zt::ClearCaptureQueue(2);
  // Port A's queue is still full and refuses this report while the emptied merged queue takes it,
  // so the two limits work independently.
  zt::OnCaptureForwardFrame(report.data(), report.size());
  EXPECT_EQ(zt::CaptureQueueSize(0), 32768u);
  EXPECT_EQ(zt::CaptureQueueSize(2), 1u);
}

TEST_F(Capture, OnePortStartIsRefusedWhileFramesOfTheLastCaptureWait) {
  // Port A's reader is held in the host callback, so a report waits.
  ASSERT_EQ(ZyTarn301_StartRxCaptureInstant_Forward(0, 1), 1);
  g_hold_in_callback = true;
  const Bytes report = Report(0, 7, 60, kArpRequest);
  zt::OnCaptureForwardFrame(report.data(), report.size());
  ASSERT_TRUE(WaitUntil([] { return Forwarded().size() == 1; }));
  // The reader is still busy with the first report, so this second one is the frame that waits.
  zt::OnCaptureForwardFrame(report.data(), report.size());
  ASSERT_EQ(zt::CaptureQueueSize(0), 1u);
  ClearSent();
  EXPECT_EQ(ZyTarn301_StartRxCapture(0, 0, 0), 0);
  EXPECT_TRUE(WritesTo(Sent(), 0x410000C8).empty());  // the capture stays stopped
  EXPECT_TRUE(zt::Record(0).terminate);

  // A cancel discards what waited; the next start goes through.
  ASSERT_EQ(ZyTarn301_CancelRxCapture(0), 1);
  g_hold_in_callback = false;
  ASSERT_TRUE(WaitIdle());
  ClearSent();
  EXPECT_EQ(ZyTarn301_StartRxCapture(0, 0, 0), 1);
  // The last command of a start writes its three registers together, with the replay control ahead
  // of the word that sets the running bit.
  EXPECT_EQ(WriteCommands(Sent()).back(),
            (Pairs{{0x41000038, 4}, {0x410000C8, 0xC0000000}, {0x410000C0, 0}}));
}

TEST_F(Capture, ACaptureOfBothPortsLeavesNothingThatRefusesAOnePortCapture) {
  // Both ports forward through the merged queue alone: no port reader runs,
  // so nothing may wait in the port queues afterwards.
  ASSERT_EQ(ZyTarn301_StartRxCapture(255, 1, 0), 1);
  for (uint32_t ref = 0x30; ref < 0x34; ++ref) {
    Inject(Report(0, ref, 60, Stamped(ref)));
    Inject(Report(1, ref, 60, Stamped(ref)));
  }
  // Four reports per port give eight events, one each, because only the merged queue is read.
  // Forwarding with port 255 through the instant call gives two events per report instead.
  ASSERT_TRUE(WaitUntil([] { return Forwarded().size() == 8; }));
  EXPECT_EQ(zt::CaptureQueueSize(0), 0u);
  EXPECT_EQ(zt::CaptureQueueSize(1), 0u);
  // A capture started for both ports can be stopped one port at a time.
  ASSERT_EQ(ZyTarn301_StopRxCapture(0), 1);
  ASSERT_EQ(ZyTarn301_StopRxCapture(1), 1);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(ZyTarn301_StartRxCapture(0, 0, 0), 1);
  EXPECT_EQ(ZyTarn301_StartRxCapture(1, 0, 0), 1);
}

// ---- Instant forwarding ------------------------------------------------------------------

TEST_F(Capture, InstantForwardingHandsEveryReportToTheHostAndReportsStatusEverySecond) {
  ClearSent();
  ASSERT_EQ(ZyTarn301_StartRxCaptureInstant_Forward(0, 1), 1);
  EXPECT_EQ(WriteCommands(Sent()), (std::vector<Pairs>{{{0x410000C8, 0xC0000000}, {0x410000C0, 0x100}}}));
  EXPECT_TRUE(zt::InstantForwardOn(0));

  const Bytes jumbo_piece = Piece(2000, 3);  // does not fit the 2,000-byte frame buffer: no event
  Inject(Report(0, 0x10, 60, kArpRequest, 0x9));
  Inject(Report(0, 0x11, 1514, jumbo_piece));
  Inject(Report(0, 0x12, 42, Bytes(kArpRequest.begin(), kArpRequest.begin() + 42)));
  ASSERT_TRUE(WaitUntil([] { return Forwarded().size() >= 2; }));
  // Both expected frames are in; this leaves time for an event of the oversized report to show up,
  // if there were one.
  std::this_thread::sleep_for(30ms);
  const auto frames = Forwarded();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].index, 0);
  EXPECT_EQ(uint32_t(frames[0].record.referenceWord), 0x10u);
  EXPECT_EQ(uint32_t(frames[0].record.frameLength), 60u);
  EXPECT_EQ(int32_t(frames[0].record.dataLength), 60);
  // Status 9 replaces the top four bits of the time word: 0xFABCDEF0 becomes 0x9ABCDEF0.
  EXPECT_EQ(uint32_t(frames[0].record.statusWord), 0x90000000u | (kTimeWord & 0x0FFFFFFF));
  EXPECT_EQ(uint32_t(frames[0].record.infoWord), kInfoWord);
  EXPECT_EQ(uint32_t(frames[0].record.port), 0u);
  EXPECT_EQ(frames[0].data, kArpRequest);
  // Reference 0x11 is missing between the two frames: it was the piece that does not fit.
  EXPECT_EQ(uint32_t(frames[1].record.referenceWord), 0x12u);
  EXPECT_EQ(frames[1].data, Bytes(kArpRequest.begin(), kArpRequest.begin() + 42));

  // Statuses come about once a second, so three seconds leave room for a slow machine.
  const auto status = HostEvents::WaitFor(
      EventCaptureStatus, [](const HostEvent& e) { return e.U16(16) == 0; }, 3000ms);
  ASSERT_TRUE(status.has_value());
  const uint8_t header[16] = {0x00, 0x22, 0x33, 0x44, 0x55, 0x66, 0x66, 0x55,
                              0x44, 0x33, 0x22, 0x00, 0x04, 0xFF, 0x02, 0x00};
  ASSERT_EQ(status->frame.size(), 60u);
  EXPECT_TRUE(std::equal(header, header + 16, status->frame.begin()));
  EXPECT_EQ(status->U32(18), 0u);
  EXPECT_EQ(status->U16(24), 0xFFFF);
  // Three reports came in, but the oversized one is not counted as sent.
  EXPECT_EQ(status->U32(30), 2u);  // frames sent since the start

  ASSERT_EQ(ZyTarn301_StopRxCapture(0), 1);
  EXPECT_TRUE(WaitIdle());
}

TEST_F(Capture, ForwardingBothPortsFeedsTheMergedQueueToo) {
  ASSERT_EQ(ZyTarn301_StartRxCaptureInstant_Forward(255, 1), 1);
  Inject(Report(1, 0x20, 60, kArpRequest));
  ASSERT_TRUE(WaitUntil([] { return Forwarded().size() >= 2; }));
  std::this_thread::sleep_for(30ms);
  std::vector<uint16_t> indexes;
  for (const auto& f : Forwarded()) {
    indexes.push_back(f.index);
    // Both events name Port B as the source, also the one from the merged queue.
    EXPECT_EQ(uint32_t(f.record.port), 1u);
  }
  // Two threads deliver the events, so their order is open.
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(indexes, (std::vector<uint16_t>{1, 2}));
}

// ---- Stored capture read-back --------------------------------------------------------

TEST_F(Capture, StoredCaptureOfFiveFramesEndsWithFiveRecordsAndAFinalStatus) {
  ASSERT_EQ(ZyTarn301_StartRxCapture(0, 0, 0), 1);
  {
    std::lock_guard lock(tester_.mutex);
    tester_.registers[0x41000028] = 5u << 16;
  }
  ClearSent();
  ASSERT_EQ(ZyTarn301_StopRxCaptureNext(0, 0), 1);
  const auto sent = Sent();
  EXPECT_EQ(WritesTo(sent, 0x410000C8), (std::vector<uint32_t>{0x40000000}));
  // The second command, after the one that stops the capture. The two halves 0x025E and 0xC10D1100
  // form the address 02:5E:C1:0D:11:00, which heads the reports that Report builds.
  EXPECT_EQ(WriteCommands(sent)[1], (Pairs{{0x410000B0, 0x025E},
                                           {0x410000B4, 0xC10D1100},
                                           {0x410000B8, 0x025E},
                                           {0x410000BC, 0xC10D1100},
                                           {0x410000C4, 0x00FF0000},
                                           {0x410000C0, 0x71}}));
  EXPECT_TRUE(ReadOf(sent, 0x41000028));
  ASSERT_TRUE(WaitUntil([] { return zt::ReplayBlocks(0) == 1; }));

  // Cleared here, so that the end of the read-back is the only write left to find below.
  ClearSent();
  for (uint32_t ref = 1; ref <= 5; ++ref) Inject(Report(0, ref, 60, Stamped(ref)));
  ASSERT_TRUE(WaitIdle());

  const auto records = CopiedRecords(0);
  ASSERT_EQ(records.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(uint32_t(records[i].record.referenceWord), i + 1);
    EXPECT_EQ(uint32_t(records[i].record.frameLength), 60u);
    EXPECT_EQ(records[i].data, Stamped(i + 1));
  }
  const auto statuses = Statuses(0);
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().count, 5);
  EXPECT_EQ(statuses.back().remaining, 0);
  EXPECT_EQ(WritesTo(Sent(), 0x41000038), (std::vector<uint32_t>{512}));  // the read-back's end
  EXPECT_EQ(zt::ReplayBlocks(0), 0);

  // The merged queue collected the same frames and ended without a command.
  EXPECT_EQ(CopiedRecords(2).size(), 5u);
  ASSERT_FALSE(Statuses(2).empty());
  EXPECT_EQ(Statuses(2).back().count, 5);
  // Where a third port's replay control would lie, two steps of kB above Port A's: the merged
  // queue has no registers of its own.
  EXPECT_TRUE(WritesTo(Sent(), 0x45000038).empty());

  // The host's own view of the same array.
  void* buffer = nullptr;
  ASSERT_EQ(ZyTarn301_ReadRxCaptureBuffer(0, &buffer), 1);
  // This is the library's own vector, not a copy. It is read only after the threads have ended,
  // since an append could move its elements.
  const auto& in_place = *static_cast<std::vector<ZyTarn301_PKTCAP_Content_S>*>(buffer);
  ASSERT_EQ(in_place.size(), 5u);
  EXPECT_EQ(Bytes(in_place[4].data, in_place[4].data + in_place[4].dataLength), Stamped(5));
  EXPECT_EQ(ZyTarn301_ReadRxCaptureBuffer(3, &buffer), 0);
}

TEST_F(Capture, TwoHundredFiftyFramesArriveAsRecordsInOrder) {
  ReadBackOf(250);
  // References start at 0x1000, so a reference cannot be mistaken for a record's index.
  for (uint32_t ref = 0; ref < 250; ++ref) Inject(Report(0, 0x1000 + ref, 60, Stamped(0x1000 + ref)));
  ASSERT_TRUE(WaitIdle());
  // Reads the library's array directly, which is possible because WaitIdle has seen the last
  // appending thread end.
  ASSERT_EQ(capture_buffer[0].size(), 250u);
  for (uint32_t i = 0; i < 250; ++i) {
    const auto& r = capture_buffer[0][i];
    ASSERT_EQ(uint32_t(r.referenceWord), 0x1000 + i);
    ASSERT_EQ(Bytes(r.data, r.data + r.dataLength), Stamped(0x1000 + i));
  }
  EXPECT_EQ(Statuses(0).back().count, 250);
  EXPECT_EQ(Statuses(0).back().remaining, 0);
}

TEST_F(Capture, JumboPiecesAreJoinedIntoOneRecordPerFrame) {
  // Three pieces of 2,000 bytes make the 6,000-byte frame; 2,000 and 1,500 make the 3,500-byte
  // one.
  const Bytes p1 = Piece(2000, 1), p2 = Piece(2000, 2), p3 = Piece(2000, 3), p4 = Piece(1500, 4);
  auto joined = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // A joined record carries the reference of its first piece and the full length from the length
  // field, even when fewer bytes arrived.
  struct Expected {
    uint32_t reference, frame_length;
    Bytes data;
  };
  struct Case {
    const char* what;
    bool jumbo;
    // The second block is sent only after the first has been worked off, so a frame split between
    // them has to stay open in the meantime.
    std::vector<Bytes> first_block, second_block;
    std::vector<Expected> records;
    uint32_t dropped;
  };
  // In the lost piece case two of three pieces arrive, so the record says 6,000 bytes and holds
  // 4,000. With jumbo off each piece counts as dropped, which makes 3. A short report whose length
  // field says 1514 is a whole frame, and the next one must not be joined to it.
  const std::vector<Case> cases = {
      {"one block",
       true,
       {Report(0, 0x100, 6000, p1), Report(0, 0x101, 6000, p2), Report(0, 0x102, 6000, p3)},
       {},
       {{0x100, 6000, joined({p1, p2, p3})}},
       0},
      {"split across blocks",
       true,
       {Report(0, 0x100, 6000, p1)},
       {Report(0, 0x101, 6000, p2), Report(0, 0x102, 6000, p3)},
       {{0x100, 6000, joined({p1, p2, p3})}},
       0},
      {"frames after a jumbo frame keep their own words",
       true,
       {Report(0, 0x100, 6000, p1), Report(0, 0x101, 6000, p2), Report(0, 0x102, 6000, p3),
        Report(0, 0x200, 3500, p1)},
       {Report(0, 0x201, 3500, p4), Report(0, 0x300, 60, kArpRequest)},
       {{0x100, 6000, joined({p1, p2, p3})}, {0x200, 3500, joined({p1, p4})}, {0x300, 60, kArpRequest}},
       0},
      {"a lost piece closes the frame at the next frame",
       true,
       {Report(0, 0x100, 6000, p1), Report(0, 0x101, 6000, p2), Report(0, 0x200, 60, kArpRequest)},
       {},
       {{0x100, 6000, joined({p1, p2})}, {0x200, 60, kArpRequest}},
       0},
      {"jumbo off drops and counts",
       false,
       {Report(0, 0x100, 6000, p1), Report(0, 0x101, 6000, p2), Report(0, 0x102, 6000, p3)},
       {},
       {},
       3},
      // The record keeps the bytes that arrived, its frame length the field's.
      {"length field beyond the report",
       false,
       {Report(0, 0x100, 100, kArpRequest), Report(0, 0x101, 60, kArpRequest)},
       {},
       {{0x100, 100, kArpRequest}, {0x101, 60, kArpRequest}},
       0},
      {"length field beyond the report of a jumbo port",
       true,
       {Report(0, 0x100, 1514, Bytes(kArpRequest.begin(), kArpRequest.begin() + 42)),
        Report(0, 0x200, 60, kArpRequest)},
       {},
       {{0x100, 1514, Bytes(kArpRequest.begin(), kArpRequest.begin() + 42)}, {0x200, 60, kArpRequest}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zt::ResetCaptureState();
    HostEvents::Clear();
    // The tester counts reports, not frames: one jumbo frame in three pieces is announced as 3.
    ReadBackOf(uint32_t(c.first_block.size() + c.second_block.size()), c.jumbo);
    for (const auto& r : c.first_block) Inject(r);
    if (!c.second_block.empty()) {
      // The first block is handled completely before the next one comes.
      ASSERT_TRUE(WaitUntil([] { return zt::CaptureQueueSize(0) == 0; }));
      // An empty queue shows that the last report was taken; the pause lets the reader finish with
      // it.
      std::this_thread::sleep_for(30ms);
      for (const auto& r : c.second_block) Inject(r);
    }
    ASSERT_TRUE(WaitIdle());
    const auto records = CopiedRecords(0);
    ASSERT_EQ(records.size(), c.records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(uint32_t(records[i].record.referenceWord), c.records[i].reference) << i;
      EXPECT_EQ(uint32_t(records[i].record.frameLength), c.records[i].frame_length) << i;
      EXPECT_EQ(int32_t(records[i].record.dataLength), int32_t(c.records[i].data.size())) << i;
      EXPECT_EQ(records[i].data, c.records[i].data) << i;
    }
    EXPECT_EQ(zt::CaptureFramesDropped(0), c.dropped);
    ASSERT_FALSE(Statuses(0).empty());
    // The status counts finished records, so three joined pieces appear as 1.
    EXPECT_EQ(Statuses(0).back().count, c.records.size());
  }
}

TEST_F(Capture, ModeTwoCaptureIsFetchedByThePollAndAnEmptyCountArmsTheAutoStop) {
  // `requested` is the number of frames given at the start, and `polled_count` is what the counter
  // poll then reports.
  struct Case {
    uint16_t requested;
    uint32_t polled_count;
    bool fetched;
  };
  // The fetch begins once the polled count reaches the requested one: 9 of 10 is too few, 10 is
  // enough. 0xFFFF never counts as reached, and a request of 0 uses the limit of 0x8000 from
  // SetUp. The last case must be one that is fetched, because the auto-stop check after the loop
  // needs its read-back.
  const Case cases[] = {{10, 9, false}, {10, 10, true}, {10, 0xFFFF, false}, {0, 0x7FFF, false}, {0, 0x8000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "requested " << c.requested << " polled " << c.polled_count);
    zt::ResetCaptureState();
    ASSERT_EQ(ZyTarn301_StartRxCapture(0, 2, c.requested), 1);
    {
      std::lock_guard lock(tester_.mutex);
      // The fetch reads the register again and finds 3, so the number polled below is not the
      // number read back.
      tester_.registers[0x41000028] = 3u << 16;
    }
    ClearSent();
    zt::OnPolledCaptureCount(0, c.polled_count << 16);
    if (c.fetched) {
      ASSERT_TRUE(WaitUntil([] { return !zt::Record(0).terminate; }));
      EXPECT_TRUE(ReadOf(Sent(), 0x41000028));
      // Fetching takes the capture out of mode 2, so a later poll does not fetch it again.
      EXPECT_EQ(zt::Record(0).mode.load(), 0u);
    } else {
      // A fetch started by mistake would need a moment to appear on the link.
      std::this_thread::sleep_for(30ms);
      EXPECT_TRUE(Sent().empty());
      EXPECT_EQ(zt::Record(0).mode.load(), 2u);
    }
  }
  // While a read-back runs, a count word without frames arms its auto-stop.
  EXPECT_FALSE(zt::Record(0).auto_stop);
  // Only the high half is the count. It is 0 here, whatever the low half holds.
  zt::OnPolledCaptureCount(0, 0x0000ABCD);
  EXPECT_TRUE(zt::Record(0).auto_stop);
}

TEST_F(Capture, InstantForwardKeepsThePolledCaptureCountOutOfTheRates) {
  auto rate_464 = [] {
    ZyTarn301_PortCounters_T rates{};
    zt::CopyPortRates(0, &rates);
    return rates.captureNoCount;
  };
  // The port's 21-pair status reply with 0xFFFF in the count's high half.
  Bytes reply{0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00, 0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE, 0xFF, 0x04, 0x00, 21};
  // Every pair carries the same address, so the handler must find the count by its place, the last
  // of the 21 pairs.
  for (int i = 0; i < 21; ++i) {
    PutBE32(reply, 0x42000200u | kReadFlag);
    PutBE32(reply, i == 20 ? 0xFFFF0000u : 0u);
  }
  zt::ReplyView view{0, 21, reply.data() + 16, 42, 0, 0};
  // Removes values left by earlier tests, so the rate below comes from this reply alone.
  zt::ClearDeviceTables();
  zt::Shadows().receive_control[0] = zt::kInstantForwardBit;
  zt::OnPortStatusBlock(0, view, nullptr);
  EXPECT_EQ(rate_464(), 0u);
  zt::Shadows().receive_control[0] = 0;
  // The same reply now gives 0xFFFF, so it was the forward bit that kept the count out before.
  zt::OnPortStatusBlock(0, view, nullptr);
  EXPECT_EQ(rate_464(), 0xFFFFu);
}

// ---- The merged queue and replies nobody asked for -------------------------------------------

// A report of Port A as the tester forwards it: reference 1, status 5, 60
// bytes of frame.
Bytes PortAReport() {
  // Written out byte by byte as a fixed sample of the layout: 0x5000003C at offset 20 is status 5
  // with length 60.
  const Bytes header{0x02, 0x5e, 0xc1, 0x0d, 0x11, 0x00, 0x02, 0x5e, 0xc1, 0x0d, 0x11, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x50, 0x00, 0x00, 0x3c,
                     0x00, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0xfa, 0xbc, 0xde, 0xf0};
  Bytes f = header;
  f.insert(f.end(), kArpRequest.begin(), kArpRequest.end());
  return f;
}

TEST_F(Capture, TheMergedQueueHoldsOnlyTheFramesOfACaptureThatReadsIt) {
  // Port A forwards alone: nothing reads the merged queue, so nothing stays there.
  ASSERT_EQ(ZyTarn301_StartRxCaptureInstant_Forward(0, 1), 1);
  const Bytes report = PortAReport();
  constexpr size_t kForwarded = 500;
  for (size_t i = 0; i < kForwarded; ++i) zt::OnCaptureForwardFrame(report.data(), report.size());
  ASSERT_TRUE(WaitUntil([] { return Forwarded().size() == kForwarded; }));
  // Each of the 500 reports reached the host once, through Port A's own queue.
  EXPECT_EQ(zt::CaptureQueueSize(2), 0u);
  ASSERT_EQ(ZyTarn301_StopRxCapture(0), 1);
  ASSERT_TRUE(WaitIdle());

  // Port B forwards alone, then stops.
  ASSERT_EQ(ZyTarn301_StartRxCaptureInstant_Forward(1, 1), 1);
  for (uint32_t ref = 0x900; ref < 0x903; ++ref) Inject(Report(1, ref, 60, Stamped(ref)));
  ASSERT_TRUE(WaitUntil([] { return Forwarded().size() == kForwarded + 3; }));
  EXPECT_EQ(zt::CaptureQueueSize(2), 0u);
  ASSERT_EQ(ZyTarn301_StopRxCapture(1), 1);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(zt::CaptureQueueSize(2), 0u);

  // A stored capture of Port A: its merged records are its own frames only.
  StoredCaptureOfPortA(5);
  const auto merged = CopiedRecords(2);
  ASSERT_EQ(merged.size(), 5u);
  // A frame left from Port B's forwarding would show here as port 1 or with a stamp from 0x900 on.
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(uint32_t(merged[i].record.port), 0u) << i;
    EXPECT_EQ(merged[i].data, Stamped(i + 1)) << i;
  }
  EXPECT_EQ(zt::CaptureQueueSize(2), 0u);
}

// The tester's answer to a read of Port A's capture status registers,
// claiming 7 frames, that no command of the library asked for.
const Bytes kUnaskedCountReply{
    0x02, 0x5e, 0xc1, 0x0d, 0x00, 0x00, 0x02, 0x5e, 0xc1, 0x0d, 0xff, 0xfe, 0xff, 0x04, 0x00, 0x02,
    0xc1, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0xc1, 0x00, 0x00, 0x28, 0x00, 0x07, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST_F(Capture, ACaptureCountNobodyAskedForChangesNothing) {
  // Taken before any capture, so the same number afterwards means that no thread stayed behind and
  // none was started.
  const int threads = testsupport::ThreadCount();
  StoredCaptureOfPortA(5);
  ASSERT_EQ(ZyTarn301_CaptureRecordCount(0), 5);
  HostEvents::Clear();

  // After the read-back has ended.
  Inject(kUnaskedCountReply);
  // Nothing is supposed to happen, so there is no effect to wait for: the frame is taken, and then
  // a pause gives any wrong reaction time to show.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(shared_->mutex);
    return shared_->inbound.empty();
  }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(zt::CaptureThreadsRunning(), 0);
  EXPECT_EQ(testsupport::ThreadCount(), threads);
  EXPECT_TRUE(zt::Record(0).terminate && zt::Record(2).terminate);
  EXPECT_EQ(zt::ReplayBlocks(0), 0);
  const auto records = CopiedRecords(0);
  ASSERT_EQ(records.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(records[i].data, Stamped(i + 1));
  EXPECT_EQ(ZyTarn301_CaptureRecordCount(2), 5);
  // Events were cleared after the real read-back, so any status now would come from the unasked
  // reply.
  EXPECT_TRUE(Statuses(0).empty());

  // While a stored capture runs, before it is fetched.
  ASSERT_EQ(ZyTarn301_StartRxCapture(0, 2, 0), 1);
  Inject(kUnaskedCountReply);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(zt::CaptureThreadsRunning(), 0);
  EXPECT_EQ(zt::Record(0).mode.load(), 2u) << "the capture was taken for fetched";

  // The fetch's own reply still starts the read-back.
  {
    std::lock_guard lock(tester_.mutex);
    tester_.registers[0x41000028] = 2u << 16;
  }
  ASSERT_EQ(ZyTarn301_StopRxCaptureNext(0, 0), 1);
  ASSERT_TRUE(WaitUntil([] { return zt::ReplayBlocks(0) == 1; }));
  // The 2 comes from the register the fetch has read, not the 7 of the unasked reply.
  EXPECT_EQ(zt::Record(0).captured.load(), 2);
}

// ---- Concurrency and the end of the capture paths -----------------------------------------

TEST_F(Capture, CopyOutWhileTheReadBackAppendsSeesWholeRecords) {
  constexpr uint32_t kFrames = 3000;
  ReadBackOf(kFrames);
  std::atomic<bool> done{false};
  std::atomic<int> checks{0};
  // Copies all records again and again while the library appends. The stamp in each frame must
  // match its reference, so data of another record or a half-written one is noticed.
  std::thread reader([&] {
    while (!done) {
      for (const auto& r : CopiedRecords(0)) {
        if (r.data != Stamped(r.record.referenceWord)) {
          // A failure that does not abort: the return ends only this thread, and the test still
          // joins it.
          ADD_FAILURE() << "record " << r.record.referenceWord << " has foreign data";
          return;
        }
      }
      ++checks;
    }
  });
  for (uint32_t ref = 1; ref <= kFrames; ++ref) Inject(Report(0, ref, 60, Stamped(ref)));
  // The result is kept and asserted only after the join: leaving the test here with the thread
  // still joinable would end the whole program.
  const bool idle = WaitIdle();
  done = true;
  reader.join();
  ASSERT_TRUE(idle);
  // Without a completed pass the comparison would have proved nothing.
  EXPECT_GT(checks.load(), 0);
  EXPECT_EQ(ZyTarn301_CaptureRecordCount(0), int32_t(kFrames));
  EXPECT_EQ(ZyTarn301_CaptureRecordCount(3), -1);

  // Records past the end, or data that does not fit, are not copied.
  ZyTarn301_PKTCAP_Content_S out[2];
  uint8_t data[100];
  // The last record has index kFrames - 1, so this start is just past the end and gives 0, not an
  // error.
  EXPECT_EQ(ZyTarn301_CopyCaptureRecords(0, int32_t(kFrames), out, 2, data, sizeof data), 0);
  // Two records need 120 bytes and the buffer has 100, so only the first is copied.
  EXPECT_EQ(ZyTarn301_CopyCaptureRecords(0, 0, out, 2, data, sizeof data), 1);
  // Without a data buffer the size limit does not apply: both records come, with null data
  // pointers.
  EXPECT_EQ(ZyTarn301_CopyCaptureRecords(0, 0, out, 2, nullptr, 0), 2);
  EXPECT_EQ(static_cast<uint8_t*>(out[1].data), nullptr);
  EXPECT_EQ(ZyTarn301_CopyCaptureRecords(0, -1, out, 2, nullptr, 0), -1);
}

TEST_F(Capture, StoppingTheCapturePathsJoinsEveryThreadAndEmptiesTheBuffers) {
  const auto threads = testsupport::ThreadIds();
  // Forwarding on every queue, with Port A's reply thread held in the host
  // callback, and a stored read-back of Port B waiting for frames.
  ASSERT_EQ(ZyTarn301_StartRxCaptureInstant_Forward(0, 1), 1);
  ASSERT_EQ(ZyTarn301_StartRxCapture(1, 0, 0), 1);
  zt::AwaitCaptureCount(1);
  Inject(CountReply(1, 100));
  // All the threads must be running before the stop, or it would have less to end than this test
  // claims.
  ASSERT_TRUE(WaitUntil([] { return zt::CaptureThreadsRunning() == 4; }));
  Inject(Report(1, 1, 60, kArpRequest));
  // Port B must hold a record now, or the empty buffer checked after the stop would show nothing.
  ASSERT_TRUE(WaitUntil([] { return ZyTarn301_CaptureRecordCount(1) == 1; }));
  g_hold_in_callback = true;
  Inject(Report(0, 1, 60, kArpRequest));
  ASSERT_TRUE(WaitUntil([] { return Forwarded().size() == 1; }));
  EXPECT_GT(testsupport::ThreadCount(), int(threads.size()));

  // StopCapturePaths does not return while a thread is held in the callback, so another thread has
  // to release it. The delay lets the stop begin to wait first.
  std::thread release([&] {
    std::this_thread::sleep_for(50ms);
    g_hold_in_callback = false;
  });
  zt::StopCapturePaths();
  release.join();
  EXPECT_EQ(zt::CaptureThreadsRunning(), 0);
  EXPECT_EQ(testsupport::ThreadsBeyond(threads), std::set<int>{});
  EXPECT_EQ(ZyTarn301_CaptureRecordCount(1), 0);

  // After termination a late count reply starts nothing.
  zt::AwaitCaptureCount(0);
  // This reply is even announced, so it is the ended capture paths alone that keep it from
  // starting a read-back.
  Inject(CountReply(0, 10));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(testsupport::ThreadsBeyond(threads, 0ms), std::set<int>{});
  EXPECT_TRUE(zt::Record(0).terminate);
}

}  // namespace
