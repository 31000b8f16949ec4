// Capture memory, capture-forward reports, replay control and the host
// paths' decisions, without a network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

#include "capture_memory.h"
#include "frame_codec.h"
#include "host_paths.h"
#include "receive_paths.h"
#include "register_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;
using Clock = std::chrono::steady_clock;

// An ARP request for 192.168.0.2 from 192.168.0.1, as a PC sends it (60
// bytes with padding).
const Bytes kArpRequest = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x1B, 0x21, 0x3A, 0x4C, 0x5D, 0x08, 0x06,  // Ethernet
    0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01,                                      // ARP, request
    0x00, 0x1B, 0x21, 0x3A, 0x4C, 0x5D, 0xC0, 0xA8, 0x00, 0x01,                          // sender
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xA8, 0x00, 0x02,                          // target
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // padding
    0x00, 0x00, 0x00, 0x00};

// Reads four bytes, most significant first, and checks no bounds itself, so offset + 4 must not
// pass the end of the vector.
uint32_t WordAt(const Bytes& bytes, size_t offset) { return zemu::LoadBigEndian32(bytes.data() + offset); }

// A frame whose bytes all differ from their neighbours' pieces, so that a
// piece in the wrong place shows.
Bytes Pattern(size_t length, uint8_t seed = 0) {
  Bytes frame(length);
  // i * 7 alone repeats after 256 bytes. The i / 251 term moves the sequence on by one every 251
  // bytes, so the starts of pieces differ: with seed 0, bytes 0, 2032 and 4064 are 0, 152 and 48.
  for (size_t i = 0; i < length; ++i) frame[i] = uint8_t(i * 7 + i / 251 + seed);
  return frame;
}

// A small frame that carries its number in its last two bytes.
Bytes Numbered(unsigned number) {
  // Bytes 58 and 59 are the end of the padding, so the ARP content stays intact. The high byte
  // goes first: 999 is stored as 0x03, 0xE7, and numbers from 65536 up would wrap.
  Bytes frame = kArpRequest;
  frame[58] = uint8_t(number >> 8);
  frame[59] = uint8_t(number);
  return frame;
}

TEST(CaptureReport, SmallFrameIsOneReportByteForByte) {
  const zemu::ReportFormat format{zemu::DefaultReportHeader(1), zemu::ReportLayout::Standard, false};
  Frames reports;
  zemu::EncodeReports(format, 5, kArpRequest, 0x12345678, &reports);
  ASSERT_EQ(reports.size(), 1u);
  // The frame begins at byte 36, after two addresses and six words. The reference is the bare
  // frame number because jumbo mode is off, and the time argument 0x12345678 loses its top four
  // bits to become 0x02345678.
  Bytes expected = {
      0x02, 0x5E, 0xC1, 0x0D, 0x11, 0x00,  // destination
      0x02, 0x5E, 0xC1, 0x0D, 0x11, 0x01,  // source: port 1
      0x01, 0xFF, 0x00, 0x00,              // header word 0xFF01 byte-reversed
      0x00, 0x00, 0x00, 0x05,              // reference: frame 5
      0x00, 0x00, 0x00, 0x3C,              // length 60, status 0
      0x00, 0x00, 0x00, 0x00,              //
      0x00, 0x00, 0x00, 0x00,              // info
      0x02, 0x34, 0x56, 0x78,              // time, bits 27-0
  };
  expected.insert(expected.end(), kArpRequest.begin(), kArpRequest.end());
  EXPECT_EQ(reports[0], expected);
}

// This layout has the same 36 bytes before the frame, but the length takes bytes 12 to 15, where
// the standard layout has its header word. The reference stays at 16. The words from 20 to 32 are
// zero, so the time 0x777 passed in does not appear in the report.
TEST(CaptureReport, Model801KeepsLengthAt12AndInfoAt20) {
  zemu::ReportFormat format{zemu::DefaultReportHeader(0), zemu::ReportLayout::ZyTarn801, false};
  Frames reports;
  zemu::EncodeReports(format, 3, kArpRequest, 0x777, &reports);
  ASSERT_EQ(reports.size(), 1u);
  const Bytes& report = reports[0];
  ASSERT_EQ(report.size(), 36u + 60u);
  EXPECT_EQ(report[11], 0x00);
  EXPECT_EQ(WordAt(report, 12), 60u);
  EXPECT_EQ(WordAt(report, 16), 3u);
  for (size_t offset : {20, 24, 28, 32}) EXPECT_EQ(WordAt(report, offset), 0u) << "offset " << offset;
  EXPECT_TRUE(std::equal(kArpRequest.begin(), kArpRequest.end(), report.begin() + 36));
}

