// The emulator on the device end of a veth pair, driven by a plain
// AF_PACKET socket on the host end, as the tester library would drive it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"
#include "net_sandbox.h"
#include "veth_host_link.h"

extern char** environ;

namespace {

using namespace emutest;

bool SameMac(const Bytes& frame, size_t offset, const uint8_t* mac) {
  // The size test comes first, so a frame that ends inside the address compares as different and
  // is not read past its end.
  return frame.size() >= offset + 6 && std::equal(mac, mac + 6, frame.begin() + long(offset));
}

// Checks the fixed part of a reply to `command`.
void ExpectReplyTo(const Bytes& command, const Bytes& reply) {
  // A fatal assertion leaves only this function, so the caller carries on after a short reply.
  // Here it guards the indexing below, which reaches byte 19.
  ASSERT_GE(reply.size(), 60u);
  EXPECT_TRUE(SameMac(reply, 0, kHostMac));
  EXPECT_TRUE(SameMac(reply, 6, kTesterMac));
  EXPECT_EQ(reply[12], 0xFF);
  EXPECT_EQ(reply[13], 0x04);
  // Bytes 14 and 15 and the first address word come back as they were sent, which is how a reply
  // can be matched to its command.
  EXPECT_EQ(reply[14], command[14]);
  EXPECT_EQ(reply[15], command[15]);
  EXPECT_EQ(WordAt(reply, 16), WordAt(command, 16));
}

// Each test gets its own veth pair, two host sockets and a running emulator. Commands and replies
// go through host_ and notifications through notices_, so waiting for one kind does not use up the
// other.
class EmulatorOnVeth : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    veth_ = std::make_unique<testsupport::VethPair>(UniqueName('h'), UniqueName('d'));
    ASSERT_TRUE(veth_->ok()) << "cannot create a veth pair";
    // A veth pair carries nothing until both ends are up. Without this wait the first command
    // could be lost, and its missing reply would look like an emulator fault.
    ASSERT_TRUE(WaitUntilLinkPasses(veth_->a(), veth_->b())) << "the veth pair carries no frames";
    host_ = std::make_unique<HostLink>(veth_->a());
    ASSERT_TRUE(host_->ok()) << "cannot open the host end";
    notices_ = std::make_unique<HostLink>(veth_->a(), kNotificationType);
    ASSERT_TRUE(notices_->ok()) << "cannot open the host end for notifications";
    ASSERT_NO_FATAL_FAILURE(UseEmulator({}));
  }

  // Replaces the emulator by one of this configuration on the same link.
  void UseEmulator(zemu::EmulatorConfig config) {
    // The old emulator is destroyed before the new one is built, so two of them never answer on
    // the same interface.
    emulator_.reset();
    // config is this function's own copy and its command_if is always overwritten, so callers fill
    // in only the other fields.
    config.command_if = veth_->b();
    emulator_ = std::make_unique<zemu::Emulator>(config);
    std::string error;
    // A failure leaves only this helper. Callers wrap the call in ASSERT_NO_FATAL_FAILURE so that
    // the test ends as well.
    ASSERT_TRUE(emulator_->Start(&error)) << error;
  }

  void UseModel(zemu::Model model) {
    zemu::EmulatorConfig config;
    config.model = model;
    UseEmulator(config);
  }

  // The values of the read pairs of one pairs command (write pairs give
  // their echoed value), or nothing when no proper reply came.
  std::optional<std::vector<uint32_t>> RunPairs(const std::vector<Pair>& pairs) {
    const Bytes command = PairsCommand(pairs);
    const std::optional<Bytes> reply = host_->Exchange(command);
    // A pairs reply is 16 header bytes and then 8 per pair, with the address at 16 + 8i and the
    // value at 20 + 8i. Four pairs need 48 bytes, which the 60-byte minimum covers; seven need 72.
    if (!reply || reply->size() < 16 + 8 * pairs.size()) return std::nullopt;
    std::vector<uint32_t> values;
    for (size_t i = 0; i < pairs.size(); ++i) values.push_back(WordAt(*reply, 20 + 8 * i));
    return values;
  }

  uint32_t ReadRegister(uint32_t address) {
    // Bit 31 makes the pair a read: 0x400000D4 goes out as 0xC00000D4. Without it the pair would
    // write 0 to the register.
    const std::optional<std::vector<uint32_t>> values = RunPairs({{address | 0x80000000u, 0}});
    if (!values) {
      // Fatal assertions need a function returning void, so the failure is recorded and a
      // conspicuous value returned instead.
      ADD_FAILURE() << "no reply to the read of " << std::hex << address;
      return 0xDEADDEAD;
    }
    return values->front();
  }

  // The notification that arrives next (bounded wait), checked for the
  // fixed part: tester as source, 60 bytes.
  std::optional<Bytes> NextNotification(std::chrono::milliseconds timeout = 2000ms) {
    std::optional<Bytes> frame = notices_->Receive(timeout);
    // A missing frame is no failure here, since some callers wait for silence. They look at the
    // optional themselves.
    if (frame) {
      EXPECT_EQ(frame->size(), 60u);
      EXPECT_TRUE(SameMac(*frame, 6, kTesterMac));
      // Kind and flags are bytes 14 and 15; everything after them must be zero padding.
      EXPECT_TRUE(std::all_of(frame->begin() + 16, frame->end(), [](uint8_t b) { return b == 0; }));
    }
    return frame;
  }

  // Declared so that the emulator stops before its link goes away.
  std::unique_ptr<testsupport::VethPair> veth_;
  std::unique_ptr<HostLink> host_;
  std::unique_ptr<HostLink> notices_;
  std::unique_ptr<zemu::Emulator> emulator_;
};

TEST_F(EmulatorOnVeth, AnswersIdentityReads) {
  const Bytes command = PairsCommand({{0xC0000000, 0}, {0xC0000004, 0}, {0xC000000C, 0}, {0xC0000040, 0}});
  const std::optional<Bytes> reply = host_->Exchange(command);
  ASSERT_TRUE(reply) << "no reply";
  ExpectReplyTo(command, *reply);
  EXPECT_EQ(reply->size(), 60u);
  // The mask leaves the low half of this identity word open, as the & 0xF further down does for
  // all but the low four bits of 0xC000000C.
  EXPECT_EQ(WordAt(*reply, 20) & 0xFFFF0000u, 0xDD300000u);
  EXPECT_EQ(WordAt(*reply, 24), 0xC0000004u);
  EXPECT_EQ(WordAt(*reply, 28), 0x8078100Du);
  EXPECT_EQ(WordAt(*reply, 32), 0xC000000Cu);
  EXPECT_EQ(WordAt(*reply, 36) & 0xF, 2u);
  EXPECT_EQ(WordAt(*reply, 44), 0x00011203u);
  // Four register reads in one frame count as one command.
  EXPECT_EQ(emulator_->commands_handled(), 1u);
}

// The nice values of this process's threads (field 19 of each task's stat).
std::vector<int> ThreadNiceValues() {
  std::vector<int> values;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The thread name stands in parentheses and may itself contain spaces or parentheses, so
    // counting starts behind the last ')'. Skipping that and the space after it lands on field 3.
    const size_t name_end = text.rfind(')');
    // A thread that ended after the directory was listed gives no text, and is left out instead of
    // failing the test.
    if (name_end == std::string::npos) continue;
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    // Reads and drops fields 3 to 18, so that the next one extracted is field 19.
    for (int i = 3; i < 19 && fields >> field; ++i) {
    }
    int nice = 0;
    if (fields >> nice) values.push_back(nice);
  }
  return values;
}

// On a busy host the thread that answers commands runs ahead of the others
// (the library waits only 10 ms for a reply), by ten nice steps from where
// the caller runs (under `nice` too); the caller's threads keep their priority.
TEST_F(EmulatorOnVeth, TheCommandThreadRunsAheadOfOrdinaryThreads) {
  if (geteuid() != 0) GTEST_SKIP() << "raising a thread's priority needs root";
  const int caller = getpriority(PRIO_PROCESS, 0);  // this thread's, as the emulator's threads inherited it
  // Nice values end at -20: a caller at 0 gives -10, one at -15 gives -20. For a caller already at
  // -20 both values are equal and could not tell the threads apart, hence the skip.
  const int ahead = std::max(caller - 10, -20);
  if (ahead == caller) GTEST_SKIP() << "the caller already runs at the highest priority";
  ReadRegister(0xC0000000);  // the command thread is at work
  const std::vector<int> nice = ThreadNiceValues();
  EXPECT_EQ(std::count(nice.begin(), nice.end(), ahead), 1) << "one command thread, ahead of the caller's " << caller;
  // Every other thread in the process must still be at the caller's value, so that only a single
  // thread was raised.
  EXPECT_EQ(std::count(nice.begin(), nice.end(), caller), std::ptrdiff_t(nice.size()) - 1);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), caller) << "the caller's priority is its own";
}

TEST_F(EmulatorOnVeth, FullSequentialWriteReadsBack) {
  std::vector<uint32_t> data;
  // Any two words differ in all four bytes, so a shifted or repeated word cannot pass for its
  // neighbour. Word 1, for example, is 0x9F360101.
  for (uint32_t i = 0; i < 256; ++i) data.push_back(0x9E370000u ^ (i * 0x01010101u));
  // The count travels in one byte, where 0 stands for 256 words. The frame is then 20 + 4 * 256 =
  // 1044 bytes long.
  const Bytes write = SeqCommand(2, 0, 0x60000000, data);
  ASSERT_EQ(write.size(), 1044u);
  std::optional<Bytes> reply = host_->Exchange(write);
  ASSERT_TRUE(reply) << "no reply to the write";
  ExpectReplyTo(write, *reply);
  EXPECT_EQ(reply->size(), 1044u);

  const Bytes read = SeqCommand(1, 0, 0x60000000);
  reply = host_->Exchange(read);
  ASSERT_TRUE(reply) << "no reply to the read";
  ExpectReplyTo(read, *reply);
  ASSERT_EQ(reply->size(), 1044u);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(WordAt(*reply, 20 + 4 * i), data[i]) << "word " << i;

  // One command leaves one log entry per word, with addresses 4 apart. The sequential read that
  // followed added none.
  const std::vector<zemu::RegisterWrite> log = emulator_->WriteLog();
  ASSERT_EQ(log.size(), 256u);
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(log[i], (zemu::RegisterWrite{0x60000000 + 4 * i, data[i]})) << i;
  }
}

