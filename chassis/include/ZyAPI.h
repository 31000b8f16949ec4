// ZyAPI: the chassis API library.
//
// The library keeps the command and keep-alive TCP connections to a chassis
// server, holds the server's table of chassis ports and passes every server
// message it accepts to the host's message callback. One I/O thread per
// connection set (started by Zy_SYS_ConnectToServer, joined by
// Zy_SYS_TerminateProcess) receives and dispatches; an export that waits for
// its reply reads and dispatches the command connection itself meanwhile,
// sleeping until data comes.
//
// Linux notes:
//  - Waits call the pump hook (Zy_SYS_SetPumpHook) about every 10 ms so that
//    a caller on a GUI thread keeps its window alive.
//  - The library's own fixed waits scale with ZYAPI_TIME_SCALE (tests only);
//    ZYAPI_DISCOVERY_TARGET=host:port redirects discovery (default
//    255.255.255.255:8787).
//  - Requests are cut at 1,498 bytes (the server's frame limit); a cut is
//    recorded in the command log.
//  - A chassis port serves one request at a time, in the order the calls
//    asked; a group request takes all its ports together, in its turn at
//    each. A call waits at most 4 s (scaled) for its turn, whatever its
//    reply wait; one whose turn does not come fails (0) unsent. A request
//    that was sent has its whole reply wait (the 2 s or 4 s the headers
//    name), counted from its send.
//  - A call from the pump hook goes before the requests that wait for its
//    own thread (its thread's own, and those that wait, directly or through
//    other waiting requests, for a request of its thread); where its port is
//    held by a request that cannot end before the hook returns (its
//    thread's own, or one whose thread waits for its thread), it fails (0)
//    at once, unsent. The hook is called at most four deep on one thread:
//    the waits of a call made from the fourth do not pump.
//  - On a server that echoes sequence numbers (two requests in a row
//    answered by their own numbers), a reply that carries another number
//    than its request's (a late reply of one that gave up waiting, a copy
//    of an answered one, the reply of one sent through Zy_SYS_GenPkt)
//    reaches the callback only and answers no request, however late or
//    often it comes. A server that echoed and then changes its numbering
//    costs at most five calls before it is matched by port and code, where
//    its new numbers are not ones that name earlier requests of the same
//    port and code (those are never followed; the README says more).
//  - A port list in the middle of a connection (Zy_SYS_ReconnectServer's
//    answer, or one the server sends) keeps what came for the ports it still
//    names: a transmit-end notice or lock notice stays pending.
//  - Messages that one receive joins reach the callback one by one where the
//    first one's code fixes its length (port list, statistics push, EEPROM
//    image, lock notice, transmit end, client count, at the end of their
//    fields or padded to 60 bytes); bytes behind a reply stay with it, but
//    for a message of a listed port or of the server that begins right
//    after its first 60 bytes.
//  - A message that the connection splits across receives is joined again
//    and taken once: a read that ends inside a header, inside the fields
//    that a message's code fixes (port list, statistics push, EEPROM image,
//    notices, client record), or with a reply shorter than 60 bytes for a
//    port of the list (waited for or not), is completed by the next read of
//    that connection (unless that one begins a message of its own: then
//    the kept bytes were all of it, and the server's replies may be short,
//    taken as they come on that connection). A notice (transmit end, lock
//    notice, client count, a family's status message) is taken as soon as
//    its fields have come, and reaches the callback at its fields (or at 60
//    bytes where its padding came in the same read); the rest of its 60
//    bytes, whatever they are, up to where the next message begins, is its
//    padding and no message of its own. A call succeeds only on the whole reply; one still short when its
//    wait ends, or when the link ends, fails the call and is logged, and its
//    rest is no message of its own.
#ifndef ZYAPI_H
#define ZYAPI_H

#include <stdint.h>

