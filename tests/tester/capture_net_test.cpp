// Receive capture end to end: the tester library connected to the tester
// emulator over veth links, frames sent into Port B from the switch side
// of its link. Instant forwarding hands each frame to the host as an event,
// a stored capture comes back in blocks into capture_buffer, a jumbo frame
// comes back joined from its pieces, and malformed or foreign frames on the
// command link neither bring the library down nor stop it capturing and
// answering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "adapter_directory.h"
#include "emulated_tester.h"
#include "host_events.h"
#include "raw_port.h"
#include "test_bed_fixture.h"
#include "reply_wait.h"

using namespace std::chrono_literals;
using testsupport::HostEvent;
using testsupport::HostEvents;
using testsupport::RawPort;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kPortB = 1;
constexpr uint32_t kPortStride = 0x2000000;
constexpr uint32_t kCaptureCount = 0x41000028;
constexpr uint32_t kReplayControl = 0x41000038;
constexpr uint32_t kReplayEnd = 512;

// ---- Frames -----------------------------------------------------------------------

// A frame from the switch side: its number in bytes 14-15, then a pattern.
Bytes NumberedFrame(uint16_t number, size_t length) {
  Bytes f{0x02, 0x00, 0x00, 0x00, 0x0B, 0x01, 0x02, 0x00, 0x00, 0x00, 0x0A, 0x01, 0x88, 0xB5,
          uint8_t(number >> 8), uint8_t(number)};
  for (size_t i = f.size(); i < length; ++i) f.push_back(uint8_t(i * 7 + number));
  return f;
}

uint16_t NumberOf(const Bytes& data) { return data.size() >= 16 ? uint16_t(data[14] << 8 | data[15]) : 0xFFFF; }

void PutBE32(Bytes& f, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) f.push_back(uint8_t(v >> shift));
}

