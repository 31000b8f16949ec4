// The DHCP server configuration and the thread that, while the DHCP server
// function is on, reads the counters of the polled port once a second
// (Zy_TqModule_ReadCounterStatistics).
#pragma once

namespace zy {

// Default configuration, poll off. The poll thread starts when the DHCP
// server function is turned on.
void InitDhcpServer();
// Ends and joins the poll thread (the library's termination: none of its
// threads outlives it); the next start of the function starts it again.
void EndDhcpServer();

}  // namespace zy
