// The emulator's device models without a network: link status word, 93C56
// EEPROM, timed runs and notification frames.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "eeprom_93c56.h"
#include "frame_codec.h"
#include "port_link.h"
#include "traffic_engine.h"

namespace zemu {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// ---- Link status -----------------------------------------------------------

// The host's reading of one port's half of the link status word (Port A's
// bits; Port B's are the same eight bits lower): 255 down, else 8/2/0 for
// half duplex and 9/3/1 for full duplex at 1000/100/10 Mbit/s.
int HostLinkCode(uint32_t word, int port) {
  // Moving Port B's byte up by eight lets the masks below serve both ports: 0x0019 read for port 1
  // becomes 0x1900. Port A's own bits then lie at bit 16 and above, where no mask looks.
  const uint32_t bits = port == 0 ? word : word << 8;
  if (!(bits & 0x100) && !(bits & 0x4000) && !(bits & 0x8000)) return 255;
  // The 0x800 test comes first, and with neither speed bit set the port runs at 10 Mbit/s. For
  // 0x1900, 0x100 says up, 0x800 gives 8 and 0x1000 adds 1, so the code is 9.
  const int half = (bits & 0x800) ? 8 : (bits & 0x400) ? 2 : 0;
  return (bits & 0x1000) ? half + 1 : half;
}

TEST(EmuLinkStatus, EachMediaDecodesToItsHostLinkCode) {
  struct Case {
    PortMedia media;
    int code;
  };
  const Case cases[] = {
      {{true, 1000, true}, 9}, {{true, 100, true}, 3}, {{true, 10, true}, 1},
      {{true, 1000, false}, 8}, {{true, 100, false}, 2}, {{true, 10, false}, 0},
      {{false, 1000, true}, 255}, {{false, 10, false}, 255},
  };
  // The other port is down but keeps a speed and full duplex, so a speed or duplex bit leaking
  // into Port A's idle half would trip the b_only >> 8 check.
  const PortMedia other_down{false, 1000, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.media.speed_mbps) + (c.media.full_duplex ? " full" : " half") +
                 (c.media.link_up ? " up" : " down"));
    // The 801 is not in this list: its word puts Port A in bit 0 and carries no speed or duplex,
    // which HostLinkCode cannot read.
    for (Model model : {Model::ZyTarn101, Model::ZyTarn301, Model::ZyTarn301C}) {
      const uint32_t a_only = EncodeLinkStatus(model, c.media, other_down);
      const uint32_t b_only = EncodeLinkStatus(model, other_down, c.media);
      EXPECT_EQ(HostLinkCode(a_only, 0), c.code);
      EXPECT_EQ(HostLinkCode(a_only, 1), 255);
      EXPECT_EQ(HostLinkCode(b_only, 1), c.code);
      EXPECT_EQ(HostLinkCode(b_only, 0), 255);
      EXPECT_EQ(a_only >> 16, 0u);
      EXPECT_EQ(b_only >> 8, 0u);
    }
  }
}

TEST(EmuLinkStatus, WordsByModel) {
  const PortMedia up{true, 1000, true};
  const PortMedia slow{true, 100, false};
  const PortMedia down{false, 1000, true};
  struct Case {
    Model model;
    PortMedia a, b;
    uint32_t word;
  };
  // Each word is two bytes side by side, Port A's in the high one. In the 101 row, 100 Mbit/s half
  // duplex gives 0x400 + 0x100 and Port B's gigabit full duplex 0x19, hence 0x0519. On the 801 the
  // slow port gives the same single bit as the fast one.
  const Case cases[] = {
      {Model::ZyTarn301, up, up, 0x1919},  // A bits 12, 11, 8; B bits 4, 3, 0
      {Model::ZyTarn301, down, up, 0x0019},
      {Model::ZyTarn301, up, down, 0x1900},
      {Model::ZyTarn101, slow, up, 0x0519},
      {Model::ZyTarn301C, down, down, 0x0000},
      // The 801 reports link only, and Port A in bit 0.
      {Model::ZyTarn801, up, up, 0x0101},
      {Model::ZyTarn801, slow, down, 0x0001},
      {Model::ZyTarn801, down, slow, 0x0100},
      {Model::ZyTarn801, down, down, 0x0000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeLinkStatus(c.model, c.a, c.b), c.word) << "model " << int(c.model);
  }
  EXPECT_TRUE(IsSupportedSpeed(10) && IsSupportedSpeed(100) && IsSupportedSpeed(1000));
  EXPECT_FALSE(IsSupportedSpeed(0) || IsSupportedSpeed(2500) || IsSupportedSpeed(-100));
}