// A capture-forward report as the tester sends it up the command link.
Bytes Report(uint8_t port, uint32_t reference, uint32_t frame_length, const Bytes& data) {
  Bytes f{0x02, 0x5E, 0xC1, 0x0D, 0x11, 0x00, 0x02, 0x5E, 0xC1, 0x0D, 0x11, port, 0x00, 0xFF, 0x00, 0x00};
  PutBE32(f, reference);
  PutBE32(f, 0x50000000u | frame_length);
  PutBE32(f, 0);
  PutBE32(f, 0);           // info word
  PutBE32(f, 0x00001234);  // time word
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Cut(Bytes f, size_t length) {
  f.resize(length);
  return f;
}

// who-has 192.168.0.2 tell 192.168.0.10, as Linux sends it (42 bytes).
const Bytes kArpRequest42{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01, 0x08, 0x06,
                          0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01,
                          0xC0, 0xA8, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xA8, 0x00, 0x02};

// Echo request 192.168.0.10 -> 192.168.0.2 to the host's MAC (60 bytes).
const Bytes kEchoRequest{0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01, 0x08, 0x00, 0x45,
                         0x00, 0x00, 0x2E, 0x12, 0x34, 0x40, 0x00, 0x40, 0x01, 0xA7, 0x3E, 0xC0, 0xA8, 0x00, 0x0A,
                         0xC0, 0xA8, 0x00, 0x02, 0x08, 0x00, 0xF9, 0xFF, 0xFD, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Neighbour solicitation for :: (the host's IPv6 address until one is
// given) with its source link-layer option: 86 bytes when whole.
const Bytes kSolicitation86{
    0x33, 0x33, 0xFF, 0x00, 0x00, 0x00, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01, 0x86, 0xDD, 0x60, 0x00, 0x00, 0x00,
    0x00, 0x20, 0x3A, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x10, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x00,
    0x87, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01};

// A DHCP reply from a server (UDP 67 -> 68) whose datagram is `udp_length`
// bytes long by its header, of which `length` bytes of frame arrive.
Bytes DhcpReply(size_t length, uint16_t udp_length, bool with_end) {
  Bytes f(std::max<size_t>(length, 300), 0);
  const Bytes head{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0xD4, 0xC0, 0x00, 0x00, 0x01, 0x08, 0x00, 0x45, 0x00};
  std::copy(head.begin(), head.end(), f.begin());
  f[16] = uint8_t((udp_length + 20) >> 8);
  f[17] = uint8_t(udp_length + 20);
  f[22] = 64;
  f[23] = 17;
  f[34] = 0, f[35] = 67, f[36] = 0, f[37] = 68;
  f[38] = uint8_t(udp_length >> 8);
  f[39] = uint8_t(udp_length);
  f[42] = 2, f[43] = 1, f[44] = 6;
  f[58] = 10, f[59] = 77, f[60] = 0, f[61] = 50;
  f[278] = 0x63, f[279] = 0x82, f[280] = 0x53, f[281] = 0x63;
  // Message type offer, then an option whose length runs past the end.
  f[282] = 53, f[283] = 1, f[284] = 2;
  f[285] = 54, f[286] = 200;
  if (with_end) f[285] = 255;
  f.resize(length);
  return f;
}

// ---- What the host callback received ------------------------------------------------

// The fields of a ZyTarn301_PKTCAP_Content_S, unpacked (gtest takes its
// arguments by reference).
struct RecordFields {
  uint32_t referenceWord = 0;
  uint32_t frameLength = 0;
  int32_t dataLength = 0;
  uint32_t port = 0;
};

RecordFields FieldsOf(const ZyTarn301_PKTCAP_Content_S& r) {
  return {r.referenceWord, r.frameLength, r.dataLength, r.port};
}

struct ForwardedFrame {
  uint16_t index;
  RecordFields record;
  Bytes data;  // copied during the call, while the pointer is valid
};

std::mutex g_forwarded_mutex;
std::vector<ForwardedFrame> g_forwarded;

void OnHostFrame(const uint8_t* frame, int32_t length, uint32_t seconds, uint32_t microseconds) {
  HostEvents::Record(frame, length, seconds, microseconds);
  if (length < 18 + int32_t(sizeof(ZyTarn301_PKTCAP_Content_S)) || frame[12] != 0x04 || frame[13] != 0xFF ||
      (frame[14] << 8 | frame[15]) != EventCaptureFrame)
    return;
  ZyTarn301_PKTCAP_Content_S record;
  std::memcpy(&record, frame + 18, sizeof record);
  ForwardedFrame f{uint16_t(frame[16] | frame[17] << 8), FieldsOf(record), {}};
  if (record.data && record.dataLength > 0) f.data.assign(record.data, record.data + record.dataLength);
  std::lock_guard lock(g_forwarded_mutex);
  g_forwarded.push_back(std::move(f));
}

std::vector<ForwardedFrame> Forwarded() {
  std::lock_guard lock(g_forwarded_mutex);
  return g_forwarded;
}

// Waits (bounded) until `n` frames were forwarded; returns them all.
std::vector<ForwardedFrame> WaitForForwarded(size_t n, std::chrono::milliseconds limit = 5000ms) {
  for (auto end = Clock::now() + limit; Clock::now() < end && Forwarded().size() < n;)
    std::this_thread::sleep_for(5ms);
  return Forwarded();
}

std::vector<HostEvent> StatusesOf(int index) {
  std::vector<HostEvent> out;
  for (auto& e : HostEvents::OfType(EventCaptureStatus))
    if (e.U16(16) == index) out.push_back(std::move(e));
  return out;
}

// ---- The test bed -----------------------------------------------------------------------

class CaptureNet : public testsupport::TestBedFixture {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    {
      std::lock_guard lock(g_forwarded_mutex);
      g_forwarded.clear();
    }
    ConnectTestBed("cn", OnHostFrame);
  }

  // Frames stored in the port's capture memory and not yet read back.
  uint32_t CaptureCount(int port) {
    int32_t value = 0;
    EXPECT_EQ(ZT3_Read(kCaptureCount + uint32_t(port) * kPortStride, &value), 1);
    return uint32_t(value) >> 16;
  }

  // Waits (bounded) until the port's capture memory holds `n` frames.
  uint32_t WaitForCaptured(int port, uint32_t n) {
    uint32_t count = CaptureCount(port);
    for (auto end = Clock::now() + 5s; count != n && Clock::now() < end; count = CaptureCount(port))
      std::this_thread::sleep_for(10ms);
    return count;
  }

  bool EndOfReadBackWritten(int port) {
    const uint32_t address = kReplayControl + uint32_t(port) * kPortStride;
    for (const auto& w : bed_->emulator().WriteLog())
      if (w.address == address && (w.value & ~0x400u) == kReplayEnd) return true;
    return false;
  }

  // Records 0.. of a capture queue, each with its own copy of its data.
  std::vector<ForwardedFrame> CopyRecords(int queue) {
    const int32_t n = ZyTarn301_CaptureRecordCount(queue);
    std::vector<ZyTarn301_PKTCAP_Content_S> records(size_t(std::max(n, 0)));
    std::vector<uint8_t> data(size_t(std::max(n, 0)) * 16384);
    const int32_t copied =
        ZyTarn301_CopyCaptureRecords(queue, 0, records.data(), n, data.data(), int32_t(data.size()));
    EXPECT_EQ(copied, n);
    std::vector<ForwardedFrame> out;
    for (int32_t i = 0; i < std::max(copied, 0); ++i) {
      const auto& r = records[size_t(i)];
      out.push_back({uint16_t(queue), FieldsOf(r), Bytes(r.data, r.data + std::max(r.dataLength, 0))});
    }
    return out;
  }
};

TEST_F(CaptureNet, InstantForwardingHandsEachFrameToTheHostInOrderWithStatusEverySecond) {
  ASSERT_EQ(ZyTarn301_StartRxCaptureInstant_Forward(kPortB, 1), 1);
  constexpr uint16_t kFrames = 20;
  std::vector<Bytes> sent;
  for (uint16_t i = 0; i < kFrames; ++i) {
    sent.push_back(NumberedFrame(i, 60 + size_t(i) * (1514 - 60) / (kFrames - 1)));
    ASSERT_TRUE(switch_side_[kPortB]->Send(sent.back()));
  }
  const std::vector<ForwardedFrame> got = WaitForForwarded(kFrames);
  const size_t statuses_then = StatusesOf(kPortB).size();
  ASSERT_EQ(got.size(), size_t(kFrames));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    EXPECT_EQ(got[i].index, kPortB);
    EXPECT_EQ(got[i].record.port, uint32_t(kPortB));
    EXPECT_EQ(got[i].record.frameLength, sent[i].size());
    EXPECT_EQ(got[i].record.dataLength, int32_t(sent[i].size()));
    EXPECT_EQ(got[i].data, sent[i]) << "frame number " << NumberOf(got[i].data);
  }

  // A status about every second, also while nothing arrives; together they
  // count every frame once.
  auto end = Clock::now() + 2500ms;
  while (Clock::now() < end && StatusesOf(kPortB).size() < std::max<size_t>(2, statuses_then + 1))
    std::this_thread::sleep_for(20ms);
  const auto statuses = StatusesOf(kPortB);
  ASSERT_GE(statuses.size(), 2u);
  uint32_t handled = 0;
  for (const auto& s : statuses) {
    EXPECT_EQ(s.U32(18), uint32_t(kPortB));
    EXPECT_EQ(s.U16(24), 0xFFFF) << "remaining while forwarding";
    handled += s.U32(30);
  }
  EXPECT_EQ(handled, kFrames);

  // Stopped: a later frame is not forwarded, and the statuses end.
  ASSERT_EQ(ZyTarn301_StopRxCapture(kPortB), 1);
  std::this_thread::sleep_for(100ms);
  const size_t statuses_at_stop = StatusesOf(kPortB).size();
  ASSERT_TRUE(switch_side_[kPortB]->Send(NumberedFrame(999, 64)));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Forwarded().size(), size_t(kFrames)) << "a frame forwarded after the stop";
  EXPECT_LE(StatusesOf(kPortB).size(), statuses_at_stop + 1) << "statuses go on after the stop";
}