// A report carries at most 2032 bytes of the frame. In jumbo mode the rest follows in further
// reports: 6000 bytes make 2032 + 2032 + 1936, and 16104 make seven full pieces and one of 1880.
// Without jumbo mode the frame is cut to a single report.
TEST(CaptureReport, LongFramesGoInPiecesOnlyInJumboMode) {
  struct Case {
    size_t length;
    bool jumbo;
    // Frame bytes in each report, without the 36 bytes in front of them. The number of entries is
    // also the number of reports expected.
    std::vector<size_t> piece_sizes;
  };
  const std::vector<Case> cases = {
      {60, true, {60}},
      {2032, true, {2032}},
      {2033, true, {2032, 1}},
      {6000, true, {2032, 2032, 1936}},
      {16104, true, {2032, 2032, 2032, 2032, 2032, 2032, 2032, 1880}},
      {2033, false, {2032}},
      {6000, false, {2032}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes, jumbo " << c.jumbo);
    const Bytes frame = Pattern(c.length);
    const zemu::ReportFormat format{zemu::DefaultReportHeader(0), zemu::ReportLayout::Standard, c.jumbo};
    const uint64_t frame_number = 7;
    Frames reports;
    zemu::EncodeReports(format, frame_number, frame, 100, &reports);
    ASSERT_EQ(reports.size(), c.piece_sizes.size());
    EXPECT_EQ(zemu::ReportCount(c.length, c.jumbo), c.piece_sizes.size());
    // In jumbo mode each frame owns a block of 256 references and its pieces count up inside it:
    // frame 7 starts at 1792, and its second piece is 1793. Outside jumbo mode the reference is
    // the frame number, 7.
    const uint32_t first = c.jumbo ? uint32_t(frame_number) * 256 : uint32_t(frame_number);
    Bytes joined;
    for (size_t i = 0; i < reports.size(); ++i) {
      const Bytes& report = reports[i];
      ASSERT_EQ(report.size(), 36 + c.piece_sizes[i]) << "piece " << i;
      EXPECT_EQ(WordAt(report, 16), first + i) << "piece " << i;
      // Every piece states the length of the whole frame, even where the report was cut. The mask
      // keeps 14 bits, which hold up to 16383 and so the longest case here, 16104.
      EXPECT_EQ(WordAt(report, 20) & 0x3FFF, c.length) << "piece " << i;
      joined.insert(joined.end(), report.begin() + 36, report.end());
    }
    // The comparison runs over the joined bytes, not over the frame, because without jumbo mode
    // they are just its first 2032 bytes.
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), frame.begin())) << "the pieces are not the frame in order";
  }
}

TEST(ReplayControl, ValuesDecode) {
  struct Case {
    uint32_t value;
    zemu::ReplayAction action;
    // Size of the block to send; 0 for the actions that send none.
    unsigned frames;
  };
  using A = zemu::ReplayAction;
  // The block size is looked up per bit and is not the value itself: 0x10 asks for 100 frames,
  // 0x20 for 10. Bit 0x400 may accompany a command and changes nothing in the result, so 0x410
  // decodes like 0x10, but alone it is no command. Two block bits together (0x18) or a foreign bit
  // (0x1010) make the value unknown.
  const std::vector<Case> cases = {
      {4, A::StartCapture, 0},  {0x404, A::StartCapture, 0}, {512, A::EndReadBack, 0},
      {0x600, A::EndReadBack, 0}, {0x08, A::SendBlock, 1},   {0x10, A::SendBlock, 100},
      {0x20, A::SendBlock, 10}, {0x40, A::SendBlock, 20},    {0x80, A::SendBlock, 30},
      {0x100, A::SendBlock, 60}, {0x410, A::SendBlock, 100}, {0x408, A::SendBlock, 1},
      {0, A::Unknown, 0},       {0x18, A::Unknown, 0},       {0x400, A::Unknown, 0},
      {0x1010, A::Unknown, 0},
  };
  for (const Case& c : cases) {
    const zemu::ReplayControl control = zemu::DecodeReplayControl(c.value);
    EXPECT_EQ(control.action, c.action) << std::hex << c.value;
    EXPECT_EQ(control.frames, c.frames) << std::hex << c.value;
  }
}

