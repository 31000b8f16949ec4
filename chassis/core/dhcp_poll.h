// The DHCP server configuration and the thread that, while the DHCP server
// function is on, reads the counters of the polled port once a second
// (Zy_TqModule_ReadCounterStatistics).
#pragma once

namespace zy {

// Default configuration, poll off; starts the poll thread once per process
// (a later call reuses it). The thread is joined when the library unloads.
void InitDhcpServer();

}  // namespace zy
