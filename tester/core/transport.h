// Command transport: sends command frames through the adapter and hands
// each waiting command its own reply.
//
// Commands from several threads wait side by side, each for its own reply
// alone, so that no call waits for another's: a reply is handed over only
// when its kind, count, first word and, for
// pairs, every address it echoes match the command and it is long enough
// for them, and only from the tester the library talks to. Replies that
// match nothing stay with the receive path.
//
// The tester answers in order, but a link may lose a reply, deliver one
// twice or late, behind later ones, and a tester that held its replies may
// send them after the host connected again. A reply carries nothing that
// names the command it answers, so a command is told apart by where its
// reply lies: between the replies of two fences, harmless reads of a pattern
// that nothing else outstanding has. Every command that waits goes out with
// a fence right behind it, and behind one before it wherever a command of
// its signature went out since the last fence, where the last fence's reply
// is overdue (the command before it had its reply but not that fence's) or
// still closes the window of a command that waits, and as a connection's
// first. A reply is a fence's only when it spells the
// number of a fence still outstanding; any other, in whatever layout it
// reads the fences' registers, is matched as a command's.
// It takes the one reply of its signature that comes after the fence before
// it was answered and before the fence behind it is: none, or two (a copy, a
// late reply, or another's), and it fails. What is sent meanwhile goes out
// behind its fence, so that nothing sent after it is ever its reply. Every
// command sent, waited for or not, is remembered in wire order until its
// reply comes or a fence's reply shows it answered or lost; no time limit
// decides whose a reply is.
//
// A waiting command blocks. While commands follow each other, the receive
// thread leaves the replies to them and one at a time reads its own and the
// fences', so that a reply wakes one thread, not two; any other frame it
// meets (another command's reply among them) goes back to the receive
// thread, which then reads on. Where the adapter
// has a reply channel of its own, the receive thread reads every other frame
// meanwhile; elsewhere it stays off the adapter. Replies that the receive
// path must decode never complete a command on the command's thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "command_frame.h"
#include "packet_io.h"

namespace zt {

using MacAddress = std::array<uint8_t, 6>;

// A copy of one reply frame.
struct Reply {
  std::array<uint8_t, kMaxReplyLength> bytes{};
  size_t length = 0;
  uint32_t seconds = 0;
  uint32_t microseconds = 0;
};

struct CommandResult {
  bool sent = false;     // the adapter took the frame
  bool replied = false;  // its reply arrived within the wait
};

enum class ReplyCheck {
  Accepted,   // handed to the waiting command
  Unmatched,  // well-formed, but no command waits for it
  Malformed,  // too short or inconsistent for its kind and count; dropped
  Foreign,    // not from our tester; dropped
};

class Transport {
  // Tests that hand frames to the receive side on their own thread, with
  // the waiting command and the owed replies set up directly.
  friend struct TransportProbe;

 public:
  using FrameHandler = std::function<void(const RxFrame&)>;
  using ErrorHandler = std::function<void()>;
  // Whether the reply to a command of this kind, count and first word
  // completes it alone, with nothing for the receive path to decode.
  using ReplyFilter = std::function<bool(uint8_t kind, uint8_t count_byte, uint32_t first_word)>;

