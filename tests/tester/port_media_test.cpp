// Media type, crossover mode, port configuration and PHY access against an
// in-memory tester whose MDIO bridge answers from a small PHY model: the
// register writes on the wire, their grouping into commands, and the
// events the host gets.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "debug_log.h"
#include "device_info.h"
#include "emulated_spi_flash.h"
#include "spi_bridge.h"
#include "events.h"
#include "fake_link.h"
#include "host_events.h"
#include "library_state.h"
#include "port_media.h"
#include "receive_path.h"
#include "register_shadows.h"

using testsupport::Be32;
using testsupport::Bytes;
using testsupport::HostEvents;

namespace {

constexpr uint32_t kPortControl = 0x400000D0;
constexpr uint32_t kLinkPoll = 0x400000D4;
constexpr uint32_t kMdio = 0x400000D8;
constexpr uint32_t kMdioResult = 0x400000DC;
// Set in the address word of a pair to turn a write into a read, so 0x400000DC goes out as
// 0xC00000DC. Tests mask it off or look for it to tell the two apart.
constexpr uint32_t kReadFlag = 0x80000000u;

using Pair = std::pair<uint32_t, uint32_t>;
using Command = std::vector<Pair>;  // the address/value pairs of one kind-0 frame

// The value is not masked, so it has to fit in 16 bits or it would spill into the register field.
// Mdio(1, 9, 0x1300) gives 0x00291300: port in bit 21, register from bit 16, value below.
uint32_t Mdio(int port, int reg, uint32_t value) { return uint32_t(port) << 21 | uint32_t(reg) << 16 | value; }
// Bit 24 makes the bridge read the register instead of writing it; MdioReadWord(1, 28) is
// 0x013C0000. The request is still sent as a write to the MDIO address.
uint32_t MdioReadWord(int port, int reg) { return 1u << 24 | uint32_t(port) << 21 | uint32_t(reg) << 16; }

// The tester's two PHYs behind its MDIO bridge: a write of the MDIO word
// writes a PHY register or starts a read, whose result is then read from
// 0x400000DC as (register << 16) | value.
struct PhyModel {
  // Guards the registers and the pending result, which the responder changes through Apply while a
  // test body uses Get and Set.
  std::mutex mutex;
  std::array<std::array<uint16_t, 32>, 2> regs{};
  // Holds a single pending read: a second MDIO read replaces it before or after it has been
  // fetched.
  uint32_t result = 0;
  // When false, a fetch of the read result gets no reply, while MDIO writes and read requests are
  // still applied.
  bool answers = true;

  // Applies the MDIO writes of a sent frame; false when the frame reads a
  // result that must go unanswered.
  bool Apply(const Bytes& f, testsupport::FakeTester& tester) {
    // Byte 14 is the frame kind and byte 15 the pair count; 24 bytes is the least that holds one
    // pair. Other frames return true so that the tester's own responder handles them.
    if (f.size() < 24 || f[14] != 0) return true;
    std::lock_guard lock(mutex);
    // Pair i fills bytes 16 + 8i to 23 + 8i, and the second condition stops at the end of a short
    // frame whatever count it claims: in 60 bytes the last pair that fits is i = 4.
    for (size_t i = 0; i < f[15] && 24 + 8 * i <= f.size(); ++i) {
      const uint32_t a = Be32(f, 16 + 8 * i), v = Be32(f, 20 + 8 * i);
      if (a == kMdio) {
        const int port = (v >> 21) & 1, reg = (v >> 16) & 0x1F;
        // The value is captured when the read is requested, not when it is fetched. The low 16
        // bits of a read request are ignored and change no register.
        if (v & (1u << 24)) result = uint32_t(reg) << 16 | regs[size_t(port)][size_t(reg)];
        else regs[size_t(port)][size_t(reg)] = uint16_t(v);
      } else if (a == (kMdioResult | kReadFlag)) {
        if (!answers) return false;
        // The tester's lock is taken while the model's own is held, so a caller must not hold the
        // tester's lock when entering here. The result goes into the tester's register so that its
        // normal responder can answer with it.
        std::lock_guard registers(tester.mutex);
        tester.registers[kMdioResult] = result;
      }
    }
    return true;
  }
  uint16_t Get(int port, int reg) {
    std::lock_guard lock(mutex);
    return regs[size_t(port)][size_t(reg)];
  }
  void Set(int port, int reg, uint16_t value) {
    std::lock_guard lock(mutex);
    regs[size_t(port)][size_t(reg)] = value;
  }
};

// Fixture that puts the PHY model in front of the in-memory tester and gives the library's global
// state a known start for each test. Tests call the public API, then inspect the frames sent, the
// PHY registers, the host events or the log.
class PortMedia : public testsupport::FakeLinkTest {
 protected:
  void SetUp() override {
    FakeLinkTest::SetUp();
    // Apply has to run before the tester's responder, because it places the PHY result in the
    // register that the responder then reads. Returning no answers models a lost reply.
    shared_->SetResponder([this](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
      if (!phy_.Apply(sent, tester_)) return {};
      return tester_.Responder()(sent);
    });
    // PHY read results reach the library through its receive path.
    zt::TheTransport().Open(std::make_unique<testsupport::FakePacketIo>(shared_), zt::RouteReceivedFrame, {},
                            zt::ReplyOnlyCompletesItsCommand);
    zt::State().device_ready = true;
    // Shadows and port media state live outside the fixture. Without both resets, bits set by an
    // earlier test would be merged into the words this one expects.
    zt::Shadows().Reset();
    zt::ResetPortMedia();
    // Model 1 is the default here; tests switch to 3 where the other port control layout or a
    // second model matters.
    zt::SetMachineId(1);
    HostEvents::Clear();
    zt::SetHostCallback(HostEvents::Record);
    zt::debug_log.Attach(&log_);
  }
  void TearDown() override {
    // The log writes into a buffer owned by the fixture, so it is detached before that buffer is
    // destroyed.
    zt::debug_log.Close();
    zt::SetHostCallback(nullptr);
    zt::State().device_ready = false;
    FakeLinkTest::TearDown();
    zt::SetMachineId(0);  // the receive thread has ended
  }