TEST(CaptureMemory, BlocksSendEachFrameOnceInOrderUntilRewound) {
  zemu::CaptureMemory memory;
  // The loop number serves as both frame content and time, so a report that pairs one frame with
  // the time of another shows up below.
  for (unsigned i = 0; i < 250; ++i) ASSERT_TRUE(memory.Store(Numbered(i), i));
  EXPECT_EQ(memory.Count(), 250u);
  const zemu::ReportFormat format{zemu::DefaultReportHeader(0), zemu::ReportLayout::Standard, false};

  std::vector<size_t> block_sizes;
  Frames all;
  // The read position lives in the memory and carries over from call to call. Of 250 frames,
  // blocks of 100 therefore yield 100, 100, 50 and then nothing.
  for (int block = 0; block < 4; ++block) {
    Frames reports;
    memory.SendBlock(100, format, &reports);
    block_sizes.push_back(reports.size());
    all.insert(all.end(), reports.begin(), reports.end());
  }
  EXPECT_EQ(block_sizes, (std::vector<size_t>{100, 100, 50, 0}));
  ASSERT_EQ(all.size(), 250u);
  for (unsigned i = 0; i < 250; ++i) {
    EXPECT_EQ(WordAt(all[i], 16), i);
    // Checks the number inside the carried frame, at bytes 58 and 59 after the 36 header bytes.
    // The reference alone could count correctly while the wrong frame is attached.
    EXPECT_EQ(all[i][36 + 58] << 8 | all[i][36 + 59], int(i)) << "report " << i << " carries another frame";
    EXPECT_EQ(WordAt(all[i], 32), i) << "time of frame " << i;
  }
  EXPECT_EQ(memory.Count(), 250u) << "a read-back empties nothing";

  // Rewinding moves the read position back and keeps the frames with their times, so the first
  // report comes out byte for byte as before.
  memory.Rewind();
  Frames again;
  memory.SendBlock(1, format, &again);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], all[0]);

  // Clearing drops the frames themselves, so a block asked for afterwards adds no report and is no
  // error.
  memory.Clear();
  EXPECT_EQ(memory.Count(), 0u);
  Frames none;
  memory.SendBlock(60, format, &none);
  EXPECT_TRUE(none.empty());
}

TEST(CaptureMemory, StopsStoringAtTheFrameLimitAndTheByteBound) {
  // The constructor takes the frame limit and then the byte bound. A bound of 1 MiB is far above
  // three 60-byte frames, so the refusal of the fourth comes from the frame limit.
  zemu::CaptureMemory by_frames(3, 1 << 20);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(by_frames.Store(kArpRequest, 0));
  EXPECT_FALSE(by_frames.Store(kArpRequest, 0));
  EXPECT_EQ(by_frames.Count(), 3u);

  // Here the bytes decide: two frames take 120 of the 150 bytes and a third would need 180. A
  // refused frame leaves the count at 2.
  zemu::CaptureMemory by_bytes(100, 150);
  EXPECT_TRUE(by_bytes.Store(kArpRequest, 0));
  EXPECT_TRUE(by_bytes.Store(kArpRequest, 0));
  EXPECT_FALSE(by_bytes.Store(kArpRequest, 0));
  EXPECT_EQ(by_bytes.Count(), 2u);
  by_bytes.Clear();
  EXPECT_TRUE(by_bytes.Store(kArpRequest, 0)) << "a capture start frees the bytes";
}

