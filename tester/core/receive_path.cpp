#include "receive_path.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "ZyTarn301API.h"
#include "byte_order.h"
#include "capture.h"
#include "command_frame.h"
#include "counter_poll.h"
#include "counters.h"
#include "debug_log.h"
#include "device_info.h"
#include "events.h"
#include "hosts.h"
#include "library_state.h"
#include "register_shadows.h"
#include "transport.h"

namespace zt {

namespace {

constexpr uint16_t kEtherTypeIgnored = 0xFFB4;
constexpr uint16_t kEtherTypeEvent = 0x04FF;  // bytes 12-13 of the library's event frames
constexpr uint8_t kCaptureReportPrefix[11] = {0x02, 0x5E, 0xC1, 0x0D, 0x11, 0x00, 0x02, 0x5E, 0xC1, 0x0D, 0x11};

constexpr uint8_t kBothPorts = 255;  // poll selector: no TAP capture owns a link

// A link request answers a link notification; a flood of notifications
// must not become a flood of requests. The hold runs from the request's send,
// whether or not its answer has come: how often an answer gets in between two
// notifications depends on how the threads share the processors, the number
// of requests must not.
constexpr auto kLinkRequestHold = std::chrono::milliseconds(100);

// The last loss reported, and the last command sent then: a loss lasts
// until the tester answers a command sent after its report (a reply that
// was on its way, read after the report, does not end it).
std::mutex g_lost_mutex;
bool g_device_lost = false;
uint64_t g_sent_when_lost = 0;
std::atomic<uint64_t> g_forged_events_dropped{0};
std::atomic<uint16_t> g_link_code[2] = {255, 255};
std::atomic<bool> g_forced_media[2] = {false, false};
std::atomic<uint32_t> g_link_status_counter{0};
std::atomic<int64_t> g_link_request_at{0};  // steady clock, ns, of the last request sent; 0 = none
std::atomic<bool> g_link_recheck{false};      // a notification came during the hold: ask once after it

std::mutex g_map_mutex;
std::map<uint32_t, std::function<void(const ReplyView&)>> g_reply_handlers;

std::mutex g_phy_mutex;
std::condition_variable g_phy_read;
std::array<uint16_t, 32> g_phy_value{};
bool g_phy_read_done = false;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool FromOurTester(const RxFrame& frame) {
  auto peer = TheTransport().peer_mac();
  return !peer || std::memcmp(peer->data(), frame.data + 6, 6) == 0;
}

// Asks for the link status without waiting: the receive thread, which calls
// this for notifications, is the one that will receive the answer. While a
// TAP capture owns the link nothing is asked, as in ZyTarn301_GetLinkStatus.
void RequestLinkStatusNoWait() {
  if (PollSelector() != kBothPorts) return;
  const int64_t now = NowNs();
  int64_t at = g_link_request_at.load();
  if ((at != 0 && now - at < std::chrono::nanoseconds(kLinkRequestHold).count()) ||
      !g_link_request_at.compare_exchange_strong(at, now)) {
    // The answer to the request in the hold may predate this change: ask
    // once more when the hold is over (the counter poll looks every 100 ms).
    g_link_recheck = true;
    return;
  }
  CommandBuffer frame;
  const size_t length = BuildSeqRead(frame, 1, 0x400000D4);
  // Not sent (a tester that answers nothing is sent nothing more): asked
  // again once the hold is over.
  if (length && !TheTransport().SendCommandNoWait(frame.data(), length)) g_link_recheck = true;
}

}  // namespace

void RetryLinkRequestIfDue() {
  // What is owed while a TAP capture owns the link is asked once it is handed back.
  if (PollSelector() != kBothPorts) return;
  const int64_t at = g_link_request_at.load();
  if (at == 0 || NowNs() - at < std::chrono::nanoseconds(kLinkRequestHold).count()) return;
  // The hold is over: the one recheck that notifications during it asked
  // for, whether the last answer came or was lost in a burst. A request the
  // receive thread has just sent starts a new hold and takes the recheck's
  // place.
  if (g_link_recheck.exchange(false)) RequestLinkStatusNoWait();
}

namespace {

void OnLinkStatusReply(const ReplyView& reply) {
  const uint32_t s = reply.Word(1);
  Shadows().link_status = s;
  const bool model_801 = IsModel801();
  const LinkDecode link = DecodeLinkStatus(s, model_801);
  if (link.code_a == 255 || link.code_b == 255) g_link_status_counter = 1;
  g_link_code[0] = link.code_a;
  g_link_code[1] = link.code_b;
  LinkStatusEvent event{link.code_a,
                        uint16_t(g_forced_media[0] ? 1 : 0),
                        link.code_b,
                        uint16_t(g_forced_media[1] ? 1 : 0),
                        uint8_t((s >> 13) & 1),
                        uint8_t(model_801 ? 1 : (s >> 14) & 1),
                        uint8_t((s >> 5) & 1),
                        uint8_t(model_801 ? 1 : (s >> 6) & 1)};
  RaiseLinkStatus(event, reply.seconds, reply.microseconds);
  // A recheck owed from an earlier hold goes out now; one owed during this
  // request's hold waits for its end (RetryLinkRequestIfDue).
  RetryLinkRequestIfDue();
}

void OnMeasuredValueReply(int port, const ReplyView& reply) {
  const uint32_t v = ScaleMeasuredValue(reply.Word(1), g_link_code[port]);
  RaiseMeasuredValue(uint16_t(port), v, reply.seconds, reply.microseconds);
  const uint32_t shadow = (Shadows().measurement_control |= (port == 0 ? 1u << 13 : 1u << 5));
  ZT3_Write(0x400000DC, shadow);
}

void OnPhyReadReply(const ReplyView& reply) {
  const uint32_t v = reply.Word(1);
  {
    std::lock_guard lock(g_phy_mutex);
    g_phy_value[(v >> 16) & 0x1F] = uint16_t(v);
    g_phy_read_done = true;
  }
  g_phy_read.notify_all();
}

// Number of words a reply of this kind and count carries from byte 16.
size_t ReplyWords(uint8_t kind, uint8_t count_byte) {
  const uint32_t n = CountFromByte(ZT3_Kind(kind), count_byte);
  return (RequiredReplyLength(ZT3_Kind(kind), n) - kHeaderLength) / 4;
}

ReplyView ViewOf(const RxFrame& frame) {
  const uint8_t kind = frame.data[14];
  return ReplyView{kind, frame.data[15], frame.data + kHeaderLength, ReplyWords(kind, frame.data[15]),
                   frame.seconds, frame.microseconds};
}

bool IsDecodedKind(uint8_t kind) {
  return kind == ZT3_KindPairs || kind == ZT3_KindSeqRead || kind == ZT3_KindSeqRead64;
}

bool IsCaptureReport(const RxFrame& frame) {
  return frame.length > 16 && std::memcmp(frame.data, kCaptureReportPrefix, sizeof kCaptureReportPrefix) == 0;
}

}  // namespace

void ResetReceivePath() {
  {
    std::lock_guard lock(g_lost_mutex);
    g_device_lost = false;
  }
  g_link_code[0] = g_link_code[1] = 255;
  g_link_status_counter = 0;
  g_link_request_at = 0;
  g_link_recheck = false;
}

bool DeviceLostReported() {
  std::lock_guard lock(g_lost_mutex);
  return g_device_lost && TheTransport().answered_through() <= g_sent_when_lost;
}

void ReportDeviceLost(uint32_t value, uint32_t seconds, uint32_t microseconds) {
  {
    std::lock_guard lock(g_lost_mutex);
    const Transport& transport = TheTransport();
    if (g_device_lost && transport.answered_through() <= g_sent_when_lost) return;  // the same loss
    g_device_lost = true;
    g_sent_when_lost = transport.last_command_id();
  }
  DebugLine() << "Device lost (" << value << ")";
  RaiseDeviceLost(0, value, seconds, microseconds);
}

void OnReceiveError() { ReportDeviceLost(255); }

void RouteReceivedFrame(const RxFrame& frame) {
  if (IsCaptureReport(frame)) {
    OnCaptureForwardFrame(frame.data, frame.length);
    return;
  }
  if (HostResponder(frame.data, frame.length)) return;
  DispatchDeviceFrame(frame);
}

int DispatchDeviceFrame(const RxFrame& frame) {
  if (frame.length > kMaxReplyLength || frame.length < 14) return 0;
  const uint16_t ether_type = LoadBE16(frame.data + 12);
  switch (ether_type) {
    case kEtherTypeReply: {
      auto& transport = TheTransport();
      const ReplyCheck check = transport.CheckReply(frame);
      if (check == ReplyCheck::Malformed || check == ReplyCheck::Foreign) return 0;
      // Matched first, then decoded: a command's reply only counts for it,
      // and the command is released by the reply to the fence behind it,
      // which comes later; so the decoder's effect is in place when the
      // call that asked for it returns. A command that the decoder (or a
      // host callback it raises) makes on this thread routes the frames
      // after this one, that fence's reply among them: this reply has been
      // counted by then.
      transport.OfferReply(frame);
      if (IsDecodedKind(frame.data[14])) ProcessReply(ViewOf(frame));
      return 1;
    }
    case kEtherTypeNotification: {
      if (frame.length < 16 || !FromOurTester(frame)) {
        DebugLine() << "Dropped notification: length " << frame.length;
        return 0;
      }
      const uint8_t kind = frame.data[14];
      if (kind == 0 || kind == 0x80 || kind == 0x81) {
        g_link_status_counter = 0;
        RequestLinkStatusNoWait();
      } else if ((kind == 10 || kind == 11) && (frame.data[15] & 1)) {
        RaisePortNotify(kind == 10 ? 0 : 1, frame.seconds, frame.microseconds);
      }
      return 1;
    }
    case kEtherTypeIgnored:
      return 1;
    case kEtherTypeEvent: {
      // The host tells events by this marker, and some carry pointers:
      // only the library makes them.
      const uint64_t dropped = ++g_forged_events_dropped;
      DebugLine() << "Dropped a received frame with the event marker (" << dropped << " so far): length "
                  << frame.length;
      return 0;
    }
    default:
      CallHost(frame.data, frame.length, frame.seconds, frame.microseconds);
      return 1;
  }
}

namespace {

using ReplyHandler = std::function<void(const ReplyView&)>;

// The decoder of a reply; empty when nothing reads it.
ReplyHandler ReplyHandlerFor(const ReplyView& reply) {
  if (reply.word_count < 2) return {};
  const uint32_t w0 = reply.Word(0);
  if (w0 == 0x40000030) return OnEepromReply;
  if (w0 == 0xC0000000) return OnSystemIdReply;
  if (!State().device_ready) return {};

  const uint32_t key = w0 & ~kReadFlag;
  {
    std::lock_guard lock(g_map_mutex);
    if (auto it = g_reply_handlers.find(key); it != g_reply_handlers.end()) return it->second;
  }
  switch (key) {
    case 0x40000000: return OnSystemIdReply;
    case 0x40000004: return OnVersionReply;
    case 0x400000A0: return [](const ReplyView& r) { OnMeasuredValueReply(0, r); };
    case 0x400000A4: return [](const ReplyView& r) { OnMeasuredValueReply(1, r); };
    case 0x400000A8: return [](const ReplyView& r) { SetVcxoPpm(int32_t(r.Word(1))); };
    // The link-poll control shares the address, and the tester echoes a
    // write pair with the value written: only a read is a link status.
    case 0x400000D4:
      return reply.kind == ZT3_KindPairs && !(w0 & kReadFlag) ? ReplyHandler() : ReplyHandler(OnLinkStatusReply);
    // Writes of the measurement control share the address: only a read
    // carries a PHY result.
    case 0x400000DC: return (w0 & kReadFlag) ? ReplyHandler(OnPhyReadReply) : ReplyHandler();
    default: return {};
  }
}

}  // namespace

void ProcessReply(const ReplyView& reply) {
  if (ReplyHandler handler = ReplyHandlerFor(reply)) handler(reply);
}

bool ReplyOnlyCompletesItsCommand(uint8_t kind, uint8_t count_byte, uint32_t first_word) {
  if (!IsDecodedKind(kind)) return true;
  uint8_t word[4];
  StoreBE32(word, first_word);
  // Only the first word is looked at: choosing a decoder reads no more.
  return !ReplyHandlerFor(ReplyView{kind, count_byte, word, ReplyWords(kind, count_byte), 0, 0});
}

void BuildReplyHandlerMap() {
  const bool m801 = IsModel801();
  std::map<uint32_t, std::function<void(const ReplyView&)>> map;
  for (int p = 0; p < 2; ++p) {
    const uint32_t base = (m801 ? 0x42600000u : 0x42000000u) + uint32_t(p) * kPortStride;
    map[base] = [p](const ReplyView& r) { OnPortCounterBlock(p, r); };
    map[base + 0xC0] = [p](const ReplyView& r) { OnPortCounterBlockC0(p, r); };
    map[base + 0x200] = [p](const ReplyView& r) {
      uint32_t capture_count = 0;
      if (OnPortStatusBlock(p, r, &capture_count) && !InstantForwardOn(p)) OnPolledCaptureCount(p, capture_count);
    };
    if (!m801) map[base + 0x50] = [p](const ReplyView& r) { OnPortCounterPair(p, r); };
    const uint32_t offset = uint32_t(p) * kPortStride;
    map[(m801 ? 0x42400000u : 0x42300000u) + offset] = [p](const ReplyView& r) { OnTxStreamBlock(p, r); };
    for (int e = 0; e < 8; ++e)
      map[(m801 ? 0x42700000u : 0x42400000u) + offset + uint32_t(e) * 0x200] = [p, e](const ReplyView& r) {
        OnRxStreamBlock(p, e, r);
      };
    map[(m801 ? 0x42800000u : 0x42500000u) + offset] = [p](const ReplyView& r) { OnRxStreamWordBlock(p, r); };
    map[0x41000024 + offset] = [p](const ReplyView& r) { OnCaptureCountReply(p, r); };
  }
  std::lock_guard lock(g_map_mutex);
  g_reply_handlers = std::move(map);
}

uint64_t ForgedEventsDropped() { return g_forged_events_dropped; }

uint16_t LinkCode(int port) { return port == 0 || port == 1 ? g_link_code[port].load() : 255; }
uint32_t LinkStatusCounter() { return g_link_status_counter; }
void SetForcedMedia(int port, bool forced) {
  if (port == 0 || port == 1) g_forced_media[port] = forced;
}

LinkDecode DecodeLinkStatus(uint32_t s, bool model_801) {
  LinkDecode d;
  if (model_801) {
    d.code_a = (s & 0x001) ? 15 : 255;
    d.code_b = (s & 0x100) ? 15 : 255;
    return d;
  }
  // Port A in bits 15-8, Port B in bits 7-0, by the same rule.
  auto decode = [](uint32_t bits) -> uint16_t {
    if (!(bits & (0x01 | 0x40 | 0x80))) return 255;
    const bool full = bits & 0x10;
    if (bits & 0x08) return full ? 9 : 8;
    if (bits & 0x04) return full ? 3 : 2;
    if (bits & 0x02) return full ? 1 : 0;
    return 255;  // link without a speed: not usable
  };
  d.code_a = decode((s >> 8) & 0xFF);
  d.code_b = decode(s & 0xFF);
  return d;
}

uint32_t ScaleMeasuredValue(uint32_t value, uint16_t code) {
  if (code >= 8 && code <= 11) return value / 5;
  if (code == 2 || code == 3 || code == 6 || code == 7) return value;
  return 0;
}

uint16_t PhyValue(int reg) {
  std::lock_guard lock(g_phy_mutex);
  return g_phy_value[size_t(reg) & 0x1F];
}

void ResetPhyRead() {
  std::lock_guard lock(g_phy_mutex);
  g_phy_read_done = false;
}

bool WaitPhyRead(uint32_t milliseconds) {
  std::unique_lock lock(g_phy_mutex);
  return g_phy_read.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return g_phy_read_done; });
}

}  // namespace zt

extern "C" ZYTARN_API int32_t ZyTarn301_GetLinkStatus(void) {
  if (zt::PollSelector() != zt::kBothPorts) return 1;  // a TAP capture owns the link
  int32_t word = 0;
  return ZT3_SeqR(1, 0x400000D4, &word);
}