  // Every kind-0 command sent since the last call, reads with their flag.
  std::vector<Command> Commands() {
    // The cursor seen_ makes each call return only newer traffic. Tests therefore call this and
    // drop the result to discard setup frames before the step they check.
    auto sent = Sent();
    std::vector<Command> out;
    for (size_t n = seen_; n < sent.size(); ++n) {
      const Bytes& f = sent[n];
      // Frames of other kinds are skipped here but still counted as seen, since the cursor moves
      // to the full length at the end.
      if (f.size() < 24 || f[14] != 0) continue;
      Command c;
      for (size_t i = 0; i < f[15]; ++i) c.emplace_back(Be32(f, 16 + 8 * i), Be32(f, 20 + 8 * i));
      out.push_back(std::move(c));
    }
    seen_ = sent.size();
    return out;
  }
  // Only the write pairs, in order.
  std::vector<Pair> Writes() {
    // Built on Commands, so it moves the same cursor: after one of the two has been called, the
    // other no longer sees that traffic. The grouping into frames is lost. MDIO read requests stay
    // in the list because they are writes on the wire.
    std::vector<Pair> out;
    for (const auto& c : Commands())
      for (const auto& p : c)
        if (!(p.first & kReadFlag)) out.push_back(p);
    return out;
  }
  std::wstring Log() const { return log_.str(); }

  PhyModel phy_;
  std::wstringbuf log_;
  // Index into the sent frames of the first one not yet returned by Commands.
  size_t seen_ = 0;
};

// The defaults give no advertised modes and no manual master or slave role, which is enough for
// codes where only the control value matters.
ZyTarn301_MediaType_T Media(int port, int code, int advertise = 0, uint8_t manual = 0, uint8_t master = 0) {
  ZyTarn301_MediaType_T m{};
  m.port = port;
  m.mediaCode = code;
  m.advertise = advertise;
  m.manualMasterSlave = manual;
  m.masterValue = master;
  return m;
}

ZyTarn301_PortConfig_T Unchanged(int port) {
  ZyTarn301_PortConfig_T c;
  // All bits set means "leave this field alone", so a test changes just the fields it names.
  // portCtl801 is the exception: 0xFF there is a real value that sets both of its bits, so zero is
  // its neutral setting.
  std::memset(&c, 0xFF, sizeof c);
  c.port = port;
  c.portCtl801 = 0;
  return c;
}

// ---- Media type -------------------------------------------------------------

TEST_F(PortMedia, EachMediaCodeSendsItsControlValueFramedByLinkPolling) {
  // Advertisement 0x3F with a manual slave role: register 4 = 0x01E1 and,
  // for the gigabit codes, register 9 = 0x1300.
  struct Case {
    int code;
    uint16_t control;
    // Expected ForcedMedia answer: true for codes whose control value leaves auto-negotiation
    // (0x1000) off.
    bool forced;
    // Number of MDIO writes in the one PHY frame. Forced 10/100 needs register 0 alone, forced
    // gigabit adds register 9 for the master or slave role, and the negotiating codes add register
    // 4 as well.
    enum { Single, Pair, Triple } shape;
  } cases[] = {{0, 0x0000, true, Case::Single},   {1, 0x0100, true, Case::Single},  {2, 0x2000, true, Case::Single},
               {3, 0x2100, true, Case::Single},   {4, 0x1200, false, Case::Triple}, {5, 0x1300, false, Case::Triple},
               {6, 0x3200, false, Case::Triple},  {7, 0x3300, false, Case::Triple}, {8, 0x0040, true, Case::Pair},
               {9, 0x0140, true, Case::Pair},     {10, 0x1240, false, Case::Triple}, {11, 0x1340, false, Case::Triple}};
  for (int model : {1, 3}) {
    zt::SetMachineId(model);
    for (int port : {0, 1}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << model << " port " << port << " code " << c.code);
        Commands();
        ASSERT_EQ(ZyTarn301_SetMediaType(Media(port, c.code, 0x3F, 1, 0)), 1);
        // 0x1300 is the manual-role bit 0x1000 plus 0x0200 and 0x0100 for the two gigabit modes in
        // advertise bits 0x20 and 0x10. The master bit 0x0800 is absent because the role is slave.
        // Codes up to 7 send zero, withdrawing gigabit.
        const uint32_t gigabit = c.code <= 7 ? 0 : 0x1300;
        Command phy;
        if (c.shape == Case::Single) phy = {{kMdio, Mdio(port, 0, c.control)}};
        if (c.shape == Case::Pair) phy = {{kMdio, Mdio(port, 9, gigabit)}, {kMdio, Mdio(port, 0, c.control)}};
        if (c.shape == Case::Triple)
          phy = {{kMdio, Mdio(port, 4, 0x01E1)}, {kMdio, Mdio(port, 9, gigabit)}, {kMdio, Mdio(port, 0, c.control)}};
        // Polling goes off and on in frames of its own around a single PHY frame. Register 0 comes
        // last in that frame, because it starts negotiation and the advertisement must already be
        // in place by then.
        const std::vector<Command> expected = {{{kLinkPoll, 0}}, phy, {{kLinkPoll, 0x40000000}}};
        EXPECT_EQ(Commands(), expected);
        EXPECT_EQ(zt::ForcedMedia(port), c.forced);
        EXPECT_EQ(phy_.Get(port, 0), c.control);
      }
    }
  }
}

