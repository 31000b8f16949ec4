// The library's counter and stream tables and the reply handlers that fill
// them from the tester's counter blocks. Handlers run on the receive
// thread; readers take copies under the same lock.
#pragma once

#include <cstdint>

#include "ZyTarn301API.h"
#include "reply_view.h"

namespace zt {

inline constexpr int kPorts = 2;
inline constexpr int kTxStreams = 64;
inline constexpr int kRxStreams = 128;
inline constexpr int kVidReports = 128;

// Clears the counter, stream and VLAN-id tables and the inner counters.
void ClearDeviceTables();
// Zeroes one port's total and rate records.
void ClearPortRecords(int port);
// Zeroes one port's total record only (the per-port counter clear keeps the rates).
void ClearPortTotals(int port);
// Zero one port's Tx stream, Rx stream or VLAN-id table.
void ClearTxStreams(int port);
void ClearRxStreams(int port);
void ClearVidReports(int port);

// Copies out under the tables' lock; false for a port or index out of range.
bool CopyPortTotals(int port, ZyTarn301_PortCounters_T* out);
bool CopyPortRates(int port, ZyTarn301_PortCounters_T* out);
bool CopyTxStream(int port, int stream, ZyTarn301_TxStreamCounter_T* out);
bool CopyRxStream(int port, int stream, ZyTarn301_RxStreamCounter_T* out);
bool CopyVidReport(int port, int index, ZyTarn301_RXVID_Report_T* out);
bool CopyInnerCounters(ZyTarn301_Inner_Counter_T* out);  // false for a null pointer

// Rx stream control word of a port: bits 3-0 mode code (0xF off, 14 the
// extended layout), bit 4 layout C, bits 7-6 on (bit 7: the poll reads the
// Rx stream blocks).
inline constexpr uint32_t kRxCodeMask = 0x0F;
inline constexpr uint32_t kRxCodeOff = 0x0F;
inline constexpr uint32_t kRxCodeExtended = 14;
inline constexpr uint32_t kRxFlag4 = 1u << 4;
inline constexpr uint32_t kRxCountingOn = 0xC0;
inline constexpr uint32_t kRxPollStreams = 1u << 7;

// Rx stream counting of a port: the control word and the number of
// 32-stream blocks (1, 2 or 4).
void SetRxStreamControl(int port, uint32_t control_word, int blocks);
uint32_t RxStreamControl(int port);
int RxStreamBlocks(int port);

// Reply handlers (the receive path binds them to the block addresses).
// Each checks that the reply holds the words it reads and ignores it
// otherwise.
void OnPortCounterBlock(int port, const ReplyView& reply);    // 42 x 64-bit, block A
void OnPortCounterBlockC0(int port, const ReplyView& reply);  // 12 x 64-bit, block B
void OnPortCounterPair(int port, const ReplyView& reply);     // counter D: low, latch
// The 21-pair status list; returns the capture count word (pair 20) so
// that the capture engine can act on it, or nothing when the reply is short.
bool OnPortStatusBlock(int port, const ReplyView& reply, uint32_t* capture_count_word);
void OnTxStreamBlock(int port, const ReplyView& reply);
void OnRxStreamBlock(int port, int block, const ReplyView& reply);  // block 0-7: streams 16b..16b+15
void OnRxStreamWordBlock(int port, const ReplyView& reply);

}  // namespace zt