TEST_F(EmulatorOnVeth, SequentialRead64GivesLowThenHigh) {
  // An unmodelled area: plain registers and a test hook.
  emulator_->registers().Poke(0x4F000000, 11);
  // The hook answers from the second value on; the first comes from the plain register poked with
  // 11. Addresses step by 4 per 64-bit value, so value 128 is at 0x4F0001FC, and value i has 4 * i
  // as its high half.
  emulator_->registers().SetRead64Hook(0x4F000004, 0x4F0001FC, [](uint32_t address) {
    return uint64_t(address & 0xFFF) << 32 | 0x1000u;
  });
  const Bytes command = SeqCommand(3, 128, 0x4F000000);
  const std::optional<Bytes> reply = host_->Exchange(command);
  ASSERT_TRUE(reply) << "no reply";
  ExpectReplyTo(command, *reply);
  ASSERT_EQ(reply->size(), 1044u);
  EXPECT_EQ(WordAt(*reply, 20), 11u);
  EXPECT_EQ(WordAt(*reply, 24), 0u);
  for (uint32_t i = 1; i < 128; ++i) {
    ASSERT_EQ(WordAt(*reply, 20 + 8 * i), 0x1000u) << i;
    ASSERT_EQ(WordAt(*reply, 24 + 8 * i), 4 * i) << i;
  }
}

TEST_F(EmulatorOnVeth, WriteLogKeepsCommandOrder) {
  const Bytes mixed = PairsCommand({{0x40000054, 0x101}, {0xC0000054, 0}, {0x400000CC, 0}, {0x40000054, 0x1000}});
  std::optional<Bytes> reply = host_->Exchange(mixed);
  ASSERT_TRUE(reply);
  ExpectReplyTo(mixed, *reply);
  EXPECT_EQ(WordAt(*reply, 28), 0x101u);  // the read saw the write before it
  EXPECT_EQ(WordAt(*reply, 44), 0x1000u);  // write pairs come back with their value
  ASSERT_TRUE(host_->Exchange(SeqCommand(2, 2, 0x400000D0, {0x000D000D, 7})));
  // Reads leave no entry, both writes to 0x40000054 are kept, and the sequential write is split
  // into one entry per word.
  EXPECT_EQ(emulator_->WriteLog(), (std::vector<zemu::RegisterWrite>{{0x40000054, 0x101},
                                                                      {0x400000CC, 0},
                                                                      {0x40000054, 0x1000},
                                                                      {0x400000D0, 0x000D000D},
                                                                      {0x400000D4, 7}}));
  emulator_->ClearWriteLog();
  EXPECT_TRUE(emulator_->WriteLog().empty());
}

TEST_F(EmulatorOnVeth, BadFramesGetNoReplyAndChangeNothing) {
  Bytes cut_write = SeqCommand(2, 20, 0x40000054, std::vector<uint32_t>(20, 1));
  // The frame still claims 20 words, but 60 bytes have room for only (60 - 20) / 4 = 10. Not even
  // those ten may be written, as the empty log shows.
  cut_write.resize(60);
  Bytes other_type = ReadCommand(0x40000000);
  other_type[13] = 0x00;  // IPv4
  const std::vector<Bytes> bad = {
      PairsCommand(std::vector<Pair>(33, {0x40000054, 1})),  // 33 pairs
      SeqCommand(3, 0, 0x42000000),                          // 64-bit count 0
      SeqCommand(7, 1, 0x40000000),                          // unknown kind
      cut_write,                                             // 20 words in 60 bytes
      other_type,
      Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00, 0xFF, 0x03},
  };
  for (const Bytes& frame : bad) ASSERT_TRUE(host_->Send(frame));
  // One wait serves all the frames, because a reply to any of them would end it.
  EXPECT_FALSE(host_->Receive(kSilenceWait)) << "a bad frame was answered";
  EXPECT_EQ(emulator_->commands_handled(), 0u);
  EXPECT_TRUE(emulator_->WriteLog().empty());

  const Bytes good = ReadCommand(0x40000000);
  // A valid command afterwards shows that the silence was a refusal and not a dead thread, and the
  // count of 1 that no bad frame was counted late.
  const std::optional<Bytes> reply = host_->Exchange(good);
  ASSERT_TRUE(reply) << "the emulator stopped answering";
  ExpectReplyTo(good, *reply);
  EXPECT_EQ(emulator_->commands_handled(), 1u);
}

TEST_F(EmulatorOnVeth, DropReplySkipsRepliesButStillExecutes) {
  // The count of 2 covers just the two commands below. Both are carried out and counted, and only
  // their replies are lost.
  emulator_->InjectFault(zemu::Fault::DropReply, 2);
  ASSERT_TRUE(host_->Send(PairsCommand({{0x400000F0, 9}})));
  ASSERT_TRUE(host_->Send(ReadCommand(0x40000000)));
  EXPECT_FALSE(host_->Receive(kSilenceWait)) << "a dropped reply arrived";
  // Peek looks at the register without sending a command, so neither commands_handled nor the
  // fault's count moves.
  EXPECT_EQ(emulator_->registers().Peek(0x400000F0), 9u);
  EXPECT_EQ(emulator_->commands_handled(), 2u);

  const Bytes command = ReadCommand(0x400000F0);
  const std::optional<Bytes> reply = host_->Exchange(command);
  ASSERT_TRUE(reply) << "the fault outlived its count";
  ExpectReplyTo(command, *reply);
  EXPECT_EQ(WordAt(*reply, 20), 9u);
}

TEST_F(EmulatorOnVeth, DelayReplyDoesNotHoldUpLaterCommands) {
  constexpr auto kDelay = 300ms;
  emulator_->InjectFault(zemu::Fault::DelayReply, 1, kDelay);
  const Bytes first = ReadCommand(0x40000000);
  const Bytes second = ReadCommand(0x40000004);
  // Taken before the first send, so the time measured covers the whole of the emulator's delay.
  const auto sent = Clock::now();
  ASSERT_TRUE(host_->Send(first));
  ASSERT_TRUE(host_->Send(second));

  std::optional<Bytes> reply = host_->Receive(kReplyWait);
  ASSERT_TRUE(reply) << "the undelayed reply did not come";
  // Both replies have the same kind and count, so the echoed address is what tells them apart:
  // 0xC0000004 is the second command's, with its read bit set.
  EXPECT_EQ(WordAt(*reply, 16), 0xC0000004u) << "the delayed reply came first";

  reply = host_->Receive(kDelay + kReplyWait);
  ASSERT_TRUE(reply) << "the delayed reply never came";
  EXPECT_GE(Clock::now() - sent, kDelay);
  ExpectReplyTo(first, *reply);
}

TEST_F(EmulatorOnVeth, ShortReplyIsCutBelowItsLength) {
  struct Case {
    Bytes command;
    size_t needed;
  };
  // needed is the header plus the payload: 16 + 8 per pair, or 20 + 4 or 8 per word of a
  // sequential read. A single read needs 24 bytes, so its cut reply must be shorter than that, far
  // below the usual 60.
  const std::vector<Case> cases = {
      {PairsCommand({{0xC0000000, 0}, {0xC0000004, 0}, {0xC000000C, 0}, {0xC0000040, 0}}), 16 + 8 * 4},
      {ReadCommand(0x40000000), 16 + 8},
      {SeqCommand(1, 0, 0x42500000), 20 + 4 * 256},
      {SeqCommand(3, 42, 0x42000000), 20 + 8 * 42},
  };
  // There is one fault for each case and the last case uses up the count, so the exchange after
  // the loop must bring the full 1044 bytes again.
  emulator_->InjectFault(zemu::Fault::ShortReply, int(cases.size()));
  for (const Case& c : cases) {
    const std::optional<Bytes> reply = host_->Exchange(c.command);
    ASSERT_TRUE(reply) << "no reply";
    EXPECT_LT(reply->size(), c.needed);
    // The Ethernet header survives the cut, so the frame still passes as a reply by its type and
    // is only too short inside.
    EXPECT_GE(reply->size(), 14u);
    EXPECT_EQ(reply->at(12), 0xFF);
    EXPECT_EQ(reply->at(13), 0x04);
  }
  const Bytes after = SeqCommand(1, 0, 0x42500000);
  const std::optional<Bytes> reply = host_->Exchange(after);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->size(), 1044u);
}

TEST_F(EmulatorOnVeth, MalformedAndForeignRepliesDiffer) {
  const Bytes command = ReadCommand(0x40000000);
  // Kept as the reference: the foreign reply must equal it from byte 12 on, and the reply after
  // the faults in full.
  const std::optional<Bytes> normal = host_->Exchange(command);
  ASSERT_TRUE(normal);

  // Without a count a fault hits one reply. The next exchange already gets the foreign one, and
  // the one after that a normal reply.
  emulator_->InjectFault(zemu::Fault::MalformedReply);
  std::optional<Bytes> reply = host_->Exchange(command);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->at(14) != command[14] || WordAt(*reply, 16) != WordAt(command, 16))
      << "the malformed reply still matches its command";

  emulator_->InjectFault(zemu::Fault::ForeignReply);
  reply = host_->Exchange(command);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(SameMac(*reply, 6, kForeignMac));
  EXPECT_TRUE(std::equal(normal->begin() + 12, normal->end(), reply->begin() + 12, reply->end()))
      << "a foreign reply must otherwise be the right reply";

  reply = host_->Exchange(command);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, *normal);
}