  static constexpr auto kReplyWait = std::chrono::milliseconds(10);
  // Commands whose replies are still to come: a tester that answers slowly
  // may owe this many. A command that finds no room waits for it as for a
  // reply, then fails without going out.
  static constexpr size_t kMaxOutstanding = 1024;
  // Frames (commands and fences, waited for or not) that go to the tester
  // after the last of ours it answered: a tester that stops answering,
  // stalled and keeping what it gets or gone, is sent no more than this
  // before it answers again, whatever the callers send. A command that
  // would pass it waits for a reply as it waits for room, up to one reply
  // wait, then fails unsent; a live tester answers within microseconds, and
  // each reply makes room for the frames up to the one it answers.
  static constexpr size_t kMostUnanswered = 24;
  // A fence reads this register (the hardware revision: constant, and
  // nothing decodes a reply that begins with it) and then, in its other
  // pairs, this one or the system id, by the bits of its number. A
  // connection numbers its fences on from a random start, so that a number
  // comes round only after 2^31 - 1 fences (over a day at the highest rate)
  // and the fences of an earlier connection or process are not its own: a
  // fence's reply, however late, answers no other fence.
  static constexpr uint32_t kFenceRegister = 0x4000000C;
  static constexpr uint32_t kFencePatternRegister = 0x40000000;
  static constexpr uint32_t kFencePairs = 32;
  static constexpr uint32_t kFenceNumbers = uint32_t(1u << (kFencePairs - 1));
  // How long after a command the receive thread stays off the adapter, and
  // how often it looks again meanwhile: frames that come between commands
  // wait at most about this long.
  static constexpr auto kReceiverPause = std::chrono::milliseconds(2);
  // With a reply channel of its own, the receive thread reads the adapter's
  // other frames meanwhile, and looks this often whether commands still run.
  static constexpr auto kOthersWait = std::chrono::milliseconds(10);
  // Commands made inside one another on the receive thread (a callback met
  // while one waits, for room or for its reply, makes the next); one more
  // fails unsent.
  static constexpr int kMaxNestedCommands = 8;
  // Once its wait is over, a command still reads what the adapter holds
  // already (its replies may have come while a callback made inside it, or
  // the scheduler, kept its thread away), this many frames at most, each
  // looked for this long.
  static constexpr int kLateFrames = 64;
  static constexpr auto kLateLook = std::chrono::microseconds(50);
  // A command that routes nothing waits, past its wait, while the frames
  // that came are still being read or routed, this many more waits at
  // most, looking this often.
  static constexpr int kLateWaits = 2;
  static constexpr auto kLatePoll = std::chrono::microseconds(100);
  // A command whose reply came within its wait waits this many more waits
  // at most for the reply to the fence behind it (within kLateWaits).
  static constexpr int kFenceLateWaits = 1;
  // Past those, while the commands sent before it are still being answered
  // from what came (each wait sees at least one of them answered), up to
  // this many waits past its own: a backlog of the 1,024 commands kept,
  // read at a frame in 0.1 ms, takes about 10 waits.
  static constexpr int kBacklogWaits = 16;
  // A tester that answers nothing (stalled, hung, or its cable pulled) is
  // not sent what the calls meanwhile would send: once kSilentAfter commands
  // in a row heard no reply at all while they waited (for their reply, or
  // for room), and kSilentFrames frames have gone out since the last it
  // answered or there was no room for them, the tester is taken as silent (so
  // that it is asked, however the room was used up), and every
  // command fails unsent, waited for or not. Meanwhile one fence
  // at a time asks whether it answers again: the first at once, the next
  // when the one before is unanswered after kFirstAsk, then after twice as
  // long each time up to kMostAsk. A stalled tester that later works off
  // what it held thus has a few dozen frames to answer, not thousands, and
  // a tester whose cable was pulled is asked again within kMostAsk. Once it
  // answers the last fence asked, everything sent before that fence is
  // answered or lost (the tester answers in order), and commands go out
  // again, however many the silence cost. A command that waits meanwhile
  // waits for that answer up to its own wait; one that nobody waits for
  // fails at once.
  static constexpr int kSilentAfter = 3;
  static constexpr size_t kSilentFrames = 24;
  static constexpr auto kFirstAsk = std::chrono::milliseconds(20);
  static constexpr auto kMostAsk = std::chrono::milliseconds(250);

  Transport() = default;
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // The adapter selected by detection (-1 none) and whether a connection
  // was made: no command leaves without both.
  void SetAdapterIndex(int index) { adapter_index_ = index; }
  int adapter_index() const { return adapter_index_; }
  void SetDeviceConnected(bool connected) { device_connected_ = connected; }
  bool device_connected() const { return device_connected_; }

  // Takes the opened adapter and starts the receive thread. Every received
  // frame goes to `on_frame` (by default only replies are looked at, through
  // OfferReply); the first receive error after the adapter last worked goes to
  // `on_error`.
  // A command whose reply `completes_alone` may take that reply from the
  // adapter itself; with the default `on_frame` every reply does.
  void Open(std::unique_ptr<PacketIo> io, FrameHandler on_frame = {}, ErrorHandler on_error = {},
            ReplyFilter completes_alone = {});
  // Stops and joins the receive thread and closes the adapter. On the
  // receive thread itself (a host callback) the thread is not waited for:
  // it ends once the callback returns, and the next Close joins it. Open is
  // never called there.
  void Close();
  // Closes the adapter and asks the receive thread to end without waiting
  // for it (the next Close joins it): for a caller that may hold what the
  // receive thread's host callbacks take.
  void RequestClose();
  bool is_open() const;

  // The tester's MAC: replies from any other source are dropped. Unset, it
  // is learnt from the first reply that a command accepts.
  void SetPeerMac(std::optional<MacAddress> mac);
  std::optional<MacAddress> peer_mac() const;