// The two lowest bits of byte 6, the first byte of the source address, choose the port: 01 is Port
// A, 10 is Port B, and 00 or 11 select none. 0x5D ends in 01 and so goes to Port A. Twelve bytes
// are too few to route, while thirteen are enough although the type field is then incomplete.
TEST(HostSend, ByteSixSelectsThePort) {
  struct Case {
    const char* what;
    Bytes frame;
    zemu::HostSendTarget target;
  };
  auto with_source_byte = [](uint8_t byte6) {
    Bytes frame = kArpRequest;
    frame[6] = byte6;
    return frame;
  };
  // Byte 6 would select Port A, but the type 0xFF03 marks a command, and that has to win or
  // commands would leave through a test port.
  Bytes command = with_source_byte(0x01);
  command[12] = 0xFF;
  command[13] = 0x03;
  using T = zemu::HostSendTarget;
  const std::vector<Case> cases = {
      {"01: Port A", with_source_byte(0x01), T::PortA},
      {"10: Port B", with_source_byte(0x02), T::PortB},
      {"other bits ignored", with_source_byte(0x5D), T::PortA},
      {"00: no port", with_source_byte(0x00), T::NoPort},
      {"11: no port", with_source_byte(0x03), T::NoPort},
      {"a command", command, T::NotHostFrame},
      {"12 bytes", Bytes(kArpRequest.begin(), kArpRequest.begin() + 12), T::NotHostFrame},
      {"13 bytes", Bytes{0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0}, T::PortB},
  };
  for (const Case& c : cases) EXPECT_EQ(zemu::RouteHostFrame(c.frame), c.target) << c.what;
}