TEST_F(PortMedia, AdvertisementAndMasterSlaveComposeRegistersFourAndNine) {
  struct Case {
    // Advertise bits 0x01, 0x02, 0x04 and 0x08 become 0x0020, 0x0040, 0x0080 and 0x0100 in
    // register 4, on top of a constant 0x0001; bits 0x10 and 0x20 become 0x0100 and 0x0200 in
    // register 9. So 0x24 gives 0x0081 and 0x0200.
    int code, advertise;
    uint8_t manual, master;
    uint16_t reg4, reg9;
  } cases[] = {
      {9, 0x30, 1, 1, 0x0001, 0x1B00},   // the gigabit pair carries no register 4
      {4, 0x0F, 0, 0, 0x01E1, 0x0000},
      {11, 0x01, 0, 1, 0x0021, 0x0000},  // the role only counts when set by hand
      {11, 0x12, 1, 0, 0x0041, 0x1100},
      {10, 0x24, 0, 0, 0x0081, 0x0200},
      {5, 0x38, 1, 1, 0x0101, 0x0000},   // codes 0-7 clear register 9
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " advertise " << c.advertise);
    phy_.Set(1, 4, 0x0001);
    // Seeded with ones so that an expected zero proves register 9 was really written. The 0x0001
    // in register 4 is what the first case must find untouched.
    phy_.Set(1, 9, 0xFFFF);
    ASSERT_EQ(ZyTarn301_SetMediaType(Media(1, c.code, c.advertise, c.manual, c.master)), 1);
    EXPECT_EQ(phy_.Get(1, 4), c.reg4);
    EXPECT_EQ(phy_.Get(1, 9), c.reg9);
  }
}

TEST_F(PortMedia, PowerDownWritesOnlyRegisterZeroAndLeavesLinkPollingAlone) {
  // Port 0 is put into forced mode first, so the checks below can show that powering down port 1
  // does not disturb the other port's flag.
  ZyTarn301_SetMediaType(Media(0, 9));
  ASSERT_TRUE(zt::ForcedMedia(0));
  Commands();
  EXPECT_EQ(ZyTarn301_SetMediaType(Media(1, 255)), 1);
  // 0x0800 is the power-down bit of the standard PHY control register. The single frame also shows
  // that no link-poll write surrounds it.
  EXPECT_EQ(Commands(), (std::vector<Command>{{{kMdio, Mdio(1, 0, 0x0800)}}}));
  EXPECT_TRUE(zt::ForcedMedia(0));
  EXPECT_FALSE(zt::ForcedMedia(1));
}

TEST_F(PortMedia, RefusedPortsAndUnknownCodesTouchNothing) {
  struct Case {
    // A refused port returns 0, while an unknown code on a valid port returns 1 and still sends
    // nothing. Port 255 is refused here, although port configuration and PHY access take it as
    // both ports.
    int port, code, result;
  } cases[] = {{255, 3, 0}, {2, 3, 0}, {-1, 3, 0}, {0, 12, 1}, {1, -1, 1}, {0, 254, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " code " << c.code);
    EXPECT_EQ(ZyTarn301_SetMediaType(Media(c.port, c.code)), c.result);
    EXPECT_TRUE(Commands().empty());  // link polling is never switched off and forgotten
  }
  EXPECT_NE(Log().find(L"(API)DoZyTarn301_SetMediaType wrong PortID: 2"), std::wstring::npos);
}

TEST_F(PortMedia, LogLineShowsTheComposedRegisters) {
  // Code 3 sends register 0 alone, yet the line shows the composed register 4 value 01E1 too. M, G
  // and speed are the words for registers 4, 9 and 0; G is 0000 because codes 0-7 clear it.
  ZyTarn301_SetMediaType(Media(1, 3, 0x3F, 1, 1));
  EXPECT_NE(Log().find(L"port (1) M:01E1, G:0000, speed:2100"), std::wstring::npos) << Log();
  ZyTarn301_SetMediaType(Media(0, 9, 0x30, 1, 1));
  EXPECT_NE(Log().find(L"port (0) M:0001, G:1B00, speed:0140"), std::wstring::npos) << Log();
}

TEST_F(PortMedia, FailedWritesAreReportedAndLinkPollingStillComesBack) {
  ExpectReplies(false);
  tester_.mute = true;  // commands leave, no reply comes back
  EXPECT_EQ(ZyTarn301_SetMediaType(Media(0, 4, 0x0F)), 0);
  auto writes = Writes();
  ASSERT_FALSE(writes.empty());
  // Even when the PHY writes go unanswered, the last word written must turn polling back on.
  EXPECT_EQ(writes.back(), Pair(kLinkPoll, 0x40000000));

  tester_.mute = false;
  shared_->fail_sends = true;
  // With sends failing, both paths must return 0: the one framed by polling writes and the bare
  // power-down write.
  EXPECT_EQ(ZyTarn301_SetMediaType(Media(0, 3)), 0);
  EXPECT_EQ(ZyTarn301_SetMediaType(Media(0, 255)), 0);
  shared_->fail_sends = false;
}