  // A command frame (EtherType 0xFF03) sent this way is remembered as one
  // whose reply nobody waits for.
  bool SendRawFrame(const uint8_t* frame, size_t length);
  // Sends a command and waits up to 10 ms, from when it went out, for its
  // reply, copied to `reply`.
  CommandResult SendCommandAndWait(const uint8_t* frame, size_t length, Reply* reply = nullptr);
  bool SendCommandNoWait(const uint8_t* frame, size_t length);
  // Abandons a wait in progress, or one about to begin, and every wait
  // until the transport is opened again (termination): commands are still
  // sent, but none waits for its reply.
  void ResetReplyWait();

  // Receive side: checks an 0xFF04 frame (length for its kind and count,
  // source) without handing it to anyone; Unmatched means acceptable.
  ReplyCheck CheckReply(const RxFrame& frame) const;
  // Checks the frame and completes the waiting command when it is its reply.
  ReplyCheck OfferReply(const RxFrame& frame);

  uint64_t command_counter() const { return command_counter_; }
  // Replies from the tester since the library was loaded. Owed replies
  // count: a tester that is slow to answer is not a silent one.
  uint64_t replies_heard() const { return replies_heard_.load(std::memory_order_relaxed); }
  // The last command remembered (fences among them), and the last whose
  // reply came: once the second passes what the first was at some moment,
  // the tester has answered a command sent after it.
  uint64_t last_command_id() const;
  uint64_t answered_through() const { return answered_through_.load(std::memory_order_relaxed); }
  // Replies to commands that no one waits for (they gave up or never
  // waited), not yet come nor shown lost.
  size_t owed_replies() const;

  // Tests on loaded machines lengthen the reply wait where they expect
  // success, here or with ZYTARN_REPLY_WAIT_MS; otherwise the library
  // waits kReplyWait.
  void SetReplyWaitForTesting(std::chrono::microseconds wait) { reply_wait_ = wait; }
  static std::chrono::microseconds DefaultReplyWait();

 private:
  // What a reply shares with its command: kind, count, first word and, for
  // pairs, a digest of the other addresses it echoes; in the fences' layout
  // also the number those addresses spell, exactly.
  struct Signature {
    uint8_t kind = 0;
    uint8_t count_byte = 0;
    uint32_t first_word = 0;
    uint32_t other_addresses = 0;
    bool fence_layout = false;
    uint32_t fence_number = 0;
    bool operator==(const Signature&) const = default;
  };
  struct Pending {
    Signature signature;
    const uint8_t* command = nullptr;  // the frame sent, for the addresses a reply must echo
    Reply* out = nullptr;
    uint64_t id = 0;         // of its entry among the outstanding commands; 0 none
    int candidates = 0;      // replies of its signature seen between its fences
    bool done = false;       // its fence behind it answered, after exactly one reply
    bool failed = false;     // its fence behind it answered, after none or more than one
    bool abandoned = false;  // the wait was called off
    bool settled() const { return done || failed || abandoned; }
  };
  // A command sent whose reply is still to come, in the order sent.
  struct Outstanding {
    Signature signature;
    uint64_t id = 0;
    bool awaited = false;  // the pending command's own
    bool fence = false;
    // A fence whose reply did not come within the wait of the command it
    // follows: a command sent after it goes behind a fence of its own, so
    // that the one fault costs the call in flight only.
    bool overdue = false;
  };
  // Who takes a reply: the receive path settles the replies of commands
  // that no one waits for; a command reading its own leaves them to it.
  enum class Taker { ReceivePath, Command };
  // Candidate: a reply between the waiting command's fences (its own unless
  // another comes too); Fence: a fence's reply, which settles all before it.
  enum class Completion { Candidate, Fence, Owed, Unmatched, Foreign };
  // Who receives from the adapter: never two threads at once.
  enum class Reader { None, ReceiveThread, Command };
  // A frame that a command read but may not handle, for the receive thread.
  struct HandedFrame {
    std::vector<uint8_t> bytes;
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
    bool matched = false;  // a reply matched with the commands already
  };
  // What a receive thread routes with, for the commands made on it.
  struct Router {
    const Transport* transport = nullptr;
    PacketIo* io = nullptr;
    const FrameHandler* on_frame = nullptr;
    // Made on it and not yet returned: each may route a frame whose callback
    // makes the next.
    int commands = 0;
  };
  // Counts a command made on a receive thread for as long as it runs.
  struct Nesting {
    Router* router;
    explicit Nesting(Router* r) : router(r) {
      if (router) ++router->commands;
    }
    ~Nesting() {
      if (router) --router->commands;
    }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
  };
  // The router of this thread, when it is a receive thread of this
  // transport routing a frame.
  Router* RouterOfThread() const {
    return router_of_thread_ && router_of_thread_->transport == this ? router_of_thread_ : nullptr;
  }
  static thread_local Router* router_of_thread_;
  // The frame this thread routes that was matched already (OfferReply
  // leaves it alone).
  static thread_local const uint8_t* matched_frame_of_thread_;

