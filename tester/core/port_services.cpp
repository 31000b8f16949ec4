/*
 * Provides the port services beside media setup: SFP settings, receive BERT, measured values,
 * host-sent frames, gap and receive options. Most exports check the port, update shadows or the
 * local service state and send address/value pairs in the caller's thread. An SFP setting waits
 * for seconds, so it runs on a worker thread that reports by notices and can be stopped through an
 * epoch counter. Its register word includes flags saved by the last port configuration, so that
 * configuration has to come first to be taken into account. A reset changes the stored state alone
 * and sends nothing to the tester.
 */
#include "port_services.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "debug_log.h"
#include "events.h"
#include "library_state.h"
#include "lifecycle.h"
#include "port_media.h"
#include "pump.h"
#include "register_shadows.h"
#include "transport.h"

namespace zt {
namespace {

constexpr int32_t kBothPorts = 255;

constexpr uint32_t kPortControl = 0x400000D0;
constexpr uint32_t kMeasurementControl = 0x400000DC;
constexpr uint32_t kMeasuredValue = 0x400000A0;  // + 4 x port
constexpr uint32_t kSfpRegister = 0x400000B0;
constexpr uint32_t kSfpControl[2] = {0x400000E8, 0x400000EC};
constexpr uint32_t kCounterControl = 0x40000054;
constexpr uint32_t kPortConfig = 0x410000CC;
constexpr uint32_t kTinyGap = 0x400000CC;
constexpr uint32_t kTinyGap801 = 0x41000130;

constexpr uint32_t kSfpWordInitial = 0xC81F0033;
// Bits 27-16 of a port's last SFP word are carried into the next one; the other bits are composed
// anew each time.
constexpr uint32_t kSfpKeptBits = 0x0FFF0000;
constexpr uint8_t kSfpLowByte[3] = {0x33, 0x00, 0x03};
constexpr uint32_t kSfpWaitMs = 1000;
constexpr uint32_t kSfpControlOn = 1u << 31;

constexpr uint32_t kBertBits = 0x7u << 9;  // 0x410000CC bits 11-9
constexpr uint32_t kBert801Bit[2] = {1u << 29, 1u << 13};
// Indexed by port, and the same bits of 0x400000DC that measureLow sets in ConfigurePort. kRxDiBit
// likewise matches its rxDI bits.
constexpr uint32_t kMeasureBit[2] = {1u << 13, 1u << 5};
constexpr uint32_t kRxDiBit[2] = {1u << 20, 1u << 4};
constexpr uint32_t kHostSendReceiveBit = 1u << 8;  // 0x41000000 bit 8

constexpr int kSfpStatusRegister = 28;
constexpr uint16_t kSfpStatusSelector = 30;
constexpr uint16_t kSfpStatusSelectorSecond = 31;

// The members are atomic because SFP workers use them while host threads call the exports.
struct PortServiceState {
  std::array<std::atomic<uint8_t>, 2> sfp_setting{};
  std::array<std::atomic<uint32_t>, 2> sfp_word{kSfpWordInitial, kSfpWordInitial};
  std::array<std::atomic<uint32_t>, 2> sfp_control{};  // 0x400000E8, 0x400000EC
  std::array<std::atomic<uint32_t>, 2> host_send_mode{};
  std::array<std::atomic<uint8_t>, 2> tiny_gap{};
};

PortServiceState& Services() {
  static PortServiceState state;
  return state;
}

// SFP workers: one thread per setting, joined at termination. A stop
// request ends the waits of every worker started before it.
struct SfpWorkers {
  // Guards stop_epoch and the worker list. It must not be held while joining a worker that is
  // still running, since that worker needs it in Sleep.
  std::mutex mutex;
  std::condition_variable wake;
  // A counter and not a flag, so that a stop does not reach later workers: one started at epoch 3
  // gives up once it is 4, while one started at 4 waits normally.
  uint64_t stop_epoch = 0;
  struct Worker {
    std::thread thread;
    // Shared by the thread and its list entry, so the flag stays in place when the vector moves
    // its entries.
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::vector<Worker> workers;

  // A host that ends without terminating still gets its workers joined.
  ~SfpWorkers() {
    {
      std::lock_guard lock(mutex);
      ++stop_epoch;
    }
    wake.notify_all();
    for (auto& worker : workers)
      if (worker.thread.joinable()) worker.thread.join();
  }