// The tester answers a write pair with the value written: the echo of a
// write to the link-poll control register says nothing about the links.
// Only a read of the register is a link status (a media change that the
// host saw as both links down stayed so until the next real change).
TEST_F(PortMedia, TheEchoesOfTheLinkPollWritesAreNoLinkStatus) {
  ZyTarn301_SetMediaType(Media(0, 7, 0x0F));
  ZyTarn301_SetMediaType(Media(1, 3, 0x08));
  ZyTarn301_PortConfig(Unchanged(0));
  uint16_t value = 0;
  ASSERT_EQ(zt::MdioRead(0, 24, &value), 1);  // a paged register: polling paused
  bool polled = false;
  for (const Pair& p : Writes()) polled |= p.first == kLinkPoll;
  // Without this check the empty event list below could pass simply because no link-poll write had
  // been sent.
  ASSERT_TRUE(polled);  // the calls above did write the register
  EXPECT_TRUE(HostEvents::OfType(EventLinkStatus).empty());

  // Port A 100M full (bits 8, 10, 12), Port B 1G full (bits 0, 3, 4).
  {
    std::lock_guard lock(tester_.mutex);
    tester_.registers[kLinkPoll] = 0x1519;
  }
  ASSERT_EQ(ZyTarn301_GetLinkStatus(), 1);
  // The status comes from the reply on the receive path, so the test waits for the event instead
  // of expecting it when the call returns.
  const auto link = HostEvents::WaitFor(EventLinkStatus);
  ASSERT_TRUE(link.has_value());
  // The numbers match the media codes: 3 is the code with control value 0x2100, 100M full, and 9
  // the one with 0x0140, 1G full.
  EXPECT_EQ(link->U16(18), 3);
  EXPECT_EQ(link->U16(22), 9);
  EXPECT_EQ(HostEvents::OfType(EventLinkStatus).size(), 1u);
}

// ---- Crossover mode ----------------------------------------------------------

TEST_F(PortMedia, CrossoverModesSetTheirPhyBits) {
  struct Case {
    uint16_t mode;
    // Expected values after starting from 0x8068 and 0xAB4D. Bit 15 of register 16 and the high
    // byte 0xAB of register 30 survive in each mode, so both registers must be read, changed and
    // written back, not overwritten whole.
    uint16_t reg16, reg30, reg24;  // reg24 only with forced media
    bool restart;
  } cases[] = {
      {0, 0xC068, 0xAB00, 0xF000, true},
      {1, 0x8000, 0xAB4D, 0xF207, false},  // mode 1 is the start-up mode
      {2, 0xC068, 0xABCD, 0xF000, true},
  };
  for (int model : {1, 3}) {
    zt::SetMachineId(model);
    for (bool forced : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << model << " forced " << forced << " mode " << c.mode);
        // Returns the port to start-up mode 1, so modes 0 and 2 count as a change and restart
        // negotiation while mode 1 does not.
        zt::ResetPortMedia();
        // Code 3 forces the media and code 4 negotiates. This has to come before the register
        // seeds, since it writes register 0 itself.
        ZyTarn301_SetMediaType(Media(1, forced ? 3 : 4));
        phy_.Set(1, 16, 0x8068);
        phy_.Set(1, 30, 0xAB4D);
        phy_.Set(1, 24, 0x0000);
        phy_.Set(1, 0, 0x0100);
        Commands();
        ZyTarn301_SetAutoMDIX(1, c.mode);
        EXPECT_EQ(phy_.Get(1, 16), c.reg16);
        EXPECT_EQ(phy_.Get(1, 30), c.reg30);
        // With negotiated media register 24 keeps its seed. With forced media it holds the whole
        // last word written, page bits included, because the model has no pages.
        EXPECT_EQ(phy_.Get(1, 24), forced ? c.reg24 : 0x0000);
        // 0x1300 is the seeded 0x0100 with 0x1200 added, the enable and restart bits for
        // auto-negotiation in the standard control register.
        EXPECT_EQ(phy_.Get(1, 0), c.restart ? 0x1300 : 0x0100);
        EXPECT_EQ(phy_.Get(0, 16), 0);  // the other port is left alone
      }
    }
  }
}

TEST_F(PortMedia, AutoNegotiationRestartsOnlyWhenTheModeChanges) {
  auto restarts = [this] {
    int n = 0;
    // Counts writes to PHY register 0. Read requests also appear in Writes, so bit 24 has to be
    // excluded or reading register 0 would count as a restart.
    for (const auto& [a, v] : Writes())
      if (a == kMdio && !(v & (1u << 24)) && ((v >> 16) & 0x1F) == 0) ++n;
    return n;
  };
  Commands();
  // Mode 1 is already in force after the reset, so asking for it is no change.
  ZyTarn301_SetAutoMDIX(0, 1);
  EXPECT_EQ(restarts(), 0);
  ZyTarn301_SetAutoMDIX(0, 2);
  EXPECT_EQ(restarts(), 1);
  ZyTarn301_SetAutoMDIX(0, 2);
  EXPECT_EQ(restarts(), 0);
  ZyTarn301_SetAutoMDIX(1, 2);  // each port keeps its own mode
  EXPECT_EQ(restarts(), 1);
  // A mode above 2 and a port above 1 are both dropped before anything reaches the wire.
  ZyTarn301_SetAutoMDIX(0, 3);
  ZyTarn301_SetAutoMDIX(2, 0);
  EXPECT_TRUE(Commands().empty());
}

// ---- Port configuration ------------------------------------------------------

struct ConfigCase {
  const char* name;
  int port;
  // Chooses the machine: true runs the case as model 3, false as model 1. Flow control shows the
  // difference, at bit 30 or 22 for Port A and 14 or 6 for Port B.
  bool m801;
  void (*set)(ZyTarn301_PortConfig_T&);
  // The five words of the expected frame, in wire order. Port A's bits sit 8 above Port B's in the
  // measurement word and 16 above in the control word, as with 14 and 6, or 22 and 6.
  uint32_t measure, control, link_poll, port_word, offset;
};