TEST(EmuLinkStatus, UnknownInterfaceHasNoCarrier) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  std::string problem;
  EXPECT_FALSE(InterfaceHasCarrier(fd, "emtnosuch9", &problem));
  EXPECT_NE(problem.find("emtnosuch9"), std::string::npos) << problem;
  EXPECT_FALSE(InterfaceHasCarrier(fd, "a-name-longer-than-fifteen", &problem));
  EXPECT_FALSE(problem.empty());
  close(fd);
}

// ---- EEPROM ----------------------------------------------------------------

uint32_t ReadWord(uint8_t nibble, unsigned address) {
  // Shifts bind tighter than ors, so the nibble lands in bits 28 to 30 and the address from bit 16
  // up. Keep the nibble below 8: an 8 would set bit 31, the bit that makes 0x90070000 below a
  // read.
  return uint32_t(nibble) << 28 | kEepromReadBit | address << 16;
}
uint32_t WriteEnable(uint8_t nibble) { return uint32_t(nibble) << 28 | kEepromWriteEnableBit; }
uint32_t WriteDisable(uint8_t nibble) { return uint32_t(nibble) << 28 | kEepromWriteDisableBit; }
uint32_t WriteWord(uint8_t nibble, unsigned address, uint16_t data) {
  // None of the command bits is set, and that absence is what makes the word a write: WriteWord(1,
  // 5, 0x3412) is 0x10053412.
  return uint32_t(nibble) << 28 | address << 16 | data;
}

TEST(EmuEeprom, ReadLatchesTheWordInTheLowHalf) {
  Eeprom93C56 eeprom(Model::ZyTarn301);
  eeprom.SetWord(7, 0xBEEF);
  EXPECT_EQ(eeprom.Command(0x90070000), EepromAction::Read);  // as the host builds it
  EXPECT_EQ(eeprom.ReadRegister(), 0x0000BEEFu);
  // Word 127 is the last one and was not set here, so the 0 that follows shows that this read
  // replaced the 0xBEEF in the latch.
  EXPECT_EQ(eeprom.Command(ReadWord(1, 127)), EepromAction::Read);
  EXPECT_EQ(eeprom.ReadRegister(), 0u);
  // An address beyond the chip leaves the latch alone.
  EXPECT_EQ(eeprom.Command(ReadWord(1, 7)), EepromAction::Read);
  EXPECT_EQ(eeprom.Command(ReadWord(1, 128)), EepromAction::AddressTooLarge);
  EXPECT_EQ(eeprom.Command(ReadWord(1, 255)), EepromAction::AddressTooLarge);
  EXPECT_EQ(eeprom.ReadRegister(), 0xBEEFu);
}

TEST(EmuEeprom, WritesOnlyBetweenEnableAndDisable) {
  Eeprom93C56 eeprom(Model::ZyTarn301C);
  const uint16_t before = eeprom.Word(5);
  EXPECT_EQ(eeprom.Command(WriteWord(1, 5, 0x3412)), EepromAction::WriteRefused);
  EXPECT_EQ(eeprom.Word(5), before);

  EXPECT_EQ(eeprom.Command(WriteEnable(1)), EepromAction::WriteEnable);
  EXPECT_TRUE(eeprom.write_enabled());
  EXPECT_EQ(eeprom.Command(WriteWord(1, 5, 0x3412)), EepromAction::Written);
  EXPECT_EQ(eeprom.Command(WriteWord(1, 6, 0xFFFF)), EepromAction::Written);
  EXPECT_EQ(eeprom.Command(WriteWord(1, 200, 0x1111)), EepromAction::AddressTooLarge);
  // A read in between does not end write mode.
  EXPECT_EQ(eeprom.Command(ReadWord(1, 5)), EepromAction::Read);
  EXPECT_EQ(eeprom.ReadRegister(), 0x3412u);
  EXPECT_EQ(eeprom.Command(WriteWord(1, 7, 0x0707)), EepromAction::Written);
  EXPECT_EQ(eeprom.Command(WriteDisable(1)), EepromAction::WriteDisable);
  EXPECT_EQ(eeprom.Command(WriteWord(1, 5, 0x0000)), EepromAction::WriteRefused);

  EXPECT_EQ(eeprom.Word(5), 0x3412);
  EXPECT_EQ(eeprom.Word(6), 0xFFFF);
  EXPECT_EQ(eeprom.Word(7), 0x0707);
  EXPECT_EQ(eeprom.Word(200), 0);
}