#if defined(ZYAPI_BUILD)
#define ZYAPI_EXPORT __attribute__((visibility("default")))
#else
#define ZYAPI_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Called with every server message that the library passes on, before the
// call that waits for it returns: on the library's I/O thread, or on the
// thread of a call that waits for a reply, inside that wait. Waits entered
// from the callback return at once. It may connect, terminate or ask for
// the port list (Zy_SYS_ReconnectServer); once it has connected or
// terminated, the rest of the old link's read is dropped, and a call still
// waiting for the reply of a request sent on that link fails (0). The
// pointer is valid only during the call; length is 1..3,500.
typedef void (*ZyMessageCallback)(unsigned char* message, unsigned int length);
typedef void (*Zy_PumpHook)(void);

// Registers the callback, sets the server ports 4000/4001, clears the port
// table and the stop state. May be called again. Returns 1.
ZYAPI_EXPORT int Zy_SYS_Init(ZyMessageCallback callback, unsigned char unused);
// Clears the stop state after Zy_SYS_StopProcess and sends a keep-alive. 1.
ZYAPI_EXPORT int Zy_SYS_Init_API(void);
// Broadcasts the discovery datagram and waits up to 3 s for a reply: the
// server's IPv4 address (first octet most significant), 0 when no UDP socket
// could be made, -1 when no reply came. A reply sets the server ports.
ZYAPI_EXPORT int32_t Zy_SYS_FindZyServer(void);
// 1 connected; 2/3 socket not created; 4 command connection failed (also
// for a null host or before Zy_SYS_Init); 5 hello not sent; 6 keep-alive
// connection failed; 7 hello not sent on it. An existing link is closed
// first; a successful connect clears the stop state. It waits up to 400 ms
// (scaled) for the server's port list, and returns 4 when a later connect
// or terminate (from another thread or the pump hook) ends its link first.
// From the message callback it connects the same way, but leaves the old
// link's I/O thread to end by itself and does not wait for the port list
// (it reaches the callback as usual); should a connect or terminate from
// another thread be closing the link meanwhile, it yields to it and
// returns 4.
ZYAPI_EXPORT int Zy_SYS_ConnectToServer(const char* host);
// Ends every wait with 0 and refuses every command until Zy_SYS_Init_API. 1.
ZYAPI_EXPORT int Zy_SYS_StopProcess(void);
// Stops, closes both connections and joins the I/O thread and the DHCP
// poll thread. A DHCP server function that is on stays on: its poll goes on
// with the next Zy_SYS_ConnectToServer or Zy_SYS_Init_API. 1. Made
// elsewhere, it returns with the link's descriptors closed: a call that
// waits for its reply lets go of them first (one whose message callback
// runs longer than 5 s keeps them until that returns). From the
// message callback (or the poll thread) it joins no thread: the
// connections are shut at once, the threads end by themselves and close
// the link's descriptors as they go, and the next connect or terminate
// made elsewhere joins them.
ZYAPI_EXPORT int Zy_SYS_TerminateProcess(void);
// Sleeps the given milliseconds: 1 when the stop state ended it, otherwise
// a value other than 1 (the due tick, with bit 1 set).
ZYAPI_EXPORT int Zy_SYS_Sleep(int milliseconds);
// Sends caller-built request bytes on the command connection (60 to 1,498
// bytes go out). 1 sent, 0 not sent.
ZYAPI_EXPORT int Zy_SYS_GenPkt(const unsigned char* request, uint32_t length);
// Writes the command log to "DebugLog.txt" (CR LF lines). 1, or 0 when the
// file cannot be opened.
ZYAPI_EXPORT int Zy_SYS_SaveDebugErrLog(void);
// Does nothing; returns 1.
ZYAPI_EXPORT int Zy_SYS_SaveAndClearDebugLog(void);
// Linux: a function that the library's waits call about every 10 ms, at
// most four calls deep on one thread (see the notes above).
ZYAPI_EXPORT void Zy_SYS_SetPumpHook(Zy_PumpHook hook);

// Number of clients connected to the server (0x80F9).
ZYAPI_EXPORT extern int32_t NUM_OF_CLIENT;