TEST_F(PortMedia, EachPortConfigFieldLandsInItsBit) {
  // Offsets are sent in 4-byte units: 12 becomes 3 and 24 becomes 6. The value -4 is coded as 8,
  // and 28 or 0x8000 is refused by setting bit 31. Fields too wide for their place are cut: txCtl2
  // = 6 keeps its low two bits, 2, and portWordValue = -2 loses bit 31, which belongs to
  // portWordFlag.
  const ConfigCase cases[] = {
      {"unchanged", 0, false, [](ZyTarn301_PortConfig_T&) {}, 0, 0, 0x40000000, 0, 0},
      {"linkPoll off", 1, false, [](ZyTarn301_PortConfig_T& c) { c.linkPoll = 0; }, 0, 0, 0, 0, 0},
      {"measureHigh A", 0, false, [](ZyTarn301_PortConfig_T& c) { c.measureHigh = 1; }, 1u << 14, 0, 0x40000000, 0, 0},
      {"measureHigh B", 1, true, [](ZyTarn301_PortConfig_T& c) { c.measureHigh = 1; }, 1u << 6, 0, 0x40000000, 0, 0},
      {"measureLow A", 0, true, [](ZyTarn301_PortConfig_T& c) { c.measureLow = 1; }, 1u << 13, 0, 0x40000000, 0, 0},
      {"measureLow B", 1, false, [](ZyTarn301_PortConfig_T& c) { c.measureLow = 1; }, 1u << 5, 0, 0x40000000, 0, 0},
      {"portCtlA A", 0, false, [](ZyTarn301_PortConfig_T& c) { c.portCtlA = 1; }, 0, 1u << 16, 0x40000000, 0, 0},
      {"portCtlA B 801", 1, true, [](ZyTarn301_PortConfig_T& c) { c.portCtlA = 1; }, 0, 1u << 0, 0x40000000, 0, 0},
      {"flow A", 0, false, [](ZyTarn301_PortConfig_T& c) { c.flowControl = 1; }, 0, 1u << 22, 0x40000000, 0, 0},
      {"flow B", 1, false, [](ZyTarn301_PortConfig_T& c) { c.flowControl = 1; }, 0, 1u << 6, 0x40000000, 0, 0},
      {"flow A 801", 0, true, [](ZyTarn301_PortConfig_T& c) { c.flowControl = 1; }, 0, 1u << 30, 0x40000000, 0, 0},
      {"flow B 801", 1, true, [](ZyTarn301_PortConfig_T& c) { c.flowControl = 1; }, 0, 1u << 14, 0x40000000, 0, 0},
      {"rxDI A 801", 0, true, [](ZyTarn301_PortConfig_T& c) { c.rxDI = 1; }, 0, 1u << 20, 0x40000000, 0, 0},
      {"rxDI B", 1, false, [](ZyTarn301_PortConfig_T& c) { c.rxDI = 1; }, 0, 1u << 4, 0x40000000, 0, 0},
      {"portWordFlag", 1, false, [](ZyTarn301_PortConfig_T& c) { c.portWordFlag = 1; }, 0, 0, 0x40000000,
       0x80000000, 0},
      {"portWordValue", 0, false, [](ZyTarn301_PortConfig_T& c) { c.portWordValue = 0x12345678; }, 0, 0,
       0x40000000, 0x12345678, 0},
      {"portWordValue keeps the flag bit", 0, false, [](ZyTarn301_PortConfig_T& c) { c.portWordValue = -2; }, 0,
       0, 0x40000000, 0x7FFFFFFE, 0},
      {"offset 0", 0, false, [](ZyTarn301_PortConfig_T& c) { c.offsetBytes = 0; }, 0, 0, 0x40000000, 0, 0},
      {"offset 12", 0, false, [](ZyTarn301_PortConfig_T& c) { c.offsetBytes = 12; }, 0, 0, 0x40000000, 0, 3},
      {"offset 24", 1, false, [](ZyTarn301_PortConfig_T& c) { c.offsetBytes = 24; }, 0, 0, 0x40000000, 0, 6},
      {"offset -4", 0, false, [](ZyTarn301_PortConfig_T& c) { c.offsetBytes = 0xFFFC; }, 0, 0, 0x40000000, 0, 8},
      {"offset 0x8000", 0, false, [](ZyTarn301_PortConfig_T& c) { c.offsetBytes = 0x8000; }, 0, 0, 0x40000000, 0,
       0x80000000},
      {"offset 28", 0, false, [](ZyTarn301_PortConfig_T& c) { c.offsetBytes = 28; }, 0, 0, 0x40000000, 0,
       0x80000000},
      {"txCtl2", 1, false, [](ZyTarn301_PortConfig_T& c) { c.txCtl2 = 3; }, 0, 0, 0x40000000, 0, 3u << 15},
      {"txCtl2 two bits", 0, false, [](ZyTarn301_PortConfig_T& c) { c.txCtl2 = 6; }, 0, 0, 0x40000000, 0, 2u << 15},
      {"portCtl801 A", 0, true, [](ZyTarn301_PortConfig_T& c) { c.portCtl801 = 0xFF; }, 0, 3u << 17, 0x40000000, 0,
       0},
      {"portCtl801 B", 1, true, [](ZyTarn301_PortConfig_T& c) { c.portCtl801 = 2; }, 0, 2u << 1, 0x40000000, 0, 0},
      {"portCtl801 not sent to others", 0, false, [](ZyTarn301_PortConfig_T& c) { c.portCtl801 = 0xFF; }, 0, 0,
       0x40000000, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Unchanged fields resend the shadow, so without a reset each case would also carry the bits
    // of the cases before it.
    zt::Shadows().Reset();
    zt::SetMachineId(c.m801 ? 3 : 1);
    ZyTarn301_PortConfig_T config = Unchanged(c.port);
    c.set(config);
    Commands();
    ASSERT_EQ(ZyTarn301_PortConfig(config), 1);
    // Port 1's own registers lie 0x2000000 higher, so its port word is at 0x43000030. The first
    // three words of the frame are shared by both ports.
    const uint32_t stride = uint32_t(c.port) * 0x2000000;
    // The address 0x400000DC has two roles: read, it returns the MDIO result; written, it takes
    // the measurement control bits. That is why the first pair uses kMdioResult.
    const std::vector<Command> expected = {{{kMdioResult, c.measure},
                                            {kPortControl, c.control},
                                            {kLinkPoll, c.link_poll},
                                            {0x41000030 + stride, c.port_word},
                                            {0x41000004 + stride, c.offset}}};
    EXPECT_EQ(Commands(), expected);
  }
}

TEST_F(PortMedia, BothPortControlLayoutsAreKeptInStep) {
  ZyTarn301_PortConfig_T config = Unchanged(0);
  config.flowControl = 1;
  config.rxDI = 1;
  config.portCtl801 = 0xFF;
  ASSERT_EQ(ZyTarn301_PortConfig(config), 1);  // on a ZyTarn-301C
  EXPECT_EQ(zt::Shadows().port_control.load(), 1u << 22 | 1u << 20);
  // The same settings in the layout that this model does not send: flow control moves from bit 22
  // to 30, rxDI stays at 20, and portCtl801 appears only here, its 0xFF cut to two bits.
  EXPECT_EQ(zt::Shadows().port_control_unsent.load(), 1u << 30 | 1u << 20 | 3u << 17);
  EXPECT_EQ(zt::SavedFlowControl(0), 1);
  EXPECT_EQ(zt::SavedFlowControl(1), 0);
}

TEST_F(PortMedia, UnchangedFieldsKeepWhatEarlierCallsSet) {
  ZyTarn301_PortConfig_T config = Unchanged(0);
  config.flowControl = 1;
  config.offsetBytes = 8;
  config.portWordFlag = 1;
  ASSERT_EQ(ZyTarn301_PortConfig(config), 1);

  // The offset word is one for both ports; an invalid offset only sets the flag.
  config = Unchanged(1);
  // Not a multiple of four, so it is refused. The earlier offset of 8 bytes, stored as 2, stays
  // under the error flag and gives 0x80000002.
  config.offsetBytes = 2;
  Commands();
  ASSERT_EQ(ZyTarn301_PortConfig(config), 1);
  // Bit 22 is Port A's flow control from the first call, resent although this call configures port
  // 1. The port word is kept per port, so port 0's flag does not show up here.
  const std::vector<Command> expected = {{{kMdioResult, 0},
                                          {kPortControl, 1u << 22},
                                          {kLinkPoll, 0x40000000},
                                          {0x43000030, 0},
                                          {0x43000004, 0x80000002}}};
  EXPECT_EQ(Commands(), expected);
  EXPECT_EQ(zt::SavedPortWordFlag(0), 1);
  EXPECT_EQ(zt::SavedPortWordFlag(1), 0);
}

TEST_F(PortMedia, PortConfigPortsResetAndFailures) {
  // Port 255 means both ports, handled one after the other, each with a reset frame followed by
  // its configuration frame.
  ZyTarn301_PortConfig_T config = Unchanged(255);
  config.phyReset = 1;
  config.portCtlA = 1;
  ASSERT_EQ(ZyTarn301_PortConfig(config), 1);
  auto commands = Commands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0], (Command{{kMdio, Mdio(0, 0, 0x8000)}}));
  EXPECT_EQ(commands[1][1], Pair(kPortControl, 1u << 16));
  EXPECT_EQ(commands[1][3].first, 0x41000030u);
  EXPECT_EQ(commands[2], (Command{{kMdio, Mdio(1, 0, 0x8000)}}));
  // The second frame carries Port A's bit as well, because the control word is shared and builds
  // on what the first port just set.
  EXPECT_EQ(commands[3][1], Pair(kPortControl, 1u << 16 | 1u << 0));
  EXPECT_EQ(commands[3][3].first, 0x43000030u);

  config.port = 2;
  EXPECT_EQ(ZyTarn301_PortConfig(config), 0);
  EXPECT_TRUE(Commands().empty());

  ExpectReplies(false);
  tester_.mute = true;
  config = Unchanged(255);
  EXPECT_EQ(ZyTarn301_PortConfig(config), 0);
  // An unanswered command for Port A makes the call return 0 but does not keep Port B's command
  // from going out.
  EXPECT_EQ(Commands().size(), 2u);  // both ports are still configured
}