TEST_F(EmulatorOnVeth, StopIsPromptAndRestartable) {
  // The delay is six times the 5 s allowed for Stop below, so the test passes only if Stop gives
  // up the pending reply.
  emulator_->InjectFault(zemu::Fault::DelayReply, 1, std::chrono::seconds(30));
  ASSERT_TRUE(host_->Send(ReadCommand(0x40000000)));
  // Let the command reach the emulator so that a reply is pending.
  const auto deadline = Clock::now() + kReplyWait;
  while (emulator_->commands_handled() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // A command is counted when it has been handled, even while its reply is still held back.
  ASSERT_EQ(emulator_->commands_handled(), 1u);

  const auto before = Clock::now();
  emulator_->Stop();
  EXPECT_LT(Clock::now() - before, 5s) << "Stop waited for the delayed reply";
  EXPECT_FALSE(emulator_->running());
  ASSERT_TRUE(host_->Send(ReadCommand(0x40000000)));
  EXPECT_FALSE(host_->Receive(kSilenceWait)) << "answered after Stop";

  std::string error;
  ASSERT_TRUE(emulator_->Start(&error)) << error;
  EXPECT_TRUE(emulator_->running());
  // The refused second start must not disturb the running emulator, which the exchange that
  // follows confirms.
  EXPECT_FALSE(emulator_->Start(&error));  // already running
  const Bytes command = ReadCommand(0x40000000);
  const std::optional<Bytes> reply = host_->Exchange(command);
  ASSERT_TRUE(reply) << "no reply after a restart";
  ExpectReplyTo(command, *reply);
}

TEST(EmulatorStart, MissingInterfaceIsAClearError) {
  REQUIRE_NET_SANDBOX();
  for (const char* field : {"command", "port-a"}) {
    zemu::EmulatorConfig config;
    // The loopback interface exists, so in each pass the one missing name is the cause of the
    // failure and has to appear in the message.
    config.command_if = "lo";
    (std::string(field) == "command" ? config.command_if : config.port_a_if) = "emtnosuch0";
    zemu::Emulator emulator(config);
    std::string error;
    EXPECT_FALSE(emulator.Start(&error));
    EXPECT_NE(error.find("emtnosuch0"), std::string::npos) << error;
    EXPECT_FALSE(emulator.running());
  }
}

// ---- Link status and notifications -----------------------------------------

constexpr uint32_t kLinkStatus = 0x400000D4;
constexpr uint8_t kBroadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// One change to the ports and what the host must see after it.
struct LinkStep {
  const char* name;
  // Returns false when the change was refused, which ends the sequence. Setters that return
  // nothing are wrapped to return true.
  std::function<bool()> change;
  std::optional<uint8_t> notification;  // kind, or none
  uint32_t word;                        // link status register afterwards
};

// Carries out the steps in order; each notification must come (bounded
// wait) before the register is read, a step without one must send none.
void RunLinkSteps(const std::vector<LinkStep>& steps,
                  const std::function<std::optional<Bytes>(std::chrono::milliseconds)>& next_notification,
                  const std::function<uint32_t()>& read_status) {
  for (const LinkStep& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(step.change());
    // A step without a notification has to sit out the whole silence wait, so that a late or
    // surplus one is pinned to the step that caused it.
    const std::optional<Bytes> notice = next_notification(step.notification ? 2000ms : kSilenceWait);
    if (step.notification) {
      ASSERT_TRUE(notice) << "no link notification";
      EXPECT_EQ(notice->at(12), 0xFF);
      EXPECT_EQ(notice->at(13), 0x06);
      EXPECT_EQ(notice->at(14), *step.notification);
      EXPECT_EQ(notice->at(15), 0x00);
      EXPECT_TRUE(SameMac(*notice, 0, kHostMac)) << "not sent to the last command's sender";
    } else {
      // The message reads byte 14 of the notice. That works because gtest evaluates the streamed
      // text only on failure, when there is a notice.
      EXPECT_FALSE(notice) << "unexpected notification kind " << int(notice->at(14));
    }
    EXPECT_EQ(read_status(), step.word) << std::hex;
  }
}

TEST_F(EmulatorOnVeth, PortsWithoutInterfacesFollowOverridesAndMedia) {
  // No port interfaces: both links up at 1 Gbit/s full duplex.
  EXPECT_EQ(ReadRegister(kLinkStatus), 0x1919u);
  EXPECT_TRUE(emulator_->PortLinkUp(0));
  // Both calls are refused: 2500 is no supported speed, and ports are numbered 0 and 1.
  EXPECT_FALSE(emulator_->SetPortMedia(0, 2500, true));
  EXPECT_FALSE(emulator_->SetPortMedia(2, 100, true));

  // The steps capture this reference, so the emulator must not be replaced while they run.
  auto& emu = *emulator_;
  // Setting Port A's media while it is down changes nothing the host can see, so there is no
  // notification. The new speed shows once the port is released: 10 Mbit/s full duplex is 0x1300,
  // beside Port B's 0x05 for 100 half. The steps build on each other and cannot be reordered.
  const std::vector<LinkStep> steps = {
      {"A forced down", [&] { emu.SetPortLinkOverride(0, false); return true; }, 0x80, 0x0019},
      {"B 100 half", [&] { return emu.SetPortMedia(1, 100, false); }, 0x81, 0x0005},
      {"A 10 full while down", [&] { return emu.SetPortMedia(0, 10, true); }, std::nullopt, 0x0005},
      {"A released", [&] { emu.SetPortLinkOverride(0, std::nullopt); return true; }, 0x80, 0x1305},
      {"B forced up (already)", [&] { emu.SetPortLinkOverride(1, true); return true; }, std::nullopt, 0x1305},
      {"B forced down", [&] { emu.SetPortLinkOverride(1, false); return true; }, 0x81, 0x1300},
  };
  RunLinkSteps(steps, [&](auto timeout) { return NextNotification(timeout); },
               [&] { return ReadRegister(kLinkStatus); });
  EXPECT_FALSE(emulator_->PortLinkUp(1));
  EXPECT_EQ(emulator_->LinkStatusWord(), 0x1300u);

  // Link polling writes are kept and logged but do not change what reads return.
  emulator_->ClearWriteLog();
  const std::optional<std::vector<uint32_t>> values = RunPairs({{kLinkStatus, 0x40000000}, {kLinkStatus | 0x80000000u, 0}});
  ASSERT_TRUE(values);
  EXPECT_EQ((*values)[1], 0x1300u);
  // Peek shows the stored value of the write, whereas a read command gets the link word in its
  // place.
  EXPECT_EQ(emulator_->registers().Peek(kLinkStatus), 0x40000000u);
  EXPECT_EQ(emulator_->WriteLog(), (std::vector<zemu::RegisterWrite>{{kLinkStatus, 0x40000000}}));
}

TEST_F(EmulatorOnVeth, Model801ReportsLinkOnly) {
  ASSERT_NO_FATAL_FAILURE(UseModel(zemu::Model::ZyTarn801));
  EXPECT_EQ(ReadRegister(kLinkStatus), 0x0101u);
  auto& emu = *emulator_;
  // On this model a media change still sends a notification although the word stays 0x0001, since
  // speed and duplex are not part of it. Port A is bit 0 and Port B bit 8.
  const std::vector<LinkStep> steps = {
      {"B down", [&] { emu.SetPortLinkOverride(1, false); return true; }, 0x81, 0x0001},
      {"A 100 half", [&] { return emu.SetPortMedia(0, 100, false); }, 0x80, 0x0001},
      {"A down", [&] { emu.SetPortLinkOverride(0, false); return true; }, 0x80, 0x0000},
      {"B up", [&] { emu.SetPortLinkOverride(1, std::nullopt); return true; }, 0x81, 0x0100},
  };
  RunLinkSteps(steps, [&](auto timeout) { return NextNotification(timeout); },
               [&] { return ReadRegister(kLinkStatus); });
}

// The emulator with veth pairs for its test ports; the far ends stand for
// the switch under test.
class EmulatorWithPorts : public EmulatorOnVeth {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    // The port pairs exist before any emulator names them. The base set-up starts an emulator
    // without port interfaces, which is then replaced by one that has both.
    port_a_ = std::make_unique<testsupport::VethPair>(UniqueName('a'), UniqueName('x'));
    port_b_ = std::make_unique<testsupport::VethPair>(UniqueName('b'), UniqueName('y'));
    ASSERT_TRUE(port_a_->ok() && port_b_->ok()) << "cannot create the port veth pairs";
    ASSERT_NO_FATAL_FAILURE(EmulatorOnVeth::SetUp());
    zemu::EmulatorConfig config;
    config.port_a_if = port_a_->a();
    config.port_b_if = port_b_->a();
    ASSERT_NO_FATAL_FAILURE(UseEmulator(config));
  }
  // Members of this class are destroyed before those of the base, so without this the port pairs
  // would vanish under a running emulator.
  void TearDown() override { emulator_.reset(); }  // before the port links go

  std::unique_ptr<testsupport::VethPair> port_a_, port_b_;
};

TEST_F(EmulatorWithPorts, LinksFollowTheCarrierOfThePortInterfaces) {
  EXPECT_EQ(ReadRegister(kLinkStatus), 0x1919u);  // also makes the host the notification target
  // Builds a step that sets the far end of a pair up or down. The near end, which the emulator
  // watches, gains or loses its carrier with it. The pair is held by reference and must outlive
  // the steps.
  auto peer = [](testsupport::VethPair& pair, bool up) { return [&pair, up] { return pair.SetUp(pair.b(), up); }; };
  auto& emu = *emulator_;
  // An override wins over the carrier in both directions. While Port B is forced up, its returning
  // cable changes nothing and sends nothing; forcing it down works although the cable is in.
  const std::vector<LinkStep> steps = {
      {"A cable pulled", peer(*port_a_, false), 0x80, 0x0019},
      {"A cable back", peer(*port_a_, true), 0x80, 0x1919},
      {"B cable pulled", peer(*port_b_, false), 0x81, 0x1900},
      {"A cable pulled again", peer(*port_a_, false), 0x80, 0x0000},
      {"B forced up without carrier", [&] { emu.SetPortLinkOverride(1, true); return true; }, 0x81, 0x0019},
      {"B cable back while forced", peer(*port_b_, true), std::nullopt, 0x0019},
      {"B forced down with carrier", [&] { emu.SetPortLinkOverride(1, false); return true; }, 0x81, 0x0000},
  };
  RunLinkSteps(steps, [&](auto timeout) { return NextNotification(timeout); },
               [&] { return ReadRegister(kLinkStatus); });
}

TEST_F(EmulatorWithPorts, LinksAtStartAreNoChange) {
  // A port whose far end is already down at start reports down, without a notification.
  // The emulator of the set-up goes first: it would see the cable pulled and
  // might notify before it is replaced.
  emulator_.reset();
  ASSERT_TRUE(port_b_->SetUp(port_b_->b(), false));
  zemu::EmulatorConfig config;
  config.port_a_if = port_a_->a();
  config.port_b_if = port_b_->a();
  ASSERT_NO_FATAL_FAILURE(UseEmulator(config));
  // Port A up at gigabit full duplex gives 0x1900, and Port B's byte stays 0 for its missing
  // carrier.
  EXPECT_EQ(ReadRegister(kLinkStatus), 0x1900u);
  EXPECT_FALSE(notices_->Receive(kSilenceWait)) << "a notification for the starting state";
}