TEST(HostReceive, OnlyHostAddressesAndBroadcastGoUp) {
  const zemu::MacAddress host1{0x00, 0x10, 0x94, 0x00, 0x00, 0x02};
  const zemu::MacAddress host2{0x3F, 0x10, 0x94, 0x00, 0x00, 0x02};
  // Overwrites the destination, the first six bytes, which is broadcast in kArpRequest.
  auto to = [](const zemu::MacAddress& mac) {
    Bytes frame = kArpRequest;
    std::copy(mac.begin(), mac.end(), frame.begin());
    return frame;
  };
  // The other settings are copies of this one with a single flag changed, so a different decision
  // for the same frame can be traced to that flag.
  zemu::HostReceiveSettings on;
  on.on = true;
  on.mac1 = host1;
  on.mac2 = host2;
  zemu::HostReceiveSettings off = on;
  off.on = false;
  zemu::HostReceiveSettings closed = on;
  closed.closed = true;
  zemu::HostReceiveSettings nic = on;
  nic.nic_mode = true;
  const zemu::MacAddress other{0x00, 0x10, 0x94, 0x00, 0x00, 0x03};
  const zemu::MacAddress group{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};

  struct Case {
    const char* what;
    // A reference, so the settings objects have to outlive the table. They are locals declared
    // ahead of it.
    const zemu::HostReceiveSettings& settings;
    Bytes frame;
    bool test_frame;
    bool forwarded;
  };
  // With host receive on and open, a frame goes up if it is addressed to either host address or to
  // broadcast; a group address is not enough. NIC mode lifts the address check, but test traffic
  // stays down in both modes, even when it carries a host address.
  const std::vector<Case> cases = {
      {"broadcast", on, kArpRequest, false, true},
      {"host address 1", on, to(host1), false, true},
      {"host address 2", on, to(host2), false, true},
      {"another address", on, to(other), false, false},
      {"a group address", on, to(group), false, false},
      {"test traffic to the host", on, to(host1), true, false},
      {"host receive off", off, kArpRequest, false, false},
      {"shut by system control", closed, kArpRequest, false, false},
      {"NIC mode, another address", nic, to(other), false, true},
      {"NIC mode, test traffic", nic, to(other), true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(zemu::ForwardToHost(c.settings, c.frame, c.test_frame), c.forwarded) << c.what;
}

// ReceivePaths driven through its registers, as the command link would.
class ReceivePathsTest : public ::testing::Test {
 protected:
  ReceivePathsTest()
      : paths_(zemu::Model::ZyTarn301, registers_, [this](Frames frames) {
          // Appends rather than replaces, so reports from several commands gather in order until
          // Take collects them.
          for (Bytes& frame : frames) sent_.push_back(std::move(frame));
        }) {
    paths_.Install();
  }

  // Distance between the register blocks of the two ports. Port 0 is A and port 1 is B, so
  // 0x410000C8 of port B is reached at 0x430000C8.
  static constexpr uint32_t kPortB = 0x2000000;
  void Write(int port, uint32_t address, uint32_t value) { registers_.Write(address + uint32_t(port) * kPortB, value); }
  uint32_t Read(int port, uint32_t address) { return registers_.Read(address + uint32_t(port) * kPortB); }
  // Stamps the frame with the current time, which is why these tests leave the time word of a
  // report unchecked.
  void Receive(int port, const Bytes& frame, bool test_frame = false) {
    paths_.OnReceived(port, frame, test_frame, Clock::now());
  }
  // Hands over what was sent since the last call and leaves the list empty, so each check sees
  // just the output of its own step.
  Frames Take() { return std::exchange(sent_, {}); }

  // The order of these members matters. They are built from top to bottom and destroyed in
  // reverse: paths_ receives registers_ and its callback fills sent_, so both must exist before it
  // and outlast it.
  zemu::RegisterFile registers_;
  Frames sent_;
  zemu::ReceivePaths paths_;
};

TEST_F(ReceivePathsTest, StoredCaptureCountsAndReadsBackInBlocks) {
  Receive(1, Numbered(999));
  EXPECT_EQ(paths_.CapturedFrames(1), 0u) << "stored while the capture was not running";

  // Writing 0x80000000 here sets the capture running and 0x40000000, further down, stops it. The 4
  // in the next write is the capture start command. Frames that arrive before or after the running
  // period, 999 and 26, are not counted.
  Write(1, 0x410000C8, 0x80000000);
  Write(1, 0x41000038, 4);
  for (unsigned i = 0; i < 25; ++i) Receive(1, Numbered(i));
  Receive(0, Numbered(500));  // the other port's capture is not running
  Write(1, 0x410000C8, 0x40000000);
  Receive(1, Numbered(26));
  // The count sits in the upper 16 bits, so 25 frames read as 0x00190000.
  EXPECT_EQ(Read(1, 0x41000028), 25u << 16);
  EXPECT_EQ(Read(0, 0x41000028), 0u);
  EXPECT_TRUE(Take().empty()) << "a stored capture sent something before a block command";

  // Blocks of 10 frames, one with the VLAN exchange bit.
  for (uint32_t code : {0x20u, 0x420u, 0x20u, 0x20u}) Write(1, 0x41000038, code);
  Frames reports = Take();
  // Four blocks of 10 were asked for and 25 frames are stored, so the blocks yield 10, 10, 5 and 0
  // reports.
  ASSERT_EQ(reports.size(), 25u);
  for (unsigned i = 0; i < 25; ++i) {
    EXPECT_EQ(reports[i][11], 1) << "source of port B";
    EXPECT_EQ(WordAt(reports[i], 16), i);
    EXPECT_EQ(reports[i][36 + 59], i);
  }
  // Unlike CaptureMemory::Count, which stays the same through a read-back, this register shows the
  // frames still to be sent.
  EXPECT_EQ(Read(1, 0x41000028), 0u) << "the count falls as the read-back drains the memory";

  Write(1, 0x41000038, 512);
  EXPECT_EQ(Read(1, 0x41000028), 25u << 16) << "the end of a read-back rewinds it";
  Write(1, 0x41000038, 0x08);
  reports = Take();
  ASSERT_EQ(reports.size(), 1u) << "after the end of a read-back the next starts from the first frame";
  EXPECT_EQ(WordAt(reports[0], 16), 0u);

  // The memory still holds 25 frames here, 24 of them unsent. The start command discards them all,
  // so the block of 60 requested next finds nothing.
  Write(1, 0x41000038, 4);
  EXPECT_EQ(Read(1, 0x41000028), 0u) << "capture start clears the memory";
  Write(1, 0x41000038, 0x100);
  EXPECT_TRUE(Take().empty());
}

TEST_F(ReceivePathsTest, JumboFramesStepTheirReferencesBy256) {
  // The top bit of this register turns on jumbo mode for the port. Without it a 6000-byte frame
  // would give one report of 2032 frame bytes.
  Write(0, 0x41000000, 0x80000000);
  Write(0, 0x410000C8, 0x80000000);
  Write(0, 0x41000038, 4);
  const Bytes jumbo = Pattern(6000);
  Receive(0, jumbo);
  Receive(0, kArpRequest);
  Receive(0, jumbo);
  EXPECT_EQ(Read(0, 0x41000028), 3u << 16) << "the count is of frames, not pieces";

  // A block is measured in frames, so one frame of 6000 bytes brings three reports, with
  // references 0, 1 and 2.
  Write(0, 0x41000038, 0x08);  // one frame
  Frames reports = Take();
  ASSERT_EQ(reports.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(WordAt(reports[i], 16), i);
    EXPECT_EQ(WordAt(reports[i], 20), 6000u);
  }
  Write(0, 0x41000038, 0x20);  // the rest
  reports = Take();
  // The short frame gives one report and the second jumbo frame three. Their references start at 1
  // * 256 = 256 and 2 * 256 = 512, whatever number of pieces the frames before them had.
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(WordAt(reports[0], 16), 256u);
  EXPECT_EQ(WordAt(reports[0], 20), 60u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(WordAt(reports[1 + i], 16), 512u + i);
}

TEST_F(ReceivePathsTest, InstantForwardReportsEachFrameAtOnce) {
  // Bit 0x100 selects instant forward: each frame is reported on arrival, with no block command.
  // The capture still has to be running, and the frame dropped before that uses up no reference,
  // so the first report is numbered 0.
  Write(0, 0x410000C0, 0x100);
  Receive(0, kArpRequest);
  EXPECT_TRUE(Take().empty()) << "forwarded without the capture running";
  Write(0, 0x410000C8, 0x80000000);
  for (unsigned i = 0; i < 3; ++i) {
    Receive(0, Numbered(i));
    const Frames reports = Take();
    ASSERT_EQ(reports.size(), 1u) << "frame " << i;
    EXPECT_EQ(WordAt(reports[0], 16), i);
    EXPECT_EQ(reports[0][36 + 59], i);
  }
  EXPECT_EQ(Read(0, 0x41000028), 0u) << "instant forward also stored the frames";
}

TEST_F(ReceivePathsTest, ReportsCutForATestKeepTheFramesFullLength) {
  paths_.CutReportsForTesting(0, 24);
  Write(0, 0x410000C8, 0x80000000);
  Write(0, 0x41000038, 4);
  // The lengths lie below and above the cut of 24 bytes, so the reports carry 20, 24 and 24 frame
  // bytes. Different seeds keep the frames from being mistaken for one another.
  const Bytes frames[] = {Pattern(20, 1), Pattern(60, 2), Pattern(1514, 3)};
  for (const Bytes& f : frames) Receive(0, f);
  Write(0, 0x41000038, 0x20);
  Frames reports = Take();
  ASSERT_EQ(reports.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const size_t carried = std::min<size_t>(frames[i].size(), 24);
    ASSERT_EQ(reports[i].size(), 36 + carried);
    // The length word has to state the received size, 1514 for the last frame, not the 24 bytes
    // carried.
    EXPECT_EQ(WordAt(reports[i], 20) & 0x3FFF, frames[i].size());
    EXPECT_TRUE(std::equal(reports[i].begin() + 36, reports[i].end(), frames[i].begin()));
  }

  // Forwarded at once, and whole again once the cut is lifted.
  Write(0, 0x410000C0, 0x100);
  Receive(0, frames[1]);
  // SIZE_MAX lifts the cut. The report forwarded just before keeps its 24 bytes, and the same
  // frame sent again arrives with all 60.
  paths_.CutReportsForTesting(0, SIZE_MAX);
  Receive(0, frames[1]);
  reports = Take();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].size(), 36u + 24);
  EXPECT_EQ(WordAt(reports[0], 20) & 0x3FFF, 60u);
  EXPECT_EQ(reports[1].size(), 36u + 60);
}

TEST_F(ReceivePathsTest, ForwardHeaderRegistersAddressTheReports) {
  // 00:22:33:44:55:66 to 66:55:44:33:22:01.
  Write(0, 0x410000B0, 0x0022);
  // Each address is split over two registers: the first holds its leading two bytes in the low
  // half, the second the other four. 0x0022 and 0x33445566 give 00:22:33:44:55:66 in bytes 0 to 5
  // of the report.
  Write(0, 0x410000B4, 0x33445566);
  Write(0, 0x410000B8, 0x6655);
  Write(0, 0x410000BC, 0x44332201);
  // This word goes to bytes 12 to 15 in its written order, as 12 34 56 78.
  Write(0, 0x410000C4, 0x12345678);
  // 0x171 includes the 0x100 bit of instant forward, so the received frame produces a report
  // without a block command.
  Write(0, 0x410000C0, 0x171);
  Write(0, 0x410000C8, 0x80000000);
  Receive(0, kArpRequest);
  const Frames reports = Take();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Bytes(reports[0].begin(), reports[0].begin() + 16),
            (Bytes{0x00, 0x22, 0x33, 0x44, 0x55, 0x66, 0x66, 0x55, 0x44, 0x33, 0x22, 0x01, 0x12, 0x34, 0x56, 0x78}));
}