  // Sleeps `ms`; false when a stop was requested since `epoch`.
  bool Sleep(uint64_t epoch, uint32_t ms) {
    std::unique_lock lock(mutex);
    // The predicate is tested before waiting, so a stop requested earlier ends the sleep at once.
    // wait_for returns the predicate's final value, hence the negation: true means that the full
    // time passed.
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_epoch != epoch; });
  }
};

SfpWorkers& Workers() {
  // What the workers use must outlive them when the host ends without
  // terminating: statics are destroyed in reverse order of creation.
  static const bool used_first = (TheTransport(), State(), Services(), true);
  (void)used_first;
  static SfpWorkers workers;
  return workers;
}

std::vector<int> SelectedPorts(int32_t port, bool both_allowed) {
  if (port == 0 || port == 1) return {int(port)};
  if (both_allowed && port == kBothPorts) return {0, 1};
  return {};
}

int32_t WritePairs(std::vector<int32_t> pairs) { return ZT3_GenW(uint32_t(pairs.size() / 2), pairs.data()); }

// Flow control and the port-word flag of a port as its last port
// configuration set them.
uint32_t SfpFlowBits(int port) {
  // Flow control is bit 0 and the port-word flag bit 1, so both on gives 3.
  return uint32_t(SavedFlowControl(port) & 1) | uint32_t(SavedPortWordFlag(port) & 1) << 1;
}

// Both ports' flow bits go into the word whichever port is set: port 0's from bit 12, port 1's
// from bit 8. Outside tap mode, port 1 with setting 0, untouched kept bits and just port 0's flow
// control on gives 0xD81F1033. Port 0 with no flow bits gives the initial word, 0xC81F0033.
// `setting` must be 0-2, as it indexes the low-byte table.
uint32_t ComposeSfpWord(int port, uint8_t setting) {
  uint32_t word = 0x80000000u;
  if (State().operating_mode != kModeTap) word |= 1u << 30;
  word |= uint32_t(port) << 28;
  word |= Services().sfp_word[port] & kSfpKeptBits;
  word |= SfpFlowBits(0) << 12;
  word |= SfpFlowBits(1) << 8;
  word |= kSfpLowByte[setting];
  return word;
}

// Sends each port's SFP word and waits twice after it, with a notice of 0 after each wait, then
// switches the control bit of all chosen ports in one write and raises a notice of 1. An
// unacknowledged SFP word is logged and the sequence goes on; a stop request or a failed control
// write ends it without the final notice.
void SfpWorker(int32_t port, uint8_t setting, uint64_t epoch) {
  const std::vector<int> ports = SelectedPorts(port, true);
  if (ports.empty()) {
    DebugLine() << "SFP setting for port " << port << " ignored: no such port";
    return;
  }
  auto& services = Services();
  for (int p : ports) {
    services.sfp_setting[p] = setting;
    const uint32_t word = ComposeSfpWord(p, setting);
    services.sfp_word[p] = word;
    if (!WritePairs({int32_t(kSfpRegister), int32_t(word)}))
      DebugLine() << "SFP word of port " << p << " not acknowledged";
    for (int i = 0; i < 2; ++i) {
      if (!Workers().Sleep(epoch, ScaledMs(kSfpWaitMs))) return;
      RaiseNotice(uint8_t(p), kNoticePortService, 0);
    }
  }
  std::vector<int32_t> pairs;
  for (int p : ports) {
    // Setting 2 turns bit 31 on; settings 0 and 1 turn it off.
    const uint32_t control =
        setting == 2 ? (services.sfp_control[p] | kSfpControlOn) : (services.sfp_control[p] & ~kSfpControlOn);
    services.sfp_control[p] = control;
    pairs.insert(pairs.end(), {int32_t(kSfpControl[p]), int32_t(control)});
  }
  if (!WritePairs(pairs)) {
    DebugLine() << "SFP control of port " << port << " not acknowledged";
    return;
  }
  // Carries the port number as requested, so a setting for both ports ends with one notice for
  // 255.
  RaiseNotice(uint8_t(port), kNoticePortService, 1);
}

// Finished workers are joined whenever a new one starts.
void ReapFinishedWorkers(std::vector<SfpWorkers::Worker>& workers) {
  // The caller holds the worker mutex. Joining under it cannot deadlock, because a worker sets
  // `finished` as its last step and does not take the mutex after that.
  for (auto it = workers.begin(); it != workers.end();) {
    if (it->finished->load()) {
      it->thread.join();
      it = workers.erase(it);
    } else {
      ++it;
    }
  }
}

bool StartSfpWorker(int32_t port, uint8_t setting) {
  auto& w = Workers();
  std::lock_guard lock(w.mutex);
  // A termination's stop takes this lock after marking the library
  // terminated: a worker started here before it is joined by it.
  if (LibraryTerminated()) {
    DebugLine() << "SFP worker not started: the library was terminated";
    return false;
  }
  ReapFinishedWorkers(w.workers);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // Read under the same lock that a stop takes to raise it, so a later stop is bound to be seen by
  // this worker.
  const uint64_t epoch = w.stop_epoch;
  try {
    std::thread thread([port, setting, epoch, finished] {
      MarkLibraryThread(LibraryThread::Worker);
      SfpWorker(port, setting, epoch);
      *finished = true;
    });
    w.workers.push_back({std::move(thread), finished});
  } catch (const std::system_error& e) {
    DebugLine() << "SFP worker not started: " << e.what();
    return false;
  }
  return true;
}

// The SFP status classes of the PHY's status word (register 28, selector 30).
int32_t ClassifySfpStatus(uint16_t value) {
  // The mask keeps bits 8-5 and 2-0 and ignores the rest: 0x0039 is reduced to 0x021 and gives 0.
  // Combinations not listed give -1, the value GetSFPStatus also returns for a failed read.
  switch (value & 0x1E7) {
    case 0x001:
      return 2;
    case 0x021:
    case 0x027:
      return 0;
    case 0x1E6:
      return 1;
    default:
      return -1;
  }
}

// Requests the port's measured value; the result arrives as an event.
int32_t RequestMeasuredValue(int port) {
  auto& sh = Shadows();
  // The bit has to be clear before the value is requested. The change is made on the shared
  // shadow, because the receive thread sets bits of this word as well.
  const uint32_t cleared = (sh.measurement_control &= ~kMeasureBit[port]);
  if (!WritePairs({int32_t(kMeasurementControl), int32_t(cleared)})) {
    // The bit goes back: no request is made without the measurement set up.
    const uint32_t restored = (sh.measurement_control |= kMeasureBit[port]);
    WritePairs({int32_t(kMeasurementControl), int32_t(restored)});
    DebugLine() << "Measured value of port " << port << " not requested: no reply from the tester";
    return 0;
  }
  int32_t value = 0;
  return ZT3_SeqR(1, kMeasuredValue + 4 * uint32_t(port), &value);
}

}  // namespace

