// Device identification, exported device data and the 93C56 EEPROM.
//
// The decoders get reply frames as the tester sends them; the exports run
// against an in-memory tester whose EEPROM access register behaves like the
// FPGA's (read latch, write enable and disable), with a stand-in for the
// receive path that hands EEPROM replies to the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZyTarn301API.h"
#include "debug_log.h"
#include "device_info.h"
#include "eeprom.h"
#include "events.h"
#include "fake_link.h"
#include "library_state.h"
#include "receive_path.h"
#include "reply_view.h"

using namespace std::chrono_literals;
using testsupport::Be32;
using testsupport::Bytes;
using testsupport::PutBe32;

namespace {

constexpr uint8_t kTesterMac[6] = {0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE};
constexpr uint32_t kAccess = 0x40000030;
// The access register address with bit 31 set, which turns a pair into a read: 0x40000030 |
// 0x80000000 = 0xC0000030. A pair at kAccess hands the EEPROM a command, and a pair at kAccessRead
// fetches the result of the previous one.
constexpr uint32_t kAccessRead = 0xC0000030;

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// A reply as the tester sends it: to the host's command source, EtherType
// FF 04, the kind and count of the command, the pairs, padded to 60 bytes.
Bytes ReplyFrame(const Pairs& pairs, uint8_t kind = 0) {
  // Up to five pairs fit in the 60-byte minimum (16 + 40 = 56), and the sixth makes the frame grow
  // to 64. Padding stays zero, so a short reply carries more words than its pairs account for.
  // Decoders must go by the count byte and not by the length alone.
  Bytes f(std::max<size_t>(60, 16 + 8 * pairs.size()), 0);
  const uint8_t to[6] = {0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00};
  std::copy(to, to + 6, f.begin());
  std::copy(kTesterMac, kTesterMac + 6, f.begin() + 6);
  f[12] = 0xFF;
  f[13] = 0x04;
  f[14] = kind;
  f[15] = uint8_t(pairs.size());
  for (size_t k = 0; k < pairs.size(); ++k) {
    PutBe32(f, 16 + 8 * k, pairs[k].first);
    PutBe32(f, 20 + 8 * k, pairs[k].second);
  }
  return f;
}

// What the receive path hands a decoder once the frame passed its checks.
zt::ReplyView View(const Bytes& frame, uint32_t seconds = 0, uint32_t microseconds = 0) {
  // The view only points into the frame, so the frame has to outlive it. A temporary passed
  // straight into a decoder call lives until the end of that statement, which is enough. The frame
  // must have at least 16 bytes, or the subtraction for word_count wraps around.
  zt::ReplyView v;
  v.kind = frame[14];
  v.count_byte = frame[15];
  v.words = frame.data() + 16;
  // Counts padding too: a reply with one pair is 60 bytes long and gives (60 - 16) / 4 = 11 words.
  // Tests that need a truncated reply therefore lower word_count by hand.
  v.word_count = (frame.size() - 16) / 4;
  v.seconds = seconds;
  v.microseconds = microseconds;
  return v;
}

// Read reply of `words.size()` EEPROM words from `first` (nibble N).
Bytes EepromReadReply(uint8_t nibble, uint8_t first, const std::vector<uint16_t>& words) {
  Pairs pairs;
  // Each EEPROM word takes two pairs, the command that latches it and the read that returns it. A
  // block of 16 words thus has 32 pairs and is 16 + 256 = 272 bytes long.
  for (size_t t = 0; t < words.size(); ++t) {
    pairs.push_back({kAccess, zt::EepromReadWord(nibble, uint8_t(first + t))});
    pairs.push_back({kAccessRead, words[t]});
  }
  return ReplyFrame(pairs);
}

// Text as the EEPROM keeps it: two characters a word, the first in the low
// byte; `count` words, zero-filled.
std::vector<uint16_t> TextWords(const std::string& text, size_t count) {
  std::vector<uint16_t> w(count, 0);
  // Even positions go to the low byte and odd ones to the high byte, so "07" (0x30, 0x37) becomes
  // 0x3730. Text beyond 2 * count characters is cut off, and shorter text leaves zeros that end
  // the string.
  for (size_t i = 0; i < text.size() && i < 2 * count; ++i)
    w[i / 2] |= uint16_t(uint8_t(text[i])) << (i % 2 ? 8 : 0);
  return w;
}

// Waits (bounded) for what the receive thread does after a command returned.
template <typename Predicate>
void WaitUntil(Predicate done) {
  // Gives up silently after about two seconds (200 times 10 ms), so the caller still has to assert
  // the condition afterwards.
  for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(10ms);
}

uint16_t Be16(const Bytes& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
uint32_t Le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// ---- The host's side -------------------------------------------------------

struct HostEvent {
  Bytes frame;
  uint32_t seconds, microseconds;
  // The event type sits in bytes 14 and 15, high byte first, unlike the payload fields after it,
  // which the tests read with Le32.
  uint16_t type() const { return Be16(frame, 14); }
};

// Guards g_events, because the callback may run on a receive thread while the test thread reads or
// clears the list.
std::mutex g_events_mutex;
std::condition_variable g_events_cv;
std::vector<HostEvent> g_events;

// Records a copy of the frame, so a test can inspect the bytes after the callback has returned.
// The exports are called before g_events_mutex is taken, which keeps this file's own lock out of
// any lock order with the library.
void OnHostEvent(const uint8_t* frame, int32_t length, uint32_t seconds, uint32_t microseconds) {
  // A host may read the exports from its callback; the library must not
  // hold its own locks while calling it.
  (void)ZyTarn301_93C56_Get();
  (void)GetModule();
  std::lock_guard lock(g_events_mutex);
  g_events.push_back({Bytes(frame, frame + length), seconds, microseconds});
  g_events_cv.notify_all();
}

// Returns copies in order of arrival, so the result stays valid if another event is appended
// meanwhile.
std::vector<HostEvent> Events(uint16_t type) {
  std::lock_guard lock(g_events_mutex);
  std::vector<HostEvent> out;
  for (auto& e : g_events)
    if (e.type() == type) out.push_back(e);
  return out;
}

// Waits for at least n events of the type and returns false after two seconds. Events that came
// before the call count too, since the predicate is checked before waiting. To prove that exactly
// n came, a test has to let late ones arrive and then count with Events.
bool WaitForEvents(uint16_t type, size_t n) {
  std::unique_lock lock(g_events_mutex);
  return g_events_cv.wait_for(lock, 2s, [&] {
    size_t count = 0;
    for (auto& e : g_events) count += e.type() == type;
    return count >= n;
  });
}

// ---- Decoders ---------------------------------------------------------------

class DeviceData : public ::testing::Test {
 protected:
  // The exports and the library state are process-wide, so each test starts by putting them back.
  // ResetDeviceData has to come first because it sets model_index to 0, and these tests want a
  // 301, index 1, unless they choose another model.
  void SetUp() override {
    zt::ResetDeviceData();
    zt::SetMachineId(1);
    EEPROM_Version = 0;
    auto& s = zt::State();
    s.model_index = 1;
    s.usb_controller_present = false;
    s.device_info_complete = false;
    s.hardware_revision = 0;
    s.system_version = 0;
    s.fpga_major = s.fpga_minor = s.fpga_build = s.fpga_date = 0;
    std::memset(eeprom_93c56, 0, sizeof eeprom_93c56);
    {
      std::lock_guard lock(g_events_mutex);
      g_events.clear();
    }
    zt::SetHostCallback(&OnHostEvent);
    zt::debug_log.Attach(&log_);
  }
  void TearDown() override {
    // The log holds a pointer to log_, a member of this fixture, so it must be detached before the
    // fixture is destroyed.
    zt::debug_log.Close();
    zt::SetHostCallback(nullptr);
    // Some tests pretend the USB controller is there. Left set, the flag would make a 301
    // identification in a later test come out as machine 3.
    zt::State().usb_controller_present = false;
  }
  std::wstring Log() { return log_.str(); }

  std::wstringbuf log_;
};

// The identification reply on a ZyTarn-101: read of 0x40000000 and 0x4000000C.
const Bytes kId101Reply = {
    0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00, 0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE, 0xFF, 0x04, 0x00, 0x02,
    0xC0, 0x00, 0x00, 0x00, 0xDD, 0x10, 0x12, 0x34, 0xC0, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x35,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// In the captured frame, 0xDD101234 selects the 101, and its low half plays no part. The second
// value, 0x35, has bits 6 and 7 clear, which means POF on this model, and its low hex digit gives
// revision 5.
TEST_F(DeviceData, SystemIdentificationOfA101WithClearPofBitsIsPof) {
  zt::OnSystemIdReply(View(kId101Reply));
  EXPECT_EQ(zt::State().model_index.load(), 2);
  EXPECT_EQ(Tarn_Machine_ID, 2);
  EXPECT_EQ(zt::State().capture_limit.load(), 0x4000u);
  EXPECT_EQ(zt::State().hardware_revision.load(), 5u);
  EXPECT_EQ(Tarn_IsPOF, 1);
  EXPECT_EQ(zt::EepromCommandNibble(), 4);
}

// Runs pairs of identification word and hardware word through the decoder. The upper half of the
// first word picks the model. A USB controller turns a 301 identification into machine 3 while
// model_index stays 1, so the two numbers are not interchangeable.
TEST_F(DeviceData, SystemIdentificationTable) {
  struct Case {
    uint32_t id;
    bool usb;
    uint32_t second_address, hardware;
    int model_index, machine_id;
    uint32_t capture_limit;
    int pof;
    uint32_t hardware_revision;  // 9: untouched
    const char* module;
  };
  const Case cases[] = {
      {0xDD100000, false, 0xC000000C, 0x00000041, 2, 2, 0x4000, 0, 1, "ZyTarn-301C"},  // bit 6 set: not POF
      {0xDD100000, false, 0xC000000C, 0x00000082, 2, 2, 0x4000, 0, 2, "ZyTarn-301C"},  // bit 7 set: not POF
      {0xDD100000, false, 0x4000000C, 0x00000007, 2, 2, 0x4000, 1, 7, "ZyTarn-301C"},  // read flag ignored
      {0xDD30ABCD, false, 0xC000000C, 0x00000003, 1, 1, 0x8000, 0, 3, "ZyTarn-301C"},  // POF only on a 101
      {0xDD300000, true, 0xC000000C, 0x00000003, 1, 3, 0x8000, 0, 3, "ZyTarn-801"},
      {0xDD800000, false, 0xC000000C, 0x00000000, 3, 3, 0x8000, 0, 0, "ZyTarn-301C"},
      {0x12340000, false, 0xC000000C, 0x00000004, 1, 1, 0x8000, 0, 4, "ZyTarn-301C"},  // unknown: a 301
      {0xDD100000, false, 0xFFFFFFFF, 0x00000000, 2, 2, 0x4000, 9, 9, "ZyTarn-301C"},  // no second read
      {0xDD100000, false, 0xC0000010, 0x00000000, 2, 2, 0x4000, 9, 9, "ZyTarn-301C"},  // another register
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "id " << c.id << " second " << c.second_address);
    zt::ResetDeviceData();
    zt::State().usb_controller_present = c.usb;
    // The value 9 marks fields the decoder must leave alone: rows whose second pair is not
    // register 0x0C expect to find it again in both the revision and the POF flag.
    zt::State().hardware_revision = 9;
    Tarn_IsPOF = 9;
    // No row expects machine 0, so a decoder that failed to set the machine number would be
    // noticed in each of them.
    zt::SetMachineId(0);
    zt::OnSystemIdReply(View(ReplyFrame({{0xC0000000, c.id}, {c.second_address, c.hardware}})));
    EXPECT_EQ(zt::State().model_index.load(), c.model_index);
    EXPECT_EQ(Tarn_Machine_ID, c.machine_id);
    EXPECT_EQ(zt::State().capture_limit.load(), c.capture_limit);
    EXPECT_EQ(Tarn_IsPOF, c.pof);
    EXPECT_EQ(zt::State().hardware_revision.load(), c.hardware_revision);
    EXPECT_STREQ(Tarn_Module, c.module);
  }
}

// The table is indexed by model_index, where 0 stands for a model not yet identified. An index
// past the end, such as 200, falls back to that same "N/A" row instead of reading outside the
// table.
TEST_F(DeviceData, ModelTableHasARowForEachIdentification) {
  EXPECT_STREQ(zt::Model(0).name, "N/A");
  EXPECT_STREQ(zt::Model(1).name, "ZyTarn-301 Series");
  EXPECT_STREQ(zt::Model(2).name, "ZyTarn-101 Series");
  EXPECT_STREQ(zt::Model(3).name, "ZyTarn-801 Series");
  EXPECT_EQ(zt::Model(3).eeprom_nibble, 0);
  EXPECT_EQ(zt::Model(3).capture_limit, 0x8000u);
  EXPECT_STREQ(zt::Model(200).name, "N/A");
}

TEST_F(DeviceData, IdentificationRepliesTooShortOrOfAnotherKindChangeNothing) {
  // A host read of 0x40000000 alone: the model, but nothing of register 0x0C.
  zt::State().hardware_revision = 9;
  zt::OnSystemIdReply(View(ReplyFrame({{0xC0000000, 0xDD100000}})));
  EXPECT_EQ(zt::State().model_index.load(), 2);
  EXPECT_EQ(zt::State().hardware_revision.load(), 9u);

  // The reset puts model_index at 0, so finding 0 at the end proves that none of the three
  // malformed replies was decoded.
  zt::ResetDeviceData();
  Bytes empty = ReplyFrame({});
  zt::OnSystemIdReply(View(empty));
  Bytes seq = ReplyFrame({{0xC0000000, 0xDD100000}}, 1);  // a sequential read
  zt::OnSystemIdReply(View(seq));
  Bytes cut = ReplyFrame({{0xC0000000, 0xDD100000}});
  zt::ReplyView cut_view = View(cut);
  // The frame was padded and would count as 11 words, so the cut has to be made in the view. One
  // word leaves the address without its value, although the count byte still promises a pair.
  cut_view.word_count = 1;  // the value word missing
  zt::OnSystemIdReply(cut_view);
  EXPECT_EQ(zt::State().model_index.load(), 0);
  EXPECT_NE(Log().find(L"System identification reply dropped"), std::wstring::npos);
}

// The low half of the word holds major, minor and build: 0x2345 gives 2, 3 and 0x45. The date
// comes out as month, day and year in BCD. In the third row, year field 7, month 9 and day 31
// become 2008 + 7 = 2015 and so 0x09312015.
TEST_F(DeviceData, VersionWordDecodes) {
  struct Case {
    uint32_t v;
    uint32_t date, major, minor, build;
  };
  const Case cases[] = {
      {0x8A1C2345, 0x00282021, 2, 3, 0x45},  // 2008 + 5 + 8, month 0, day 28
      {0x80780000, 0x03242016, 0, 0, 0},     // 24 March 2016
      {7u << 25 | 9u << 21 | 31u << 16 | 0xF0FF, 0x09312015, 15, 0, 0xFF},
      {15u << 21 | 1u << 16, 0x15012008, 0, 0, 0},  // month 15 stays two BCD digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.v);
    // A version reply needs all three pairs, so the hardware and system words are supplied
    // although this test is about the first. The 0x12 also checks that only the low digit, 2,
    // reaches the revision.
    zt::OnVersionReply(View(ReplyFrame({{0xC0000004, c.v}, {0xC000000C, 0x12}, {0xC0000040, 0}})));
    auto& s = zt::State();
    EXPECT_EQ(s.fpga_date.load(), c.date);
    EXPECT_EQ(s.fpga_major.load(), c.major);
    EXPECT_EQ(s.fpga_minor.load(), c.minor);
    EXPECT_EQ(s.fpga_build.load(), c.build);
    EXPECT_EQ(s.hardware_revision.load(), 2u);
  }
}

// Follows one reply from its three registers into the 82-byte event the host receives: a 16-byte
// header, then little-endian fields from byte 18 on, four bytes apart, then single-byte flags. The
// time stamps of the reply have to arrive with the event unchanged.
TEST_F(DeviceData, VersionReplyRaisesTheSystemInformationEvent) {
  const Bytes reply = ReplyFrame({{0xC0000004, 0x8A1C2345}, {0xC000000C, 0xA7}, {0xC0000040, 0x3012A5C7}});
  zt::OnVersionReply(View(reply, 1700000000, 123456));

  auto events = Events(EventSystemInfo);
  ASSERT_EQ(events.size(), 1u);
  const HostEvent& e = events[0];
  ASSERT_EQ(e.frame.size(), 82u);
  EXPECT_EQ(e.seconds, 1700000000u);
  EXPECT_EQ(e.microseconds, 123456u);
  const Bytes header = {0x00, 0x22, 0x33, 0x44, 0x55, 0x66, 0x66, 0x55, 0x44, 0x33, 0x22, 0x00, 0x04, 0xFF, 0x05, 0x00};
  EXPECT_EQ(Bytes(e.frame.begin(), e.frame.begin() + 16), header);
  // Pairs of byte offset and expected value. Offsets 34 to 46 carry the decoded version word and
  // 50 the revision, 7 from 0xA7. The system word 0x3012A5C7 is split up from offset 58: 0xA, 0x5,
  // 0xC7 and then 0x12 from bits 16 to 23.
  const std::pair<size_t, uint32_t> fields[] = {
      {18, 1},  {22, 0},          {26, 13}, {30, 0x03242016}, {34, 2},    {38, 3},    {42, 0x45},
      {46, 0x00282021}, {50, 7}, {54, 0},  {58, 0xA},        {62, 0x5},  {66, 0xC7}, {70, 0x12},
  };
  for (auto [at, value] : fields) EXPECT_EQ(Le32(e.frame, at), value) << "byte " << at;
  EXPECT_EQ(e.frame[16], 0);
  EXPECT_EQ(e.frame[17], 0);
  EXPECT_EQ(e.frame[74], 1);  // bit 28
  EXPECT_EQ(e.frame[75], 1);  // bit 29
  for (size_t i = 76; i < 82; ++i) EXPECT_EQ(e.frame[i], 0) << "byte " << i;

  // Bits 28 and 29 each on their own.
  zt::OnVersionReply(View(ReplyFrame({{0xC0000004, 0}, {0xC000000C, 0}, {0xC0000040, 0x20000000}})));
  events = Events(EventSystemInfo);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].frame[74], 0);
  EXPECT_EQ(events[1].frame[75], 1);
}