TEST_F(EmulatorOnVeth, NotificationsGoToTheLastCommandSender) {
  ASSERT_TRUE(emulator_->SendNotification(0x00, 0x5A));
  std::optional<Bytes> notice = NextNotification();
  ASSERT_TRUE(notice);
  EXPECT_TRUE(SameMac(*notice, 0, kBroadcastMac)) << "before any command: broadcast";
  EXPECT_EQ(notice->at(14), 0x00);
  // The flags byte is passed through as given.
  EXPECT_EQ(notice->at(15), 0x5A);

  ASSERT_TRUE(host_->Exchange(ReadCommand(0x40000000)));
  ASSERT_TRUE(emulator_->SendNotification(0x80, 0));
  notice = NextNotification();
  ASSERT_TRUE(notice);
  EXPECT_TRUE(SameMac(*notice, 0, kHostMac));

  // Another sender; a frame that is no valid command does not count.
  const uint8_t other[6] = {0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x07};
  Bytes command = ReadCommand(0x40000000);
  // Overwrites the source address, bytes 6 to 11, so the command seems to come from another host.
  std::copy_n(other, 6, command.begin() + 6);
  ASSERT_TRUE(host_->Exchange(command));
  Bytes broken = SeqCommand(7, 1, 0x40000000);
  // Kind 7 makes the frame invalid. If the emulator took its target from it all the same, the next
  // notification would go to the address ending in 08 instead of 07.
  broken[11] = 0x08;
  ASSERT_TRUE(host_->Send(broken));
  ASSERT_TRUE(emulator_->SendNotification(0x81, 0));
  notice = NextNotification();
  ASSERT_TRUE(notice);
  EXPECT_TRUE(SameMac(*notice, 0, other));
}

TEST_F(EmulatorOnVeth, NotificationFloodArrivesInOrderAlongsideReplies) {
  constexpr int kFlood = 500;
  // The flags byte numbers the notifications modulo 256 and every third one has another kind, so a
  // lost or swapped frame shows in the checks below.
  for (int i = 0; i < kFlood; ++i) ASSERT_TRUE(emulator_->SendNotification(uint8_t(i % 3 == 0 ? 0x80 : 0x00), uint8_t(i)));
  // Commands are still answered while the flood goes out.
  const Bytes command = ReadCommand(0x40000000);
  const std::optional<Bytes> reply = host_->Exchange(command);
  ASSERT_TRUE(reply) << "no reply during a notification flood";
  ExpectReplyTo(command, *reply);
  for (int i = 0; i < kFlood; ++i) {
    const std::optional<Bytes> notice = notices_->Receive(kReplyWait);
    ASSERT_TRUE(notice) << "notification " << i << " missing";
    ASSERT_EQ(notice->at(14), i % 3 == 0 ? 0x80 : 0x00) << i;
    ASSERT_EQ(notice->at(15), uint8_t(i)) << i;
  }
  EXPECT_FALSE(notices_->Receive(kSilenceWait));

  // Once the emulator is stopped, a notification is refused with false and not queued for a later
  // start.
  emulator_->Stop();
  EXPECT_FALSE(emulator_->SendNotification(0, 0)) << "accepted while stopped";
}

// ---- Counted runs ---------------------------------------------------------