// ---- PHY access --------------------------------------------------------------

TEST_F(PortMedia, ReadPhyOfBothPortsReportsPortAFirst) {
  phy_.Set(0, 2, 0x0141);
  phy_.Set(1, 2, 0x0CC2);
  // The low half is the register number and the high half the page, here 0xFFFF; register 2 has no
  // pages.
  ASSERT_EQ(ZyTarn301_ReadPHY(255, 2 | 0xFFFF0000u), 1);
  auto events = HostEvents::OfType(EventPhyRead);
  ASSERT_EQ(events.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i].frame.size(), 60u);
    // Event layout: port at 16, register at 18, value at 20. The time fields stay zero.
    EXPECT_EQ(events[i].U16(16), i);
    EXPECT_EQ(events[i].U16(18), 2);
    EXPECT_EQ(events[i].seconds, 0u);
    EXPECT_EQ(events[i].microseconds, 0u);
  }
  EXPECT_EQ(events[0].U16(20), 0x0141);
  EXPECT_EQ(events[1].U16(20), 0x0CC2);

  EXPECT_EQ(ZyTarn301_ReadPHY(2, 2), 0);
  EXPECT_EQ(ZyTarn301_ReadPHY(0, 32), 0);
}

TEST_F(PortMedia, PagedRegisterReadSelectsItsPageWithLinkPollingPaused) {
  phy_.Set(1, 28, 0x0123);
  Commands();
  ASSERT_EQ(ZyTarn301_ReadPHY(1, 5u << 16 | 28), 1);
  // Page 5 is placed from bit 10 of register 28, giving 0x1400. The page write, the read request
  // and the fetch of the result are separate frames, all inside the polling pause, so that polling
  // cannot come between page selection and read.
  const std::vector<Command> expected = {{{kLinkPoll, 0}},
                                         {{kMdio, Mdio(1, 28, 0x1400)}},
                                         {{kMdio, MdioReadWord(1, 28) | 0x1400}},  // low bits as last written
                                         {{kMdioResult | kReadFlag, 0}},
                                         {{kLinkPoll, 0x40000000}}};
  auto commands = Commands();
  ASSERT_EQ(commands.size(), expected.size());
  // Frame 3 is the fetch of the result; its value word is not compared, just its address below.
  for (size_t i = 0; i < expected.size(); ++i)
    if (i != 3) {
      EXPECT_EQ(commands[i], expected[i]) << i;
    }
  EXPECT_EQ(commands[3][0].first, kMdioResult | kReadFlag);
  // The model keeps one word per register, so the page write replaced the seeded 0x0123 and is
  // what the read returns.
  EXPECT_EQ(HostEvents::OfType(EventPhyRead).at(0).U16(20), 0x1400);  // the page write landed

  // Link polling switched off by the host stays off.
  ZyTarn301_PortConfig_T config = Unchanged(0);
  config.linkPoll = 0;
  ZyTarn301_PortConfig(config);
  Commands();
  ASSERT_EQ(ZyTarn301_ReadPHY(0, 23), 1);
  // Restoring after the pause must use the host's own setting, so a link-poll write here has to
  // carry zero and not the default 0x40000000.
  for (const auto& [a, v] : Writes())
    if (a == kLinkPoll) {
      EXPECT_EQ(v, 0u);
    }
}

