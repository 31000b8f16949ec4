// The port services against an in-memory tester: the SFP worker's writes
// and events and its end at termination, tiny gap per model, the port
// selection bits of host frames, the host-send mode, and the register bits
// of the small switches.
#include "port_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "counter_poll.h"
#include "events.h"
#include "fake_link.h"
#include "host_events.h"
#include "library_state.h"
#include "port_media.h"
#include "receive_path.h"
#include "register_shadows.h"
#include "device_info.h"

using namespace std::chrono_literals;
using testsupport::Be32;
using testsupport::Bytes;
using testsupport::HostEvent;
using testsupport::HostEvents;
using testsupport::Pairs;
using testsupport::WriteCommands;

namespace {

// Added to a port 0 register address, this gives the same register of port 1: 0x41000130 becomes
// 0x43000130.
constexpr uint32_t kB = 0x2000000;

// Frames that are not tester commands: what the host sent out of a port.
std::vector<Bytes> PortFrames(const std::vector<Bytes>& sent) {
  std::vector<Bytes> out;
  // A frame counts as a tester command when bytes 12 and 13 are FF 03. The size check comes first,
  // so a frame of 12 or 13 bytes is not read past its end and is kept as a port frame, which the
  // short TxSend cases rely on.
  for (const auto& f : sent)
    if (!(f.size() >= 14 && f[12] == 0xFF && f[13] == 0x03)) out.push_back(f);
  return out;
}

// One recorded EventNotice, reduced to its fields at offsets 16, 18 and 22. The SFP worker's
// notices carry code 2, with value 0 on the way and value 1 as the last one, so a test can wait
// for value 1 to know that the worker is done.
struct Notice {
  uint16_t port;
  uint32_t code, value;
  bool operator==(const Notice&) const = default;
};
std::vector<Notice> Notices() {
  std::vector<Notice> out;
  for (const auto& e : HostEvents::OfType(EventNotice)) out.push_back({e.U16(16), e.U32(18), e.U32(22)});
  return out;
}

class PortServices : public testsupport::FakeLinkTest {
 protected:
  void SetUp() override {
    FakeLinkTest::SetUp();
    // The model, mode, shadows and poll selector are library-wide and outlive a test. The tests
    // compare exact register words, which build on the shadows, so each test starts from the same
    // known state.
    saved_machine_ = Tarn_Machine_ID;
    zt::SetMachineId(1);
    zt::State().operating_mode = zt::kModePacketGenerator;
    zt::Shadows().Reset();
    zt::ResetPortMedia();
    zt::ResetPortServices();
    zt::SetPollSelector(255);
    zt::SetHostCallback(HostEvents::Record);
    HostEvents::Clear();
  }
  void TearDown() override {
    // The workers are stopped first, while the callback and the link they use are still in place.
    zt::StopPortServices();
    zt::SetHostCallback(nullptr);
    zt::SetPollSelector(255);
    zt::State().device_ready = false;
    FakeLinkTest::TearDown();
    // The receive thread reads the model until the link above is closed.
    zt::SetMachineId(saved_machine_);
  }

  void ClearSent() {
    // The sent list is shared with the threads that send, hence the lock. A test clears it between
    // steps so that its next comparison sees the frames of one step.
    std::lock_guard lock(shared_->mutex);
    shared_->sent.clear();
  }

  // Replies reach the library's reply decoding (PHY reads, link status).
  void RouteReplies() {
    // Opens the transport again on the same shared link, so Sent() and the tester's answers go on
    // working. The last argument decides which replies a waiting command may take by itself; the
    // others go through RouteReceivedFrame, where they are decoded.
    zt::TheTransport().Open(std::make_unique<testsupport::FakePacketIo>(shared_), zt::RouteReceivedFrame, {},
                            zt::ReplyOnlyCompletesItsCommand);
    zt::State().device_ready = true;
  }

  bool WaitForNotice(const Notice& n) {
    return HostEvents::WaitFor(EventNotice,
                               [&](const HostEvent& e) {
                                 return Notice{e.U16(16), e.U32(18), e.U32(22)} == n;
                               })
        .has_value();
  }