TEST_F(CaptureNet, StoredCaptureOf250FramesReadsBackInBlocksIntoTheBuffer) {
  constexpr uint16_t kFrames = 250;
  ASSERT_EQ(ZyTarn301_ReplayPackets(kPortB, 0), 1);  // blocks of 100
  ASSERT_EQ(ZyTarn301_StartRxCapture(kPortB, 0, 0), 1);
  std::vector<Bytes> sent;
  for (uint16_t i = 0; i < kFrames; ++i) {
    sent.push_back(NumberedFrame(i, 60 + (size_t(i) * 37) % 1455));
    ASSERT_TRUE(switch_side_[kPortB]->Send(sent.back()));
  }
  ASSERT_EQ(WaitForCaptured(kPortB, kFrames), kFrames);
  EXPECT_TRUE(Forwarded().empty()) << "a stored capture forwarded frames";

  bed_->emulator().ClearWriteLog();
  ASSERT_EQ(ZyTarn301_StopRxCaptureNext(kPortB, 0), 1);
  const auto done = HostEvents::WaitFor(
      EventCaptureStatus, [](const HostEvent& e) { return e.U16(16) == kPortB && e.U16(22) == kFrames; }, 15000ms);
  ASSERT_TRUE(done) << "no status with all " << kFrames << " records";
  EXPECT_EQ(done->U16(24), 0) << "remaining";
  // The read-back took three blocks of 100.
  int blocks = 0;
  for (const auto& w : bed_->emulator().WriteLog())
    if (w.address == kReplayControl + kPortStride && w.value == 0x10) ++blocks;
  EXPECT_EQ(blocks, 3);

  const std::vector<ForwardedFrame> records = CopyRecords(kPortB);
  ASSERT_EQ(records.size(), size_t(kFrames));
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "record " << i);
    EXPECT_EQ(records[i].record.port, uint32_t(kPortB));
    EXPECT_EQ(records[i].record.frameLength, sent[i].size());
    EXPECT_EQ(records[i].record.dataLength, int32_t(sent[i].size()));
    EXPECT_EQ(records[i].data, sent[i]) << "frame number " << NumberOf(records[i].data);
  }
  EXPECT_EQ(ZyTarn301_CaptureRecordCount(0), 0) << "Port A recorded frames";
  EXPECT_TRUE(Forwarded().empty());
}