TEST(EmuEeprom, OnlyTheModelsNibbleIsObeyed) {
  struct Case {
    Model model;
    int nibble;  // -1: none
  };
  for (const Case& c : {Case{Model::ZyTarn301, 1}, Case{Model::ZyTarn301C, 1}, Case{Model::ZyTarn101, 4},
                        Case{Model::ZyTarn801, -1}}) {
    SCOPED_TRACE(int(c.model));
    Eeprom93C56 eeprom(c.model);
    eeprom.SetWord(3, 0x1234);
    for (uint8_t wrong = 0; wrong < 8; ++wrong) {
      // Both sides are compared as int, so the 801's -1 matches no nibble and all eight are tried
      // on it.
      if (wrong == c.nibble) continue;
      EXPECT_EQ(eeprom.Command(WriteEnable(wrong)), EepromAction::WrongNibble);
      EXPECT_EQ(eeprom.Command(WriteWord(wrong, 3, 0xDEAD)), EepromAction::WrongNibble);
      EXPECT_EQ(eeprom.Command(ReadWord(wrong, 3)), EepromAction::WrongNibble);
    }
    EXPECT_FALSE(eeprom.write_enabled());
    EXPECT_EQ(eeprom.Word(3), 0x1234);
    EXPECT_EQ(eeprom.ReadRegister(), 0u);
    if (c.nibble < 0) {
      EXPECT_EQ(EepromCommandNibble(c.model), std::nullopt);
      continue;
    }
    EXPECT_EQ(EepromCommandNibble(c.model), c.nibble);
    // The xor with 5 below turns nibble 1 into 4 and 4 into 1, so each model is offered the nibble
    // that another model obeys.
    const uint8_t right = uint8_t(c.nibble);
    EXPECT_EQ(eeprom.Command(ReadWord(right, 3)), EepromAction::Read);
    EXPECT_EQ(eeprom.ReadRegister(), 0x1234u);
    EXPECT_EQ(eeprom.Command(WriteEnable(right)), EepromAction::WriteEnable);
    // Enabled by the right nibble, a write with a wrong one still counts for nothing.
    EXPECT_EQ(eeprom.Command(WriteWord(uint8_t(right ^ 5), 3, 0xDEAD)), EepromAction::WrongNibble);
    EXPECT_EQ(eeprom.Word(3), 0x1234);
  }
}

// The host's decoding of the device information words.
struct DeviceInfo {
  std::string module, pcb, serial_number, date;
  int layout_version;
  MacAddress mac;
};

DeviceInfo DecodeAsHost(const EepromImage& image) {
  // Each word holds two characters, low byte first. The text is cut at the first NUL; a field
  // filled to its end has none, so find() gives npos and everything is kept. Padding spaces stay.
  auto text = [&](unsigned first, unsigned count) {
    std::string out;
    for (unsigned t = 0; t < count; ++t) {
      out.push_back(char(image[first + t] & 0xFF));
      out.push_back(char(image[first + t] >> 8));
    }
    return out.substr(0, out.find('\0'));
  };
  DeviceInfo info;
  info.module = text(16, 8);
  info.pcb = text(32, 2);
  info.serial_number = text(38, 10);
  info.date = text(48, 6);
  // Word 33 is also the second half of the board text "A112". Its low byte '1' is 49 and its high
  // byte '2' is 50, so the sum is (49 - 48) * 10 + (50 - 48) = 12.
  info.layout_version = ((image[33] & 0xFF) - 48) * 10 + ((image[33] >> 8) - 48);
  for (unsigned t = 0; t < 3; ++t) {
    info.mac[2 * t] = uint8_t(image[64 + t]);
    info.mac[2 * t + 1] = uint8_t(image[64 + t] >> 8);
  }
  return info;
}