// EEPROM images filled by the server's 0x1E00 messages.
#define ZYAPI_EEPROM_IMAGES(X)                                                    \
  X(TqModule, 256) X(Vz2S09, 256) X(Vz2S8G, 256) X(Vz2S10, 256) X(Vz2S8GL, 256)  \
  X(Vz2S10L, 256) X(Vz2LE2A_20, 256) X(Vz2LE2A_35, 256) X(Vz2LE2A_45, 256)       \
  X(Vz2LE1A_65, 256) X(Vz2LE2T_20, 256) X(Vz2LE2T_35, 256) X(Vz2LE2T_45, 256)    \
  X(Tq761, 256) X(Tq781, 256) X(Tq751, 256) X(Tq731, 256) X(Gw244GG, 256)         \
  X(Gw244GN, 256) X(Tq751L, 256) X(Tq761L, 256) X(Tq781L, 256) X(Tq601, 256)      \
  X(Tq611, 256) X(Tq621, 256) X(Tq661, 256) X(Tq671, 256) X(Tq681, 256)           \
  X(Tq8812, 1024) X(Tq871, 1024) X(Tq881, 1024) X(Tq8812L, 1024) X(Tq871L, 1024)  \
  X(Tq881L, 1024) X(Tq891, 256) X(Tq891L, 256) X(Lmb200, 256) X(Yk2661, 256)      \
  X(Yk2671, 256) X(Yk2681, 256) X(Yk2731, 256) X(Yk2735, 256) X(Yk2751, 256)      \
  X(Yk2761, 256) X(Yk2781, 256) X(Yk2891, 256) X(Yk2Module, 256)

#define ZYAPI_DECLARE_EEPROM(model, size) ZYAPI_EXPORT extern unsigned char model##_eeprom_93c56[size];
ZYAPI_EEPROM_IMAGES(ZYAPI_DECLARE_EEPROM)
#undef ZYAPI_DECLARE_EEPROM


// ---- Port locking --------------------------------------------------------
// Ports are named by a chassis id and four mask words: bit b of word w is
// slot 4w + 2 + b / 8, port b % 8 + 1. A lock (or unlock) sends one request
// and waits up to 4 s for the server's lock notices of the named ports; 1
// means the notices came or the time ran out: the lock states tell the
// outcome. 0: a named port is unknown or (without force) held by another
// client, nothing sent; a bad lock value; the send failed.
ZYAPI_EXPORT int Zy_SetupPortStatus(uint32_t chassis, uint32_t mask0, uint32_t mask1, uint32_t mask2,
                                    uint32_t mask3, uint16_t force, uint16_t lock);
ZYAPI_EXPORT int Zy_LockPortStatus(uint32_t chassis, uint32_t mask0, uint32_t mask1, uint32_t mask2, uint32_t mask3);
ZYAPI_EXPORT int Zy_ForceLockPortStatus(uint32_t chassis, uint32_t mask0, uint32_t mask1, uint32_t mask2,
                                        uint32_t mask3);
ZYAPI_EXPORT int Zy_UnLockPortStatus(uint32_t chassis, uint32_t mask0, uint32_t mask1, uint32_t mask2,
                                     uint32_t mask3);
ZYAPI_EXPORT int Zy_ForceUnLockPortStatus(uint32_t chassis, uint32_t mask0, uint32_t mask1, uint32_t mask2,
                                          uint32_t mask3);
// Port list files: "chassis, slot, port" a line (slots 2-17, ports 1-8),
// '#' lines are comments, every port line ends with a line end. Any bad
// line gives 0 with nothing sent.
ZYAPI_EXPORT int Zy_LockPortStatus_RdFile(const char* path);
ZYAPI_EXPORT int Zy_ForceLockPortStatus_RdFile(const char* path);
ZYAPI_EXPORT int Zy_UnLockPortStatus_RdFile(const char* path);
ZYAPI_EXPORT int Zy_ForceUnLockPortStatus_RdFile(const char* path);
// Unlocks every port that this client holds, one request per chassis.
ZYAPI_EXPORT int Zy_AutoUnlock_AllSelfLockedPortStatus(void);

// ---- Groups ---------------------------------------------------------------
// A group command goes to every port bound to the group id (a byte in a
// 32-bit argument) and returns 1 when every port of the group that this
// client holds answered (after one resend at 4 s); 0 when none is held, on
// stop, or when a port stayed silent. Zy_TqResumeTxPkt addresses group + 10.
ZYAPI_EXPORT int Zy_SetupGroup(uint32_t chassis, uint32_t mask0, uint32_t mask1, uint32_t mask2, uint32_t mask3,
                               uint32_t group);