// On machine 3 the system version is not taken from the reply. The third register reads as all
// ones here, so using it would give 0xF at byte 58 and 0xFF at byte 66. The stored 0x1234 gives 1
// and 0x34 instead.
TEST_F(DeviceData, VersionReplyOnA801KeepsTheUsbSystemVersion) {
  zt::SetMachineId(3);
  zt::State().system_version = 0x1234;
  zt::OnVersionReply(View(ReplyFrame({{0xC0000004, 0x8A1C2345}, {0xC000000C, 0}, {0xC0000040, 0xFFFFFFFF}})));
  EXPECT_EQ(zt::State().system_version.load(), 0x1234u);
  auto events = Events(EventSystemInfo);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Le32(events[0].frame, 58), 1u);
  EXPECT_EQ(Le32(events[0].frame, 66), 0x34u);
}

TEST_F(DeviceData, ShortVersionReplyIsDroppedWithoutAnEvent) {
  // Two pairs are padded to 60 bytes, so the frame holds 11 words, more than the six that are
  // needed. Only the count byte shows that the third pair is absent.
  zt::OnVersionReply(View(ReplyFrame({{0xC0000004, 0x8A1C2345}, {0xC000000C, 7}})));
  Bytes cut = ReplyFrame({{0xC0000004, 0x8A1C2345}, {0xC000000C, 7}, {0xC0000040, 1}});
  zt::ReplyView cut_view = View(cut);
  // Now the count byte is right but the words run out: three pairs need six words and only five
  // are left. Nothing may be decoded in part, which is why fpga_major has to stay 0.
  cut_view.word_count = 5;
  zt::OnVersionReply(cut_view);
  EXPECT_TRUE(Events(EventSystemInfo).empty());
  EXPECT_EQ(zt::State().fpga_major.load(), 0u);
  EXPECT_NE(Log().find(L"Version reply dropped"), std::wstring::npos);
}