TEST(EmuEeprom, DefaultImageHoldsTheDeviceInformation) {
  struct Case {
    Model model;
    const char* module;
    const char* serial_number;
  };
  const MacAddress mac{0x02, 0x5E, 0xC1, 0x21, 0x00, 0x42};
  for (const Case& c : {Case{Model::ZyTarn301C, "ZyTarn-301C", "ZT301C-160324-0042"},
                        Case{Model::ZyTarn301, "ZyTarn-301", "ZT301-160324-0042"},
                        Case{Model::ZyTarn101, "ZyTarn-101", "ZT101-160324-0042"}}) {
    SCOPED_TRACE(c.module);
    const EepromImage image = Eeprom93C56(c.model).Image();
    EXPECT_EQ(image, DefaultEepromImage(c.model));
    const DeviceInfo info = DecodeAsHost(image);
    EXPECT_EQ(info.module, c.module);
    EXPECT_EQ(info.pcb, "A112");
    EXPECT_EQ(info.layout_version, 12);
    EXPECT_EQ(info.serial_number, c.serial_number);
    // Six words hold twelve characters. The ten-character date is filled up with spaces, which the
    // decoding keeps, while the shorter texts above end in NULs.
    EXPECT_EQ(info.date, "2016-03-24  ");
    EXPECT_EQ(info.mac, mac);
    EXPECT_EQ(LoadEepromText(image, kEepromSerialNumber), c.serial_number);
    EXPECT_EQ(LoadEepromMac(image), mac);
    // Low byte first: "Zy" is 0x795A.
    EXPECT_EQ(image[16], 0x795A);
    EXPECT_EQ(image[64], 0x5E02);
    // Nothing outside the information fields.
    for (unsigned w : {0u, 15u, 24u, 31u, 34u, 37u, 54u, 63u, 67u, 127u}) EXPECT_EQ(image[w], 0) << w;
  }
}

TEST(EmuEeprom, TextFieldsArePaddedAndCut) {
  EepromImage image;
  image.fill(0xFFFF);
  StoreEepromText(image, {10, 3}, "abc");
  EXPECT_EQ(image[10], 0x6261);
  EXPECT_EQ(image[11], 0x0063);
  EXPECT_EQ(image[12], 0x0000);
  EXPECT_EQ(image[13], 0xFFFF);
  StoreEepromText(image, {126, 4}, "12345678");  // runs off the end
  // Words 126 to 129 are asked for but the image ends at 127, so only "1234" is stored: '3' is
  // 0x33 in the low byte, '4' is 0x34 in the high one.
  EXPECT_EQ(image[127], 0x3433);
  EXPECT_EQ(LoadEepromText(image, {126, 4}), "1234");
  StoreEepromText(image, {20, 2}, "too long for two words");
  EXPECT_EQ(LoadEepromText(image, {20, 2}), "too ");
}

// ---- Timed runs ------------------------------------------------------------

class TimedRuns : public ::testing::Test {
 protected:
  using TimePoint = TrafficEngine::TimePoint;
  // The clock moves only when At() sets it, so these tests need no sleeping. Keep the declaration
  // order: start_ copies now_, and engine_ comes last because its callbacks use ended_ and now_.
  TimePoint now_ = TimePoint{} + 1000s;
  const TimePoint start_ = now_;
  std::vector<int> ended_;
  TimedRunEngine engine_{[this](int port) { ended_.push_back(port); }, [this] { return now_; }};

  // Takes the time since the start, not since the last call. The clock is moved before Advance(),
  // so the engine is told the same time by its argument and by its clock callback.
  void At(std::chrono::microseconds since_start) {
    now_ = start_ + since_start;
    engine_.Advance(now_);
  }
};

TEST_F(TimedRuns, CountedRunEndsAfterOneMicrosecondAFrame) {
  engine_.StartRun(0, 5000);
  EXPECT_EQ(engine_.State(0), RunState::Running);
  EXPECT_EQ(engine_.NextDeadline(), start_ + 5ms);
  At(4999us);
  EXPECT_TRUE(ended_.empty());
  At(5000us);
  EXPECT_EQ(ended_, std::vector<int>{0});
  EXPECT_EQ(engine_.State(0), RunState::Idle);
  EXPECT_EQ(engine_.NextDeadline(), std::nullopt);
  At(10s);
  EXPECT_EQ(ended_, std::vector<int>{0}) << "a run ends once";
}

TEST_F(TimedRuns, RunTimeIsClampedToOneMillisecondAndTwoSeconds) {
  EXPECT_EQ(TimedRunEngine::RunTime(1), 1ms);
  EXPECT_EQ(TimedRunEngine::RunTime(999), 1ms);
  EXPECT_EQ(TimedRunEngine::RunTime(1500), 1500us);
  EXPECT_EQ(TimedRunEngine::RunTime(2000000), 2s);
  // The cast makes the shift a 64-bit one. The result is the largest 48-bit count, which at a
  // microsecond a frame would last almost nine years without the clamp.
  EXPECT_EQ(TimedRunEngine::RunTime(uint64_t(0xFFFF) << 32 | 0xFFFFFFFF), 2s);
}

