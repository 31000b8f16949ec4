// Chassis controller card families: Lmb200 and the Vz2S models. One engine
// driven by a traits row per family; the exports are thin wrappers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "library.h"
#include "wire.h"

namespace zy {
namespace {

// One row per card family. The exports pass a row to the shared functions below, which choose
// frame layouts, addresses and pauses from these fields instead of testing for a model. The image
// pointer refers to storage defined elsewhere and shared by all calls for that family, so it is
// read and written here under lib.mutex.
struct ControllerFamily {
  const char* model;
  uint16_t card_type;
  unsigned char* image;   // 256-byte EEPROM image: 128 big-endian words
  bool read_fills_24;     // 93C56_Read sets 24..27 to 0xFF as well
  uint16_t write_word24;  // 93C56_Write's word at 24
  bool wide;              // Vz2S8G/8GL: slot 18 globals, 64-bit values
  bool pause_per_silent_port;  // Vz2S: 100 ms for every port with a start unanswered
};

// The rows are positional, so the two trailing bools can be swapped without a compile error. For
// the two wide rows, read_fills_24 and write_word24 have no effect: EepromRead tests wide as well,
// and the wide write export passes its caller's word instead.
const ControllerFamily kLmb200{"Lmb200", 200, Lmb200_eeprom_93c56, false, 0, false, false};
const ControllerFamily kVz2S09{"Vz2S09", 47, Vz2S09_eeprom_93c56, true, 0xFFFF, false, true};
const ControllerFamily kVz2S10{"Vz2S10", 49, Vz2S10_eeprom_93c56, true, 0, false, true};
const ControllerFamily kVz2S10L{"Vz2S10L", 51, Vz2S10L_eeprom_93c56, true, 0, false, true};
const ControllerFamily kVz2S8G{"Vz2S8G", 48, Vz2S8G_eeprom_93c56, false, 0, true, true};
const ControllerFamily kVz2S8GL{"Vz2S8GL", 50, Vz2S8GL_eeprom_93c56, false, 0, true, true};

constexpr int kEepromWords = 128;
// Closes several of the payloads below; PutMarker writes it at a given frame offset.
constexpr uint8_t kMarker[2] = {0xFF, 0xEE};
constexpr auto kControllerWait = uint8_t(2);

struct Address {
  uint16_t chassis;
  uint8_t slot, port;
};
// Narrows the 32-bit arguments of the exports to the header's field widths: 16 bits for the
// chassis, 8 for slot and port. Higher bits are dropped without an error, so slot 0x112 becomes
// 0x12, which is 18.
Address At(uint32_t chassis, uint32_t slot, uint32_t port) { return {uint16_t(chassis), uint8_t(slot), uint8_t(port)}; }

using Payload = std::vector<uint8_t>;

constexpr uint32_t kSilentStartPauseMs = 100;

// How many 100 ms pauses precede a request: Lmb200 pauses once when this
// port's start is unanswered; the Vz2S models once for every port of the
// current list that was sent a start and has not answered.
int SilentStartPauses(const ControllerFamily& family, int index) {
  // Takes lib.mutex itself, so ControllerCommand calls it only after its own locked block has
  // ended. The index must be one that FindPortEntry returned, as it is not checked here.
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  // For Lmb200 only the answered field of the addressed port counts; neither sent nor the other
  // ports are looked at.
  if (!family.pause_per_silent_port) return lib.table.entries[index].answered == 0 ? 1 : 0;
  // With three ports in use, two of them sent a start that is still unanswered, this gives 2 and
  // so a wait of 200 ms, whichever port the request is for.
  int pauses = 0;
  // The listed ports, wherever the list put them.
  for (const PortEntry& e : lib.table.entries)
    if (e.in_use && e.sent == 1 && e.answered == 0) ++pauses;
  return pauses;
}

// Header check: the port exists and (unless a download builds its own
// header) carries the family's card type; a controller needs no lock.
int ControllerCommand(const ControllerFamily& family, Address a, uint16_t code, uint16_t sub_code, uint32_t length,
                      const Payload& payload, bool check_card = true) {
  // The call sleeps and blocks until a reply or a timeout, so it refuses to run on the I/O thread,
  // and it sends nothing once a stop is requested. As with every failure below, the result is 0
  // and the caller cannot tell the reasons apart.
  if (IsStopRequested() || OnIoThread()) return 0;
  Library& lib = Lib();
  int index;
  // The buffer covers the largest of the minimum request, the stated length and the 24 header
  // bytes plus payload, so the copy below always fits. The length handed to SendFrame is separate
  // and may be smaller: a download of a 6-character name has a 7-byte payload, needing 31 bytes,
  // but states 30. Bytes nobody fills stay zero.
  std::vector<uint8_t> request(std::max<size_t>(wire::kMinRequest, std::max<size_t>(length, 24 + payload.size())), 0);
  {
    // One lock covers the lookup, the card check and the sequence number, so the entry cannot
    // change between them under code that honours the mutex. It is released before the pauses and
    // the reply wait, which would otherwise hold up every other user of the library.
    std::lock_guard lock(lib.mutex);
    index = FindPortEntry(lib.table, a.chassis, a.slot, a.port);
    if (index < 0) return 0;
    const PortEntry& e = lib.table.entries[index];
    // Downloads that pass check_card as false skip this test, but the port must still be in the
    // table.
    if (check_card && e.card_type != family.card_type) return 0;
    RequestHeader h;
    h.code = code;
    // Taken once per command, after the checks, so a refused command uses up no number and the
    // resend below carries the same one.
    h.sequence = lib.sequence++;
    // The family's own type goes into the header even when the check was skipped and the table
    // entry holds a different one.
    h.card_type = family.card_type;
    h.sub_code = sub_code;
    h.group_id = 0;
    h.chassis = a.chassis;
    h.slot = a.slot;
    h.port = a.port;
    WriteHeader(request.data(), h);
  }
  // The payload follows the header directly; its element 0 is frame byte 24.
  std::copy(payload.begin(), payload.end(), request.begin() + 24);
  // A module still busy with a transmission start it has not acknowledged
  // gets a moment before the controller speaks.
  for (int n = SilentStartPauses(family, index); n > 0 && !IsStopRequested(); --n) Zy_SYS_Sleep(kSilentStartPauseMs);
  // The reply is recognised by the request code with the reply flag set; the sub-code plays no
  // part in the value given to BeginPortRequest.
  const uint16_t reply = uint16_t(code | wire::kReplyFlag);
  // No reply: the same bytes once more; the second wait decides.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Registered before the frame is sent, so a reply that arrives at once already finds the port
    // waiting for it. Each attempt registers anew.
    if (!BeginPortRequest(index, reply)) return 0;
    if (!SendFrame(request.data(), request.size(), length)) {
      // Nothing went out, so the registration is withdrawn; a failed send ends the command and is
      // not retried.
      AbandonPortRequest(index);
      return 0;
    }
    if (WaitPortReply(index, kControllerWait)) return 1;
    // Tested after an unsuccessful wait so that a stop prevents the second send.
    if (IsStopRequested()) return 0;
  }
  return 0;
}

// The offset counts from the start of the frame, not of the payload, so 24 is the first payload
// byte and 28 is p[4]. It must be at least 24, since the unsigned subtraction would wrap, and the
// payload must already be large enough: these helpers never grow it.
void Put16(Payload& p, size_t at, uint16_t v) { StoreU16(&p[at - 24], v); }
void Put32(Payload& p, size_t at, uint32_t v) { StoreU32(&p[at - 24], v); }
// Copies the bytes in the order they have in memory, unlike Put16 and Put32. StartAutoARPReply
// depends on this for its address words: it copies v0 to v3 whole and only the first two stored
// bytes of v4, then puts the marker at 42, which makes 44 bytes.
void PutRaw(Payload& p, size_t at, const void* bytes, size_t n) { std::memcpy(&p[at - 24], bytes, n); }
void PutMarker(Payload& p, size_t at) { PutRaw(p, at, kMarker, 2); }

// Big-endian words (uint16_t or uint32_t) from byte 24 on, the request as
// long as they are.
template <class Word>
int Words(const ControllerFamily& f, Address a, uint16_t code, uint16_t sub, std::initializer_list<Word> words) {
  // Three 32-bit words, as in ManualConfig, occupy offsets 24, 28 and 32 and give a length of 36.
  // Three 16-bit words, as in WritePhy, give 30. Callers name the word type explicitly, because it
  // decides the layout.
  Payload p(sizeof(Word) * words.size(), 0);
  size_t at = 24;
  for (const Word w : words) {
    // Chosen at compile time from the word size, so any type that is not 2 bytes wide goes through
    // Put32.
    if constexpr (sizeof(Word) == 2)
      Put16(p, at, w);
    else
      Put32(p, at, w);
    at += sizeof(Word);
  }
  return ControllerCommand(f, a, code, sub, uint32_t(24 + p.size()), p);
}

// The end marker alone (26 bytes).
int MarkerCommand(const ControllerFamily& f, Address a, uint16_t code) {
  // Used by the two stop commands, 11 and 34, and by BoardStatus of the wide families; the other
  // families send BoardStatus as a bare 24-byte header.
  Payload p(2, 0);
  PutMarker(p, 24);
  return ControllerCommand(f, a, code, 0, 26, p);
}

// Gives the controller time after an answered command before the caller can send the next one. A
// failed command returns at once, and the result passes through unchanged.
int Settle(int result, int milliseconds) {
  if (result) Zy_SYS_Sleep(milliseconds);
  return result;
}

// Changes only the in-memory image; nothing reaches a card until EepromWrite sends it. The export
// ignores its chassis, slot and port arguments, so all controllers of one family share a single
// image.
int EepromSetData(const ControllerFamily& f, uint32_t index, uint16_t value) {
  // The index counts words, not bytes, so 127 is the last valid one.
  if (index >= kEepromWords) return 0;
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  // High byte first: word 3 set to 0x1234 stores 0x12 in image[6] and 0x34 in image[7].
  f.image[2 * index] = uint8_t(value >> 8);
  f.image[2 * index + 1] = uint8_t(value);
  return 1;
}

// Sends the read request and waits for its acknowledgement; the image is not touched in this
// function. The narrow exports pass 0 as first_word, which is then unused.
int EepromRead(const ControllerFamily& f, Address a, uint16_t first_word) {
  Payload p(36, 0);
  // Fills frame bytes 24 to 43 with 0xFF, or 28 to 43 for Lmb200, whose first four bytes stay
  // zero.
  std::fill(p.begin() + (f.read_fills_24 || f.wide ? 0 : 4), p.begin() + 20, 0xFF);
  // Must come after the fill, since it overwrites bytes 24 and 25 of it. The wide families keep
  // 0xFF in bytes 26 and 27.
  if (f.wide) Put16(p, 24, first_word);
  PutMarker(p, 44);
  // The settle time applies only after a reply: half a second for the wide families, a full second
  // for the others.
  return Settle(ControllerCommand(f, a, 224, 0, 42, p), f.wide ? 500 : 1000);
}

// Sends part of the family's image to the card. The frame holds word24, the first word index, the
// word count and then the words themselves, always starting at offset 30 whatever the index is.
int EepromWrite(const ControllerFamily& f, Address a, uint16_t word24, uint32_t index, uint32_t count) {
  if (index >= kEepromWords) return 0;
  // Cuts the range at the end of the image: index 120 with count 20 becomes 8 words. The check
  // above has to come first, or the subtraction could wrap. A count of 0 is still sent, with no
  // words in it.
  count = std::min<uint32_t>(count, kEepromWords - index);
  // Sized for the worst case, 6 bytes of fields plus the 256-byte image. The length is 286 for any
  // count, and the part after the chosen words stays zero.
  Payload p(262, 0);
  Put16(p, 24, word24);
  Put16(p, 26, uint16_t(index));
  Put16(p, 28, uint16_t(count));
  {
    Library& lib = Lib();
    // The words are copied under the lock, so a concurrent EepromSetData cannot leave a
    // half-written one in the frame. The scope ends before ControllerCommand, which takes the same
    // mutex and then sleeps.
    std::lock_guard lock(lib.mutex);
    // The image is already big-endian, so it goes out as it is. For index 120 and count 8, image
    // bytes 240 to 255 land at offsets 30 to 45.
    PutRaw(p, 30, f.image + 2 * index, 2 * count);
  }
  return ControllerCommand(f, a, 225, 0, 286, p);
}

// Logs the in-memory image, not what the card holds, as 16 rows of 16 bytes, and returns 1 in
// every case.
int EepromShow(const ControllerFamily& f) {
  std::string text;
  char cell[8];
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  for (int i = 0; i < 256; ++i) {
    // A line break precedes every sixteenth byte except the first, and values below 16 get a
    // leading zero, so 10 prints as "0a ". The longest cell is four characters and its terminator,
    // within the 8 bytes.
    std::snprintf(cell, sizeof cell, "%s%s%x ", i && i % 16 == 0 ? "\n" : "", f.image[i] < 16 ? "0" : "",
                  f.image[i]);
    text += cell;
  }
  LogLine("%s EEPROM:\n%s", f.model, text.c_str());
  return 1;
}

// Global commands: 161 with the sub-code, to the controller's own port.
int Global(const ControllerFamily& f, uint32_t chassis, uint16_t sub, uint64_t value, int settle_ms) {
  // In both layouts bytes 24 to 27 stay zero and the value starts at 28. The narrow one ends after
  // 4 value bytes, at 32; the wide one stores 8 and leaves the rest zero up to 84.
  Payload p(f.wide ? 60 : 8, 0);
  if (f.wide)
    StoreU64(&p[4], value);
  else
    Put32(p, 28, uint32_t(value));
  // The caller chooses only the chassis. This port must be in the port table with the family's
  // card type, or ControllerCommand returns 0.
  const Address a = f.wide ? Address{uint16_t(chassis), 18, 1} : Address{uint16_t(chassis), 1, 1};
  const int result = ControllerCommand(f, a, 161, sub, f.wide ? 84 : 32, p);
  // StartTx and StopTx come with 250 ms; the other commands pass 0 and return as soon as the reply
  // is in.
  return settle_ms ? Settle(result, settle_ms) : result;
}

// Unlike Global, this goes to the address the caller gives. The mask sits at offset 28 and the
// media bytes follow it directly, at 32 after a 4-byte mask or at 36 after an 8-byte one.
int GlobalMedia(const ControllerFamily& f, Address a, uint64_t mask, const uint8_t* media, size_t media_count) {
  Payload p(f.wide ? 28 : 15, 0);
  if (f.wide)
    StoreU64(&p[4], mask);
  else
    Put32(p, 28, uint32_t(mask));
  // The payload leaves room for exactly 7 bytes (8 + 7 = 15) or 16 bytes (12 + 16 = 28), so
  // media_count has to match the family; a larger one would write past the end.
  std::memcpy(&p[f.wide ? 12 : 8], media, media_count);
  return ControllerCommand(f, a, 161, 4, f.wide ? 52 : 39, p);
}

int GlobalMediaBytes(const ControllerFamily& f, Address a, uint64_t mask, const uint32_t* words, int word_count,
                     size_t media_count) {
  // Room for four words, the most a caller passes. The narrow exports pass two words but a
  // media_count of 7, so the eighth byte is not sent.
  uint8_t media[16] = {};
  for (int i = 0; i < word_count; ++i) std::memcpy(media + 4 * i, &words[i], 4);  // as stored
  return GlobalMedia(f, a, mask, media, media_count);
}

// Builds the media list from the mask, so that one value applies to every selected group and the
// others get 0. The mask itself is sent along unchanged.
int GlobalSingleMedia(const ControllerFamily& f, Address a, uint64_t mask, uint8_t media) {
  const size_t count = f.wide ? 16 : 7;
  uint8_t bytes[16] = {};
  // Each group of four mask bits decides one byte: mask 0x0F01 gives media in bytes 0 and 2 and
  // zero in the others. One set bit in a group is enough. With 7 groups only bits 0 to 27 matter
  // here; with 16 the largest shift is 60, still inside the 64-bit mask.
  for (size_t k = 0; k < count; ++k) bytes[k] = (mask >> (4 * k) & 0xF) ? media : 0;
  return GlobalMedia(f, a, mask, bytes, count);
}

// Sends only the file name; the file itself is neither opened nor checked here. The code and
// sub-code tell the kinds of download apart: 14 with 0 or 1, and 36 with 0, 1 or 2.
int Download(const ControllerFamily& f, bool check_card, Address a, uint16_t code, uint16_t sub,
             const ZyDownloadRecord& record) {
  const size_t n = strnlen(record.file_name, sizeof record.file_name);
  // strnlen returns the full array size when it finds no terminator, so such a name is refused
  // before anything is built.
  if (n == sizeof record.file_name) {
    LogLine("download file name without its end in 100 bytes: nothing sent");
    return 0;
  }
  // The spare byte keeps p[0] valid for an empty name, where PutRaw copies nothing. It is not part
  // of the stated length, so the name goes out without a terminator, and an empty one is a header
  // of 24 bytes alone.
  Payload p(n + 1, 0);
  PutRaw(p, 24, record.file_name, n);
  return ControllerCommand(f, a, code, sub, uint32_t(24 + n), p, check_card);
}

}  // namespace
}  // namespace zy