// The decoder tells the blocks apart by start word and number of words: 16 with 8 is the module,
// 38 with 10 the serial number, 64 with 3 the MAC, 32 with 4 the PCB, 33 with 1 the version and 48
// with 6 the date.
TEST_F(DeviceData, DeviceInformationBlocks) {
  zt::OnEepromReply(View(EepromReadReply(1, 16, TextWords("ZT-301C Rev B", 8))));
  EXPECT_STREQ(Tarn_Module, "ZT-301C Rev B");

  // All 16 characters used: still terminated.
  zt::OnEepromReply(View(EepromReadReply(1, 16, TextWords("ABCDEFGHIJKLMNOP", 8))));
  EXPECT_STREQ(Tarn_Module, "ABCDEFGHIJKLMNOP");

  // The text has 21 characters but ten words hold 20, so the final 5 is already gone when the
  // reply is built. The decoder still has to end the string after the full 20 characters.
  zt::OnEepromReply(View(EepromReadReply(1, 38, TextWords("SN2016032400000012345", 10))));
  EXPECT_STREQ(Tarn_SN, "SN201603240000001234");

  // The low byte of each word comes first: 0x5E02, 0x21C1 and 0x3412 unfold to 02 5E C1 21 12 34.
  zt::OnEepromReply(View(EepromReadReply(1, 64, {0x5E02, 0x21C1, 0x3412})));
  const uint8_t mac[6] = {0x02, 0x5E, 0xC1, 0x21, 0x12, 0x34};
  EXPECT_EQ(0, std::memcmp(Tarn_MAC, mac, 6));

  // The reply brings eight characters, but the PCB text keeps the first four.
  zt::OnEepromReply(View(EepromReadReply(1, 32, TextWords("A1.2XXXX", 4))));
  EXPECT_STREQ(Tarn_PCB, "A1.2");

  // The version is stored as two decimal digits in ASCII, so "07" has to become the number 7.
  zt::OnEepromReply(View(EepromReadReply(1, 33, TextWords("07", 1))));
  EXPECT_EQ(EEPROM_Version, 7);
  zt::OnEepromReply(View(EepromReadReply(1, 33, TextWords("12", 1))));
  EXPECT_EQ(EEPROM_Version, 12);

  // The five kinds of block before this point do not finish the device information. The product
  // date does, so a reader that asks for the blocks must ask for that one last.
  EXPECT_FALSE(zt::State().device_info_complete);
  zt::OnEepromReply(View(EepromReadReply(1, 48, TextWords("2016/03/24ab", 6))));
  EXPECT_STREQ(Tarn_ProductDate, "2016/03/24ab");
  EXPECT_TRUE(zt::State().device_info_complete);

  EXPECT_TRUE(Events(EventNotice).empty());  // device information raises no notice
}