  int32_t saved_machine_ = 0;
};

// ---- SFP setting -------------------------------------------------------------

TEST_F(PortServices, SfpOfBothPortsWritesEachPortsWordThenBothControlsInOneFrame) {
  ASSERT_EQ(ZyTarn301_SetSFP(255, 2), 1);
  ASSERT_TRUE(WaitForNotice({255, 2, 1}));
  // The frames and notices are compared after the worker has been stopped, so neither list can
  // grow during the checks.
  zt::StopPortServices();

  // The words of the two ports differ in bit 28 (0xC81F0003 and 0xD81F0003) and go out in separate
  // frames. The control bits of both ports are gathered into one frame at the end.
  EXPECT_EQ(WriteCommands(Sent()), (std::vector<Pairs>{{{0x400000B0, 0xC81F0003}},
                                                       {{0x400000B0, 0xD81F0003}},
                                                       {{0x400000E8, 0x80000000}, {0x400000EC, 0x80000000}}}));
  EXPECT_EQ(Notices(), (std::vector<Notice>{{0, 2, 0}, {0, 2, 0}, {1, 2, 0}, {1, 2, 0}, {255, 2, 1}}));
}

// The low bits of the word follow the setting: 0x33 for 0, 0 for 1 and 3 for 2. TAP mode drops bit
// 30, so port 1's 0xD81F0003 becomes 0x981F0003. Bit 31 of the port's control register is set for
// setting 2 and clear for 0 and 1.
TEST_F(PortServices, SfpWordFollowsSettingModeAndControlBitFollowsSettingTwo) {
  struct Case {
    int32_t port, setting;
    int32_t mode;
    uint32_t word, control_register, control;
  };
  // The order matters: the shadows are not reset between cases, so the second case finds port 0's
  // bit 31 set by the first and must clear it.
  const Case cases[] = {
      {0, 2, zt::kModePacketGenerator, 0xC81F0003, 0x400000E8, 0x80000000},
      {0, 0, zt::kModePacketGenerator, 0xC81F0033, 0x400000E8, 0},  // bit 31 cleared again
      {1, 1, zt::kModePacketGenerator, 0xD81F0000, 0x400000EC, 0},
      {1, 2, zt::kModeTap, 0x981F0003, 0x400000EC, 0x80000000},  // no bit 30 in TAP mode
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " setting " << c.setting);
    ClearSent();
    HostEvents::Clear();
    zt::State().operating_mode = c.mode;
    ASSERT_EQ(ZyTarn301_SetSFP(c.port, c.setting), 1);
    ASSERT_TRUE(WaitForNotice({uint16_t(c.port), 2, 1}));
    zt::StopPortServices();
    EXPECT_EQ(WriteCommands(Sent()), (std::vector<Pairs>{{{0x400000B0, c.word}}, {{c.control_register, c.control}}}));
  }
}

TEST_F(PortServices, RefusedSfpSettingsStartNothingAndUnknownPortsWriteNothing) {
  EXPECT_EQ(ZyTarn301_SetSFP(0, 3), 0);
  EXPECT_EQ(ZyTarn301_SetSFP(0, -1), 0);
  // Taken before the call, so that a worker still running after the stop shows up as an extra
  // thread.
  const auto threads = testsupport::ThreadIds();
  EXPECT_EQ(ZyTarn301_SetSFP(7, 1), 1);  // the worker finds no port and ends
  zt::StopPortServices();
  EXPECT_EQ(testsupport::ThreadsBeyond(threads), std::set<int>{});
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(Notices().empty());
}

TEST_F(PortServices, StoppingEndsSfpWorkersBeforeTheyFinish) {
  const auto threads = testsupport::ThreadIds();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ZyTarn301_SetSFP(255, 2), 1);
  zt::StopPortServices();
  EXPECT_EQ(testsupport::ThreadsBeyond(threads), std::set<int>{});
  // Every worker was still waiting: none wrote the control words or ended.
  for (const auto& pairs : WriteCommands(Sent())) EXPECT_EQ(pairs.front().first, 0x400000B0u);
  // Gives a worker that had survived the stop time to post its last notice. The search that
  // follows has a zero timeout and looks for value 1 among what has been recorded by then.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(HostEvents::WaitFor(
      EventNotice, [](const HostEvent& e) { return e.U32(22) == 1; }, 0ms));

  // A setting after the stop runs to its end again.
  ASSERT_EQ(ZyTarn301_SetSFP(1, 0), 1);
  EXPECT_TRUE(WaitForNotice({1, 2, 1}));
}