// Group files: "group, chassis, slot, port" a line, groups 0-254.
ZYAPI_EXPORT int Zy_SetupGroup_RdFile(const char* path);
// CheckTxEnd, of a group (Zy_CheckTxEnd) and of every module family
// (Zy_Tq601_CheckTxEnd, Zy_Vz2202_CheckTxEnd, Zy_Yk2Module_CheckTxEnd ...),
// waits for the server's transmit-end notice of one port, or of every port
// of the group that this client holds:
//  - 1 when the notice (of every such port) was pending at the call or came
//    within `seconds`; the notices are taken, so a following call waits for
//    new ones. A start of transmission drops a pending notice.
//  - 0 when the seconds pass first: a transmission that has not ended is
//    never reported as ended. Also 0 when the library is stopped (at the
//    call or during the wait), the link is lost, the port is unknown or of
//    another card type than the family's, or the group holds no port. A 0
//    takes no notice: one that came stays pending for the next call.
//  - seconds 0 only looks, without waiting and whatever the stop state:
//    1 (the notices taken) when every notice is pending, else 0.
// The seconds scale with ZYAPI_TIME_SCALE; the lock state is not checked.
ZYAPI_EXPORT int Zy_CheckTxEnd(uint32_t group, uint32_t seconds);
ZYAPI_EXPORT int Zy_StopTxPkt(uint32_t group);
ZYAPI_EXPORT int Zy_TqStopTxPkt(uint32_t group);
ZYAPI_EXPORT int Zy_PauseTxPkt(uint32_t group);
ZYAPI_EXPORT int Zy_TqPauseTxPkt(uint32_t group);
ZYAPI_EXPORT int Zy_ResumeTxPkt(uint32_t group);
ZYAPI_EXPORT int Zy_TqResumeTxPkt(uint32_t group);
ZYAPI_EXPORT int Zy_StopRxCapture(uint32_t group);
ZYAPI_EXPORT int Zy_TqStopRxCapture(uint32_t group);
ZYAPI_EXPORT int Zy_TqStopCapture(uint32_t group);
ZYAPI_EXPORT int Zy_StopCounterStatistics(uint32_t group);
ZYAPI_EXPORT int Zy_TqStopCounterStatistics(uint32_t group);
ZYAPI_EXPORT int Zy_ReadCounterStatistics(uint32_t group);
ZYAPI_EXPORT int Zy_TqReadCounterStatistics(uint32_t group);
ZYAPI_EXPORT int Zy_ClearCounterStatistics(uint32_t group);
ZYAPI_EXPORT int Zy_TqClearCounterStatistics(uint32_t group);
ZYAPI_EXPORT int Zy_StopTriggerCounter(uint32_t group);
ZYAPI_EXPORT int Zy_StopAutoARPReply(uint32_t group);
ZYAPI_EXPORT int Zy_TqStopAutoARPReply(uint32_t group);
ZYAPI_EXPORT int Zy_TqStopStreamCounter(uint32_t group);
ZYAPI_EXPORT int Zy_TqReadStreamCounter(uint32_t group);
ZYAPI_EXPORT int Zy_TqClearAllStreamCounter(uint32_t group);
ZYAPI_EXPORT int Zy_TqClearTxStreamCounter(uint32_t group);
ZYAPI_EXPORT int Zy_TqClearRx0StreamCounter(uint32_t group);
ZYAPI_EXPORT int Zy_TqClearRx1StreamCounter(uint32_t group);
ZYAPI_EXPORT int Zy_TqClearLatencyStreamCounter(uint32_t group);
ZYAPI_EXPORT int Zy_MPTStartLearning(uint32_t group);
ZYAPI_EXPORT int Zy_MPTStopLearning(uint32_t group);
ZYAPI_EXPORT int Zy_MPTStartTest(uint32_t group);
ZYAPI_EXPORT int Zy_MPTStopTest(uint32_t group);
ZYAPI_EXPORT int Zy_FillTxPkt(uint32_t group);
ZYAPI_EXPORT int Zy_Ping(uint32_t group);
ZYAPI_EXPORT int Zy_StartAutoARPReply(uint32_t group);
ZYAPI_EXPORT int Zy_ConnectRefresh(uint32_t group);
ZYAPI_EXPORT int Zy_LinkStatus(uint32_t group);
ZYAPI_EXPORT int Zy_TqLinkStatus(uint32_t group);
ZYAPI_EXPORT int Zy_BoardStatus(uint32_t group);
ZYAPI_EXPORT int Zy_TqBoardStatus(uint32_t group);
ZYAPI_EXPORT int Zy_Ping_Send(uint32_t group);
ZYAPI_EXPORT int Zy_Pingv6_Send(uint32_t group);
ZYAPI_EXPORT int Zy_GetRxQTrailer(uint32_t group);
ZYAPI_EXPORT int Zy_Tq93C56_Read(uint32_t group);
ZYAPI_EXPORT int Zy_MediaType(uint32_t group, uint32_t type, uint32_t unused);
ZYAPI_EXPORT int Zy_TqMediaType(uint32_t group, uint32_t type, uint32_t kind);
ZYAPI_EXPORT int Zy_TCL_MediaType(uint32_t group, uint32_t type, uint32_t mask);
ZYAPI_EXPORT int Zy_StartTxPkt(uint32_t group, uint16_t mode);
ZYAPI_EXPORT int Zy_TqStopRxCaptureNext(uint32_t group, uint32_t value);
ZYAPI_EXPORT int Zy_StartCounterStatistics(uint32_t group, uint16_t interval);
ZYAPI_EXPORT int Zy_TqStartCounterStatistics(uint32_t group, uint16_t interval);
ZYAPI_EXPORT int Zy_WritePhy(uint32_t group, uint16_t reg, uint16_t value);
ZYAPI_EXPORT int Zy_ReadPhy(uint32_t group, uint16_t reg);
ZYAPI_EXPORT int Zy_DBGWrite(uint32_t group, uint32_t address, uint32_t value);
ZYAPI_EXPORT int Zy_DBGRead(uint32_t group, const uint32_t* address);
ZYAPI_EXPORT int Zy_SetTimeStamp(uint32_t group, uint32_t value);
ZYAPI_EXPORT int Zy_SetRxQTrailer(uint32_t group, uint32_t enable, uint16_t value);
ZYAPI_EXPORT int Zy_TqSetRxQTrailer(uint32_t group, uint16_t word, uint32_t first, uint32_t second);
ZYAPI_EXPORT int Zy_SetLoopBack(uint32_t group, uint16_t mode);
ZYAPI_EXPORT int Zy_PauseControl(uint32_t group, uint16_t on);
ZYAPI_EXPORT int Zy_TqStartStreamCounter(uint32_t group, uint16_t value);