TEST_F(PortMedia, WritePhyMergesPageSelectors) {
  struct Case {
    int reg;
    // The selector replaces the page bits of the value. Register 23 takes it in place: 0xFFFF with
    // 0x0A00 gives 0xFAFF. Register 24 shifts it by 12 and sets the low three bits: 0x0123 with 3
    // gives 0x3127. Register 28 shifts it by 10, so 0x15 gives 0x5400, and 29 uses bit 15.
    // Register 2 ignores it, and 0xFFFF leaves register 23's value as it is.
    uint16_t value, selector, sent;
  } cases[] = {
      {23, 0xFFFF, 0x0A00, 0xFAFF}, {23, 0x1234, 0xFFFF, 0x1234}, {24, 0x0123, 3, 0x3127},
      {28, 0x0000, 0x15, 0x5400},   {28, 0xFFFF, 0x00, 0x83FF},   {29, 0xFFFF, 0, 0x7FFF},
      {29, 0x0001, 1, 0x8001},      {2, 0x1234, 0x0A00, 0x1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "register " << c.reg << " selector " << c.selector);
    Commands();
    // The upper half of the selector argument is filled with 0xABCD to show that it is ignored.
    ASSERT_EQ(ZyTarn301_WritePHY(255, uint32_t(c.reg) << 16 | c.value, 0xABCD0000u | c.selector), 1);
    EXPECT_EQ(Commands(), (std::vector<Command>{{{kMdio, Mdio(0, c.reg, c.sent)}}, {{kMdio, Mdio(1, c.reg, c.sent)}}}));
  }
  EXPECT_EQ(ZyTarn301_WritePHY(0, 32u << 16, 0xFFFF), 0);
  EXPECT_EQ(ZyTarn301_WritePHY(3, 2u << 16, 0xFFFF), 0);
  shared_->fail_sends = true;
  EXPECT_EQ(ZyTarn301_WritePHY(255, 2u << 16, 0xFFFF), 0);
  shared_->fail_sends = false;
  EXPECT_TRUE(Commands().empty());
}

TEST_F(PortMedia, UnansweredPhyReadEndsAsLostDevice) {
  ExpectReplies(false);
  phy_.answers = false;
  Commands();
  EXPECT_EQ(ZyTarn301_ReadPHY(1, 28), 0);
  int requests = 0;
  for (const auto& c : Commands())
    if (c[0].first == (kMdioResult | kReadFlag)) ++requests;
  // One first attempt and 11 retries, which is why 11 notices are expected below.
  EXPECT_EQ(requests, 12);
  // Register 28 tells the host of every retry.
  auto notices = HostEvents::OfType(EventNotice);
  ASSERT_EQ(notices.size(), 11u);
  EXPECT_EQ(notices[0].U16(16), 1);
  EXPECT_EQ(notices[0].U32(18), 2u);
  EXPECT_EQ(notices[0].U32(22), 0u);
  auto lost = HostEvents::OfType(EventDeviceLost);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].U16(16), 1);
  EXPECT_EQ(lost[0].U32(18), 254u);
  EXPECT_TRUE(HostEvents::OfType(EventPhyRead).empty());
  // Link polling is back on after the failed paged read.
  EXPECT_EQ(zt::Shadows().link_poll.load(), 0x40000000u);
  // Both the shadow and the tester's register are checked: the shadow alone would not prove that
  // the restoring write left the library.
  EXPECT_EQ(tester_.registers[kLinkPoll], 0x40000000u);

  // A failed read leaves the register it meant to change alone.
  HostEvents::Clear();
  Commands();
  // A mode change reads a register, alters some bits and writes it back. With no read value there
  // is nothing valid to write, so just the read requests may appear.
  ZyTarn301_SetAutoMDIX(0, 2);
  for (const auto& [a, v] : Writes())
    if (a == kMdio) {
      EXPECT_TRUE(v & (1u << 24)) << std::hex << v;  // reads only
    }
  EXPECT_TRUE(HostEvents::OfType(EventNotice).empty());  // only register 28 gives notices
}