TEST_F(PortServices, SfpControlThatTheTesterDoesNotAcknowledgeEndsWithoutTheLastNotice) {
  // Without this the fixture expects replies and waits longer for them; now each unanswered
  // command gives up after the library's own short wait.
  ExpectReplies(false);
  tester_.mute = true;
  ASSERT_EQ(ZyTarn301_SetSFP(0, 2), 1);
  ASSERT_TRUE(HostEvents::WaitFor(EventNotice, [](const HostEvent&) { return Notices().size() >= 2; }));
  zt::StopPortServices();
  EXPECT_EQ(Notices(), (std::vector<Notice>{{0, 2, 0}, {0, 2, 0}}));
}

TEST_F(PortServices, SfpStatusClassesThePhysStatusWord) {
  RouteReplies();
  struct Case {
    uint16_t phy;
    int32_t status;
  };
  // Bits 9 to 15 do not count: 0xFE01 gives 2 just as 0x0001 does. The lower nine bits must match
  // a known pattern as a whole, so 0x0025, one bit away from 0x0027, gives -1.
  const Case cases[] = {{0x0001, 2}, {0x0021, 0},  {0x0027, 0},  {0x01E6, 1},
                        {0xFE01, 2}, {0x0000, -1}, {0x0025, -1}, {0x01E7, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.phy);
    {
      std::lock_guard lock(tester_.mutex);
      // The MDIO result register: register number in bits 20-16.
      tester_.registers[0x400000DC] = (28u << 16) | c.phy;
    }
    EXPECT_EQ(ZyTarn301_GetSFPStatus(1), c.status);
  }
  EXPECT_EQ(ZyTarn301_GetSFPStatus(2), -1);
}

// ---- Tiny gap --------------------------------------------------------------------

TEST_F(PortServices, TinyGapCombinesBothPortsOnOtherModelsAndWritesPerPortOn801) {
  // On this model one register holds both ports, port 0's value shifted left by 8 and port 1's by
  // 9, and each call combines the new value with the other port's last one. Value 1 on port 0
  // gives 0x100, then 1 on port 1 gives 0x300, then 2 on port 1 gives 0x100 + 0x400 = 0x500.
  EXPECT_EQ(ZyTarn301_TinyGAP(0, 1), 1);
  EXPECT_EQ(ZyTarn301_TinyGAP(1, 1), 1);
  EXPECT_EQ(ZyTarn301_TinyGAP(1, 0x102), 1);  // low byte only
  // Forgets the gaps set so far, so the 0x300 that follows comes from the call for port 255 alone.
  zt::ResetPortServices();
  EXPECT_EQ(ZyTarn301_TinyGAP(255, 1), 1);
  EXPECT_EQ(ZyTarn301_TinyGAP(2, 1), 0);
  EXPECT_EQ(
      WriteCommands(Sent()),
      (std::vector<Pairs>{{{0x400000CC, 0x100}}, {{0x400000CC, 0x300}}, {{0x400000CC, 0x500}}, {{0x400000CC, 0x300}}}));

  ClearSent();
  zt::SetMachineId(3);
  // Here each port has its own register and the low byte goes into bits 8 to 15: 0x1FF is cut to
  // 0xFF and written as 0xFF00. Port 255 writes both registers in one frame.
  EXPECT_EQ(ZyTarn301_TinyGAP(1, 0x1FF), 1);
  EXPECT_EQ(ZyTarn301_TinyGAP(255, 2), 1);
  EXPECT_EQ(ZyTarn301_TinyGAP(-1, 2), 0);
  EXPECT_EQ(WriteCommands(Sent()),
            (std::vector<Pairs>{{{0x41000130 + kB, 0xFF00}}, {{0x41000130, 0x200}, {0x41000130 + kB, 0x200}}}));

  ExpectReplies(false);
  tester_.mute = true;
  EXPECT_EQ(ZyTarn301_TinyGAP(0, 1), 0);
}

// ---- Host frames ---------------------------------------------------------------

