// Group commands with short payloads: one row each (code, sub-code,
// length, header and wait form) and a payload writer. The reply awaited is
// the code with the reply flag.
#include <array>
#include <cstring>
#include <thread>

#include "groups.h"
#include "library.h"
#include "wire.h"

namespace zy {
namespace {

enum class Wait { kGroup, kUnlocked };

struct GroupRow {
  uint16_t code;
  uint16_t sub_code;
  uint32_t length;
  GroupHeaderForm header = GroupHeaderForm::kLocked;
  Wait wait = Wait::kGroup;
};

constexpr size_t kP = wire::kPayload;
constexpr uint16_t kStartTxCode = 4;

using Request = std::array<uint8_t, 256>;

void PutMarker(Request& r, size_t at) { std::memcpy(r.data() + at, kEndMarker, 2); }
void PutU32LE(Request& r, size_t at, uint32_t v) { std::memcpy(r.data() + at, &v, 4); }  // as the caller stored it
void PutU16LE(Request& r, size_t at, uint16_t v) { std::memcpy(r.data() + at, &v, 2); }

// The payload writer fills from byte 24 and may refuse (false: nothing sent).
template <class Fill>
int RunGroupCommand(uint32_t group_argument, const GroupRow& row, Fill fill) {
  if (IsStopRequested()) return 0;
  const uint8_t group = uint8_t(group_argument);
  Request request{};
  if (!fill(request)) return 0;
  if (!BuildGroupHeader(request.data(), row.code, row.sub_code, group, row.header)) return 0;
  if (row.code == kStartTxCode) ResetGroupTransmitEnds(group);
  const uint16_t reply = uint16_t(row.code | wire::kReplyFlag);
  return row.wait == Wait::kUnlocked ? UnlockedGroupSendAndWait(request.data(), request.size(), row.length, group, reply)
                                     : GroupSendAndWait(request.data(), request.size(), row.length, group, reply);
}

bool Marker(Request& r) {
  PutMarker(r, kP);
  return true;
}
bool Nothing(Request&) { return true; }

// A 32-bit value at 24, the end marker at 28 and a flag byte at 30.
auto ValueAndMarker(uint32_t value, uint8_t flag = 0) {
  return [=](Request& r) {
    StoreU32(&r[24], value);
    PutMarker(r, 28);
    r[30] = flag;
    return true;
  };
}

// The media type word at 24, its mask at 26 and the end marker where the
// command has it.
auto MediaTypeAndMask(uint16_t type_word, uint16_t mask, size_t marker_at) {
  return [=](Request& r) {
    StoreU16(&r[24], type_word);
    StoreU16(&r[26], mask);
    PutMarker(r, marker_at);
    return true;
  };
}

// Media mask of a media type; 0 where the type has none.
uint16_t MediaMask(uint32_t type) {
  switch (type) {
    case 0: case 4: return 1;
    case 1: case 5: return 3;
    case 2: case 6: return 7;
    case 3: case 7: return 15;
    case 8: case 9: case 10: case 11: return 47;
    case 12: case 13: return 111;
    default: return 0;
  }
}

// A pause after a command that needs the device to settle; the stop state
// ends it early.
void SettlePause(std::chrono::milliseconds pause) {
  const auto until = Clock::now() + Scaled(pause);
  while (Clock::now() < until && !IsStopRequested()) {
    PumpMessages();
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(10)));
  }
}

}  // namespace
}  // namespace zy

using namespace zy;

// A command under its plain name and under its Tq twin's.
#define ZY_WITH_TQ_TWIN(X, name, code) X(Zy_##name, code, 0) X(Zy_Tq##name, code, 0)

// Commands whose payload is the end marker alone (26 bytes): name, code,
// sub-code.
#define ZY_GROUP_MARKER_COMMANDS(X)                                                                           \
  ZY_WITH_TQ_TWIN(X, StopTxPkt, 5) ZY_WITH_TQ_TWIN(X, PauseTxPkt, 6) ZY_WITH_TQ_TWIN(X, StopRxCapture, 9)     \
  ZY_WITH_TQ_TWIN(X, StopCounterStatistics, 11) ZY_WITH_TQ_TWIN(X, ReadCounterStatistics, 12)                 \
  ZY_WITH_TQ_TWIN(X, ClearCounterStatistics, 13) ZY_WITH_TQ_TWIN(X, StopAutoARPReply, 34)                     \
  X(Zy_ResumeTxPkt, 7, 0) X(Zy_TqStopCapture, 9, 0) X(Zy_StopTriggerCounter, 29, 0)                           \
  X(Zy_TqStopStreamCounter, 45, 0) X(Zy_TqReadStreamCounter, 46, 0) X(Zy_TqClearAllStreamCounter, 47, 0)      \
  X(Zy_TqClearTxStreamCounter, 47, 1) X(Zy_TqClearRx0StreamCounter, 47, 2)                                    \
  X(Zy_TqClearRx1StreamCounter, 47, 3) X(Zy_TqClearLatencyStreamCounter, 47, 4)