// ---- Server queries and the DHCP server function ---------------------------
// Requests to the server itself; 1 sent, 0 not. The answers reach the host
// through the message callback (0x80F9 also sets NUM_OF_CLIENT).
ZYAPI_EXPORT int Zy_SYS_ReconnectServer(void);
ZYAPI_EXPORT int Zy_SYS_GetServerVersion(void);
ZYAPI_EXPORT int Zy_SYS_TerminateServer(void);
// Sends the client-count query and waits half a second for its answer.
ZYAPI_EXPORT int Zy_SYS_QueryNumOfClient(void);
// Writes "3.1b027" and its NUL (eight bytes); returns the buffer.
ZYAPI_EXPORT char* Zy_SYS_GetVerNum(char* buffer);

// DHCP server configuration, little-endian: 12 u16 chassis, 14 slot, 15
// port, 16 mode, 17 server address, 21 mask, 25 254 pool entries of 13
// bytes (hardware address, address, u16, byte).
typedef struct ZyDhcpServerConfigRecord {
  unsigned char bytes[3328];
} ZyDhcpServerConfigRecord;
// Stores the configuration, the polled port included; 1.
ZYAPI_EXPORT int Zy_SYS_SstDHCPServerConfig(ZyDhcpServerConfigRecord record);
// While on, the counters of the polled port are read once a second by the
// library's poll thread (started by the first start); on until
// Zy_SYS_StopDHCPServer or Zy_SYS_Init. 1.
ZYAPI_EXPORT int Zy_SYS_StartDHCPServer(uint16_t chassis, uint8_t slot, uint8_t port);
// No read starts after it returns.
ZYAPI_EXPORT void Zy_SYS_StopDHCPServer(void);