TEST_F(EmulatorOnVeth, CountedRunsEndWithARunEndNotification) {
  struct Case {
    const char* name;
    std::vector<Pair> command;
    std::vector<uint8_t> kinds;  // in order of their ends
    std::chrono::microseconds shortest;
  };
  // Each command sets the high and low halves of the frame count and then starts the run. At one
  // microsecond a frame, 200000 frames take 200 ms. In the last case Port A ends after 30 ms and
  // Port B after 90, so kind 10 must come before kind 11.
  const std::vector<Case> cases = {
      {"port A", {{0x410000F8, 0}, {0x410000FC, 200000}, {0x410000F0, 0x8}}, {10}, 200ms},
      {"port B", {{0x430000F8, 0}, {0x430000FC, 50000}, {0x430000F0, 0x8}}, {11}, 50ms},
      {"both ports",
       {{0x410000F8, 0}, {0x410000FC, 30000}, {0x430000F8, 0}, {0x430000FC, 90000}, {0x40000080, 0x08080000}},
       {10, 11},
       90ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sent = Clock::now();
    ASSERT_TRUE(RunPairs(c.command));
    for (uint8_t kind : c.kinds) {
      const std::optional<Bytes> notice = NextNotification(3000ms);
      ASSERT_TRUE(notice) << "no run end for kind " << int(kind);
      EXPECT_EQ(notice->at(14), kind);
      EXPECT_EQ(notice->at(15) & 0x01, 0x01);
      EXPECT_TRUE(SameMac(*notice, 0, kHostMac));
    }
    // Only the lower bound is strict; how late a notification arrives depends on the load of the
    // machine, and the 3 s wait bounds that.
    EXPECT_GE(Clock::now() - sent, c.shortest) << "the run ended before its frames were sent";
    EXPECT_EQ(emulator_->PortRunState(0), zemu::RunState::Idle);
    EXPECT_EQ(emulator_->PortRunState(1), zemu::RunState::Idle);
  }
  EXPECT_FALSE(notices_->Receive(kSilenceWait)) << "a run ended twice";
}

// Model mode: the run's frames are worked out, not sent, yet the run ends
// when its last frame would have left and the counters say what arrived.
TEST_F(EmulatorOnVeth, ModelledSwitchRunEndsOnTimeWithCounters) {
  zemu::EmulatorConfig config;
  config.mode = zemu::SwitchMode::Model;
  // The run offers 297,619 frames in 0.2 s, about 1.49 million a second. With a limit of one
  // million and no buffer, about 200,000 get through.
  config.switch_model.capacity_fps = 1000000;
  config.switch_model.buffer_frames = 0;
  ASSERT_NO_FATAL_FAILURE(UseEmulator(config));
  // Entry 0 alone: 60-byte frames (64 with the FCS) from 02:00:00:00:00:0A
  // to 02:00:00:00:00:0B, smallest gap; 297,619 of them take 672 ns each at
  // 1 Gbit/s, 0.2 s.
  const auto sent = Clock::now();
  // The first three writes are the frame's first twelve bytes, destination then source. The entry
  // follows with count 1, length 60 and gap 12, then the entry range, the frame count in two
  // halves and the start, which has to come last.
  ASSERT_TRUE(RunPairs({{0x60000000, 0x02000000}, {0x60000004, 0x000B0200}, {0x60000008, 0x0000000A},
                        {0x42200000, 1}, {0x42200004, 60}, {0x42200008, 12}, {0x410000F4, 1u << 25},
                        {0x410000F8, 0}, {0x410000FC, 297619}, {0x410000F0, 0x8}}));
  const std::optional<Bytes> notice = NextNotification(3000ms);
  ASSERT_TRUE(notice) << "no run end";
  EXPECT_EQ(notice->at(14), 10);
  // 297,619 * 672 ns is just under 200 ms, so the limit is set a little lower.
  EXPECT_GE(Clock::now() - sent, 199ms) << "the run ended before its frames were sent";
  // Port A's tx frames (low word, then the latch), Port B's good frames.
  const std::optional<std::vector<uint32_t>> counts =
      RunPairs({{0xC2000200, 0}, {0xC000002C, 0}, {0xC400002C, 0}, {0xC000002C, 0}});
  ASSERT_TRUE(counts);
  // The sender counts every frame it offered, including those that the switch did not pass on.
  EXPECT_EQ((*counts)[0], 297619u);
  EXPECT_EQ((*counts)[1], 0u);
  // 0.2 s through a switch that forwards a million frames a second.
  EXPECT_NEAR(double((*counts)[2]), 200000, 2);
}

TEST_F(EmulatorOnVeth, StoppedPausedAndContinuousRunsSendNoEnd) {
  // Both ports start 300 ms runs; A is stopped through its own register, B
  // through the both-ports register.
  ASSERT_TRUE(RunPairs({{0x410000FC, 300000}, {0x430000FC, 300000}, {0x40000080, 0x08080000}}));
  ASSERT_EQ(emulator_->PortRunState(0), zemu::RunState::Running);
  // 0x00040000 has the stop bit in Port B's nibble and 0 in Port A's, so one frame stops each port
  // by a different path.
  ASSERT_TRUE(RunPairs({{0x410000F0, 0x4}, {0x40000080, 0x00040000}}));
  EXPECT_EQ(emulator_->PortRunState(0), zemu::RunState::Idle);
  EXPECT_EQ(emulator_->PortRunState(1), zemu::RunState::Idle);
  // The wait is longer than the 300 ms of the runs, so a run that had not been cancelled would
  // have reported by now.
  EXPECT_FALSE(notices_->Receive(500ms)) << "a stopped run reported its end";

  // A count of 0 runs until stopped.
  ASSERT_TRUE(RunPairs({{0x410000F8, 0}, {0x410000FC, 0}, {0x410000F0, 0x8}}));
  EXPECT_FALSE(notices_->Receive(kSilenceWait));
  EXPECT_EQ(emulator_->PortRunState(0), zemu::RunState::Running);
  ASSERT_TRUE(RunPairs({{0x410000F0, 0x4}}));
  EXPECT_EQ(emulator_->PortRunState(0), zemu::RunState::Idle);

  // A paused run holds its end until resumed.
  ASSERT_TRUE(RunPairs({{0x430000FC, 100000}, {0x430000F0, 0x8}, {0x430000F0, 0x2}}));
  // The pause came in the same frame as the start, so nearly all of the 100 ms is left. The 300 ms
  // wait below would see the end if time went on while paused.
  EXPECT_EQ(emulator_->PortRunState(1), zemu::RunState::Paused);
  EXPECT_FALSE(notices_->Receive(300ms)) << "a paused run ended";
  ASSERT_TRUE(RunPairs({{0x430000F0, 0x1}}));
  const std::optional<Bytes> notice = NextNotification();
  ASSERT_TRUE(notice) << "the resumed run did not end";
  EXPECT_EQ(notice->at(14), 11);
  EXPECT_EQ(notice->at(15), 0x01);
}

// ---- Measured values ------------------------------------------------------

TEST_F(EmulatorOnVeth, MeasuredValuesAreSettable) {
  EXPECT_EQ(ReadRegister(0x400000A0), 1000u);
  EXPECT_EQ(ReadRegister(0x400000A4), 1000u);
  // Index 1 is the second of the two registers; the first must keep its starting value of 1000.
  emulator_->SetMeasuredValue(1, 4321);
  EXPECT_EQ(ReadRegister(0x400000A4), 4321u);
  EXPECT_EQ(ReadRegister(0x400000A0), 1000u);
}

// ---- PHYs over MDIO ----------------------------------------------------------

constexpr uint32_t kMdioCommand = 0x400000D8;
constexpr uint32_t kMdioResult = 0x400000DC;

constexpr uint32_t MdioWrite(int port, unsigned reg, uint16_t value) {
  // The port goes to bit 21, the register to bits 16 to 20 and the value to the low half. Writing
  // 0x2100 to register 0 of Port B gives 0x00202100; a read has bit 24 set as well.
  return uint32_t(port) << 21 | reg << 16 | value;
}
constexpr uint32_t MdioRead(int port, unsigned reg) { return 0x01000000u | uint32_t(port) << 21 | reg << 16; }

TEST_F(EmulatorOnVeth, MdioWriteThenReadReturnsTheValue) {
  struct Case {
    const char* name;
    int port;
    unsigned reg;
    std::optional<uint16_t> write;
    uint16_t expected;
  };
  // Gives register 28 of Port B the value that its row in the table expects.
  emulator_->SetSfpStatus(1, 0x0027);
  // The rows run in order on one emulator, so a write in an early row is still in force later.
  // Where nothing is written, the row reads what the PHY holds already.
  const Case cases[] = {
      {"A advertisement", 0, 4, 0x01E1, 0x01E1},
      {"B 1000BASE-T control", 1, 9, 0x1B00, 0x1B00},
      {"A MDI-X register", 0, 16, 0x0060, 0x0060},
      {"B untouched by A's writes", 1, 4, std::nullopt, 0x01E1},
      {"B PHY id", 1, 2, std::nullopt, 0x0141},
      {"A PHY id is read-only", 0, 3, 0x5555, 0x0CC2},
      {"B SFP status", 1, 28, std::nullopt, 0x0027},
      {"A status with link", 0, 1, std::nullopt, 0x796D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As the host does it: the write, the read command, then the result
    // register, in one command frame.
    std::vector<Pair> pairs;
    // Pairs are carried out in order, so the read command already sees this write and the last
    // pair picks up its result.
    if (c.write) pairs.push_back({kMdioCommand, MdioWrite(c.port, c.reg, *c.write)});
    pairs.push_back({kMdioCommand, MdioRead(c.port, c.reg)});
    pairs.push_back({kMdioResult | 0x80000000u, 0});
    const std::optional<std::vector<uint32_t>> values = RunPairs(pairs);
    ASSERT_TRUE(values);
    // The result repeats the register number above the value: register 3 of Port A reads
    // 0x00030CC2, and the 0x5555 written to it has no effect.
    EXPECT_EQ(values->back(), c.reg << 16 | c.expected) << std::hex << values->back();
  }

  // Muted, a read command leaves the result of the last answered read.
  emulator_->MuteMdioReads(true);
  ASSERT_TRUE(RunPairs({{kMdioCommand, MdioRead(1, 2)}}));
  // The last answered read was the final row of the table, register 1 with 0x796D. An unanswered
  // read therefore shows by the register number, 1 where 2 was asked for.
  EXPECT_EQ(ReadRegister(kMdioResult), 0x0001796Du);
  emulator_->MuteMdioReads(false);
  ASSERT_TRUE(RunPairs({{kMdioCommand, MdioRead(1, 2)}}));
  EXPECT_EQ(ReadRegister(kMdioResult), 0x00020141u);
  // Measurement control writes to the result register do not change it.
  ASSERT_TRUE(RunPairs({{kMdioResult, 0x2020}}));
  EXPECT_EQ(ReadRegister(kMdioResult), 0x00020141u);
}

TEST_F(EmulatorOnVeth, PhyControlRegisterDrivesTheLink) {
  EXPECT_EQ(ReadRegister(kLinkStatus), 0x1919u);
  auto mdio = [this](std::vector<uint32_t> words) {
    // The returned step runs long after mdio() has finished, so it holds its own copy of the
    // words. All of them go out in one frame, and the step succeeds if a reply comes.
    return [this, words] {
      std::vector<Pair> pairs;
      for (uint32_t word : words) pairs.push_back({kMdioCommand, word});
      return RunPairs(pairs).has_value();
    };
  };
  // Control value 0x2100 forces 100 Mbit/s full duplex, so Port B's byte becomes 0x15.
  // Advertisement registers 4 and 9 act only when negotiation restarts, which is why three writes
  // bring one notification. With register 9 cleared the best mode left is 100 full; with nothing
  // advertised there is no link.
  const std::vector<LinkStep> steps = {
      {"B forced 100 full", mdio({MdioWrite(1, 0, 0x2100)}), 0x81, 0x1915},
      {"B forced 10 full", mdio({MdioWrite(1, 0, 0x0100)}), 0x81, 0x1913},
      {"B powered down", mdio({MdioWrite(1, 0, 0x0800)}), 0x81, 0x1900},
      {"B reset", mdio({MdioWrite(1, 0, 0x8000)}), 0x81, 0x1919},
      {"A 10/100 advertised, negotiation restarted",
       mdio({MdioWrite(0, 4, 0x01E1), MdioWrite(0, 9, 0), MdioWrite(0, 0, 0x1200)}), 0x80, 0x1519},
      {"A advertisement alone waits for a restart", mdio({MdioWrite(0, 9, 0x0200)}), std::nullopt, 0x1519},
      {"A forced 1000 half", mdio({MdioWrite(0, 9, 0x1B00), MdioWrite(0, 0, 0x0040)}), 0x80, 0x0919},
      {"A nothing advertised", mdio({MdioWrite(0, 4, 0x0001), MdioWrite(0, 9, 0), MdioWrite(0, 0, 0x1200)}), 0x80,
       0x0019},
  };
  RunLinkSteps(steps, [&](auto timeout) { return NextNotification(timeout); },
               [&] { return ReadRegister(kLinkStatus); });
  // 0x8000 was written last, and the register reads its default again. Port A was given 0x1200, of
  // which only the negotiation enable bit 0x1000 stays.
  EXPECT_EQ(emulator_->PhyRegister(1, 0), 0x1140) << "reset and restart bits clear themselves";
  EXPECT_EQ(emulator_->PhyRegister(0, 0), 0x1000);
  // Bit 2 of the status register is the link bit, so it must agree with Port A's empty byte in the
  // link word.
  EXPECT_EQ(emulator_->PhyRegister(0, 1) & 0x0004, 0) << "status register without link";
}

// ---- Test traffic between the ports ------------------------------------------

constexpr uint32_t kPortB = 0x2000000;
constexpr uint32_t kCounters = 0x42000000;
// Reading a counter's low word leaves its high word here, so the two reads belong together and in
// that order.
constexpr uint32_t kCounterLatch = 0x4000002C;

// A UDP/IPv4 frame as a switch test sends it (FCS not included), with
// valid lengths and checksum.
Bytes UdpFrame(size_t length) {
  Bytes frame = {
      0x02, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x08, 0x00,  // Ethernet
      0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x11, 0x00, 0x00,              // IPv4
      0xC0, 0x00, 0x02, 0x0A, 0xC0, 0x00, 0x02, 0x0B,
      0x04, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,                                      // UDP
  };
  // For a 60-byte frame the IPv4 length is 46 and the UDP length 26. The frame length excludes the
  // FCS, which the counters add later.
  const size_t ip_length = length - 14;
  frame[16] = uint8_t(ip_length >> 8);
  frame[17] = uint8_t(ip_length);
  frame[38] = uint8_t((ip_length - 20) >> 8);
  frame[39] = uint8_t(ip_length - 20);
  uint32_t sum = 0;
  // The checksum bytes 24 and 25 are still zero while the header is summed. For 60 bytes the sum
  // is 0x20954; folding the carry gives 0x0956, and its complement 0xF6A9 is stored.
  for (size_t i = 14; i < 34; i += 2) sum += uint32_t(frame[i] << 8 | frame[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  frame[24] = uint8_t(~sum >> 8);
  frame[25] = uint8_t(~sum);
  frame.resize(length, 0);
  return frame;
}

struct TestEntry {
  // The entry sends this many frames before the run moves on to the entry named in next.
  uint32_t count = 1;
  // Without the 4-byte FCS: a length of 60 is counted as 64 bytes.
  uint16_t length = 60;
  uint8_t next = 0;
  uint16_t stream = 0;
  uint32_t w1_flags = 0;  // error bits
  uint32_t w2_flags = 0;
};

// The emulator with Port A cabled to Port B: every frame that arrives at
// one port's far end leaves the other's (tc redirects, so that no host
// stack or bridge filter adds, drops or trims frames).
class TrafficOnVeth : public EmulatorWithPorts {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EmulatorWithPorts::SetUp());
    const std::string ends[2] = {port_a_->b(), port_b_->b()};
    for (int i = 0; i < 2; ++i) {
      // Redirects apply on arrival, so each far end needs an ingress hook of its own. The filter
      // matches zero bits and thereby every frame, and ends[1 - i] sends it out of the other
      // port's far end.
      ASSERT_EQ(testsupport::RunProgram({"tc", "qdisc", "add", "dev", ends[i], "ingress"}), 0);
      ASSERT_EQ(testsupport::RunProgram({"tc", "filter", "add", "dev", ends[i], "parent", "ffff:", "protocol", "all",
                                         "u32", "match", "u32", "0", "0", "action", "mirred", "egress", "redirect",
                                         "dev", ends[1 - i]}),
                0)
          << "cannot cable the ports";
    }
    ASSERT_TRUE(WaitUntilLinkPasses(port_a_->a(), port_b_->a())) << "the cable carries nothing";
    // The probes count as received frames, whenever a port's thread reads
    // them: perhaps after the clear. An undersize frame sent behind them
    // across the cable is counted after them, so once each port counted
    // one, the clear comes after every probe.
    Bytes fence(42, 0);
    // A broadcast of 42 bytes, below the 60-byte minimum, so it is counted as undersize and not as
    // a good frame. That makes it easy to tell from the probes.
    std::fill_n(fence.begin(), 6, 0xFF);
    fence[12] = 0x88, fence[13] = 0xB5;
    // Sending on one port's interface delivers the frame to the other port, so the two passes
    // reach A first and then B.
    for (const std::string& far_end : {port_b_->a(), port_a_->a()}) {
      HostLink sender(far_end);
      ASSERT_TRUE(sender.ok() && sender.Send(fence)) << "cannot send across the cable from " << far_end;
    }
    // Counter 9 of a block is the undersize count, and counters lie 4 addresses apart.
    for (uint32_t port : {0u, kPortB})
      ASSERT_EQ(WaitForCount([&] { return Read64(kCounters + port + 9 * 4, 1)[0]; }, 1), 1u)
          << "the undersize frame sent to " << (port ? "B" : "A");
    // Bit 31 of this register clears all counters. The check behind it looks at Port B's good
    // frames, where the probes had been counted.
    ASSERT_TRUE(RunPairs({{0x40000054, 0x80000000}}));
    EXPECT_EQ(Read64(kCounters + kPortB + 11 * 4, 1).at(0), 0u) << "clear all left counters";
  }

  std::vector<uint64_t> Read64(uint32_t start, unsigned count) {
    // Kind 3 returns each value as its low word and then its high one. The count goes out in one
    // byte, so 128 values fit but 256 would turn into 0.
    const std::optional<Bytes> reply = host_->Exchange(SeqCommand(3, uint8_t(count), start));
    std::vector<uint64_t> values;
    if (!reply || reply->size() < 20 + 8 * size_t(count)) {
      ADD_FAILURE() << "no 64-bit read reply for " << std::hex << start;
      // Gives as many values as were asked for, all ones, so that callers can go on indexing after
      // the recorded failure.
      return std::vector<uint64_t>(count, ~uint64_t(0));
    }
    for (unsigned i = 0; i < count; ++i) {
      values.push_back(uint64_t(WordAt(*reply, 24 + 8 * i)) << 32 | WordAt(*reply, 20 + 8 * i));
    }
    return values;
  }

  // A counter read as the host polls it: low word, then the latch.
  uint64_t ReadLatched(uint32_t address) {
    // Both reads travel in one command, so no other counter read can replace the latched high word
    // between them.
    const auto values = RunPairs({{address | 0x80000000u, 0}, {kCounterLatch | 0x80000000u, 0}});
    if (!values) {
      ADD_FAILURE() << "no reply for " << std::hex << address;
      return ~uint64_t(0);
    }
    return uint64_t((*values)[1]) << 32 | (*values)[0];
  }

  void LoadEntries(int port, const std::vector<TestEntry>& entries) {
    // A shift by 25 gives 0x2000000 for Port B, the same distance as kPortB.
    const uint32_t p = uint32_t(port) << 25;
    for (size_t e = 0; e < entries.size(); ++e) {
      const TestEntry& t = entries[e];
      // The second word of an entry has the length at the bottom and the next entry from bit 16
      // up; the error bits are merged in around them.
      const uint32_t w1 = t.length | uint32_t(t.next) << 16 | t.w1_flags;
      // E0 bit 12: w0 is the whole packet count.
      ASSERT_TRUE(RunPairs({{0x410000E0 + uint32_t(port) * kPortB, 1u << 12},
                            {0x42200000 + p + uint32_t(e) * 16, t.count},
                            {0x42200004 + p + uint32_t(e) * 16, w1},
                            {0x42200008 + p + uint32_t(e) * 16, 12 | t.w2_flags},
                            {0x42200400 + p + uint32_t(e) * 8, uint32_t(t.stream) << 16}}));
      const Bytes frame = UdpFrame(t.length);
      std::vector<uint32_t> words;
      for (size_t i = 0; i < frame.size(); i += 4) {
        uint32_t word = 0;
        // Bytes are packed with the first one highest, so 02 00 00 00 becomes 0x02000000. A length
        // that is no multiple of 4 is filled with zeros in its last word.
        for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < frame.size() ? frame[i + k] : 0);
        words.push_back(word);
      }
      // 255 is the largest count that the byte can state as itself. A 60-byte frame is 15 words
      // and one command; 1600 bytes are 400 words, sent as 255 and 145.
      for (size_t i = 0; i < words.size(); i += 255) {
        const std::vector<uint32_t> chunk(words.begin() + long(i), words.begin() + long(std::min(words.size(), i + 255)));
        // Frame memory starts at 0x60000000 for Port A and 0x70000000 for Port B, with 0x4000 for
        // each entry.
        ASSERT_TRUE(host_->Exchange(SeqCommand(2, uint8_t(chunk.size()), 0x60000000 + (uint32_t(port) << 28) +
                                                                           uint32_t(e) * 0x4000 + uint32_t(i) * 4, chunk)));
      }
    }
  }

  // Range and count, then start, as the host's run sequence does.
  void StartRun(int port, unsigned last_entry, uint32_t frames) {
    const uint32_t p = uint32_t(port) * kPortB;
    // The range and both halves of the count must be in place before the start command, which is
    // why the start is a frame of its own behind them.
    ASSERT_TRUE(RunPairs({{0x410000F4 + p, 1u << 25 | last_entry}, {0x410000F8 + p, 0}, {0x410000FC + p, frames}}));
    ASSERT_TRUE(RunPairs({{0x410000F0 + p, 0x8}}));
  }

  // Waits (bounded) until `read` returns at least `expected`; returns the last value.
  uint64_t WaitForCount(const std::function<uint64_t()>& read, uint64_t expected) {
    // Polls every 20 ms for at most 5 s. On a timeout the last value is returned, so the caller's
    // comparison reports how many frames really came.
    const auto deadline = Clock::now() + 5s;
    uint64_t value = read();
    while (value < expected && Clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      value = read();
    }
    return value;
  }
};

TEST_F(TrafficOnVeth, CountedRunArrivesWhole) {
  // Three 64-byte frames of stream 1, then one 104-byte frame of stream 2, and again.
  ASSERT_NO_FATAL_FAILURE(LoadEntries(0, {{3, 60, 1, 1}, {1, 100, 0, 2}}));
  // Entry 0 sends three frames and hands over to entry 1, which sends one and goes back. A
  // thousand frames are 250 such rounds.
  ASSERT_NO_FATAL_FAILURE(StartRun(0, 1, 1000));
  const std::optional<Bytes> end = NextNotification(5000ms);
  ASSERT_TRUE(end) << "no end of the run";
  EXPECT_EQ(end->at(14), 10);
  EXPECT_EQ(end->at(15) & 0x01, 0x01);
  EXPECT_EQ(emulator_->PortRunState(0), zemu::RunState::Idle);

  // With the FCS this is 750 * 64 + 250 * 104 = 74,000 bytes.
  const uint64_t bytes = 750 * 64 + 250 * 104;
  EXPECT_EQ(ReadLatched(kCounters + 0x200), 1000u) << "A transmitted frames";
  EXPECT_EQ(ReadLatched(kCounters + 0x300), bytes) << "A transmitted bytes";
  // The run end says that Port A has sent its frames, not that Port B has received them, so the
  // receiver has to be waited for.
  const uint64_t received = WaitForCount([&] { return Read64(kCounters + kPortB + 11 * 4, 1)[0]; }, 1000);
  EXPECT_EQ(received, 1000u) << "B received frames";
  std::this_thread::sleep_for(100ms);  // nothing more comes
  const std::vector<uint64_t> block_b = Read64(kCounters + kPortB, 42);
  EXPECT_EQ(block_b[11], 1000u);
  EXPECT_EQ(block_b[30], 1000u) << "frames for the loss count";
  for (unsigned error : {6, 7, 8, 9, 10}) EXPECT_EQ(block_b[error], 0u) << error;
  EXPECT_EQ(ReadLatched(kCounters + kPortB + 0x100), bytes) << "B received bytes";
  EXPECT_EQ(ReadLatched(kCounters + kPortB + 0x200), 0u) << "B sent nothing";
  EXPECT_EQ(Read64(kCounters + 11 * 4, 1)[0], 0u) << "A received its own frames";

  const std::vector<uint64_t> tx_streams = Read64(0x42300000, 128);
  // The transmit table has two values per stream, frames at 2s and bytes at 2s + 1, so stream 1 is
  // at 2 and 3 and stream 2 at 4 and 5.
  EXPECT_EQ(tx_streams[2], 750u);
  EXPECT_EQ(tx_streams[3], 750u * 64);
  EXPECT_EQ(tx_streams[4], 250u);
  EXPECT_EQ(tx_streams[5], 250u * 104);
  // Rx stream 1 of B: frames, bytes, and no frame out of sequence.
  const std::vector<uint64_t> rx_stream = Read64(0x42400000 + kPortB + 32, 8);
  // A receive stream has eight values and so takes 32 addresses, which is why stream 1 was read
  // from offset 32.
  EXPECT_EQ(rx_stream[0], 750u);
  EXPECT_EQ(rx_stream[1], 750u * 64);
  EXPECT_EQ(rx_stream[5], 0u);
  EXPECT_GT(rx_stream[7], 0u) << "a latency";
  EXPECT_FALSE(notices_->Receive(kSilenceWait)) << "the run ended twice";
}

TEST_F(TrafficOnVeth, ErrorMarksAndSizesAreCountedOnReceipt) {
  ASSERT_NO_FATAL_FAILURE(LoadEntries(0, {
                                             {1, 60, 1, 3},                           // good
                                             {1, 60, 2, 3, 0x02008000},               // CRC
                                             {1, 60, 3, 3, 0x00008000, 0x80000000},   // dribble
                                             {1, 60, 4, 3, 0x02008000, 0x80000000},   // alignment
                                             {1, 40, 5, 3},                           // undersize
                                             {1, 1600, 6, 3},                         // oversize
                                             {1, 60, 0, 3, 0x02000000, 0x80000000},   // error bits, not enabled
                                         }));
  // Seven entries of one frame each make 700 frames exactly 100 rounds, so each entry contributes
  // 100 to its counter.
  ASSERT_NO_FATAL_FAILURE(StartRun(0, 6, 700));
  ASSERT_TRUE(NextNotification(5000ms)) << "no end of the run";
  // The oversize entry is the last but one of a round. When its counter reaches 100, a single
  // frame is still to come and the pause lets it in. The result can be dropped, as the whole block
  // is checked next.
  WaitForCount([&] { return Read64(kCounters + kPortB + 10 * 4, 1)[0]; }, 100);
  std::this_thread::sleep_for(50ms);
  const std::vector<uint64_t> block = Read64(kCounters + kPortB, 42);
  // The good frames are the first entry's 100 and the last entry's 100. The last has error bits
  // but lacks 0x8000, so it goes out undamaged.
  EXPECT_EQ(block[11], 200u) << "good frames";
  EXPECT_EQ(block[30], 200u);
  EXPECT_EQ(block[8], 100u) << "CRC";
  EXPECT_EQ(block[7], 100u) << "alignment";
  EXPECT_EQ(block[6], 100u) << "dribble";
  EXPECT_EQ(block[9], 100u) << "undersize";
  EXPECT_EQ(block[10], 100u) << "oversize";
  EXPECT_EQ(ReadLatched(kCounters + 0x200), 700u);
}

TEST_F(TrafficOnVeth, ClearingReadsZeroWhatTheyAlias) {
  ASSERT_NO_FATAL_FAILURE(LoadEntries(0, {{1, 60, 0, 4}}));
  ASSERT_NO_FATAL_FAILURE(StartRun(0, 0, 200));
  ASSERT_TRUE(NextNotification(5000ms)) << "no end of the run";
  // All frames must have arrived before anything is cleared, or late ones would be counted on top
  // of the zeros.
  ASSERT_EQ(WaitForCount([&] { return Read64(kCounters + kPortB + 11 * 4, 1)[0]; }, 200), 200u);

  // Block A of B through its alias (a 32-bit sequential read): the read
  // still shows the values, afterwards they are gone.
  const std::optional<Bytes> alias = host_->Exchange(SeqCommand(1, 42, 0x42040000 + kPortB));
  ASSERT_TRUE(alias && alias->size() >= 20 + 42 * 4);
  // This is a 32-bit read, so values are 4 bytes apart in the reply, where the 64-bit reads have
  // them 8 apart.
  EXPECT_EQ(WordAt(*alias, 20 + 11 * 4), 200u);
  EXPECT_EQ(Read64(kCounters + kPortB, 42), std::vector<uint64_t>(42, 0));
  EXPECT_EQ(ReadLatched(kCounters + kPortB + 0x100), 200u * 64) << "the L registers have aliases of their own";

  // One L register of A through its alias; its neighbours stay.
  EXPECT_EQ(ReadLatched(kCounters + 0x40200), 200u);
  // The read through 0x40200 above returned 200 and cleared the register, so its normal address
  // now gives 0 while the byte count beside it stays.
  EXPECT_EQ(ReadLatched(kCounters + 0x200), 0u);
  EXPECT_EQ(ReadLatched(kCounters + 0x300), 200u * 64);

  // Stream tables.
  ASSERT_TRUE(host_->Exchange(SeqCommand(1, 128, 0x42340000)));
  EXPECT_EQ(Read64(0x42300000, 128), std::vector<uint64_t>(128, 0));
  // Clearing the transmit table leaves the receive tables alone. Stream 4 starts at 4 * 32 and
  // still has its 200 frames.
  EXPECT_EQ(Read64(0x42400000 + kPortB + 4 * 32, 1)[0], 200u);
  // A count of 0 reads 256 words, enough to take in stream 4 at offset 128.
  ASSERT_TRUE(host_->Exchange(SeqCommand(1, 0, 0x42440000 + kPortB)));
  EXPECT_EQ(Read64(0x42400000 + kPortB + 4 * 32, 8), std::vector<uint64_t>(8, 0));

  // Clear all.
  ASSERT_TRUE(RunPairs({{0x40000054, 0x80000000}}));
  EXPECT_EQ(ReadLatched(kCounters + 0x300), 0u);
  EXPECT_EQ(ReadLatched(kCounters + kPortB + 0x100), 0u);
}

TEST_F(TrafficOnVeth, StopEndsAContinuousRun) {
  ASSERT_NO_FATAL_FAILURE(LoadEntries(0, {{1, 60, 0, 0}}));
  // A frame count of 0 keeps the run going until it is stopped.
  ASSERT_NO_FATAL_FAILURE(StartRun(0, 0, 0));
  EXPECT_GE(WaitForCount([&] { return Read64(kCounters + kPortB + 11 * 4, 1)[0]; }, 2000), 2000u)
      << "the run sends too little";
  EXPECT_EQ(emulator_->PortRunState(0), zemu::RunState::Running);
  ASSERT_TRUE(RunPairs({{0x410000F0, 0x4}}));
  EXPECT_EQ(emulator_->PortRunState(0), zemu::RunState::Idle);
  std::this_thread::sleep_for(50ms);  // a batch handed over at the stop is counted
  // This count has to stand still before it can be the target for the receiver. The later checks
  // read it again to prove that it did.
  const uint64_t sent = ReadLatched(kCounters + 0x200);
  // Frames on their way arrive (a slow receiver may trail a batched sender).
  const uint64_t received = WaitForCount([&] { return Read64(kCounters + kPortB + 11 * 4, 1)[0]; }, sent);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ReadLatched(kCounters + 0x200), sent) << "still sending after the stop";
  // Nothing further may arrive in the 200 ms either, so the total that follows is final.
  EXPECT_EQ(Read64(kCounters + kPortB + 11 * 4, 1)[0], received);
  EXPECT_EQ(received, sent) << "the cable lost frames";
  EXPECT_FALSE(notices_->Receive(kSilenceWait)) << "a stopped run reported its end";
}