TEST_F(TimedRuns, StopCancelsAndContinuousNeverEnds) {
  engine_.StartRun(0, 3000);
  engine_.StartRun(1, 0);
  At(1ms);
  engine_.StopRun(0);
  EXPECT_EQ(engine_.State(0), RunState::Idle);
  EXPECT_EQ(engine_.NextDeadline(), std::nullopt) << "a continuous run has no end";
  At(1h);
  EXPECT_TRUE(ended_.empty());
  EXPECT_EQ(engine_.State(1), RunState::Running);
  engine_.StopRun(1);
  EXPECT_EQ(engine_.State(1), RunState::Idle);
}

TEST_F(TimedRuns, PauseHoldsTheRemainingTime) {
  engine_.StartRun(1, 10000);
  At(4ms);
  engine_.PauseRun(1);
  EXPECT_EQ(engine_.State(1), RunState::Paused);
  EXPECT_EQ(engine_.NextDeadline(), std::nullopt);
  At(1s);
  EXPECT_TRUE(ended_.empty());
  engine_.ResumeRun(1);
  // Of the 10 ms, 4 had passed at the pause, so 6 remain and count from the resume at 1 s. The
  // paused time itself is not charged to the run.
  EXPECT_EQ(engine_.NextDeadline(), start_ + 1s + 6ms);
  At(1s + 5999us);
  EXPECT_TRUE(ended_.empty());
  At(1s + 6ms);
  EXPECT_EQ(ended_, std::vector<int>{1});
  // Pause and resume of an idle port change nothing.
  engine_.PauseRun(1);
  engine_.ResumeRun(1);
  EXPECT_EQ(engine_.State(1), RunState::Idle);
}

TEST_F(TimedRuns, RunCommandNibbles) {
  // Stop and start in one nibble restart the run.
  engine_.StartRun(0, 2000);
  At(1500us);
  ApplyRunCommand(engine_, 0, kRunStop | kRunStart, 2000);
  // The restart at 1.5 ms gets its full 2 ms again. Had the start been carried out before the
  // stop, the port would be idle here and have no deadline.
  EXPECT_EQ(engine_.NextDeadline(), start_ + 3500us);
  ApplyRunCommand(engine_, 0, kRunPause, 0);
  EXPECT_EQ(engine_.State(0), RunState::Paused);
  ApplyRunCommand(engine_, 0, kRunResume, 0);
  EXPECT_EQ(engine_.State(0), RunState::Running);
  ApplyRunCommand(engine_, 0, kRunStop, 0);
  EXPECT_EQ(engine_.State(0), RunState::Idle);
  At(1s);
  EXPECT_TRUE(ended_.empty());

  // Both ports' nibbles of the both-ports register.
  EXPECT_EQ(PortNibbleOfBothPortsCommand(0x08080000, 0), kRunStart);
  EXPECT_EQ(PortNibbleOfBothPortsCommand(0x08080000, 1), kRunStart);
  // Port A's nibble is bits 24 to 27 and Port B's bits 16 to 19, so 0xF4F2FFFF gives 4 and 2. The
  // F digits around them check that the neighbouring bits are masked off.
  EXPECT_EQ(PortNibbleOfBothPortsCommand(0xF4F2FFFF, 0), kRunStop);
  EXPECT_EQ(PortNibbleOfBothPortsCommand(0xF4F2FFFF, 1), kRunPause);
  EXPECT_EQ(PortRegister(kRunCommandRegister, 1), 0x430000F0u);
  EXPECT_EQ(PortRegister(kFrameCountLowRegister, 1), 0x430000FCu);
}

TEST_F(TimedRuns, PortsRunIndependently) {
  engine_.StartRun(0, 8000);
  At(1ms);
  engine_.StartRun(1, 2000);
  EXPECT_EQ(engine_.NextDeadline(), start_ + 3ms);
  At(3ms);
  EXPECT_EQ(ended_, std::vector<int>{1});
  At(8ms);
  EXPECT_EQ(ended_, (std::vector<int>{1, 0}));
  engine_.StartRun(7, 1000);  // no such port
  EXPECT_EQ(engine_.NextDeadline(), std::nullopt);
}

// ---- Notification frames ---------------------------------------------------

TEST(EmuNotification, FrameLayout) {
  const MacAddress host{0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00};
  const MacAddress tester{0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE};
  Bytes expected{0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00, 0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE, 0xFF, 0x06, 0x0A, 0x01};
  // Destination, source, type 0xFF06, kind and flags take 16 bytes. Zeros fill the frame to 60,
  // the smallest Ethernet frame without its FCS.
  expected.resize(60, 0);
  EXPECT_EQ(EncodeNotification(kNotifyPortARunEnd, kRunEndFlag, host, tester), expected);
}

}  // namespace
}  // namespace zemu