// The first character decides whether a module name counts as programmed. 0xFF, a hyphen or a
// space selects the name from the model table, while "7x" is kept because it starts with a digit.
TEST_F(DeviceData, BlankEepromGivesTheModelNameAndAnEmptySerialNumber) {
  struct Case {
    uint8_t model_index, nibble;
    std::vector<uint16_t> words;
    const char* module;
  };
  const Case cases[] = {
      {1, 1, std::vector<uint16_t>(8, 0xFFFF), "ZyTarn-301 Series"},
      {2, 4, std::vector<uint16_t>(8, 0xFFFF), "ZyTarn-101 Series"},
      {0, 0, TextWords("-301", 8), "N/A"},   // not a letter or digit
      {1, 1, TextWords(" 301", 8), "ZyTarn-301 Series"},
      {1, 1, TextWords("7x", 8), "7x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    zt::State().model_index = c.model_index;
    // The nibble in the reply has to match the one of the current model, or the decoder ignores
    // the block. That is why each row carries both.
    zt::OnEepromReply(View(EepromReadReply(c.nibble, 16, c.words)));
    EXPECT_STREQ(Tarn_Module, c.module);
  }

  // The old text is planted so that an empty result proves the blank block cleared it. Unlike the
  // module, the serial number has no fallback name.
  std::strcpy(Tarn_SN, "OLD");
  zt::State().model_index = 1;
  zt::OnEepromReply(View(EepromReadReply(1, 38, std::vector<uint16_t>(10, 0xFFFF))));
  EXPECT_STREQ(Tarn_SN, "");
}

TEST_F(DeviceData, EepromRepliesThatAreNotDeviceInformationChangeNothing) {
  std::strcpy(Tarn_Module, "KEEP");
  // Fewer words than the module name needs (a host read of two words).
  zt::OnEepromReply(View(EepromReadReply(1, 16, TextWords("XY12", 2))));
  // The read command of another model (nibble 4 on a 301).
  zt::OnEepromReply(View(EepromReadReply(4, 16, TextWords("Other", 8))));
  // The echo of a data write to word 16.
  zt::OnEepromReply(View(ReplyFrame({{kAccess, 0x10104142}, {kAccess, 0x10114344}})));
  // A sequential read that starts at the access register.
  Bytes seq = EepromReadReply(1, 16, TextWords("Seq", 8));
  // Byte 14 is the kind. With 1 there, the following words are not address and value pairs, so the
  // same bytes must not be decoded as an EEPROM block.
  seq[14] = 1;
  zt::OnEepromReply(View(seq));
  // No pairs at all.
  zt::OnEepromReply(View(ReplyFrame({})));
  EXPECT_STREQ(Tarn_Module, "KEEP");
  EXPECT_NE(Log().find(L"needs 8 words, has 2"), std::wstring::npos);
  EXPECT_NE(Log().find(L"EEPROM reply dropped"), std::wstring::npos);
}

TEST_F(DeviceData, ImageBlocksFillTheImageLowByteFirst) {
  std::vector<uint16_t> words(16);
  // Gives both bytes of each word a different value that rises with t: word 0 is 0xA000 and word
  // 15 is 0xAF0F. Swapped bytes or a shifted block would show up in the image.
  for (uint16_t t = 0; t < 16; ++t) words[t] = uint16_t(0xA000 + 0x0101 * t);
  zt::OnEepromReply(View(EepromReadReply(1, 32, words)));
  // Word w lives at bytes 2w and 2w + 1, so words 32 to 47 fill bytes 64 to 95. Bytes 63 and 96
  // are checked because they lie just outside the block.
  EXPECT_EQ(eeprom_93c56[64], 0x00);
  EXPECT_EQ(eeprom_93c56[65], 0xA0);
  EXPECT_EQ(eeprom_93c56[94], 0x0F);
  EXPECT_EQ(eeprom_93c56[95], 0xAF);
  EXPECT_EQ(eeprom_93c56[63], 0);
  EXPECT_EQ(eeprom_93c56[96], 0);
  // A whole block at word 32 is image data, not the PCB text.
  EXPECT_STREQ(Tarn_PCB, "");
  // No read was waiting for it.
  EXPECT_TRUE(Events(EventNotice).empty());
  EXPECT_EQ(zt::ExpectedEepromBlock(), zt::kNoBlock);
}

TEST_F(DeviceData, ImageBlocksNeverWritePastTheImage) {
  // The image proper is 128 words, bytes 0 to 255. These two bytes right behind it are marked so
  // that an overrun would be seen.
  eeprom_93c56[256] = 0x5A;
  eeprom_93c56[257] = 0x5B;
  // The block covers words 120 to 135, but only the eight up to 127 exist. Those are stored and
  // the other eight are discarded.
  zt::OnEepromReply(View(EepromReadReply(1, 120, std::vector<uint16_t>(16, 0xBEEF))));
  for (int w = 120; w < 128; ++w) EXPECT_EQ(eeprom_93c56[2 * w], 0xEF) << w;
  EXPECT_EQ(eeprom_93c56[256], 0x5A);
  EXPECT_EQ(eeprom_93c56[257], 0x5B);

  // The address field reaches 255; such a block is dropped whole.
  zt::OnEepromReply(View(EepromReadReply(1, 200, std::vector<uint16_t>(16, 0x1111))));
  EXPECT_EQ(eeprom_93c56[256], 0x5A);
  EXPECT_NE(Log().find(L"outside the EEPROM"), std::wstring::npos);
}

TEST_F(DeviceData, ResetRestoresTheInitialDeviceData) {
  std::strcpy(Tarn_Module, "Something else");
  std::strcpy(Tarn_SN, "123");
  std::strcpy(Tarn_PCB, "A1");
  std::strcpy(Tarn_ProductDate, "2020");
  std::memset(Tarn_MAC, 0xAA, 6);
  Tarn_IsPOF = 1;
  Tarn_VCXO_PPM = 77;
  zt::State().model_index = 2;
  zt::State().capture_limit = 0x4000;
  // Enters 93C56 mode, so that the refused write at the end shows the reset leaves it again.
  ZyTarn301_93C56_Init(&OnHostEvent);

  zt::ResetDeviceData();
  EXPECT_STREQ(Tarn_Module, "ZyTarn-301C");
  // Compares 21 bytes, the 11 characters of the name and ten zeros. The longer "Something else"
  // would leave letters behind the terminator if the reset only copied the new string.
  EXPECT_EQ(std::string(Tarn_Module, 21), std::string("ZyTarn-301C") + std::string(10, '\0'));
  EXPECT_STREQ(Tarn_SN, "");
  EXPECT_STREQ(Tarn_PCB, "");
  EXPECT_STREQ(Tarn_ProductDate, "");
  EXPECT_EQ(std::count(Tarn_MAC, Tarn_MAC + 6, 0), 6);
  EXPECT_EQ(Tarn_IsPOF, 0);
  EXPECT_EQ(Tarn_VCXO_PPM, 0);
  EXPECT_EQ(zt::State().model_index.load(), 0);
  EXPECT_EQ(zt::State().capture_limit.load(), 0x8000u);
  EXPECT_EQ(zt::ExpectedEepromBlock(), zt::kNoBlock);
  EXPECT_EQ(ZyTarn301_93C56_Write(0, 1), 0);  // out of 93C56 mode
}

TEST_F(DeviceData, ReceiveThreadWritesOfTheModelAndOscillatorValueAreSafeToReadElsewhere) {
  // The receive thread decodes identification and oscillator replies while
  // a read-back or poll thread asks which model it talks to.
  zt::State().device_ready = true;
  std::atomic<bool> stop{false};
  // Alternates between the 101 and the 301 identification, neither of which is machine 3 without a
  // USB controller, and sends oscillator values from 0 to 99. Any 3 or any value outside that
  // range seen by the other thread would be one that was never meant to be visible.
  std::thread receive([&] {
    for (uint32_t i = 0; !stop; ++i) {
      const Bytes id = ReplyFrame({{0xC0000000, i % 2 ? 0xDD100000 : 0xDD300000}, {0xC000000C, 3}});
      zt::ProcessReply(View(id));
      const Bytes vcxo = ReplyFrame({{0xC00000A8, i % 100}});
      zt::ProcessReply(View(vcxo));
    }
  });
  bool saw_801 = false, vcxo_in_range = true;
  for (int i = 0; i < 20000; ++i) {
    saw_801 |= zt::IsModel801();
    const int32_t id = GetMachineID();
    saw_801 |= id == 3;
    vcxo_in_range &= GetVCXOPPM() >= 0 && GetVCXOPPM() < 100;
  }
  stop = true;
  // The thread uses local variables of this test by reference, so it has to be joined before they
  // go out of scope and before device_ready is withdrawn.
  receive.join();
  zt::State().device_ready = false;
  EXPECT_FALSE(saw_801);
  EXPECT_TRUE(vcxo_in_range);
  EXPECT_TRUE(Tarn_Machine_ID == 1 || Tarn_Machine_ID == 2);
}

// The getters return the address of the exported arrays, not of a copy, so a host holding the
// pointer sees later updates. The pointer comparisons check this, and the values are checked again
// to show that the calls wrote nothing.
TEST_F(DeviceData, GettersHandOutTheExportsAndChangeNothing) {
  Tarn_MyIPv4[0][0] = 10;
  Tarn_MyIPv4[1][3] = 7;
  Tarn_ServerIPv4[0] = 192;
  Tarn_GatewayIPv4[3] = 1;
  Tarn_VCXO_PPM = -12;
  zt::SetMachineId(2);
  EXPECT_EQ(GetModule(), Tarn_Module);
  EXPECT_EQ(GetSN(), Tarn_SN);
  EXPECT_EQ(GetPCB(), Tarn_PCB);
  EXPECT_EQ(GetProductDate(), Tarn_ProductDate);
  EXPECT_EQ(GetMAC(), Tarn_MAC);
  EXPECT_EQ(GetIPv4(), &Tarn_MyIPv4[0][0]);
  EXPECT_EQ(GetServerIPv4(), Tarn_ServerIPv4);
  EXPECT_EQ(GetGatewayIPv4(), Tarn_GatewayIPv4);
  EXPECT_EQ(GetVCXOPPM(), -12);
  EXPECT_EQ(GetMachineID(), 2);
  EXPECT_EQ(Tarn_MyIPv4[0][0], 10);
  EXPECT_EQ(Tarn_MyIPv4[1][3], 7);
  EXPECT_EQ(Tarn_ServerIPv4[0], 192);
  EXPECT_EQ(Tarn_GatewayIPv4[3], 1);
}

// This export puts the high byte first, the reverse of what the reply decoder does with the image.
// Only the low 16 bits of the value are used, so 0x7FFFABCD stores AB CD, and word 128 is refused
// because the last one is 127.
TEST_F(DeviceData, Set93C56DataStoresHighByteFirst) {
  EXPECT_EQ(ZyTarn301_Set_93C56_Data(5, 0x1234), 1);
  EXPECT_EQ(eeprom_93c56[10], 0x12);
  EXPECT_EQ(eeprom_93c56[11], 0x34);
  EXPECT_EQ(ZyTarn301_Set_93C56_Data(127, 0x7FFFABCD), 1);
  EXPECT_EQ(eeprom_93c56[254], 0xAB);
  EXPECT_EQ(eeprom_93c56[255], 0xCD);
  EXPECT_EQ(ZyTarn301_Set_93C56_Data(128, 0x1111), 0);
  EXPECT_EQ(eeprom_93c56[256], 0);

  // Get returns the image itself but clears byte 257 on the way, so a value placed there does not
  // survive the call.
  eeprom_93c56[257] = 0x99;
  EXPECT_EQ(ZyTarn301_93C56_Get(), eeprom_93c56);
  EXPECT_EQ(eeprom_93c56[257], 0);
}

// Machine 3 is handled over USB, and without the controller each request has to fail with 0 and
// leave no trace: no notice to the host, no completed image and no completed device information.
TEST_F(DeviceData, UsbPathsFailWithoutTheController) {
  ZyTarn301_93C56_Init(&OnHostEvent);
  zt::SetMachineId(3);
  EXPECT_FALSE(zt::ReadDeviceInformation());
  EXPECT_FALSE(zt::State().device_info_complete);
  EXPECT_EQ(ZyTarn301_93C56_Read(), 0);
  EXPECT_EQ(ZyTarn301_93C56_Write(0, 16), 0);
  EXPECT_EQ(ZyTarn301_SYS_GetManualInfo(0), 0);
  EXPECT_EQ(ZyTarn301_SYS_GetManualInfo(1), 0);
  EXPECT_EQ(ZyTarn301_SYS_SetVCXOAdjustPPM(5), 0);
  EXPECT_EQ(ZyTarn301_SYS_GetVCXOAdjustPPM(), 0);
  EXPECT_TRUE(Events(EventNotice).empty());
  EXPECT_FALSE(zt::EepromImageComplete());
}

// ---- Exports against an in-memory tester ------------------------------------

// The FPGA's EEPROM access register over a 128-word EEPROM. Everything else
// goes to the register device of the fake link.
struct EepromChip {
  // Covers the words, the latch and the write enable, since commands can be answered while a test
  // fills the chip through Put.
  std::mutex mutex;
  std::array<uint16_t, 128> words{};
  bool write_enabled = false;
  uint16_t latch = 0;

  Bytes Answer(const Bytes& cmd) {
    // An empty result means the command is not for the EEPROM and lets the caller try the register
    // device. Only the first pair's address is examined, with bit 31 masked off so that a read and
    // a write both match.
    if (cmd.size() < 24 || cmd[14] != 0 || (Be32(cmd, 16) & 0x7FFFFFFF) != kAccess) return {};
    std::lock_guard lock(mutex);
    const size_t n = cmd[15];
    Bytes r(std::max<size_t>(60, 16 + 8 * n), 0);
    std::copy(cmd.begin() + 6, cmd.begin() + 12, r.begin());
    std::copy(kTesterMac, kTesterMac + 6, r.begin() + 6);
    r[12] = 0xFF;
    r[13] = 0x04;
    r[15] = cmd[15];
    // The pairs have to be handled in order: a read pair returns whatever the command pair before
    // it latched, and a data word only counts after the enable in the same or an earlier command.
    for (size_t i = 0; i < n; ++i) {
      const uint32_t a = Be32(cmd, 16 + 8 * i);
      uint32_t v = Be32(cmd, 20 + 8 * i);
      if (a == kAccessRead) {
        v = latch;
      } else if (a == kAccess) {
        // Seven bits select the word, so the index cannot leave the 128-word array.
        const uint8_t w = (v >> 16) & 0x7F;
        // Bit 31 means read, bit 27 enables writing and bit 26 disables it. Anything else is a
        // data word, dropped while writing is disabled. The model's nibble is not checked, so
        // 0x18000000 and 0x48000000 both enable.
        if (v & 0x80000000) latch = words[w];
        else if (v & 0x08000000) write_enabled = true;
        else if (v & 0x04000000) write_enabled = false;
        else if (write_enabled) words[w] = uint16_t(v);
      }
      PutBe32(r, 16 + 8 * i, a);
      PutBe32(r, 20 + 8 * i, v);
    }
    return r;
  }

  void Put(uint8_t first, const std::vector<uint16_t>& data) {
    std::lock_guard lock(mutex);
    for (size_t t = 0; t < data.size(); ++t) words[first + t] = data[t];
  }
};

// A sent command's pairs.
Pairs SentPairs(const Bytes& frame) {
  Pairs pairs;
  // Goes by the count byte, so the padding of a short command does not turn up as extra pairs.
  for (size_t k = 0; k < frame[15]; ++k) pairs.push_back({Be32(frame, 16 + 8 * k), Be32(frame, 20 + 8 * k)});
  return pairs;
}

class DeviceLink : public testsupport::FakeLinkTest {
 protected:
  void SetUp() override {
    {
      std::lock_guard lock(g_events_mutex);
      g_events.clear();
    }
    // Initialisation ends any connection, so it comes before the link.
    ASSERT_EQ(ZyTarn301_93C56_Init(&OnHostEvent), 1);
    FakeLinkTest::SetUp();
    // The chip gets the first chance at each command, and the register device answers what it
    // declines. If both return nothing, the command stays unanswered.
    shared_->SetResponder([this](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
      Bytes reply = chip_.Answer(sent);
      if (reply.empty()) reply = tester_.Answer(sent);
      if (reply.empty()) return {};
      return {{std::move(reply), tester_.delay}};
    });
    // Stands in for the library's receive path: replies complete their
    // command, then EEPROM replies go to the decoder.
    zt::TheTransport().Open(std::make_unique<testsupport::FakePacketIo>(shared_), [](const zt::RxFrame& f) {
      if (f.length < 16 || f.data[12] != 0xFF || f.data[13] != 0x04) return;
      const auto check = zt::TheTransport().OfferReply(f);
      // Unmatched replies go on to the decoder as well, so one that arrives after its command gave
      // up can still fill the image.
      if (check != zt::ReplyCheck::Accepted && check != zt::ReplyCheck::Unmatched) return;
      const Bytes frame(f.data, f.data + f.length);
      // EEPROM reads and writes both start with a pair at kAccess, so the first address is enough
      // to recognise their replies. This runs after OfferReply has completed the command, which is
      // why tests wait before checking decoded data.
      if (Be32(frame, 16) == kAccess) zt::OnEepromReply(View(frame, f.seconds, f.microseconds));
    });
    zt::debug_log.Attach(&log_);
    zt::SetMachineId(1);
    zt::State().model_index = 1;
    zt::State().device_info_complete = false;
    std::memset(eeprom_93c56, 0, sizeof eeprom_93c56);
  }
  void TearDown() override {
    zt::debug_log.Close();
    FakeLinkTest::TearDown();
    zt::SetHostCallback(nullptr);
  }

  // Which EEPROM words each sent command reads: (first, count).
  std::vector<std::pair<int, int>> ReadCommands() {
    std::vector<std::pair<int, int>> out;
    for (const Bytes& f : Sent()) {
      // The first pair carries the start word in bits 16 to 23, and two pairs make one word, so 16
      // pairs from word 16 are reported as (16, 8). This makes sense only while the sent commands
      // are all EEPROM reads.
      Pairs p = SentPairs(f);
      out.push_back({int((p.at(0).second >> 16) & 0xFF), int(p.size() / 2)});
    }
    return out;
  }

  void ClearSent() {
    std::lock_guard lock(shared_->mutex);
    shared_->sent.clear();
  }

  // Lets replies that may still be on their way reach the decoder.
  void Settle() { std::this_thread::sleep_for(50ms); }

  std::wstring Log() { return log_.str(); }

  std::wstringbuf log_;
  EepromChip chip_;
};

TEST_F(DeviceLink, WriteSendsBlocksOf16WithTheModelsCommandWords) {
  struct Case {
    uint8_t model_index;
    uint32_t enable, data_base, disable;
  };
  for (const Case& c : {Case{1, 0x18000000, 0x10000000, 0x14000000}, Case{2, 0x48000000, 0x40000000, 0x44000000}}) {
    SCOPED_TRACE(int(c.model_index));
    ClearSent();
    {
      std::lock_guard lock(g_events_mutex);
      g_events.clear();
    }
    zt::State().model_index = c.model_index;
    // Gives word w the low byte w and the high byte 0x80 | w, so each word is unique and a swapped
    // or misplaced one is recognisable. Word 32 becomes 0xA020.
    for (int w = 0; w < 128; ++w) {
      eeprom_93c56[2 * w] = uint8_t(w);
      eeprom_93c56[2 * w + 1] = uint8_t(0x80 | w);
    }

    ASSERT_EQ(ZyTarn301_93C56_Write(0, 33), 1);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    const size_t data_words[] = {16, 16, 1};
    unsigned word = 0;
    for (size_t b = 0; b < 3; ++b) {
      const Pairs p = SentPairs(sent[b]);
      EXPECT_EQ(sent[b][14], 0);
      // Each block is bracketed by its own enable and disable, which adds two pairs: 18 for a full
      // block and 3 for the last one. No block relies on the enable of the one before it.
      ASSERT_EQ(p.size(), data_words[b] + 2);
      EXPECT_EQ(p.front(), std::make_pair(kAccess, c.enable));
      EXPECT_EQ(p.back(), std::make_pair(kAccess, c.disable));
      // word keeps counting across the blocks. For the first model, word 17, the second of block
      // two, has to be sent as 0x10119111.
      for (size_t t = 0; t < data_words[b]; ++t, ++word)
        EXPECT_EQ(p[1 + t], std::make_pair(kAccess, c.data_base | word << 16 | (0x80 | word) << 8 | word));
    }
    EXPECT_EQ(sent[2].size(), 60u);

    // The reply to the last block (word 32) ends the write with one notice.
    ASSERT_TRUE(WaitForEvents(EventNotice, 1));
    // WaitForEvents is satisfied by the first notice, so this pause gives a wrong second one time
    // to arrive before they are counted.
    Settle();
    auto notices = Events(EventNotice);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].frame.size(), 60u);
    EXPECT_EQ(Be16(notices[0].frame, 16), 0);  // port 0, little-endian u16
    EXPECT_EQ(Le32(notices[0].frame, 18), 0x1E00u);
    EXPECT_EQ(Le32(notices[0].frame, 22), 1u);
    EXPECT_EQ(notices[0].seconds, 0u);
    EXPECT_EQ(zt::ExpectedEepromBlock(), zt::kNoBlock);
    EXPECT_EQ(chip_.words[32], 0xA020);
  }
}