// ---- EEPROM ---------------------------------------------------------------

constexpr uint32_t kEepromAccess = 0x40000030;

// The command bits are spelled out in these helpers and not taken from the emulator's headers.
// EepromRead(1, 7) gives 0x90070000, the same word the device model test uses.
uint32_t EepromRead(uint8_t nibble, unsigned word) { return uint32_t(nibble) << 28 | 0x80000000u | word << 16; }
uint32_t EepromWriteEnable(uint8_t nibble) { return uint32_t(nibble) << 28 | 0x08000000u; }
uint32_t EepromWriteDisable(uint8_t nibble) { return uint32_t(nibble) << 28 | 0x04000000u; }
uint32_t EepromWrite(uint8_t nibble, unsigned word, uint16_t data) {
  // A write sets no command bit at all, so a data value can use the whole low half without being
  // taken for another command.
  return uint32_t(nibble) << 28 | word << 16 | data;
}

class EepromOnVeth : public EmulatorOnVeth {
 protected:
  // Reads `count` words (at most 16) in one command, as the host does: a
  // write of the read command and a read of the access register per word.
  std::vector<uint16_t> ReadWords(uint8_t nibble, unsigned first, unsigned count) {
    // Two pairs per word make 32 for sixteen words. One word more would need 34, and
    // BadFramesGetNoReplyAndChangeNothing shows that 33 are already refused.
    std::vector<Pair> pairs;
    for (unsigned t = 0; t < count; ++t) {
      pairs.push_back({kEepromAccess, EepromRead(nibble, first + t)});
      pairs.push_back({kEepromAccess | 0x80000000u, 0});
    }
    const std::optional<std::vector<uint32_t>> values = RunPairs(pairs);
    std::vector<uint16_t> words;
    if (!values) {
      ADD_FAILURE() << "no reply to the EEPROM read of " << first;
      // The list stays empty without a reply, so callers that index it must check its size first.
      return words;
    }
    for (unsigned t = 0; t < count; ++t) {
      // Each word has its command at 2t and its read at 2t + 1; only the read carries the latched
      // word, in its low half.
      const uint32_t value = (*values)[2 * t + 1];
      EXPECT_EQ(value >> 16, 0u) << "word " << first + t;
      words.push_back(uint16_t(value));
    }
    return words;
  }