  void ReceiveLoop(const std::shared_ptr<PacketIo>& io, const FrameHandler& on_frame, const ErrorHandler& on_error,
                   bool commands_read);
  bool LeaveAdapterToCommands() const;  // wait_mutex_ held
  void ReadOwnReply(std::unique_lock<std::mutex>& lock, PacketIo& io, Pending& pending,
                    std::chrono::steady_clock::time_point deadline);
  // On the receive thread, inside the routing of a frame: routes the next
  // frame (one a command handed back first), read within `until`, as the
  // receive loop does. wait_mutex_ held on entry and return, not while
  // routing. False once the adapter failed or the transport stops.
  bool RouteNextLocked(std::unique_lock<std::mutex>& lock, Router& router,
                       std::chrono::steady_clock::time_point until);
  // The same, for a command on the receive thread past its wait: one look at
  // what the adapter holds already (within kLateLook). A reply first in line
  // is routed; a frame of any other kind, and every frame behind it, waits
  // for the receive path (handed_), the replies among them matched at
  // once, so that no host callback of such a frame runs inside a command
  // whose wait is over. False when there was nothing to look at.
  bool LookLateLocked(std::unique_lock<std::mutex>& lock, Router& router);
  // Matches a reply set aside for the receive path with the commands, as
  // the receive path would; its routing then only decodes it.
  void MatchLocked(HandedFrame& handed);
  void NotifyCompletionLocked(Completion completion);
  // Whether frames that came may still be on their way to the receive
  // path: set aside for it, being read or routed, or held by the adapter.
  bool FramesOnTheirWayLocked(const PacketIo& io) const;
  // How many commands (fences among them) went out before this one and are
  // still to be answered; 0 once it is no longer outstanding.
  size_t AheadLocked(uint64_t id) const;
  std::optional<HandedFrame> TakeHandedLocked();
  void RouteHanded(const HandedFrame& handed, const FrameHandler& on_frame);
  // The waiting command of `id`, if one.
  bool IsWaitingLocked(uint64_t id) const;
  void LeaveLocked(const Pending* pending);
  // wait_mutex_ held. A command reading its own reply (`reader`) takes no
  // other command's.
  Completion CompleteLocked(const RxFrame& frame, Taker taker, const Pending* reader = nullptr);
  // The signature of a command frame or of a reply that carries its words.
  static Signature SignatureOf(const uint8_t* frame, size_t length);
  // Whether a command that waits must go out behind a fence of its own: an
  // outstanding command shares its signature with no fence sent after it,
  // the last fence sent is overdue, or it is the connection's first.
  bool NeedsFenceLocked(const Signature& signature) const;
  // Whether an outstanding fence has this signature: a command that would
  // look like it on the wire cannot go out meanwhile.
  bool IsFenceOutstandingLocked(const Signature& signature) const;
  // Builds the next fence whose signature nothing outstanding has; 0 when
  // there is none.
  size_t BuildFenceLocked(CommandBuffer& frame, Signature* signature);
  // Where the outstanding command lies; end() when it is not outstanding.
  std::deque<Outstanding>::iterator FindLocked(uint64_t id);
  // Remembers a command about to be sent; 0 when there is no room. A fence
  // that asks a silent tester always finds room: one more than the
  // commands kept, and, with no command waiting, the oldest kept make way.
  uint64_t TrackLocked(const Signature& signature, bool awaited, bool fence, bool asks = false);
  void ForgetLocked(uint64_t id);
  // Sends a command that nobody waits for and remembers it (unless waits are
  // called off); false when it could not be sent or did not go (no room,
  // or a silent tester), logged.
  bool SendUnawaited(const std::shared_ptr<PacketIo>& link, const uint8_t* frame, size_t length);
  // Whether `frames` more may go out now: room among the commands kept and
  // under kMostUnanswered, or waits called off.
  bool HasRoomLocked(size_t frames) const;
  // Frames remembered (commands and fences, waited for or not) after the
  // last of this connection's that the tester answered.
  size_t FramesUnansweredLocked() const;
  // With both locks held: true, both still held, once the command may go
  // (`can_go`). Where it may not, or others wait for room before it, it
  // waits in line, up to one reply wait from `start`, until it is first
  // and may go or the tester is taken as silent: on the receive thread
  // (`router`) by routing what comes, elsewhere for the receive path or a
  // reading command, which it calls back to the adapter. False, logged and
  // counted (NoteUnansweredLocked), when it may not go.
  template <typename CanGo>
  bool TakeRoomLocked(std::unique_lock<std::mutex>& send, std::unique_lock<std::mutex>& lock,
                      const std::shared_ptr<PacketIo>& link, Router* router, std::chrono::steady_clock::time_point start,
                      uint64_t heard_at_start, const CanGo& can_go);
  std::shared_ptr<PacketIo> io() const;
  // Close (join) or RequestClose (no join).
  void Stop(bool join);
  // While the tester is taken as silent: sends the next fence that asks
  // whether it answers again, if one is due, and (`wait`) waits up to one
  // reply wait for the answer to the last one asked. True once the tester
  // is no longer taken as silent (or waits are called off).
  bool AskSilentTester(const std::shared_ptr<PacketIo>& link, Router* router, bool wait);
  // A waiting command ended without its reply, or a command waited for
  // room in vain (`no_room`): counts it when no reply at all came since it
  // began (`heard_at_start`).
  void NoteUnansweredLocked(uint64_t heard_at_start, bool no_room = false);

