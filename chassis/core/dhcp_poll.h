// The DHCP server configuration and the thread that, while the DHCP server
// function is on, reads the counters of the polled port once a second
// (Zy_TqModule_ReadCounterStatistics).
#pragma once

namespace zy {

// Default configuration, poll off. The poll thread starts when the DHCP
// server function is turned on.
void InitDhcpServer();
// Ends and joins the poll thread (the library's termination: none of its
// threads outlives it) but keeps the poll flag: only the stop of the DHCP
// server function or Init clears it. On a poll thread or inside the host's
// callback the thread is only told to end; the next call from elsewhere
// joins it.
void SuspendDhcpPoll();
// Starts the poll thread again when the poll flag is set, the link is up
// and it does not run (the next connection or Init_API after a termination).
void ResumeDhcpPoll();
// Between these two (a termination), no poll thread starts, whoever turns
// the poll on: the host's callbacks still run while the termination closes
// the link, and none of the library's threads may outlive it. The poll
// flag is kept for the next connection. Calls may nest. A start held back
// happens at the release when the link is up by then (a connect that came
// after the termination's close).
void HoldDhcpPollStarts();
void ReleaseDhcpPollStarts();

}  // namespace zy