TEST_F(CaptureNet, FramesWhoseReportsCarryLessThanTheirLengthAreKeptWithWhatArrived) {
  constexpr size_t kCarried = 64;
  bed_->emulator().CutCaptureReports(kPortB, kCarried);
  ASSERT_EQ(ZyTarn301_ReplayPackets(kPortB, 2), 1);  // blocks of 10
  ASSERT_EQ(ZyTarn301_StartRxCapture(kPortB, 0, 0), 1);
  constexpr uint16_t kFrames = 12;
  std::vector<Bytes> sent;
  for (uint16_t i = 0; i < kFrames; ++i) {
    sent.push_back(NumberedFrame(i, 60 + size_t(i) * (1514 - 60) / (kFrames - 1)));
    ASSERT_TRUE(switch_side_[kPortB]->Send(sent.back()));
  }
  ASSERT_EQ(WaitForCaptured(kPortB, kFrames), kFrames);
  ASSERT_EQ(ZyTarn301_StopRxCaptureNext(kPortB, 0), 1);
  const auto done = HostEvents::WaitFor(
      EventCaptureStatus, [](const HostEvent& e) { return e.U16(16) == kPortB && e.U16(24) == 0; }, 15000ms);
  ASSERT_TRUE(done) << "the read-back did not end";
  EXPECT_EQ(done->U16(22), kFrames) << "records";

  const std::vector<ForwardedFrame> records = CopyRecords(kPortB);
  ASSERT_EQ(records.size(), size_t(kFrames));
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "record " << i);
    const size_t carried = std::min(kCarried, sent[i].size());
    EXPECT_EQ(records[i].record.frameLength, sent[i].size());
    EXPECT_EQ(records[i].record.dataLength, int32_t(carried));
    EXPECT_EQ(records[i].data, Cut(sent[i], carried));
  }
}