  std::atomic<int> adapter_index_{-1};
  std::atomic<bool> device_connected_{false};
  std::atomic<uint64_t> command_counter_{0};
  std::atomic<std::chrono::microseconds> reply_wait_{DefaultReplyWait()};
  std::atomic<uint64_t> replies_heard_{0};
  std::atomic<uint64_t> answered_through_{0};  // written with wait_mutex_ held

  mutable std::mutex io_mutex_;  // guards io_, completes_alone_ and the receive thread
  std::shared_ptr<PacketIo> io_;
  std::shared_ptr<const ReplyFilter> completes_alone_;  // null: commands never read
  std::thread receive_thread_;
  std::vector<std::thread> retired_threads_;  // stopped, not yet joined
  std::atomic<bool> receive_stop_{false};
  // A read other than the receive loop's met the adapter's failure, which
  // the receive loop reports.
  std::atomic<bool> adapter_failed_{false};

  // Taken around remembering a command and sending it, so that the
  // outstanding commands stand in the order the tester gets them.
  std::mutex send_mutex_;
  mutable std::mutex wait_mutex_;  // guards what follows
  std::condition_variable reply_arrived_;
  std::condition_variable room_made_;  // outstanding commands answered, or waits were called off
  // Commands waiting for room, in the order they came: the first goes first.
  std::deque<uint64_t> room_line_;
  uint64_t next_room_ticket_ = 1;
  // Commands on a receive thread waiting for room (HasRoomLocked).
  int routers_waiting_ = 0;
  // The commands that wait, the last made last: one a thread, and on the
  // receive thread those made inside one another.
  std::vector<Pending*> waiting_;
  std::deque<Outstanding> outstanding_;
  uint64_t next_id_ = 1;
  uint32_t next_fence_ = 1;  // the number of the next fence, 1 to kFenceNumbers - 1; random at Open
  bool abandoned_ = false;  // waits called off until the next Open
  // Waiting commands in a row that heard no reply at all; at kSilentAfter
  // the tester is taken as silent until it answers the last fence asked
  // (`asked_`).
  int unanswered_in_row_ = 0;
  // The last frame remembered before this connection: the numbers after it
  // are its own.
  uint64_t answered_floor_ = 0;
  std::atomic<bool> silent_{false};  // written with wait_mutex_ held
  uint64_t asked_ = 0;
  std::chrono::steady_clock::time_point asked_at_{};
  std::chrono::microseconds ask_interval_{0};
  // A new connection: replies before its first fence's may be an earlier
  // connection's.
  bool connection_fenced_ = false;
  std::optional<MacAddress> peer_mac_;
  Reader reader_ = Reader::None;  // of the reply channel, where there is one
  // Its reader waits in a read of the adapter: it has read all that came.
  std::atomic<bool> in_read_{false};
  bool receiver_paused_ = false;  // the receive thread reads all but replies
  // Frames read but not yet routed, for the receive thread, in the order
  // they came: routed before anything read after them.
  std::deque<HandedFrame> handed_;
  std::chrono::steady_clock::time_point last_command_{};
  std::condition_variable receiver_wake_;
};

// The library's one transport.
Transport& TheTransport();

}  // namespace zt