Bytes Frame(size_t length, uint8_t first_source_byte) {
  Bytes f(length);
  // Counting bytes make a shifted or damaged frame differ from the expected one; the count wraps
  // to 0 after 192 bytes. Byte 6 is the first byte of the source MAC address, which a frame of six
  // bytes or fewer does not have.
  for (size_t i = 0; i < length; ++i) f[i] = uint8_t(0x40 + i);
  if (length > 6) f[6] = first_source_byte;
  return f;
}

// The two lowest bits of byte 6 are replaced, not just added to: port 0 sets bit 0 and clears bit
// 1 (0xFE becomes 0xFD), port 1 does the reverse (0xFF becomes 0xFE). The upper six bits stay.
TEST_F(PortServices, TxSendSelectsThePortInTheFirstSourceByte) {
  struct Case {
    int32_t port;
    size_t length;
    uint8_t source, sent_source;
  };
  const Case cases[] = {
      {1, 60, 0x00, 0x02},
      {1, 60, 0xFF, 0xFE},
      {0, 60, 0x00, 0x01},
      {0, 60, 0xFE, 0xFD},
      {0, 13, 0x00, 0x01},  // the shortest frame that carries the bits
      {1, 12, 0x00, 0x00},
      {1, 7, 0xFF, 0xFF},  // too short to carry them: sent unchanged
      {1, zt::kMaxPortFrameLength, 0x00, 0x02},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " length " << c.length);
    ClearSent();
    const Bytes frame = Frame(c.length, c.source);
    const Bytes before = frame;
    ASSERT_EQ(ZyTarn301_TxSend(c.port, frame.data(), int32_t(frame.size())), 1);
    EXPECT_EQ(frame, before);  // the caller's frame stays as it was
    const auto sent = PortFrames(Sent());
    ASSERT_EQ(sent.size(), 1u);
    // Comparing the whole frame shows that no byte besides byte 6 was touched.
    Bytes expected = frame;
    expected[6] = c.sent_source;
    EXPECT_EQ(sent[0], expected);
  }
}

TEST_F(PortServices, TxSendRefusesBadPortsLengthsAndAClosedAdapter) {
  // One byte longer than the limit, so its full length is refused, while the calls with length 60
  // fail for their port, their null pointer or the link and not for their length.
  const Bytes frame = Frame(zt::kMaxPortFrameLength + 1, 0);
  EXPECT_EQ(ZyTarn301_TxSend(2, frame.data(), 60), 0);
  EXPECT_EQ(ZyTarn301_TxSend(-1, frame.data(), 60), 0);
  EXPECT_EQ(ZyTarn301_TxSend(0, nullptr, 60), 0);
  EXPECT_EQ(ZyTarn301_TxSend(0, frame.data(), 0), 0);
  EXPECT_EQ(ZyTarn301_TxSend(0, frame.data(), -60), 0);
  EXPECT_EQ(ZyTarn301_TxSend(0, frame.data(), int32_t(frame.size())), 0);
  EXPECT_TRUE(Sent().empty());

  {
    std::lock_guard lock(shared_->mutex);
    shared_->fail_sends = true;
  }
  EXPECT_EQ(ZyTarn301_TxSend(0, frame.data(), 60), 0);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->fail_sends = false;
  }
  zt::TheTransport().Close();
  EXPECT_EQ(zt::SendPortFrame(0, frame.data(), 60), 0);
}

TEST_F(PortServices, EnableTxSendWritesTheCounterControlOnlyWhenTheModeChanges) {
  // Bit 8 is set beforehand so that its clearing can be seen in the shadow: 0x1FF becomes 0x0FF.
  zt::Shadows().receive_config[0] = 0x1FF;
  EXPECT_EQ(ZyTarn301_EnableTxSend(0, 1, 0, 0, 0), 1);
  EXPECT_EQ(ZyTarn301_EnableTxSend(0, 0x101, 0, 0, 0), 1);  // same low byte
  EXPECT_EQ(ZyTarn301_EnableTxSend(1, 3, 0, 0, 0), 1);
  EXPECT_EQ(ZyTarn301_EnableTxSend(0, 0, 0, 0, 0), 1);
  EXPECT_EQ(ZyTarn301_EnableTxSend(2, 1, 0, 0, 0), 0);
  // Four accepted calls give three writes: 0x1001 for mode 1, nothing for 0x101, whose low byte is
  // 1 again, 0x1000 for mode 3 and 0x1100 for mode 0.
  EXPECT_EQ(WriteCommands(Sent()),
            (std::vector<Pairs>{{{0x40000054, 0x1001}}, {{0x40000054, 0x1000}}, {{0x40000054, 0x1100}}}));
  EXPECT_EQ(zt::Shadows().receive_config[0], 0x0FFu);  // bit 8 cleared, not written

  ExpectReplies(false);
  tester_.mute = true;
  // The mode is kept per port: port 1 last had mode 3, so 0 is a change for it although port 0
  // already has 0. A write is therefore tried, and its missing reply fails the call.
  EXPECT_EQ(ZyTarn301_EnableTxSend(1, 0, 0, 0, 0), 0);
}