int32_t SendPortFrame(int port, const uint8_t* frame, size_t length) {
  if (port != 0 && port != 1) return 0;
  if (frame == nullptr || length == 0 || length > kMaxPortFrameLength) {
    DebugLine() << "Frame for port " << port << " refused: length " << length;
    return 0;
  }
  auto& transport = TheTransport();
  if (!transport.is_open()) return 0;
  std::vector<uint8_t> copy(frame, frame + length);
  // In an Ethernet frame byte 6 begins the source address. Its low two bits are replaced by a port
  // mark, 01 for port 0 and 10 for port 1, so 0xAB becomes 0xAA on port 1. The work is done on a
  // copy, which leaves the caller's buffer unchanged, and frames of 12 bytes or less go out as
  // given.
  if (length > 12) copy[6] = uint8_t((copy[6] & ~0x03) | (1 << port));
  if (!transport.SendRawFrame(copy.data(), copy.size())) {
    DebugLine() << "Frame for port " << port << " not sent";
    return 0;
  }
  return 1;
}

void StopPortServices() {
  auto& w = Workers();
  std::vector<SfpWorkers::Worker> workers;
  {
    std::lock_guard lock(w.mutex);
    ++w.stop_epoch;
    // Taken out of the shared list so that the joins below run without the mutex, which the
    // workers need to wake from Sleep. This function must not run on an SFP worker, since a thread
    // cannot join itself.
    workers.swap(w.workers);
  }
  w.wake.notify_all();
  for (auto& worker : workers) worker.thread.join();
}

void RequestPortServicesStop() {
  auto& w = Workers();
  {
    std::lock_guard lock(w.mutex);
    // Ends the waits without joining, so it does not block on the workers. They stay in the list
    // until a later start, StopPortServices or the destructor joins them.
    ++w.stop_epoch;
  }
  w.wake.notify_all();
}

void ResetPortServices() {
  auto& s = Services();
  for (int p = 0; p < 2; ++p) {
    s.sfp_setting[p] = 0;
    s.sfp_word[p] = kSfpWordInitial;
    s.sfp_control[p] = 0;
    s.host_send_mode[p] = 0;
    s.tiny_gap[p] = 0;
  }
}

}  // namespace zt

using namespace zt;

