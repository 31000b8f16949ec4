// The DHCP server configuration and the thread that, while the DHCP server
// function is on, reads the counters of the polled port once a second
// (Zy_TqModule_ReadCounterStatistics).
#pragma once

namespace zy {

// Default configuration, poll off; starts the poll thread unless it runs.
void InitDhcpServer();
// Ends and joins the poll thread (the library's termination: none of its
// threads outlives it); the next InitDhcpServer starts it again.
void EndDhcpServer();

}  // namespace zy