// ---- Chassis controller families (Lmb200, Vz2S09, Vz2S10, Vz2S10L, Vz2S8G,
// Vz2S8GL). Each command goes to a port of the family's card type (no lock
// needed), waits 2 s for its reply and resends once. A download name must
// end within its 100 bytes, else nothing is sent.
typedef struct ZyDownloadRecord {
  unsigned char unused[4];
  char file_name[100];
} ZyDownloadRecord;
// Arguments: chassis, slot, port (low 16, 8, 8 bits) first; the unnamed
// 32-bit arguments are not read.
// The declarations of one controller family; M is the model.
#define ZYAPI_CONTROLLER_COMMON(M)                                                                                    \
  ZYAPI_EXPORT int Zy_##M##_93C56_SetData(uint32_t, uint32_t, uint32_t, uint32_t index, uint16_t value);              \
  ZYAPI_EXPORT int Zy_##M##_93C56_ShowData(void);                                                                     \
  ZYAPI_EXPORT int Zy_##M##_SlotControl_Powerup(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint16_t value);        \
  ZYAPI_EXPORT int Zy_##M##_SlotControl_Reset(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint16_t value);          \
  ZYAPI_EXPORT int Zy_##M##_SlotControl_Reserve(uint32_t c, uint32_t s, uint32_t p, uint32_t x, uint16_t value);      \
  ZYAPI_EXPORT int Zy_##M##_FanMode(uint32_t c, uint32_t s, uint32_t p, uint32_t mode);                               \
  ZYAPI_EXPORT int Zy_##M##_ManualConfig(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t v0, uint32_t v1,      \
                                         uint32_t v2);                                                                \
  ZYAPI_EXPORT int Zy_##M##_AlertConfig(uint32_t c, uint32_t s, uint32_t p, uint32_t value);                          \
  ZYAPI_EXPORT int Zy_##M##_StartCounterStatistics(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t interval,   \
                                                   uint8_t flag);                                                     \
  ZYAPI_EXPORT int Zy_##M##_StopCounterStatistics(uint32_t c, uint32_t s, uint32_t p);                                \
  ZYAPI_EXPORT int Zy_##M##_LinkStatus(uint32_t c, uint32_t s, uint32_t p);                                           \
  ZYAPI_EXPORT int Zy_##M##_BoardStatus(uint32_t c, uint32_t s, uint32_t p);                                          \
  ZYAPI_EXPORT int Zy_##M##_StartAutoARPReply(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t v0, uint32_t v1, \
                                              uint32_t v2, uint32_t v3, uint32_t v4);                                 \
  ZYAPI_EXPORT int Zy_##M##_StopAutoARPReply(uint32_t c, uint32_t s, uint32_t p);                                     \
  ZYAPI_EXPORT int Zy_##M##_DBGRead(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t address);                  \
  ZYAPI_EXPORT int Zy_##M##_ReadPhy(uint32_t c, uint32_t s, uint32_t p, uint16_t reg);                                \
  ZYAPI_EXPORT int Zy_##M##_WritePhy(uint32_t c, uint32_t s, uint32_t p, uint16_t reg, uint16_t value);               \
  ZYAPI_EXPORT int Zy_##M##_DownLoadFW(uint32_t c, uint32_t s, uint32_t p, ZyDownloadRecord record);