TEST_F(CaptureNet, JumboFrameIsJoinedFromItsPiecesAndTheReadBackEndsByItself) {
  ZyTarn301_RxCaptureConfig_T config{};
  config.port = kPortB;
  config.captureFlags = 0x40000000;
  config.queueFlag = 1;  // keep jumbo frames
  ASSERT_EQ(ZyTarn301_SetRxCaptureConfiguration(config), 1);
  ASSERT_EQ(ZyTarn301_ReplayPackets(kPortB, 0), 1);
  ASSERT_EQ(ZyTarn301_StartRxCapture(kPortB, 0, 0), 1);
  const Bytes jumbo = NumberedFrame(7, 6000);
  ASSERT_TRUE(switch_side_[kPortB]->Send(jumbo));
  ASSERT_EQ(WaitForCaptured(kPortB, 1), 1u);

  bed_->emulator().ClearWriteLog();
  ASSERT_EQ(ZyTarn301_StopRxCaptureNext(kPortB, 0), 1);
  // The length of a jumbo read-back is unknown: it ends once the counter
  // poll has seen the capture memory drained.
  for (auto end = Clock::now() + 20s; Clock::now() < end && !EndOfReadBackWritten(kPortB);)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(EndOfReadBackWritten(kPortB)) << "the jumbo read-back never ended";
  // Its last status follows the end write; then the statuses stop.
  std::this_thread::sleep_for(300ms);
  const auto last = StatusesOf(kPortB);
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back().U16(22), 1) << "records";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(StatusesOf(kPortB).size(), last.size()) << "statuses go on after the end of the read-back";

  const std::vector<ForwardedFrame> records = CopyRecords(kPortB);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].record.frameLength, 6000u);
  EXPECT_EQ(records[0].record.dataLength, 6000);
  EXPECT_EQ(records[0].record.port, uint32_t(kPortB));
  EXPECT_TRUE(records[0].data == jumbo) << "the joined frame differs from the one sent";
}