TEST_F(PortMedia, DiagnosticsGoToTheLog) {
  phy_.Set(0, 2, 0x0141);
  EXPECT_EQ(ZyTarn301_T1(), 1);
  // The value is logged in hexadecimal without leading zeros, so 0x0141 shows as 141.
  EXPECT_NE(Log().find(L"\tPReg2 141"), std::wstring::npos) << Log();
  EXPECT_EQ(ZyTarn301_T2(), 1);
  EXPECT_NE(Log().find(L"READ"), std::wstring::npos);
  // No flash is attached in this test, so the identity read fails; the call logs zeros with error
  // 2 and still returns 1.
  EXPECT_NE(Log().find(L"\tManuID 0, MemType 0, Size 0, Err 2"), std::wstring::npos) << Log();
}

TEST_F(PortMedia, FlashIdentityIsReadThroughTheBridge) {
  auto flash = std::make_shared<zt::EmulatedSpiFlash>();
  zt::SetSpiBridgeForTesting(flash);
  ASSERT_EQ(ZyTarn3_EEProm_Init(), 1);  // the lines routed to the flash
  // Drops the requests made by the initialisation, so that the count of one below belongs to the
  // identity read.
  flash->ClearRequests();
  EXPECT_EQ(ZyTarn301_T2(), 1);
  EXPECT_NE(Log().find(L"READ"), std::wstring::npos);
  EXPECT_NE(Log().find(L"\tManuID 20, MemType 20, Size 15, Err 0"), std::wstring::npos) << Log();
  // One identity read: command 0x9F, three bytes back.
  auto requests = flash->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, zt::kSpiTransferCode);
  // Guards the index below: the command byte follows 24 bytes that precede it in the request.
  ASSERT_GT(requests[0].input.size(), 24u);
  EXPECT_EQ(requests[0].input[24], 0x9F);

  // An adapter that has gone away: zeros and error 2, still result 1.
  flash->SetLost(true);
  EXPECT_EQ(ZyTarn301_T2(), 1);
  EXPECT_NE(Log().find(L"\tManuID 0, MemType 0, Size 0, Err 2"), std::wstring::npos) << Log();
  // The flash is made reachable again before the shutdown, and the bridge is detached last, so the
  // shutdown still runs against the emulated flash.
  flash->SetLost(false);
  ZyTarn3_EEProm_Shutdown();
  zt::SetSpiBridgeForTesting(nullptr);
}

TEST_F(PortMedia, PortConfigKeepsTheMeasurementBitsTheReceivePathSets) {
  // The receive path sets bit 13 of the measurement control word after a
  // measured value; a port configuration that leaves that bit alone must
  // neither lose it nor bring back a cleared one, whatever the interleaving.
  zt::TheTransport().SetDeviceConnected(false);  // both sides' writes fail at once: all time goes to the shadow
  zt::SetHostCallback(nullptr);
  std::atomic<bool> stop{false};
  std::thread configure([&] {
    ZyTarn301_PortConfig_T c = Unchanged(0);
    // Toggling the neighbouring bit makes each call change the shared word. A plain load, change
    // and store could then write back an old copy of bit 13; the update has to be atomic for the
    // loop below to find no loss.
    for (uint16_t high = 0; !stop; high ^= 1) {
      c.measureHigh = high;  // bit 14, next to the receive path's bit 13
      ZyTarn301_PortConfig(c);
    }
  });
  uint8_t reply[24] = {};
  // A read reply for 0xC00000A0, the read flag plus 0x400000A0, with the value 0x3E8, 1000. This
  // is the measured value that makes the receive path set bit 13.
  const uint8_t head[8] = {0xC0, 0x00, 0x00, 0xA0, 0, 0, 0x03, 0xE8};
  std::memcpy(reply, head, sizeof head);
  const zt::ReplyView measured{0, 1, reply, 2, 0, 0};
  auto& shadow = zt::Shadows().measurement_control;
  int lost = 0;
  // The race is timing dependent, so the loop tries for half a second and ends early at the first
  // loss.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (int i = 0; std::chrono::steady_clock::now() < end && lost == 0; ++i) {
    // Bit 13 is changed by this thread alone, here and through ProcessReply. If the load below
    // disagrees with the last change, the configuring thread must have stored a stale word.
    shadow.fetch_and(~(1u << 13));
    if (shadow.load() & (1u << 13)) ++lost;  // a stale store brought it back
    zt::ProcessReply(measured);
    if (!(shadow.load() & (1u << 13))) ++lost;  // a stale store lost it
  }
  stop = true;
  // The thread uses stop by reference, so it is joined before the result is checked and the
  // variables go out of scope.
  configure.join();
  EXPECT_EQ(lost, 0);
}

TEST_F(PortMedia, DiagnosticReadOfThePhyReturnsOneEvenWhenItFails) {
  zt::TheTransport().SetDeviceConnected(false);  // nothing leaves
  EXPECT_EQ(ZyTarn301_T1(), 1);
  // A failed read is logged as the value 0, so the return value of 1 does not tell the caller
  // whether the PHY answered.
  EXPECT_NE(Log().find(L"\tPReg2 0"), std::wstring::npos) << Log();
}

}  // namespace