// Lmb200, Vz2S09, Vz2S10, Vz2S10L: 32-bit global commands.
#define ZYAPI_CONTROLLER_NARROW(M)                                                                                 \
  ZYAPI_EXPORT int Zy_##M##_93C56_Read(uint32_t c, uint32_t s, uint32_t p);                                        \
  ZYAPI_EXPORT int Zy_##M##_93C56_Write(uint32_t c, uint32_t s, uint32_t p, uint32_t index, uint32_t count);       \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_StartTx(uint32_t c, uint32_t v);                                             \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_StopTx(uint32_t c, uint32_t v);                                              \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_ClearTS(uint32_t c, uint32_t v);                                             \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_PauseTx(uint32_t c, uint32_t v);                                             \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_ResumeTx(uint32_t c, uint32_t v);                                            \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_MediaType(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t mask,       \
                                                uint32_t media0, uint32_t media1);                                 \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_SingleMediaType(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t mask, \
                                                      uint8_t media);
// Vz2S8G, Vz2S8GL: 64-bit port masks and the EEPROM word.
#define ZYAPI_CONTROLLER_WIDE(M)                                                                                       \
  ZYAPI_EXPORT int Zy_##M##_93C56_Read(uint32_t c, uint32_t s, uint32_t p, uint16_t word);                             \
  ZYAPI_EXPORT int Zy_##M##_93C56_Write(uint32_t c, uint32_t s, uint32_t p, uint16_t word, uint32_t index,             \
                                        uint32_t count);                                                               \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_StartTx(uint32_t c, uint32_t lo, uint32_t hi);                                   \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_StopTx(uint32_t c, uint32_t lo, uint32_t hi);                                    \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_ClearTS(uint32_t c, uint32_t lo, uint32_t hi);                                   \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_PauseTx(uint32_t c, uint32_t lo, uint32_t hi);                                   \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_ResumeTx(uint32_t c, uint32_t lo, uint32_t hi);                                  \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_MediaType(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t mask_lo,        \
                                                uint32_t mask_hi, uint32_t m0, uint32_t m1, uint32_t m2, uint32_t m3); \
  ZYAPI_EXPORT int Zy_##M##_GlobalCmd_SingleMediaType(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t mask_lo,  \
                                                      uint32_t mask_hi, uint8_t media);                                \
  ZYAPI_EXPORT int Zy_##M##_DownLoadPROM(uint32_t c, uint32_t s, uint32_t p, ZyDownloadRecord record);                 \
  ZYAPI_EXPORT int Zy_##M##_DownLoadFPGA1(uint32_t c, uint32_t, uint32_t, ZyDownloadRecord record);                    \
  ZYAPI_EXPORT int Zy_##M##_DownLoadFPGA2(uint32_t c, uint32_t, uint32_t, ZyDownloadRecord record);
ZYAPI_CONTROLLER_COMMON(Lmb200)
ZYAPI_CONTROLLER_NARROW(Lmb200)
// Vz2S09, Vz2S10, Vz2S10L: as Lmb200, and an FPGA download.
#define ZYAPI_CONTROLLER_VZ(M)                         \
  ZYAPI_CONTROLLER_COMMON(M) ZYAPI_CONTROLLER_NARROW(M) \
  ZYAPI_EXPORT int Zy_##M##_DownLoadFPGA(uint32_t c, uint32_t s, uint32_t p, ZyDownloadRecord record);