TEST_F(CaptureNet, MalformedAndForeignFramesOnTheCommandLinkAreSurvivedAndCapturingGoesOn) {
  ASSERT_EQ(ZyTarn301_StartRxCaptureInstant_Forward(kPortB, 1), 1);
  ZyTarn301_AutoReply_T host{};
  host.port = 0;
  host.hostIndex = 0;
  const uint8_t ip[4] = {192, 168, 0, 2}, mask[4] = {255, 255, 255, 0}, gateway[4] = {192, 168, 0, 1};
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(host.ipv4, ip, 4);
  std::memcpy(host.ipv4Mask, mask, 4);
  std::memcpy(host.ipv4Gateway, gateway, 4);
  std::memcpy(host.mac, mac, 6);
  ASSERT_EQ(ZyTarn301_StartAutoReply(host), 1);

  RawPort tester_side(bed_->dev_if());
  ASSERT_TRUE(tester_side.ok());
  bed_->emulator().ClearWriteLog();

  const Bytes data24 = Cut(NumberedFrame(24, 60), 24);
  const Bytes tester{0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE}, foreign{0x02, 0x5E, 0xC1, 0x0D, 0xEE, 0xEE};
  const Bytes to_host{0x02, 0x5E, 0xC1, 0xFF, 0x03, 0x01};
  // The tester's answer to the read of Port A's capture status registers,
  // claiming five frames.
  const Bytes count_reply_body{0xFF, 0x04, 0x00, 0x02, 0xC1, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00,
                               0xC1, 0x00, 0x00, 0x28, 0x00, 0x05, 0x00, 0x00};
  struct Case {
    const char* what;
    Bytes frame;
  };
  const Case cases[] = {
      {"report of 17 bytes", Cut(Report(kPortB, 1, 60, {}), 17)},
      {"report of its 36-byte header only", Report(kPortB, 1, 60, {})},
      {"report for port 2", Report(2, 1, 64, NumberedFrame(2, 64))},
      {"report for the idle Port A", Report(0, 1, 64, NumberedFrame(3, 64))},
      {"report longer than the instant buffer", Report(kPortB, 1, 2032, NumberedFrame(4, 2032))},
      {"length field beyond the data", Report(kPortB, 0x77, 1500, data24)},
      {"ARP of 17 bytes", Cut(kArpRequest42, 17)},
      {"ARP of 30 bytes", Cut(kArpRequest42, 30)},
      {"ARP of 41 bytes", Cut(kArpRequest42, 41)},
      {"echo request cut in its IPv4 header", Cut(kEchoRequest, 30)},
      {"echo request cut before its checksum", Cut(kEchoRequest, 35)},
      {"neighbour solicitation of 79 bytes", Cut(kSolicitation86, 79)},
      {"neighbour solicitation of 85 bytes", Cut(kSolicitation86, 85)},
      {"DHCP reply cut before its magic cookie", DhcpReply(281, 300, true)},
      {"DHCP datagram longer than the frame", DhcpReply(300, 1200, true)},
      {"DHCP option running past the end", DhcpReply(300, 266, false)},
      {"count reply from a foreign tester", Concat({to_host, foreign, count_reply_body})},
      {"count reply cut short", Cut(Concat({to_host, tester, count_reply_body}), 22)},
      {"reply of an unknown kind", Concat({to_host, tester, {0xFF, 0x04, 0x09, 0xFF}})},
      {"link notification from a foreign tester", Concat({to_host, foreign, {0xFF, 0x06, 0x80, 0x00}})},
      {"notification of 14 bytes", Concat({to_host, tester, {0xFF, 0x06}})},
      {"Ethernet header alone", Concat({to_host, foreign, {0x08, 0x00}})},
  };
  for (const Case& c : cases) ASSERT_TRUE(tester_side.Send(c.frame)) << c.what;

  // Only the report whose length field overstates its data is forwarded,
  // with the data that arrived.
  auto forwarded = WaitForForwarded(1);
  std::this_thread::sleep_for(300ms);  // room for anything else to show up
  forwarded = Forwarded();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].record.referenceWord, 0x77u);
  EXPECT_EQ(forwarded[0].record.frameLength, 1500u);
  EXPECT_EQ(forwarded[0].record.dataLength, 24);
  EXPECT_EQ(forwarded[0].data, data24);
  // Nothing was answered, and the forged count started no read-back.
  EXPECT_FALSE(switch_side_[0]->Receive(200ms)) << "a malformed frame was answered";
  for (const auto& w : bed_->emulator().WriteLog())
    EXPECT_NE(w.address, kReplayControl) << "replay control written: 0x" << std::hex << w.value;

  // The library still talks to the tester, captures and answers.
  int32_t system_id = 0;
  ASSERT_EQ(ZT3_Read(0x40000000, &system_id), 1);
  EXPECT_NE(system_id, 0);
  const Bytes good = NumberedFrame(42, 64);
  ASSERT_TRUE(tester_side.Send(Report(kPortB, 0x78, 64, good)));
  ASSERT_TRUE(switch_side_[kPortB]->Send(NumberedFrame(43, 80)));
  forwarded = WaitForForwarded(3);
  ASSERT_EQ(forwarded.size(), 3u);
  EXPECT_EQ(forwarded[1].data, good);
  EXPECT_EQ(forwarded[2].data, NumberedFrame(43, 80));

  ASSERT_TRUE(tester_side.Send(kArpRequest42));
  const auto answer = switch_side_[0]->Receive(2000ms);
  ASSERT_TRUE(answer) << "a whole ARP request went unanswered";
  ASSERT_EQ(answer->size(), 60u);
  EXPECT_EQ(Bytes(answer->begin() + 20, answer->begin() + 22), (Bytes{0x00, 0x02}));
  EXPECT_EQ(Bytes(answer->begin() + 38, answer->begin() + 42), (Bytes{192, 168, 0, 10}));
}

}  // namespace