TEST_F(ReceivePathsTest, HostReceiveFollowsItsBitAndTheSystemControl) {
  // True if exactly one frame went up and it is unchanged, with no report header in front. It
  // empties the output as it goes, so one probe cannot affect the next.
  auto forwarded = [&](int port) {
    Receive(port, kArpRequest);
    const Frames up = Take();
    return up.size() == 1 && up[0] == kArpRequest;
  };
  // The system control register's hook belongs to the counters, which
  // pass its writes on.
  paths_.OnSystemControl(0x101);  // library start: both shut
  // Bit 0 of this register turns host receive on for the port. 0x9D and 0x01 both have it, and
  // 0x9C below is 0x9D without it. The bit is not enough by itself: both ports stay silent until
  // system control opens them.
  Write(0, 0x410000CC, 0x9D);
  Write(1, 0x410000CC, 0x01);
  EXPECT_FALSE(forwarded(0));
  EXPECT_FALSE(forwarded(1));
  paths_.OnSystemControl(0x1001);  // auto reply on port A only
  EXPECT_TRUE(forwarded(0));
  EXPECT_FALSE(forwarded(1));
  // This word has none of the bits of the 0x1001 before it, yet it must not be taken as a new
  // setting: port A stays open and port B shut.
  paths_.OnSystemControl(0x80000000);  // clearing the counters changes nothing here
  EXPECT_TRUE(forwarded(0));
  EXPECT_FALSE(forwarded(1));
  paths_.OnSystemControl(0x1000);
  EXPECT_TRUE(forwarded(1));
  Write(1, 0x410000CC, 0x9C);
  EXPECT_FALSE(forwarded(1)) << "host receive bit cleared";
  // Port A passed an ordinary copy of this frame above, so the test traffic flag is what holds
  // this one back.
  Receive(0, kArpRequest, true);
  EXPECT_TRUE(Take().empty()) << "test traffic went up";
}

// The limit depends on the model: 0x8000 is 32768 frames and 0x4000 is 16384. Ten more frames are
// offered than fit, and the count must stop exactly at the limit instead of wrapping or running
// on.
TEST(ReceivePathsLimit, CaptureStopsAtTheModelsLimit) {
  const std::pair<zemu::Model, uint32_t> cases[] = {
      {zemu::Model::ZyTarn301, 0x8000}, {zemu::Model::ZyTarn101, 0x4000}, {zemu::Model::ZyTarn801, 0x8000}};
  for (const auto& [model, limit] : cases) {
    zemu::RegisterFile registers;
    // The callback discards its input because this test looks at the count register alone.
    // Registers and paths are new for each model, so no count carries over.
    zemu::ReceivePaths paths(model, registers, [](zemu::ReceivePaths::Frames) {});
    paths.Install();
    registers.Write(0x410000C8, 0x80000000);
    for (unsigned i = 0; i < limit + 10; ++i) paths.OnReceived(0, kArpRequest, false, Clock::now());
    // The largest limit still fits the 16-bit count field: 0x8000 << 16 is 0x80000000.
    EXPECT_EQ(registers.Read(0x41000028), limit << 16) << "limit " << limit;
  }
}

}  // namespace