TEST_F(DeviceLink, WriteClampsAtTheEndOfTheEeprom) {
  // Only words 120 to 127 exist, so 20 requested words become eight, and with enable and disable
  // the command has ten pairs.
  ASSERT_EQ(ZyTarn301_93C56_Write(120, 20), 1);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const Pairs p = SentPairs(sent[0]);
  ASSERT_EQ(p.size(), 10u);
  for (unsigned t = 0; t < 8; ++t) EXPECT_EQ((p[1 + t].second >> 16) & 0xFF, 120 + t);
  ASSERT_TRUE(WaitForEvents(EventNotice, 1));

  ClearSent();
  EXPECT_EQ(ZyTarn301_93C56_Write(128, 1), 0);
  EXPECT_EQ(ZyTarn301_93C56_Write(255, 255), 0);
  // From the last word on, a count of 255 shrinks to a single word and three pairs. The single
  // sent command also proves that the two refused starts, 128 and 255, sent nothing.
  EXPECT_EQ(ZyTarn301_93C56_Write(127, 255), 1);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(SentPairs(Sent()[0]).size(), 3u);
}

TEST_F(DeviceLink, WriteOfNothingOrWithoutInitSendsNothing) {
  // A count of zero is a success with nothing to do, not an error, unlike the write outside 93C56
  // mode below, which returns 0.
  EXPECT_EQ(ZyTarn301_93C56_Write(0, 0), 1);
  EXPECT_TRUE(Sent().empty());

  zt::ResetEepromState();  // what ZyTarn301_SYS_Init does to 93C56 mode
  EXPECT_EQ(ZyTarn301_93C56_Write(0, 1), 0);
  EXPECT_TRUE(Sent().empty());
  EXPECT_NE(Log().find(L"93C56 write refused"), std::wstring::npos);
}