// ---- Small switches ---------------------------------------------------------------

TEST_F(PortServices, LinkStatusIsRequestedOnlyWhileBothPortsArePolled) {
  for (uint8_t selector : {uint8_t(0), uint8_t(1), uint8_t(254)}) {
    zt::SetPollSelector(selector);
    // The call reports success even when it sends nothing, so the result does not tell whether a
    // request went out.
    EXPECT_EQ(ZyTarn301_GetLinkStatus(), 1);
  }
  EXPECT_TRUE(Sent().empty());
  zt::SetPollSelector(255);
  EXPECT_EQ(ZyTarn301_GetLinkStatus(), 1);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  // Byte 14 is the command's kind and the word at 16 its first address. Kind 1 reads a block, so
  // the address carries no read bit.
  EXPECT_EQ(sent[0][14], 1);
  EXPECT_EQ(Be32(sent[0], 16), 0x400000D4u);
}

TEST_F(PortServices, RxDiSetsItsBitInBothControlWordVariants) {
  auto& sh = zt::Shadows();
  // Port 0's bit is bit 20 and port 1's is bit 4: 0x000D000D becomes 0x001D000D, then 0x001D001D,
  // and clearing port 0 leaves 0x000D001D. The unsent variant follows the same steps and ends with
  // port 1's 0x10.
  sh.port_control = 0x000D000D;
  EXPECT_EQ(ZyTarn301_SetRxDI(0, 1), 1);
  EXPECT_EQ(ZyTarn301_SetRxDI(1, 3), 1);
  EXPECT_EQ(ZyTarn301_SetRxDI(0, 2), 1);  // bit 0 only
  EXPECT_EQ(ZyTarn301_SetRxDI(255, 1), 0);
  EXPECT_EQ(sh.port_control_unsent, 0x10u);
  EXPECT_EQ(WriteCommands(Sent()),
            (std::vector<Pairs>{{{0x400000D0, 0x001D000D}}, {{0x400000D0, 0x001D001D}}, {{0x400000D0, 0x000D001D}}}));
}

TEST_F(PortServices, RxBertWorksInPacketGeneratorModeOnlyAndSetsThePortBits) {
  auto& sh = zt::Shadows();
  zt::State().operating_mode = zt::kModeTap;
  EXPECT_EQ(ZyTarn301_SetRxBERT(0, 1, 0), 0);
  zt::State().operating_mode = zt::kModePacketGenerator;
  EXPECT_EQ(ZyTarn301_SetRxBERT(3, 1, 0), 0);
  EXPECT_TRUE(Sent().empty());

  // A bit that does not belong to the BERT setting, to show that it survives: off writes 0x1 and
  // on writes 0x1 + 0xE00 = 0xE01.
  sh.port_config[1] = 0x1;
  EXPECT_EQ(ZyTarn301_SetRxBERT(255, 0x10000, 0), 1);  // low 16 bits 0: off
  EXPECT_EQ(ZyTarn301_SetRxBERT(1, 0x2, 0), 1);
  EXPECT_EQ(WriteCommands(Sent()),
            (std::vector<Pairs>{{{0x410000CC, 0}}, {{0x410000CC + kB, 0x1}}, {{0x410000CC + kB, 0xE01}}}));

  // The ZyTarn-801 also switches the port's bit of its port control word.
  ClearSent();
  zt::SetMachineId(3);
  sh.port_control = 0x00090009;
  EXPECT_EQ(ZyTarn301_SetRxBERT(255, 1, 0), 1);
  // For each port the control word goes out before the port's configuration. Port 0 sets bit 29
  // (0x20090009), then port 1 adds bit 13 (0x20092009).
  EXPECT_EQ(
      WriteCommands(Sent()),
      (std::vector<Pairs>{
          {{0x400000D0, 0x20090009}}, {{0x410000CC, 0xE00}}, {{0x400000D0, 0x20092009}}, {{0x410000CC + kB, 0xE01}}}));
}

