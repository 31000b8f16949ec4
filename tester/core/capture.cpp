#include "capture.h"

#include <atomic>

#include "ZyTarn301API.h"

namespace zt {

namespace {
std::atomic<uint32_t> g_poll_tick{0};
}  // namespace

void OnCaptureForwardFrame(const uint8_t*, size_t) {}
void OnCaptureCountReply(int, const ReplyView&) {}
void OnPolledCaptureCount(int, uint32_t) {}
bool InstantForwardOn(int) { return false; }
bool ReplayPollStep() { return false; }
void AdvanceCounterPollTick() { ++g_poll_tick; }
uint32_t CounterPollTick() { return g_poll_tick; }
void ResetCaptureState() {}
void StopCapturePaths() {}

}  // namespace zt

namespace zt {
bool SetAutoReplyReceiveBit(int, bool) { return false; }
}  // namespace zt

extern "C" {
ZYTARN_API int32_t ZyTarn301_SetHostRxConfiguration(ZyTarn301_HostRxConfig_T) { return 0; }
ZYTARN_API int32_t ZyTarn301_StartHostRx(int32_t) { return 0; }
ZYTARN_API int32_t ZyTarn301_StopHostRx(int32_t) { return 0; }
}