ZYAPI_CONTROLLER_VZ(Vz2S09)
ZYAPI_CONTROLLER_VZ(Vz2S10)
ZYAPI_CONTROLLER_VZ(Vz2S10L)
ZYAPI_CONTROLLER_COMMON(Vz2S8G)
ZYAPI_CONTROLLER_WIDE(Vz2S8G)
ZYAPI_CONTROLLER_COMMON(Vz2S8GL)
ZYAPI_CONTROLLER_WIDE(Vz2S8GL)
#undef ZYAPI_CONTROLLER_VZ
#undef ZYAPI_CONTROLLER_WIDE
#undef ZYAPI_CONTROLLER_NARROW
#undef ZYAPI_CONTROLLER_COMMON

    // ---- Group commands with long payloads. Records are passed by value in the
    // caller's little-endian layout; each command swaps its fields into the
    // big-endian request.
    typedef struct ZyTqAddEntryRecord {
  unsigned char bytes[5104];
} ZyTqAddEntryRecord;
typedef struct ZyTqAddEntry2Record {
  unsigned char bytes[1416];
} ZyTqAddEntry2Record;
typedef struct ZyTqTxConfigRecord {
  unsigned char bytes[56];
} ZyTqTxConfigRecord;
typedef struct ZyTqStartTxRecord {
  unsigned char bytes[20];
} ZyTqStartTxRecord;
typedef struct ZyTqMassStartTxRecord {
  unsigned char bytes[1428];
} ZyTqMassStartTxRecord;
typedef struct ZyTqSequenceStartRecord {
  unsigned char bytes[1328];
} ZyTqSequenceStartRecord;
typedef struct ZyMFillTxRecord {
  unsigned char bytes[1252];
} ZyMFillTxRecord;
typedef struct ZyTqStreamCounterRecord {
  unsigned char bytes[656];
} ZyTqStreamCounterRecord;
typedef struct ZyTqLldpConfigRecord {
  unsigned char bytes[144];
} ZyTqLldpConfigRecord;
typedef struct ZyPortConfigRecord {
  unsigned char bytes[52];
} ZyPortConfigRecord;
typedef struct ZyTqSdfrRecord {
  unsigned char bytes[88];
} ZyTqSdfrRecord;
typedef struct ZyTqCaptureRecord {
  unsigned char bytes[112];
} ZyTqCaptureRecord;
typedef struct ZyTriggerCounterRecord {
  unsigned char bytes[52];
} ZyTriggerCounterRecord;
typedef struct ZyDownloadName {
  char file_name[100];
} ZyDownloadName;
// Entries by the 64-bit mask at the record's start, 16 per request, 100 ms apart.
ZYAPI_EXPORT int Zy_TqFillTxPkt_AddEntry(uint32_t group, ZyTqAddEntryRecord record);
ZYAPI_EXPORT int Zy_TqFillTxPkt_AddEntry2(uint32_t group, ZyTqAddEntry2Record record);
ZYAPI_EXPORT int Zy_TqFillTxPkt_TxConfig(uint32_t group, ZyTqTxConfigRecord record);
ZYAPI_EXPORT int Zy_TqStartTxPkt(uint32_t group, ZyTqStartTxRecord record);
ZYAPI_EXPORT int Zy_TqMassStartTxPkt(uint32_t group, ZyTqMassStartTxRecord record);
ZYAPI_EXPORT int Zy_TqSequenceStartTx(uint32_t group, ZyTqSequenceStartRecord record);
ZYAPI_EXPORT int Zy_MFillTxPkt(uint32_t group, ZyMFillTxRecord record);
ZYAPI_EXPORT int Zy_TqSetStreamCounter(uint32_t group, ZyTqStreamCounterRecord record);
ZYAPI_EXPORT int Zy_TqLLDP_Config(uint32_t group, ZyTqLldpConfigRecord record);
ZYAPI_EXPORT int Zy_TqLLDP_Send(uint32_t group, uint32_t first, uint32_t second);
ZYAPI_EXPORT int Zy_PortConfig(uint32_t group, ZyPortConfigRecord record);
ZYAPI_EXPORT int Zy_TqRxConfiguration_SetSDFR(uint32_t group, ZyTqSdfrRecord record);
ZYAPI_EXPORT int Zy_TqStartCapture(uint32_t group, ZyTqCaptureRecord record);
ZYAPI_EXPORT int Zy_StartTriggerCounter(uint32_t group, ZyTriggerCounterRecord record);
// The name must end within its 100 bytes, else nothing is sent.
ZYAPI_EXPORT int Zy_TqDownloadFPGA(uint32_t group, ZyDownloadName name);
ZYAPI_EXPORT int Zy_TqDownloadFW(uint32_t group, ZyDownloadName name);

#ifdef __cplusplus
}
#endif

#endif  // ZYAPI_H

// The traffic-module families.
#include "ZyAPI_families.h"
#include "ZyAPI_vz.h"
// The Yk module families.
#include "ZyAPI_yk.h"
// The power module families.
#include "ZyAPI_power.h"
#include "ZyAPI_tq_high.h"