TEST_F(PortServices, OscillatorReadClearsTheMeasureBitThenRequestsTheValue) {
  auto& sh = zt::Shadows();
  // Both measure bits start set: bit 13 for port 0 and bit 5 for port 1. Reading port 1 gives
  // 0x6040, and after an answered read the bit stays clear, which is why the failing read of port
  // 0 below starts from 0x6040.
  sh.measurement_control = 0x6060;
  EXPECT_EQ(ZyTarn301_ReadOSCValue(1), 1);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(Be32(sent[0], 16), 0x400000D4u);  // link status first
  EXPECT_EQ(WriteCommands({sent[1]}), (std::vector<Pairs>{{{0x400000DC, 0x6040}}}));
  EXPECT_EQ(sent[2][14], 1);
  EXPECT_EQ(Be32(sent[2], 16), 0x400000A4u);

  EXPECT_EQ(ZyTarn301_ReadOSCValue(2), 0);
  EXPECT_EQ(Sent().size(), 3u);

  // No answer: the bit is set again and the read fails.
  ClearSent();
  ExpectReplies(false);
  tester_.mute = true;
  EXPECT_EQ(ZyTarn301_ReadOSCValue(0), 0);
  // Port 0's bit is cleared (0x4040) and then restored (0x6040). The write that restores it is
  // sent even though the tester answers nothing.
  EXPECT_EQ(WriteCommands(Sent()), (std::vector<Pairs>{{{0x400000DC, 0x4040}}, {{0x400000DC, 0x6040}}}));
  EXPECT_EQ(sh.measurement_control, 0x6040u);
}

TEST_F(PortServices, LoopbackAndCaptureQueueAcceptTheirRangesOnly) {
  EXPECT_EQ(ZyTarn301_SetLoopback(2, 1), 0);
  EXPECT_EQ(ZyTarn301_SetLoopback(-1, 1), 0);
  // A mode the tester does not have leaves the ports as they are.
  for (int32_t mode : {-1, 6, 7, 255}) EXPECT_EQ(ZyTarn301_SetLoopback(0, mode), 0) << mode;
  EXPECT_EQ(ZyTarn301_SetLoopback(255, 6), 0);
  // Checked before the first accepted call, so it covers all the refused ones.
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(ZyTarn301_SetLoopback(0, 1), 1);
  EXPECT_FALSE(Sent().empty());

  for (int32_t queue : {0, 1, 2}) EXPECT_EQ(ZyTarn301_PopCaptureBuffer(queue), 1);
  for (int32_t queue : {-1, 3, 255}) EXPECT_EQ(ZyTarn301_PopCaptureBuffer(queue), 0);
}

}  // namespace

// Which replies a waiting command may take from the adapter itself: only
// those that no decoder of the receive path reads.
TEST_F(PortServices, OnlyRepliesThatNothingDecodesCompleteTheirCommandAlone) {
  RouteReplies();
  // Built before the checks, as in the library's own counter reads, so that the question of which
  // replies have a decoder is asked of a filled map.
  zt::BuildReplyHandlerMap();
  constexpr uint32_t kRead = 0x80000000;
  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t first_word;
    bool alone;
  };
  // The first word counts with its read bit: a read of 0x400000DC brings a PHY result that must be
  // decoded, while the reply to a write of the same register completes its command alone.
  const Case cases[] = {
      {"plain register read", 0, kRead | 0x41000200, true},
      {"register write", 0, 0x41000200, true},
      {"sequential write", 2, 0x60000000, true},
      {"EEPROM word", 0, 0x40000030, false},
      {"system id", 0, kRead | 0x40000000, false},
      {"version", 0, kRead | 0x40000004, false},
      {"link status", 0, kRead | 0x400000D4, false},
      {"PHY read", 0, kRead | 0x400000DC, false},
      {"PHY control write", 0, 0x400000DC, true},
      {"port A counters", 1, 0x42000000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zt::ReplyOnlyCompletesItsCommand(c.kind, 1, c.first_word), c.alone);
  }
}