// Commands of the header alone (24 bytes): name, code.
#define ZY_GROUP_BARE_COMMANDS(X) \
  X(Zy_MPTStartLearning, 49) X(Zy_MPTStopLearning, 50) X(Zy_MPTStartTest, 51) X(Zy_MPTStopTest, 52)

// Commands with 100 zero bytes of payload (124 bytes): name, code.
#define ZY_GROUP_ZERO_COMMANDS(X) X(Zy_FillTxPkt, 3) X(Zy_Ping, 20) X(Zy_StartAutoARPReply, 33)

extern "C" {

#define ZY_DEFINE_MARKER(name, code, sub) \
  ZYAPI_EXPORT int name(uint32_t group) { return RunGroupCommand(group, {code, sub, 26}, Marker); }
ZY_GROUP_MARKER_COMMANDS(ZY_DEFINE_MARKER)
#undef ZY_DEFINE_MARKER

#define ZY_DEFINE_BARE(name, code) \
  ZYAPI_EXPORT int name(uint32_t group) { return RunGroupCommand(group, {code, 0, 24}, Nothing); }
ZY_GROUP_BARE_COMMANDS(ZY_DEFINE_BARE)
#undef ZY_DEFINE_BARE

#define ZY_DEFINE_ZERO(name, code) \
  ZYAPI_EXPORT int name(uint32_t group) { return RunGroupCommand(group, {code, 0, 124}, Nothing); }
ZY_GROUP_ZERO_COMMANDS(ZY_DEFINE_ZERO)
#undef ZY_DEFINE_ZERO
#undef ZY_WITH_TQ_TWIN

// Addressed to group 0 whatever the argument.
ZYAPI_EXPORT int Zy_ConnectRefresh(uint32_t) { return RunGroupCommand(0, {1, 0, 20}, Nothing); }

constexpr GroupRow kMediaTypeRow{2, 0, 30};

// A type without a mask sends nothing.
ZYAPI_EXPORT int Zy_MediaType(uint32_t group, uint32_t type, uint32_t) {
  const uint16_t mask = MediaMask(type & 0xF);
  if (mask == 0) return 0;
  return RunGroupCommand(group, kMediaTypeRow, MediaTypeAndMask(uint16_t(type & 0xF), mask, 28));
}

ZYAPI_EXPORT int Zy_TqMediaType(uint32_t group, uint32_t type, uint32_t kind) {
  const uint16_t mask = type == 255 ? 111 : MediaMask(type);
  if (mask == 0) return 0;
  const uint16_t kind_bits = kind == 1 ? 0x8000 : kind == 2 ? 0x9000 : 0x4000;
  // The marker past the length, inside the 60 bytes sent.
  return RunGroupCommand(group, kMediaTypeRow, MediaTypeAndMask(uint16_t(type + kind_bits), mask, 30));
}

ZYAPI_EXPORT int Zy_TCL_MediaType(uint32_t group, uint32_t type, uint32_t mask) {
  const uint32_t sent = (mask == 31 || mask == 63) ? 47 : mask == 127 ? 111 : mask;
  return RunGroupCommand(group, kMediaTypeRow, MediaTypeAndMask(uint16_t(type), uint16_t(sent), 28));
}

ZYAPI_EXPORT int Zy_StartTxPkt(uint32_t group, uint16_t mode) {
  return RunGroupCommand(group, {4, 0, 30}, ValueAndMarker(mode == 1 ? 2 : mode));
}

// The group id plus 10: the transmit groups' resume counterparts.
ZYAPI_EXPORT int Zy_TqResumeTxPkt(uint32_t group) {
  const uint32_t target = uint32_t(uint8_t(group)) + 10;
  if (target >= kNoGroup) return 0;
  return RunGroupCommand(target, {7, 0, 26}, Marker);
}

ZYAPI_EXPORT int Zy_TqStopRxCaptureNext(uint32_t group, uint32_t value) {
  return RunGroupCommand(group, {9, 1, 30}, ValueAndMarker(value));
}

ZYAPI_EXPORT int Zy_StartCounterStatistics(uint32_t group, uint16_t interval) {
  return RunGroupCommand(group, {10, 0, 31}, ValueAndMarker(interval == 0 ? 1 : interval));
}

ZYAPI_EXPORT int Zy_TqStartCounterStatistics(uint32_t group, uint16_t interval) {
  return RunGroupCommand(group, {10, 0, 31}, ValueAndMarker(interval == 0 ? 1 : interval, 1));
}

#define ZY_DEFINE_STATUS(name, code, length, fill)                                                     \
  ZYAPI_EXPORT int name(uint32_t group) {                                                              \
    return RunGroupCommand(group, {code, 0, length, GroupHeaderForm::kUnlocked, Wait::kUnlocked}, fill); \
  }
ZY_DEFINE_STATUS(Zy_LinkStatus, 15, 26, Marker)
ZY_DEFINE_STATUS(Zy_TqLinkStatus, 15, 26, Marker)
ZY_DEFINE_STATUS(Zy_BoardStatus, 16, 24, Nothing)
ZY_DEFINE_STATUS(Zy_TqBoardStatus, 16, 24, Nothing)
#undef ZY_DEFINE_STATUS

ZYAPI_EXPORT int Zy_WritePhy(uint32_t group, uint16_t reg, uint16_t value) {
  const int result = RunGroupCommand(group, {17, 0, 30}, [&](Request& r) {
    StoreU16(&r[26], reg);
    StoreU16(&r[28], value);
    return true;
  });
  if (result) SettlePause(std::chrono::milliseconds(4000));
  return result;
}

ZYAPI_EXPORT int Zy_ReadPhy(uint32_t group, uint16_t reg) {
  return RunGroupCommand(group, {18, 0, 28}, [&](Request& r) {
    StoreU16(&r[26], reg);
    return true;
  });
}

ZYAPI_EXPORT int Zy_Ping_Send(uint32_t group) {
  return RunGroupCommand(group, {20, 1, 126, GroupHeaderForm::kStrict}, Marker);
}
ZYAPI_EXPORT int Zy_Pingv6_Send(uint32_t group) {
  return RunGroupCommand(group, {20, 4, 126, GroupHeaderForm::kStrict}, Marker);
}

ZYAPI_EXPORT int Zy_DBGWrite(uint32_t group, uint32_t address, uint32_t value) {
  return RunGroupCommand(group, {21, 0, 32}, [&](Request& r) {
    StoreU32(&r[24], address);
    StoreU32(&r[28], value);
    return true;
  });
}

// The value goes out as the caller stored it; nothing is written back.
ZYAPI_EXPORT int Zy_DBGRead(uint32_t group, const uint32_t* address) {
  if (!address) return 0;
  return RunGroupCommand(group, {22, 0, 28}, [&](Request& r) {
    PutU32LE(r, 24, *address);
    return true;
  });
}

ZYAPI_EXPORT int Zy_SetTimeStamp(uint32_t group, uint32_t value) {
  return RunGroupCommand(group, {25, 0, 28}, [&](Request& r) {
    StoreU32(&r[24], value);
    return true;
  });
}

ZYAPI_EXPORT int Zy_SetRxQTrailer(uint32_t group, uint32_t enable, uint16_t value) {
  return RunGroupCommand(group, {26, 0, 28}, [&](Request& r) {
    StoreU16(&r[24], uint16_t(((enable & 0xFFFF) != 0 ? 1 : 0) | (enable > 0xFFFF ? 2 : 0)));
    StoreU16(&r[26], value);
    return true;
  });
}

ZYAPI_EXPORT int Zy_TqSetRxQTrailer(uint32_t group, uint16_t word, uint32_t first, uint32_t second) {
  return RunGroupCommand(group, {26, 0, 38}, [&](Request& r) {
    PutU16LE(r, 24, word);
    r[26] = r[27] = 0xFF;
    PutU32LE(r, 28, first);
    PutU32LE(r, 32, second);
    PutMarker(r, 36);
    return true;
  });
}

ZYAPI_EXPORT int Zy_GetRxQTrailer(uint32_t group) { return RunGroupCommand(group, {27, 0, 24}, Marker); }

ZYAPI_EXPORT int Zy_SetLoopBack(uint32_t group, uint16_t mode) {
  return RunGroupCommand(group, {31, 0, 28}, [&](Request& r) {
    PutU16LE(r, 24, mode);
    PutMarker(r, 26);
    return true;
  });
}

ZYAPI_EXPORT int Zy_PauseControl(uint32_t group, uint16_t on) {
  return RunGroupCommand(group, {35, 0, 25}, [&](Request& r) {
    r[24] = on ? 1 : 0;
    return true;
  });
}

ZYAPI_EXPORT int Zy_TqStartStreamCounter(uint32_t group, uint16_t value) {
  return RunGroupCommand(group, {44, 0, 31}, ValueAndMarker(value));
}

ZYAPI_EXPORT int Zy_Tq93C56_Read(uint32_t group) {
  return RunGroupCommand(group, {224, 0, 42}, [&](Request& r) {
    std::memset(&r[24], 0xFF, 16);
    PutMarker(r, 40);
    return true;
  });
}

}  // extern "C"
