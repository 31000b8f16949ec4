// Emulated hosts: the host table, the host responder that answers ARP, ICMP
// echo and neighbour solicitations for them, and the checksum routines of
// every frame the library builds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zt {

// Offered every received frame that is not a capture report, before any
// other handling. 1 when the frame was answered and must not be passed on.
int HostResponder(const uint8_t* frame, size_t length);

// Library load and start: every host back to its defaults.
void ResetHosts();

}  // namespace zt
