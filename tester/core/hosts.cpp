#include "hosts.h"

namespace zt {

int HostResponder(const uint8_t*, size_t) { return 0; }
void ResetHosts() {}

}  // namespace zt
