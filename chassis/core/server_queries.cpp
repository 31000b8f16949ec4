// Requests to the chassis server itself (reconnect, version, terminate,
// client count) and the library's version text.
#include <cstring>

#include "library.h"
#include "wire.h"

namespace zy {
namespace {

constexpr uint16_t kReconnectServer = 0x0085, kServerVersionQuery = 0x00F6, kTerminateServer = 0x00F7,
                   kClientCountQuery = 0x00F9;
constexpr char kLibraryVersion[] = "3.1b027";
static_assert(sizeof kLibraryVersion == 8, "the caller's buffer holds eight bytes");

// 60 bytes: the header addressed to the server, zero payload. Sent without
// waiting; the answers reach the host through its message callback.
int SendServerRequest(uint16_t code) {
  uint8_t request[wire::kMinRequest] = {};
  {
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    RequestHeader h;
    h.code = code;
    h.sequence = lib.sequence++;
    WriteHeader(request, h);
  }
  return SendFrame(request, sizeof request, sizeof request);
}

}  // namespace
}  // namespace zy

using namespace zy;

extern "C" {

ZYAPI_EXPORT int Zy_SYS_ReconnectServer(void) { return SendServerRequest(kReconnectServer); }
ZYAPI_EXPORT int Zy_SYS_GetServerVersion(void) { return SendServerRequest(kServerVersionQuery); }
ZYAPI_EXPORT int Zy_SYS_TerminateServer(void) { return SendServerRequest(kTerminateServer); }

ZYAPI_EXPORT int Zy_SYS_QueryNumOfClient(void) {
  if (!SendServerRequest(kClientCountQuery)) return 0;
  Zy_SYS_Sleep(500);  // the answer sets NUM_OF_CLIENT when it comes
  return 1;
}

ZYAPI_EXPORT char* Zy_SYS_GetVerNum(char* buffer) {
  if (buffer) std::memcpy(buffer, kLibraryVersion, sizeof kLibraryVersion);
  return buffer;
}

}  // extern "C"
