// An in-memory adapter for the tester library's unit tests: it records every
// frame the library sends and lets the test answer them, at once, later, or
// not at all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "packet_io.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

class FakePacketIo final : public zt::PacketIo {
 public:
  struct Shared;  // state that the test keeps after the library took the object

  // Answers a sent frame: a reply to deliver, and how long after the send;
  // `in_order`: never before a frame queued earlier, as a tester that holds
  // back its replies sends them.
  struct Answer {
    Bytes frame;
    std::chrono::microseconds delay{0};
    bool in_order = false;
  };
  using Responder = std::function<std::vector<Answer>(const Bytes& sent)>;

  explicit FakePacketIo(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  bool Send(const uint8_t* frame, size_t length) override;
  zt::RxStatus Receive(zt::RxFrame& frame) override;
  bool BoundsWaits() const override { return true; }
  zt::RxStatus ReceiveWithin(zt::RxFrame& frame, std::chrono::microseconds timeout) override;
  bool Holds() const override;
  void Interrupt() override;
  // Recorded; refused (as an expression that does not compile) when the
  // test says so.
  bool SetFilter(const std::string& expression) override;

 private:
  zt::RxStatus Next(zt::RxFrame& frame, std::chrono::microseconds timeout);

  std::shared_ptr<Shared> shared_;
  Bytes current_;
};

struct FakePacketIo::Shared {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Bytes> sent;
  Responder responder;
  bool fail_sends = false;
  bool fail_receive = false;
  // The next bounded receive (a command's) fails once, as a socket reports
  // its error to the one read that meets it.
  bool fail_next_bounded_receive = false;
  bool interrupted = false;
  bool refuse_filters = false;
  std::vector<std::string> filters;  // every filter the library asked for
  std::chrono::milliseconds read_timeout{20};
  struct Queued {
    std::chrono::steady_clock::time_point due;
    Bytes frame;
  };
  std::deque<Queued> inbound;
  // A frame was read and its reader has not come back for the next yet.
  bool taken = false;

  // Delivers a frame to the library as if the adapter had received it.
  void Inject(Bytes frame, std::chrono::microseconds delay = std::chrono::microseconds(0), bool in_order = false);
  // What the library sent, but its fences; and everything.
  std::vector<Bytes> Sent();
  std::vector<Bytes> SentWithFences();
  std::vector<std::string> Filters();
  void SetResponder(Responder r);
};

}  // namespace testsupport