// Set stores 0x1234 as bytes 12 34, and Write takes the first byte as the low one, so the chip
// receives 0x3412. A host that sets words this way and compares them with the chip has to expect
// the swap.
TEST_F(DeviceLink, SetDataThenWriteSendsTheSwappedWord) {
  ASSERT_EQ(ZyTarn301_Set_93C56_Data(5, 0x1234), 1);
  ASSERT_EQ(ZyTarn301_93C56_Write(5, 1), 1);
  ASSERT_EQ(Sent().size(), 1u);
  const Pairs p = SentPairs(Sent()[0]);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[1], std::make_pair(kAccess, 0x10053412u));
  EXPECT_EQ(chip_.words[5], 0x3412);
}

TEST_F(DeviceLink, UnansweredWriteStopsAndReportsFailure) {
  ExpectReplies(false);
  tester_.mute = true;
  shared_->SetResponder({});
  // Forty words would need three commands of 16, 16 and 8 words. The write waits for each reply
  // before going on, so it stops after the first.
  EXPECT_EQ(ZyTarn301_93C56_Write(0, 40), 0);
  EXPECT_EQ(Sent().size(), 1u);  // the blocks after the unanswered one are not sent
  Settle();
  EXPECT_TRUE(Events(EventNotice).empty());
}