  std::string ReadText(uint8_t nibble, unsigned first, unsigned count) {
    std::string text;
    for (uint16_t word : ReadWords(nibble, first, count)) {
      text.push_back(char(word & 0xFF));
      text.push_back(char(word >> 8));
    }
    // The text ends at the first NUL, so unused space in a field vanishes while trailing spaces,
    // as in the date, are kept.
    return text.substr(0, text.find('\0'));
  }
};

TEST_F(EepromOnVeth, DefaultImageReadsAsDeviceInformation) {
  struct Case {
    zemu::Model model;
    uint8_t nibble;
    const char* module;
    const char* serial_number;
  };
  for (const Case& c : {Case{zemu::Model::ZyTarn301C, 1, "ZyTarn-301C", "ZT301C-160324-0042"},
                        Case{zemu::Model::ZyTarn301, 1, "ZyTarn-301", "ZT301-160324-0042"},
                        Case{zemu::Model::ZyTarn101, 4, "ZyTarn-101", "ZT101-160324-0042"}}) {
    SCOPED_TRACE(c.module);
    ASSERT_NO_FATAL_FAILURE(UseModel(c.model));
    EXPECT_EQ(ReadText(c.nibble, 16, 8), c.module);
    EXPECT_EQ(ReadText(c.nibble, 38, 10), c.serial_number);
    EXPECT_EQ(ReadText(c.nibble, 32, 2), "A112");
    EXPECT_EQ(ReadText(c.nibble, 33, 1), "12");  // layout version digits
    EXPECT_EQ(ReadText(c.nibble, 48, 6), "2016-03-24  ");
    // The MAC address 02:5E:C1:21:00:42 is stored low byte first, so its first two bytes read as
    // 0x5E02.
    EXPECT_EQ(ReadWords(c.nibble, 64, 3), (std::vector<uint16_t>{0x5E02, 0x21C1, 0x4200}));

    // The whole chip in eight blocks of 16, as an image read does.
    const zemu::EepromImage image = emulator_->Eeprom();
    for (unsigned block = 0; block < 8; ++block) {
      // Eight blocks of sixteen cover words 0 to 127. The size check behind this keeps the
      // comparison from indexing an empty list.
      const std::vector<uint16_t> words = ReadWords(c.nibble, 16 * block, 16);
      ASSERT_EQ(words.size(), 16u);
      for (unsigned t = 0; t < 16; ++t) ASSERT_EQ(words[t], image[16 * block + t]) << "word " << 16 * block + t;
    }
  }
}

TEST_F(EepromOnVeth, WritesNeedWriteEnableAndTheRightNibble) {
  constexpr uint8_t kNibble = 1;  // ZyTarn-301
  // The word must start at 0, or the check after the refused write could not tell a refusal from a
  // success.
  ASSERT_EQ(emulator_->EepromWord(100), 0);

  // Without write enable.
  ASSERT_TRUE(RunPairs({{kEepromAccess, EepromWrite(kNibble, 100, 0x3412)}}));
  EXPECT_EQ(emulator_->EepromWord(100), 0);

  // A block write as the host sends it: enable, the words, disable.
  ASSERT_TRUE(RunPairs({{kEepromAccess, EepromWriteEnable(kNibble)},
                        {kEepromAccess, EepromWrite(kNibble, 100, 0x3412)},
                        {kEepromAccess, EepromWrite(kNibble, 101, 0xBEEF)},
                        {kEepromAccess, EepromWriteDisable(kNibble)}}));
  EXPECT_EQ(ReadWords(kNibble, 100, 2), (std::vector<uint16_t>{0x3412, 0xBEEF}));

  // After write disable.
  ASSERT_TRUE(RunPairs({{kEepromAccess, EepromWrite(kNibble, 100, 0x0000)}}));
  EXPECT_EQ(emulator_->EepromWord(100), 0x3412);

  // The 101's nibble on a 301: neither write enable, write nor read acts.
  ASSERT_TRUE(RunPairs({{kEepromAccess, EepromWriteEnable(4)}, {kEepromAccess, EepromWrite(4, 102, 0x1111)},
                        {kEepromAccess, EepromWrite(kNibble, 103, 0x2222)}}));
  // Word 102 was written with the wrong nibble. Word 103 had the right one, but the enable before
  // it carried nibble 4 and so never switched write mode on.
  EXPECT_EQ(emulator_->EepromWord(102), 0);
  EXPECT_EQ(emulator_->EepromWord(103), 0);
  // Loads the latch with word 101. The next read uses the wrong nibble on word 100, which holds
  // 0x3412, so getting 0xBEEF again proves that the command was ignored.
  ASSERT_EQ(ReadWords(kNibble, 101, 1), std::vector<uint16_t>{0xBEEF});
  EXPECT_EQ(ReadWords(4, 100, 1), std::vector<uint16_t>{0xBEEF}) << "a foreign read moved the latch";

  // Words set from outside read back through frames.
  emulator_->SetEepromWord(120, 0xA55A);
  EXPECT_EQ(ReadWords(kNibble, 120, 1), std::vector<uint16_t>{0xA55A});
  EXPECT_EQ(emulator_->Eeprom()[120], 0xA55A);
}

