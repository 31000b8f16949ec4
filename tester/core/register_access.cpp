// The exported register functions. Each builds one command, sends it and
// waits for its reply; the ones that hand out data copy it only from the
// command's own reply and leave the caller's array alone otherwise.
#include <cstring>
#include <span>

#include "ZyTarn301API.h"
#include "byte_order.h"
#include "command_frame.h"
#include "transport.h"

namespace zt {
namespace {

// Sends a built command (length 0: nothing was built) and waits for it.
// 1 when the reply arrived in time, else 0.
int32_t Exchange(const CommandBuffer& frame, size_t length, Reply* reply = nullptr) {
  if (length == 0) return 0;
  return TheTransport().SendCommandAndWait(frame.data(), length, reply).replied ? 1 : 0;
}

// The caller's words as the frame builders take them (signed and unsigned
// views of one object may alias).
std::span<const uint32_t> Words(const int32_t* values, size_t n) {
  return {reinterpret_cast<const uint32_t*>(values), n};
}

uint32_t ReplyWord(const Reply& reply, size_t byte_offset) { return LoadBE32(&reply.bytes[byte_offset]); }

// Kind-0 reads of `count` addresses; the values land in `values` when the
// reply came (`values` may be null when only the reply path wants them).
int32_t ReadPairs(uint32_t count, int32_t* addresses, bool copy_back) {
  if (!addresses || !CountInRange(ZT3_KindPairs, count)) return 0;
  CommandBuffer frame;
  Reply reply;
  if (!Exchange(frame, BuildReads(frame, Words(addresses, count)), &reply)) return 0;
  if (copy_back)
    for (uint32_t i = 0; i < count; ++i) addresses[i] = int32_t(ReplyWord(reply, 20 + 8 * i));
  return 1;
}

}  // namespace
}  // namespace zt

using namespace zt;

extern "C" {

ZYTARN_API int32_t ZT3_GenRW(uint32_t count, int32_t* pairs) {
  if (!pairs || !CountInRange(ZT3_KindPairs, count)) return 0;
  CommandBuffer frame;
  Reply reply;
  if (!Exchange(frame, BuildPairs(frame, Words(pairs, 2 * count)), &reply)) return 0;
  for (uint32_t i = 0; i < 2 * count; ++i) pairs[i] = int32_t(ReplyWord(reply, 16 + 4 * i));
  return 1;
}

ZYTARN_API int32_t ZT3_GenR(uint32_t count, int32_t* addresses) { return ReadPairs(count, addresses, true); }

ZYTARN_API int32_t ZyTarn3_GenR(uint32_t count, int32_t* addresses) { return ReadPairs(count, addresses, false); }

// The pairs go out as given: a pair whose address carries the read flag
// reads, so one command may mix writes and reads.
ZYTARN_API int32_t ZT3_GenW(uint32_t count, int32_t* pairs) {
  if (!pairs || !CountInRange(ZT3_KindPairs, count)) return 0;
  CommandBuffer frame;
  return Exchange(frame, BuildPairs(frame, Words(pairs, 2 * count)));
}

ZYTARN_API int32_t ZT3_SeqR(uint32_t count, uint32_t start, int32_t* words) {
  if (!words || !CountInRange(ZT3_KindSeqRead, count)) return 0;
  CommandBuffer frame;
  Reply reply;
  if (!Exchange(frame, BuildSeqRead(frame, count, start), &reply)) return 0;
  // Handed out as they stand in the frame, in wire order.
  std::memcpy(words, &reply.bytes[20], 4 * size_t(count));
  return 1;
}

ZYTARN_API int32_t ZyTarn3_SeqR(uint32_t count, uint32_t start) {
  CommandBuffer frame;
  return Exchange(frame, BuildSeqRead(frame, count, start));
}

ZYTARN_API uint16_t ZyTarn3_SeqR64(uint32_t count, uint32_t start) {
  CommandBuffer frame;
  return uint16_t(Exchange(frame, BuildSeqRead64(frame, count, start)));
}

ZYTARN_API int32_t ZT3_SeqW(uint32_t count, uint32_t start, int32_t* words) {
  if (!words || !CountInRange(ZT3_KindSeqWrite, count)) return 0;
  CommandBuffer frame;
  return Exchange(frame, BuildSeqWrite(frame, start, Words(words, count)));
}

ZYTARN_API int32_t ZT3_Read(uint32_t address, int32_t* value) {
  if (!value) return 0;
  int32_t word = int32_t(address);
  if (!ReadPairs(1, &word, true)) return 0;
  *value = word;
  return 1;
}

ZYTARN_API int32_t ZT3_Write(uint32_t address, uint32_t value) {
  const uint32_t pair[2] = {address & ~kReadFlag, value};
  CommandBuffer frame;
  size_t length = BuildPairs(frame, pair);
  return TheTransport().SendCommandNoWait(frame.data(), length) ? 1 : 0;
}

}  // extern "C"