TEST_F(DeviceLink, ReadFillsTheImageAndNotifiesOnce) {
  // The low byte names the word and the high byte is constant, which makes both the position and
  // the byte order in the image checkable.
  for (uint16_t w = 0; w < 128; ++w) chip_.words[w] = uint16_t(0x5A00 | w);
  ASSERT_EQ(ZyTarn301_93C56_Read(), 1);
  const auto commands = ReadCommands();
  ASSERT_EQ(commands.size(), 8u);
  // The 128 words are read as eight commands of 16, starting at words 0, 16 and so on up to 112.
  for (int b = 0; b < 8; ++b) EXPECT_EQ(commands[b], std::make_pair(16 * b, 16));
  const Pairs first = SentPairs(Sent()[0]);
  EXPECT_EQ(first[0], std::make_pair(kAccess, 0x90000000u));
  EXPECT_EQ(first[1], std::make_pair(kAccessRead, 0u));
  EXPECT_EQ(first[2], std::make_pair(kAccess, 0x90010000u));

  ASSERT_TRUE(WaitForEvents(EventNotice, 1));
  Settle();
  EXPECT_EQ(Events(EventNotice).size(), 1u);
  EXPECT_TRUE(zt::EepromImageComplete());
  EXPECT_EQ(zt::ExpectedEepromBlock(), zt::kNoBlock);
  const uint8_t* image = ZyTarn301_93C56_Get();
  for (int w = 0; w < 128; ++w) {
    EXPECT_EQ(image[2 * w], w) << w;
    EXPECT_EQ(image[2 * w + 1], 0x5A) << w;
  }
  EXPECT_EQ(image[257], 0);
  // The image blocks at words 16, 32 and 48 are not device information.
  EXPECT_STREQ(Tarn_Module, "ZyTarn-301C");
  EXPECT_FALSE(zt::State().device_info_complete);
}