TEST_F(EepromOnVeth, OtherModelsUseTheirOwnPath) {
  // The 101 obeys nibble 4 only.
  ASSERT_NO_FATAL_FAILURE(UseModel(zemu::Model::ZyTarn101));
  // Write mode is on when the write with nibble 1 arrives, so only the nibble can be the reason
  // that word 91 stays 0.
  ASSERT_TRUE(RunPairs({{kEepromAccess, EepromWriteEnable(4)},
                        {kEepromAccess, EepromWrite(4, 90, 0x0101)},
                        {kEepromAccess, EepromWrite(1, 91, 0x0101)},
                        {kEepromAccess, EepromWriteDisable(4)}}));
  EXPECT_EQ(emulator_->EepromWord(90), 0x0101);
  EXPECT_EQ(emulator_->EepromWord(91), 0);

  // The 801 has no EEPROM on the frame path: nothing acts, reads give 0.
  ASSERT_NO_FATAL_FAILURE(UseModel(zemu::Model::ZyTarn801));
  for (uint8_t nibble = 0; nibble < 8; ++nibble) {
    SCOPED_TRACE(int(nibble));
    ASSERT_TRUE(RunPairs({{kEepromAccess, EepromWriteEnable(nibble)},
                          {kEepromAccess, EepromWrite(nibble, 16, 0xFFFF)}}));
    // Word 16 of the image is not 0, as the check after the loop shows, so zeros here mean that
    // the reads were ignored and not that the chip is blank.
    EXPECT_EQ(ReadWords(nibble, 16, 2), (std::vector<uint16_t>{0, 0}));
  }
  EXPECT_EQ(zemu::EepromImage(emulator_->Eeprom())[16], 0x795A) << "the image itself is there (\"Zy\")";
}

// ---- The program ---------------------------------------------------------

// zytarn-emu as a child process whose output the test reads line by line.
class EmuProcess {
 public:
  explicit EmuProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which live until the constructor returns, and the
    // spawn needs them no longer. posix_spawn asks for char pointers without const, hence the
    // cast.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int pipefd[2];
    // Close-on-exec keeps both pipe ends out of the child, while the copies made by dup2 stay open
    // as its stdout and stderr. If the pipe fails, pid_ stays -1 and started() says no.
    if (pipe2(pipefd, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDERR_FILENO);
    // posix_spawn does not search PATH, so the first argument has to be the path of the program.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must not keep the writing end: read() reports the end of the output only when no
    // writer is left.
    close(pipefd[1]);
    out_ = pipefd[0];
  }
  ~EmuProcess() {
    // Runs when the child was not collected by Terminate(), such as after a failed assertion.
    // Killing and reaping it here leaves no process behind on the interface.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  bool started() const { return pid_ > 0; }

  // Reads output until a line contains `text`; everything read is kept.
  bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      // Lines already buffered are searched before more is read. Lines up to and including the
      // match are used up, so successive calls must ask for texts in the order in which they are
      // printed.
      for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        lines_.push_back(line);
        if (line.find(text) != std::string::npos) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd readable{out_, POLLIN, 0};
      // A timeout and a poll error both end the search; what was read so far stays available
      // through Output().
      if (poll(&readable, 1, int(left.count())) <= 0) return false;
      char buffer[512];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      // Zero means that the child closed its output, so the text can no longer appear and waiting
      // longer is pointless.
      if (n <= 0) return false;
      pending_.append(buffer, size_t(n));
    }
  }

  // Sends `signal` and waits (bounded) for the exit status.
  std::optional<int> Terminate(int signal, std::chrono::milliseconds timeout) {
    // Needs a started child that has not been collected yet, because kill() with a pid of -1
    // addresses every process the caller may signal.
    kill(pid_, signal);
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child has been reaped and its pid may be given to another process, so the destructor
        // must not signal it.
        pid_ = -1;
        // Death by a signal is reported as 128 plus its number, as shells do: SIGKILL would give
        // 137, which no check for 0 can mistake for a clean exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(5ms);
    }
    // On a timeout pid_ is kept, which leaves it to the destructor to kill and reap the child.
    return std::nullopt;
  }

  std::string Output() const {
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    // Adds the last piece that has no newline yet, so a message cut short still shows in a failure
    // report. Only output that WaitForLine has read is included.
    return all + pending_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
};

TEST(EmulatorProgram, ServesUntilTerminated) {
  REQUIRE_NET_SANDBOX();
  testsupport::VethPair veth(UniqueName('h'), UniqueName('d'));
  ASSERT_TRUE(veth.ok());
  ASSERT_TRUE(WaitUntilLinkPasses(veth.a(), veth.b())) << "the veth pair carries no frames";
  HostLink host(veth.a());
  ASSERT_TRUE(host.ok());

  EmuProcess emu({ZYTARN_EMU_PROGRAM, "--command", veth.b(), "--model", "101", "--verbose"});
  ASSERT_TRUE(emu.started());
  ASSERT_TRUE(emu.WaitForLine("zytarn-emu: ready on " + veth.b() + " (model ZyTarn-101)", 5s))
      << emu.Output();

  const Bytes read = ReadCommand(0x40000000);
  std::optional<Bytes> reply = host.Exchange(read);
  ASSERT_TRUE(reply) << emu.Output();
  // The first identity word shows that --model took effect: the 101 answers 0xDD100000, where the
  // default emulator has 0xDD30 in the upper half.
  EXPECT_EQ(WordAt(*reply, 20), 0xDD100000u);

  ASSERT_TRUE(host.Exchange(PairsCommand({{0x40000054, 0x101}})));
  EXPECT_TRUE(emu.WaitForLine("write 0x40000054 = 0x00000101", 5s)) << emu.Output();

  // A status of 0 means that the program handled the signal and returned normally; dying from
  // SIGTERM would give 143.
  EXPECT_EQ(emu.Terminate(SIGTERM, 5s), 0) << emu.Output();
}

TEST(EmulatorProgram, RefusesBadArguments) {
  REQUIRE_NET_SANDBOX();
  std::string output;
  // Status 1 stands for arguments that are well formed but name an interface that cannot be used,
  // status 2 for a faulty command line.
  EXPECT_EQ(testsupport::RunProgram({ZYTARN_EMU_PROGRAM, "--command", "emtnosuch1"}, &output), 1);
  EXPECT_NE(output.find("interface 'emtnosuch1' does not exist"), std::string::npos) << output;

  // The interface exists here, so the model number alone is to blame.
  EXPECT_EQ(testsupport::RunProgram({ZYTARN_EMU_PROGRAM, "--command", "lo", "--model", "999"}, &output), 2);
  EXPECT_NE(output.find("unknown model"), std::string::npos) << output;
  EXPECT_EQ(testsupport::RunProgram({ZYTARN_EMU_PROGRAM}, &output), 2);
  EXPECT_NE(output.find("--command"), std::string::npos) << output;
  // 4294967296 is 2 to the power of 32, one more than a 32-bit register can hold, so it must be
  // refused and not wrapped to 0.
  for (const char* bad : {"x", "-1", "4294967296", ""}) {
    EXPECT_EQ(testsupport::RunProgram({ZYTARN_EMU_PROGRAM, "--command", "lo", "--measured", bad}, &output), 2)
        << bad;
    EXPECT_NE(output.find("--measured"), std::string::npos) << output;
  }
  EXPECT_EQ(testsupport::RunProgram({ZYTARN_EMU_PROGRAM, "--command", "lo", "--port-b", "emtnosuch2"}, &output), 1);
  EXPECT_NE(output.find("emtnosuch2"), std::string::npos) << output;
}

TEST(EmulatorProgram, PortsMeasuredValuesAndVerboseLog) {
  REQUIRE_NET_SANDBOX();
  testsupport::VethPair veth(UniqueName('h'), UniqueName('d'));
  testsupport::VethPair port_a(UniqueName('a'), UniqueName('x'));
  ASSERT_TRUE(veth.ok() && port_a.ok());
  ASSERT_TRUE(WaitUntilLinkPasses(veth.a(), veth.b())) << "the veth pair carries no frames";
  HostLink host(veth.a());
  HostLink notices(veth.a(), kNotificationType);
  ASSERT_TRUE(host.ok() && notices.ok());

  EmuProcess emu({ZYTARN_EMU_PROGRAM, "--command", veth.b(), "--port-a", port_a.a(), "--measured", "777",
                  "--verbose"});
  ASSERT_TRUE(emu.started());
  ASSERT_TRUE(emu.WaitForLine("zytarn-emu: ready on " + veth.b(), 5s)) << emu.Output();

  const Bytes read = PairsCommand({{0xC00000A0, 0}, {0xC00000A4, 0}, {0xC00000D4, 0}});
  const std::optional<Bytes> reply = host.Exchange(read);
  ASSERT_TRUE(reply) << emu.Output();
  EXPECT_EQ(WordAt(*reply, 20), 777u);
  EXPECT_EQ(WordAt(*reply, 28), 777u);
  EXPECT_EQ(WordAt(*reply, 36), 0x1919u) << "port B has no interface and counts as up";

  // Taking the far end down removes the carrier from the interface given as --port-a.
  ASSERT_TRUE(port_a.SetUp(port_a.b(), false));
  const std::optional<Bytes> notice = notices.Receive(2000ms);
  ASSERT_TRUE(notice) << emu.Output();
  EXPECT_EQ(notice->at(14), 0x80);
  EXPECT_TRUE(emu.WaitForLine("port A: link down", 5s)) << emu.Output();
  // The target is the host's own address, because the read above made it the last command sender.
  // This line is printed after the link message, so the two waits must keep this order.
  EXPECT_TRUE(emu.WaitForLine("notification kind 0x80 flags 0x00 to 02:5e:c1:0d:00:00", 5s)) << emu.Output();

  // The frame count takes its high 16 bits from the high register.
  ASSERT_TRUE(host.Exchange(PairsCommand({{0x410000F8, 0xFFFF0001}, {0x410000FC, 5}, {0x410000F0, 0x8}})));
  // The 1 in the high register counts as 4,294,967,296 and the low register adds 5. The 0xFFFF in
  // the upper half of the high register is ignored.
  EXPECT_TRUE(emu.WaitForLine("port A run command 0x08, 4294967301 frames", 5s)) << emu.Output();
  ASSERT_TRUE(host.Exchange(PairsCommand({{0x410000F0, 0x4}})));
  EXPECT_TRUE(emu.WaitForLine("port A run command 0x04", 5s)) << emu.Output();

  EXPECT_EQ(emu.Terminate(SIGTERM, 5s), 0) << emu.Output();
}

}  // namespace