extern "C" {

ZYTARN_API int32_t ZyTarn301_SetLoopback(int32_t port, int32_t mode) {
  if (SelectedPorts(port, true).empty()) return 0;
  return SetPortMode(port, mode);
}

ZYTARN_API int32_t ZyTarn301_SetRxBERT(int32_t port, int32_t enable, int32_t) {
  if (State().operating_mode != kModePacketGenerator) return 0;
  const std::vector<int> ports = SelectedPorts(port, true);
  if (ports.empty()) return 0;
  auto& sh = Shadows();
  for (int p : ports) {
    // Model 801 has an extra enable bit per port in the port control word, written before the BERT
    // bits. A failed write ends the call, so with both ports chosen port 1 may be left untouched.
    if (IsModel801()) {
      const uint32_t control =
          (enable & 1) ? (sh.port_control |= kBert801Bit[p]) : (sh.port_control &= ~kBert801Bit[p]);
      if (!WritePairs({int32_t(kPortControl), int32_t(control)})) return 0;
    }
    const uint32_t config = (enable & 0xFFFF) ? (sh.port_config[p] |= kBertBits) : (sh.port_config[p] &= ~kBertBits);
    if (!WritePairs({int32_t(kPortConfig + uint32_t(p) * kPortStride), int32_t(config)})) return 0;
  }
  return 1;
}

ZYTARN_API int32_t ZyTarn301_ReadOSCValue(int32_t port) {
  const std::vector<int> ports = SelectedPorts(port, true);
  if (ports.empty()) return 0;
  ZyTarn301_GetLinkStatus();
  PumpedSleep(50);
  for (int p : ports)
    if (!RequestMeasuredValue(p)) return 0;
  return 1;
}

ZYTARN_API int32_t ZyTarn301_SetSFP(int32_t port, int32_t setting) {
  if (setting < 0 || setting > 2) return 0;
  return StartSfpWorker(port, uint8_t(setting)) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_GetSFPStatus(int32_t port) {
  if (port != 0 && port != 1) return -1;
  uint16_t status = 0, second = 0;
  if (!MdioRead(port, kSfpStatusRegister, &status, kSfpStatusSelector)) return -1;
  if (!MdioRead(port, kSfpStatusRegister, &second, kSfpStatusSelectorSecond)) return -1;
  return ClassifySfpStatus(status);
}

ZYTARN_API int32_t ZyTarn301_EnableTxSend(int32_t port, int32_t mode, int32_t, int32_t, int32_t) {
  if (port != 0 && port != 1) return 0;
  auto& services = Services();
  const uint32_t host_mode = uint32_t(mode) & 0xFF;
  // An unchanged mode returns success without sending anything. The comparison uses the low byte
  // alone, so 256 counts as 0.
  if (services.host_send_mode[port] == host_mode) return 1;
  if (State().operating_mode != kModePacketGenerator) ZyTarn301_SYS_ChangeToPGMode();
  services.host_send_mode[port] = host_mode;
  Shadows().receive_config[port] &= ~kHostSendReceiveBit;
  // One word covers both ports, with bit 8 set while port 0's mode is 0 and bit 0 while port 1's
  // is 0. Both at 0 give 0x1101; port 0 enabled alone gives 0x1001.
  const uint32_t value =
      (services.host_send_mode[0] == 0 ? 0x1100u : 0x1000u) + (services.host_send_mode[1] == 0 ? 1u : 0u);
  return WritePairs({int32_t(kCounterControl), int32_t(value)});
}

ZYTARN_API int32_t ZyTarn301_TxSend(int32_t port, const uint8_t* frame, int32_t length) {
  // A negative length would turn into a huge size_t in the call below.
  if (length < 0) return 0;
  return SendPortFrame(port, frame, size_t(length));
}

ZYTARN_API int32_t ZyTarn301_TinyGAP(int32_t port, int32_t value) {
  const std::vector<int> ports = SelectedPorts(port, true);
  if (ports.empty()) return 0;
  const uint8_t gap = uint8_t(value);
  if (IsModel801()) {
    std::vector<int32_t> pairs;
    for (int p : ports)
      pairs.insert(pairs.end(), {int32_t(kTinyGap801 + uint32_t(p) * kPortStride), int32_t(uint32_t(gap) << 8)});
    return WritePairs(pairs);
  }
  auto& services = Services();
  for (int p : ports) services.tiny_gap[p] = gap;
  // Other models share one register between the ports, so the other port's stored gap is needed to
  // rebuild the word: gaps of 1 and 1 give 0x300.
  const uint32_t word = (uint32_t(services.tiny_gap[0]) + 2 * uint32_t(services.tiny_gap[1])) << 8;
  return WritePairs({int32_t(kTinyGap), int32_t(word)});
}

ZYTARN_API int32_t ZyTarn301_SetRxDI(int32_t port, int32_t value) {
  if (port != 0 && port != 1) return 0;
  auto& sh = Shadows();
  const uint32_t bit = kRxDiBit[port];
  uint32_t control;
  if (value & 1) {
    control = (sh.port_control |= bit);
    // The bit has the same position in both layouts, so the unsent one is kept in step; just the
    // connected model's word goes out.
    sh.port_control_unsent |= bit;
  } else {
    control = (sh.port_control &= ~bit);
    sh.port_control_unsent &= ~bit;
  }
  return ZT3_Write(kPortControl, control);
}

ZYTARN_API int32_t ZyTarn301_PopCaptureBuffer(int32_t queue) { return queue >= 0 && queue <= 2 ? 1 : 0; }

}  // extern "C"