TEST_F(DeviceLink, UnansweredReadReportsFailureAndKeepsWaitingForTheLastBlock) {
  ExpectReplies(false);
  shared_->SetResponder({});
  EXPECT_EQ(ZyTarn301_93C56_Read(), 0);
  EXPECT_EQ(testsupport::WithoutFences(Sent()).size(), 8u);
  // Unlike a write, the read sends all eight commands even when none is answered. It goes on
  // expecting the block at word 112, the last one, and that block's arrival triggers the notice.
  EXPECT_EQ(zt::ExpectedEepromBlock(), 112);

  // A late reply of the last block still completes the read.
  zt::OnEepromReply(View(EepromReadReply(1, 112, std::vector<uint16_t>(16, 0x0102))));
  EXPECT_EQ(Events(EventNotice).size(), 1u);
  EXPECT_TRUE(zt::EepromImageComplete());
  EXPECT_EQ(eeprom_93c56[224], 0x02);
}

TEST_F(DeviceLink, ConnectReadsTheDeviceInformationInOrder) {
  chip_.Put(16, TextWords("ZyTarn-301C X", 8));
  // "B2.1" fills words 32 and 33, then the version "03" replaces the second of them. The order of
  // these two lines matters: the PCB text read back is "B203" and the version is 3.
  chip_.Put(32, TextWords("B2.1", 2));
  chip_.Put(33, TextWords("03", 1));  // overlaps the PCB's second word, as on the device
  chip_.Put(38, TextWords("ZT30112345", 10));
  chip_.Put(48, TextWords("2016-03-24", 6));
  chip_.Put(64, {0x5E02, 0x21C1, 0x0201});

  ASSERT_TRUE(zt::ReadDeviceInformation());
  // Start word and length of each command in the order they must be sent. The module block is read
  // four times at the start, and the date comes last because its arrival marks the information as
  // complete.
  const std::vector<std::pair<int, int>> expected = {{16, 8}, {16, 8}, {16, 8}, {16, 8}, {38, 10},
                                                     {32, 4}, {33, 1}, {64, 3}, {48, 6}};
  EXPECT_EQ(ReadCommands(), expected);
  for (const Bytes& f : Sent()) {
    const Pairs p = SentPairs(f);
    for (size_t t = 0; t < p.size() / 2; ++t) {
      EXPECT_EQ(p[2 * t].first, kAccess);
      EXPECT_EQ(p[2 * t].second, zt::EepromReadWord(1, uint8_t(((p[0].second >> 16) & 0xFF) + t)));
      EXPECT_EQ(p[2 * t + 1], std::make_pair(kAccessRead, 0u));
    }
  }

  // The call returns once its commands are answered, but the last reply is decoded after that on
  // the receive side. Waiting for the completion flag covers the other texts too, since their
  // replies came earlier.
  WaitUntil([] { return zt::State().device_info_complete.load(); });
  EXPECT_TRUE(zt::State().device_info_complete);
  EXPECT_STREQ(Tarn_Module, "ZyTarn-301C X");
  EXPECT_STREQ(Tarn_SN, "ZT30112345");
  EXPECT_STREQ(Tarn_PCB, "B203");
  EXPECT_EQ(EEPROM_Version, 3);
  EXPECT_STREQ(Tarn_ProductDate, "2016-03-24");
  const uint8_t mac[6] = {0x02, 0x5E, 0xC1, 0x21, 0x01, 0x02};
  EXPECT_EQ(0, std::memcmp(Tarn_MAC, mac, 6));
  EXPECT_TRUE(Events(EventNotice).empty());
}

TEST_F(DeviceLink, ManualInfoRereadsOneText) {
  chip_.Put(38, TextWords("NEWSERIAL", 10));
  // Selector 1 reads the serial number and 0 the module name. The other two values are refused
  // without sending, as the list of just two read commands shows.
  EXPECT_EQ(ZyTarn301_SYS_GetManualInfo(1), 1);
  EXPECT_EQ(ZyTarn301_SYS_GetManualInfo(0), 1);
  EXPECT_EQ(ZyTarn301_SYS_GetManualInfo(2), 0);
  EXPECT_EQ(ZyTarn301_SYS_GetManualInfo(-1), 0);
  const std::vector<std::pair<int, int>> expected = {{38, 10}, {16, 8}};
  EXPECT_EQ(ReadCommands(), expected);
  // The receive thread writes the texts: read them under its lock.
  const auto serial = [] { return zt::ExportedText(Tarn_SN, sizeof Tarn_SN); };
  const auto module = [] { return zt::ExportedText(Tarn_Module, sizeof Tarn_Module); };
  // Both texts must have changed before they are checked, because each reply is decoded after its
  // command has returned. The module starts as "ZyTarn-301C" from the reset, so any other text
  // means its block has arrived.
  WaitUntil([&] { return serial() == "NEWSERIAL" && module() != "ZyTarn-301C"; });
  EXPECT_EQ(serial(), "NEWSERIAL");
  EXPECT_EQ(module(), "ZyTarn-301 Series");  // blank chip: the model's name

  ExpectReplies(false);
  shared_->SetResponder({});
  EXPECT_EQ(ZyTarn301_SYS_GetManualInfo(1), 0);
}

TEST_F(DeviceLink, VersionAndIdentificationRequests) {
  tester_.registers = {{0x40000004, 0x8A1C2345}, {0x4000000C, 0x35}, {0x40000040, 0x1000}};
  EXPECT_EQ(ZyTarn301_SYS_GetSystemVer(), 1);
  EXPECT_TRUE(zt::RequestSystemId());
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  const Pairs version = {{0xC0000004, 0}, {0xC000000C, 0}, {0xC0000040, 0}};
  const Pairs identification = {{0xC0000000, 0}, {0xC000000C, 0}};
  EXPECT_EQ(SentPairs(sent[0]), version);
  EXPECT_EQ(SentPairs(sent[1]), identification);

  ExpectReplies(false);
  shared_->SetResponder({});
  EXPECT_EQ(ZyTarn301_SYS_GetSystemVer(), 0);
  EXPECT_FALSE(zt::RequestSystemId());
}

}  // namespace