using namespace zy;

// Operations whose arguments are the same in every family.
#define ZY_CONTROLLER_COMMON(M, F)                                                                                   \
  ZYAPI_EXPORT int Zy_##M##_93C56_SetData(uint32_t, uint32_t, uint32_t, uint32_t index, uint16_t value) {            \
    return EepromSetData(F, index, value);                                                                           \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_93C56_ShowData(void) { return EepromShow(F); }                                           \
  ZYAPI_EXPORT int Zy_##M##_SlotControl_Powerup(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint16_t value) {      \
    return Words<uint16_t>(F, At(c, s, p), 160, 1, {value});                                                         \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_SlotControl_Reset(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint16_t value) {        \
    return Words<uint16_t>(F, At(c, s, p), 160, 2, {value});                                                         \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_SlotControl_Reserve(uint32_t c, uint32_t s, uint32_t p, uint32_t x, uint16_t value) {    \
    return Zy_##M##_SlotControl_Reset(c, s, p, x, value);                                                            \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_FanMode(uint32_t c, uint32_t s, uint32_t p, uint32_t mode) {                             \
    if (mode > 1) return 0;                                                                                          \
    Payload b(6, 0);                                                                                                 \
    Put16(b, 24, uint16_t(mode));                                                                                    \
    b[4] = b[5] = 0xFF;                                                                                              \
    return ControllerCommand(F, At(c, s, p), 163, 0, 28, b);                                                         \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_ManualConfig(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t v0, uint32_t v1,     \
                                         uint32_t v2) {                                                              \
    return Words<uint32_t>(F, At(c, s, p), 164, 0, {v0, v1, v2});                                                    \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_AlertConfig(uint32_t c, uint32_t s, uint32_t p, uint32_t value) {                        \
    return Words<uint32_t>(F, At(c, s, p), 165, 0, {value});                                                         \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_StartCounterStatistics(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t interval,  \
                                                   uint8_t flag) {                                                   \
    Payload b(7, 0);                                                                                                 \
    Put32(b, 24, interval == 1 ? 2 : interval);                                                                      \
    PutMarker(b, 28);                                                                                                \
    b[6] = flag;                                                                                                     \
    return ControllerCommand(F, At(c, s, p), 10, 0, 31, b);                                                          \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_StopCounterStatistics(uint32_t c, uint32_t s, uint32_t p) {                              \
    return MarkerCommand(F, At(c, s, p), 11);                                                                        \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_LinkStatus(uint32_t c, uint32_t s, uint32_t p) {                                         \
    return ControllerCommand(F, At(c, s, p), 15, 0, 24, {});                                                         \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_BoardStatus(uint32_t c, uint32_t s, uint32_t p) {                                        \
    return F.wide ? MarkerCommand(F, At(c, s, p), 16) : ControllerCommand(F, At(c, s, p), 16, 0, 24, {});            \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_StartAutoARPReply(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t v0, uint32_t v1, \
                                              uint32_t v2, uint32_t v3, uint32_t v4) {                               \
    Payload b(20, 0);                                                                                                \
    PutRaw(b, 24, &v0, 4);                                                                                           \
    PutRaw(b, 28, &v1, 4);                                                                                           \
    PutRaw(b, 32, &v2, 4);                                                                                           \
    PutRaw(b, 36, &v3, 4);                                                                                           \
    PutRaw(b, 40, &v4, 2);                                                                                           \
    PutMarker(b, 42);                                                                                                \
    return ControllerCommand(F, At(c, s, p), 33, 0, 44, b);                                                          \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_StopAutoARPReply(uint32_t c, uint32_t s, uint32_t p) {                                   \
    return MarkerCommand(F, At(c, s, p), 34);                                                                        \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_DBGRead(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t address) {                \
    Payload b(4, 0);                                                                                                 \
    PutRaw(b, 24, &address, 4);                                                                                      \
    return ControllerCommand(F, At(c, s, p), 22, 0, 28, b);                                                          \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_ReadPhy(uint32_t c, uint32_t s, uint32_t p, uint16_t reg) {                              \
    return Words<uint16_t>(F, At(c, s, p), 18, 0, {uint16_t(uint8_t(p) == 1 ? 2 : 18), reg});                        \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_WritePhy(uint32_t c, uint32_t s, uint32_t p, uint16_t reg, uint16_t value) {             \
    return Words<uint16_t>(F, At(c, s, p), 17, 0, {uint16_t(uint8_t(p) + 3), reg, value});                           \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_DownLoadFW(uint32_t c, uint32_t s, uint32_t p, ZyDownloadRecord record) {                \
    return Download(F, false, At(c, s, p), 14, 0, record);                                                           \
  }

// The global commands: name, sub-code, settle time after the reply (ms).
#define ZY_GLOBAL_COMMANDS(X, M, F) \
  X(M, F, StartTx, 1, 250) X(M, F, StopTx, 2, 250) X(M, F, ClearTS, 3, 0) X(M, F, PauseTx, 5, 0) X(M, F, ResumeTx, 6, 0)
// Applied by ZY_GLOBAL_COMMANDS to each row of its list, so adding a row there creates an export
// in every family. The value is 32 bits and only the chassis is addressed.
#define ZY_GLOBAL_NARROW(M, F, name, sub, settle_ms)                                                                 \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_##name(uint32_t c, uint32_t v) {                                               \
    return Global(F, c, sub, v, settle_ms);                                                                          \
  }
// The same for the wide families, with the value split into two arguments. The cast comes before
// the shift because shifting a 32-bit value by 32 is undefined; lo = 1 and hi = 2 give
// 0x0000000200000001.
#define ZY_GLOBAL_WIDE(M, F, name, sub, settle_ms)                                                                   \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_##name(uint32_t c, uint32_t lo, uint32_t hi) {                                 \
    return Global(F, c, sub, uint64_t(hi) << 32 | lo, settle_ms);                                                    \
  }

// Lmb200, Vz2S09, Vz2S10, Vz2S10L: 32-bit globals at slot 1, port 1.
#define ZY_CONTROLLER_NARROW(M, F)                                                                                   \
  ZYAPI_EXPORT int Zy_##M##_93C56_Read(uint32_t c, uint32_t s, uint32_t p) { return EepromRead(F, At(c, s, p), 0); } \
  ZYAPI_EXPORT int Zy_##M##_93C56_Write(uint32_t c, uint32_t s, uint32_t p, uint32_t index, uint32_t count) {        \
    return EepromWrite(F, At(c, s, p), F.write_word24, index, count);                                                \
  }                                                                                                                  \
  ZY_GLOBAL_COMMANDS(ZY_GLOBAL_NARROW, M, F)                                                                         \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_MediaType(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t mask,         \
                                                uint32_t media0, uint32_t media1) {                                  \
    const uint32_t words[2] = {media0, media1};                                                                      \
    return GlobalMediaBytes(F, At(c, s, p), mask, words, 2, 7);                                                      \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_SingleMediaType(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t mask,   \
                                                      uint8_t media) {                                               \
    return GlobalSingleMedia(F, At(c, s, p), mask, media);                                                           \
  }

// Vz2S8G, Vz2S8GL: 64-bit globals at slot 18, port 1; one more EEPROM word.
#define ZY_CONTROLLER_WIDE(M, F)                                                                                     \
  ZYAPI_EXPORT int Zy_##M##_93C56_Read(uint32_t c, uint32_t s, uint32_t p, uint16_t word) {                          \
    return EepromRead(F, At(c, s, p), word);                                                                         \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_93C56_Write(uint32_t c, uint32_t s, uint32_t p, uint16_t word, uint32_t index,           \
                                        uint32_t count) {                                                            \
    return EepromWrite(F, At(c, s, p), word, index, count);                                                          \
  }                                                                                                                  \
  ZY_GLOBAL_COMMANDS(ZY_GLOBAL_WIDE, M, F)                                                                           \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_MediaType(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t mask_lo,      \
                                                uint32_t mask_hi, uint32_t m0, uint32_t m1, uint32_t m2,             \
                                                uint32_t m3) {                                                       \
    const uint32_t words[4] = {m0, m1, m2, m3};                                                                      \
    return GlobalMediaBytes(F, At(c, s, p), uint64_t(mask_hi) << 32 | mask_lo, words, 4, 16);                        \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_SingleMediaType(uint32_t c, uint32_t s, uint32_t p, uint32_t,                  \
                                                      uint32_t mask_lo, uint32_t mask_hi, uint8_t media) {           \
    return GlobalSingleMedia(F, At(c, s, p), uint64_t(mask_hi) << 32 | mask_lo, media);                              \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_DownLoadPROM(uint32_t c, uint32_t s, uint32_t p, ZyDownloadRecord record) {              \
    return Download(F, false, At(c, s, p), 14, 1, record);                                                           \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_DownLoadFPGA1(uint32_t c, uint32_t, uint32_t, ZyDownloadRecord record) {                 \
    return Download(F, true, At(c, 18, 1), 36, 1, record);                                                           \
  }                                                                                                                  \
  ZYAPI_EXPORT int Zy_##M##_DownLoadFPGA2(uint32_t c, uint32_t, uint32_t, ZyDownloadRecord record) {                 \
    return Download(F, true, At(c, 18, 1), 36, 2, record);                                                           \
  }

// For the narrow Vz2S models, which have a single FPGA download, with sub-code 0 and no card type
// check. The wide models have two instead, with sub-codes 1 and 2, a fixed address of slot 18,
// port 1, and the check switched on.
#define ZY_CONTROLLER_FPGA(M, F)                                                                                     \
  ZYAPI_EXPORT int Zy_##M##_DownLoadFPGA(uint32_t c, uint32_t s, uint32_t p, ZyDownloadRecord record) {              \
    return Download(F, false, At(c, s, p), 36, 0, record);                                                           \
  }

extern "C" {
// Each family takes the common set plus either the narrow or the wide one, and that choice must
// agree with the wide field of its row. The macros fix the signatures and media counts, while the
// functions size payloads from the field: a wide export on a narrow row would copy 16 media bytes
// into a 15-byte payload. Some common exports adjust their arguments: an interval of 1 is sent as
// 2, ReadPhy sends 2 for port 1 and 18 for others, and WritePhy sends the port plus 3.
ZY_CONTROLLER_COMMON(Lmb200, kLmb200)
ZY_CONTROLLER_NARROW(Lmb200, kLmb200)
ZY_CONTROLLER_COMMON(Vz2S09, kVz2S09)
ZY_CONTROLLER_NARROW(Vz2S09, kVz2S09)
ZY_CONTROLLER_FPGA(Vz2S09, kVz2S09)
ZY_CONTROLLER_COMMON(Vz2S10, kVz2S10)
ZY_CONTROLLER_NARROW(Vz2S10, kVz2S10)
ZY_CONTROLLER_FPGA(Vz2S10, kVz2S10)
ZY_CONTROLLER_COMMON(Vz2S10L, kVz2S10L)
ZY_CONTROLLER_NARROW(Vz2S10L, kVz2S10L)
ZY_CONTROLLER_FPGA(Vz2S10L, kVz2S10L)
ZY_CONTROLLER_COMMON(Vz2S8G, kVz2S8G)
ZY_CONTROLLER_WIDE(Vz2S8G, kVz2S8G)
ZY_CONTROLLER_COMMON(Vz2S8GL, kVz2S8GL)
ZY_CONTROLLER_WIDE(Vz2S8GL, kVz2S8GL)
}  // extern "C"
