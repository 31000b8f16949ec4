// Everything the tester sends arrives on the receive thread: capture
// reports, frames for the emulated hosts, replies, notifications, and
// foreign frames for the host. This routes each frame and decodes replies.
#pragma once

#include <cstdint>

#include "packet_io.h"
#include "reply_view.h"

namespace zt {

// Per connection: device-lost reporting armed again, link state cleared.
void ResetReceivePath();

// The receive thread's handlers.
void RouteReceivedFrame(const RxFrame& frame);
void OnReceiveError();

// Reports the device as lost once for each loss: the receive errors, the
// adapter watch and the counter poll's silence of one loss share one
// report, and once the tester has answered again (a command sent after the
// report was answered) the next loss is reported too.
void ReportDeviceLost(uint32_t value, uint32_t seconds = 0, uint32_t microseconds = 0);
// The device was reported lost and has not answered since (the USB
// downloads stop).
bool DeviceLostReported();

// 1 handled, 0 dropped (over 1,514 bytes, malformed, or posing as an
// event: received frames with the event marker never reach the host).
int DispatchDeviceFrame(const RxFrame& frame);
// Received frames with the event marker dropped since the library was loaded.
uint64_t ForgedEventsDropped();
void ProcessReply(const ReplyView& reply);
// True when no decoder reads the reply to a command of this kind, count and
// first word: routing it would do nothing but hand it to the command that
// waits for it, which may then take it from the adapter itself.
bool ReplyOnlyCompletesItsCommand(uint8_t kind, uint8_t count_byte, uint32_t first_word);

// Asks for the link status again when a request went unanswered while link
// notifications kept coming, unless a TAP capture owns the link (poll
// selector not 255). Called periodically by a library thread.
void RetryLinkRequestIfDue();

// Binds the counter and stream blocks of the current model to their handlers.
void BuildReplyHandlerMap();

// Link state as last reported by the tester.
uint16_t LinkCode(int port);
uint32_t LinkStatusCounter();
void SetForcedMedia(int port, bool forced);

// Decoders with their own tests.
struct LinkDecode {
  uint16_t code_a = 255, code_b = 255;
};
LinkDecode DecodeLinkStatus(uint32_t status_word, bool model_801);
uint32_t ScaleMeasuredValue(uint32_t value, uint16_t link_code);

// Last PHY register read (register number -> value), filled from replies.
uint16_t PhyValue(int reg);
// Waits up to `milliseconds` for the next PHY read result after a reset.
void ResetPhyRead();
bool WaitPhyRead(uint32_t milliseconds);

}  // namespace zt
