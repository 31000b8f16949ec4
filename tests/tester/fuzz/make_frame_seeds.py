#!/usr/bin/env python3
"""Writes the seed corpus of the frame fuzzer (frame_seeds/).

Each seed: the 28-byte header that sets up the state (see frame_fuzz.cpp),
then frames as a big-endian 16-bit word (length, and flags in bits 13-15)
and the frame's bytes. The frames are those of the receive fuzzer
(make_receive_seeds.py): replies, counter and stream blocks, notifications,
capture-forward reports, frames for the emulated hosts.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_receive_seeds import (  # noqa: E402
    ARP_FOR_HOST, ARP_REPLY_FROM_ROUTER, ARP_REQUEST, COUNTER_D, COUNTERS_A, COUNTERS_B, COUNTERS_C0,
    DHCP_ACK_A, DHCP_NAK_B, DHCP_OFFER_A, DHCP_OFFER_B, DUT_DISCOVER, DUT_REQUEST, ECHO_REQUEST, EEPROM_DATE,
    EEPROM_MAC, EEPROM_MODULE, EEPROM_SERIAL, FORGED_CAPTURE_EVENT, FORGED_LINK_EVENT, IGNORED_TYPE, MEASURED_A,
    MEASURED_B, PHY_READ, PORT_B, READ, REGISTER_WRITES, REPLY_FROM_ELSEWHERE, RX_STREAM_WORDS, RX_STREAMS,
    RX_STREAMS_HIGH, SEQ_READ, SEQ_WRITE, SHORT_REPLY, SOLICITATION, SYSTEM_ID, TX_STREAMS, UDP_FOREIGN, VCXO,
    VERSION, capture_count_reply, eeprom_read, notification, pairs, piece, report, seq_read, seq_read64, seq_write, stamped,
    status_block)

# Header byte 0.
MODEL_801, READY, TAP, MAC_UNKNOWN = 1, 2, 4, 8
USB_CONTROLLER = 0x80
SELECTOR_A, SELECTOR_B, SELECTOR_NONE = 1 << 4, 2 << 4, 3 << 4
STREAMS_EXTENDED = 0x40
# Header byte 1, bits 0-1: the waiting command.
NO_WAIT, WAITING, CALLED_OFF, READS_OWN = range(4)
NO_COPY = 0x40
# Header byte 25: capture per port.
OFF, STORED, INSTANT, MODE2 = range(4)
BOTH_READ, JUMBO_A, JUMBO_B, COUNT_AWAITED = 0x10, 0x20, 0x40, 0x80
# Header byte 26: indexes into the fuzzer's table of counts.
COUNT = {0: 0, 1: 1, 2: 2, 3: 3, 5: 4, 8: 5, 16: 6, 64: 8, 0x8000: 13}
# Header byte 27.
HOST_A, HOST_B, DHCP_CLIENTS, ROUTER_TEST, TAP_HOLDS, HOST_READS = 1, 2, 4, 8, 0x10, 0x80
# Flags of a frame.
READ_BY_COMMAND, NEW_COMMAND, DRAIN_AFTER = 1 << 13, 1 << 14, 1 << 15


def signature(kind, count, first_word):
    return bytes([kind, count & 0xFF]) + struct.pack(">I", first_word & 0xFFFFFFFF)


def header(flags=READY, wait=NO_WAIT, command=(0, 0, 0), owed=(), capture=0, captured=0, requested=0,
           hosts=0, rx_blocks=0):
    kind, count, first = command
    out = bytes([flags, wait | kind << 2 | len(owed) << 4]) + signature(kind, count, first)[1:]
    for o in owed:
        out += signature(*o)
    out += bytes(6 * (3 - len(owed)))
    out += bytes([capture, COUNT[captured] | COUNT[requested] << 4, hosts | rx_blocks << 5])
    assert len(out) == 28
    return out


def frames(*items):
    """Frames, each either bytes or (bytes, flags)."""
    out = b""
    for item in items:
        frame, flags = item if isinstance(item, tuple) else (item, 0)
        assert len(frame) < 1 << 13
        out += struct.pack(">H", len(frame) | flags) + frame
    return out


LINK_STATUS = seq_read(0x400000D4, [0x00001F1F])
LINK_DOWN = seq_read(0x400000D4, [0])
A = 0x42000000
A801 = 0x42600000

# Real commands (header byte 1 bit 7): the transport opened on a tester
# stand-in, the host's calls on the fuzzer's thread.
REAL, CALLBACK_LINK = 0x80, 8
NEARLY_FULL, NEARLY_FULL_TWO_LEFT = 0xA5, 0xA6  # header byte 24
CALLBACKS = {0: 0, 2: 2, 4: 4, 8: 6}  # bits 1-2
# The tester's faults, in the order commands are sent: answered (two
# bits), or a fault (four).
ANSWERED, LOST, HELD, TWICE = (0,), (3, 0), (3, 1), (3, 2)
# What a frame is in that mode (bits 13-14).
OVER_LINK, HOST_CALL, RELEASE_HELD, SETTLED = 0, 1 << 13, 2 << 13, 3 << 13
# With OVER_LINK: the frame comes once the host's next command is on its way;
# with RELEASE_HELD: the held answers come while it reads its replies.
WITH_NEXT_COMMAND = LATE = 1 << 15
# The host's calls: function, table entry (bits 0-3) and count less one.
READ_CALL, GENR_CALL, SEQR_CALL, ZYGENR_CALL, LINK_CALL, GENRW_CALL, SEQR64_CALL, GENW_CALL = range(8)
# The fuzzer's table of registers: 0 plain, 2 the fence register, 4 the
# link status, 5 counter block A.
PLAIN, FENCE_REGISTER, LINK_REGISTER, COUNTERS = 0, 2, 4, 5


def real_header(mode=0, faults=(), callbacks=0, flags=READY, capture=0, hosts=0, nearly_full=None):
    out = bytes([flags, REAL | mode | CALLBACKS[callbacks] << 0])
    fault_bytes = bytearray(23)
    bits = [b for f in faults for b in f]
    for i, b in enumerate(bits):
        fault_bytes[i // 4] |= b << (2 * (i % 4))
    if nearly_full:
        fault_bytes[22] = nearly_full
    out += bytes(fault_bytes) + bytes([capture, 0, hosts])
    assert len(out) == 28
    return out


def call(what, entry=0, count=1):
    return (bytes([what, entry | (count - 1) << 4]), HOST_CALL)


SEEDS = {
    # A register read whose reply comes while it waits, after a reply of
    # another first word.
    "reply_waiting_seq_read": header(wait=WAITING, command=(1, 1, 0x41000000)) +
    frames(seq_read(0x41000004, [7]), seq_read(0x41000000, [0x80000001])),
    # A pair read that reads its own replies, with a foreign and a short
    # reply first.
    "reply_read_by_command": header(wait=READS_OWN, command=(0, 2, 0x41000010 | READ)) +
    frames((REPLY_FROM_ELSEWHERE, READ_BY_COMMAND), (SHORT_REPLY, READ_BY_COMMAND),
           (pairs((0x41000010 | READ, 5), (0x41000014 | READ, 6)), READ_BY_COMMAND)),
    # A decoded reply that the reading command hands over is routed by the
    # host's read in the callback of the next frame, nested, before that
    # read's own replies.
    "handed_over_while_routing": header(wait=READS_OWN, command=(0, 2, 0x41000010 | READ), hosts=HOST_READS) +
    frames((LINK_STATUS, READ_BY_COMMAND), UDP_FOREIGN,
           (pairs((0x41000010 | READ, 5), (0x41000014 | READ, 6)), READ_BY_COMMAND)),
    # Two replies owed to commands that gave up come before the waiting
    # command's own.
    "owed_replies_then_own": header(wait=WAITING, command=(0, 1, 0x41000020 | READ),
                                    owed=((0, 1, 0x41000024 | READ), (1, 1, 0x400000D4))) +
    frames(pairs((0x41000024 | READ, 1)), LINK_STATUS, pairs((0x41000024 | READ, 2)),
           pairs((0x41000020 | READ, 3))),
    # A wait called off, then commands one after another.
    "called_off_then_commands": header(wait=CALLED_OFF, command=(2, 4, 0x41000010), owed=((2, 4, 0x41000010),)) +
    frames(SEQ_WRITE, SEQ_WRITE, (SEQ_READ, NEW_COMMAND), (REGISTER_WRITES, NEW_COMMAND), REGISTER_WRITES),
    "replies_decoded": header(flags=READY) +
    frames(VERSION, LINK_STATUS, PHY_READ, MEASURED_A, MEASURED_B, VCXO, LINK_DOWN, SYSTEM_ID),
    "identification_before_ready": header(flags=MAC_UNKNOWN, wait=WAITING, command=(0, 2, 0x40000000 | READ)) +
    frames(SYSTEM_ID, EEPROM_MODULE, EEPROM_SERIAL, EEPROM_MAC, EEPROM_DATE, COUNTERS_A),
    "identification_801_usb": header(flags=USB_CONTROLLER | MAC_UNKNOWN) +
    frames(pairs((0x40000000 | READ, 0xDD800000), (0x4000000C | READ, 0x00000003)), VERSION,
           seq_read64(A801, [5] * 42)),
    # Image blocks of the EEPROM read (16 words each): the first, and the
    # last, which reaches past the last word.
    "eeprom_image_blocks": header(flags=READY) +
    frames(eeprom_read(0, list(range(0x100, 0x110))), eeprom_read(112, [0xBEEF] * 16),
           eeprom_read(120, [0xCAFE] * 16)),
    "counter_blocks": header(flags=READY, wait=WAITING, command=(3, 42, A)) +
    frames(COUNTERS_A, COUNTERS_B, COUNTERS_C0, status_block(0, 3), status_block(1, 0), COUNTER_D),
    "counter_blocks_801": header(flags=READY | MODEL_801, wait=WAITING, command=(3, 42, A801)) +
    frames(seq_read64(A801, [5] * 42), seq_read64(A801 + 0xC0, [6] * 42),
           pairs(*[((A801 + 0x200) | READ, 9)] * 21), pairs((0x426000F0 | READ, 1), (0x426000F0 | READ, 2))),
    "stream_counters": header(flags=READY | STREAMS_EXTENDED, wait=WAITING, command=(3, 128, 0x42300000),
                              rx_blocks=2) +
    frames(TX_STREAMS, RX_STREAMS, RX_STREAMS_HIGH, RX_STREAM_WORDS,
           seq_read64(0x42400000 + PORT_B + 7 * 0x200, [3] * 128)),
    "stream_counters_801": header(flags=READY | MODEL_801 | STREAMS_EXTENDED, rx_blocks=1) +
    frames(seq_read64(0x42400000, [1] * 128), seq_read64(0x42700000, [2] * 128), seq_read(0x42800000, [3] * 128)),
    "notifications": header(flags=READY) +
    frames(notification(0), notification(0x80), notification(0x81), notification(10), notification(11),
           notification(11, 0), notification(0, source=bytes(6)), LINK_STATUS),
    "notifications_tap": header(flags=READY | TAP | SELECTOR_A) + frames(notification(0x80), notification(10)),
    "capture_stored_read_back": header(capture=STORED, captured=5) +
    frames(*[report(0, r, 60, stamped(r)) for r in range(1, 6)]),
    "capture_stored_both_ports": header(capture=STORED | STORED << 2 | BOTH_READ, captured=3) +
    frames(*[(report(p, 0x10 * p + r, 60, stamped(r)), DRAIN_AFTER if r == 2 else 0)
             for r in range(1, 4) for p in (0, 1)]),
    "capture_stored_jumbo": header(capture=STORED | JUMBO_A, captured=0x8000) +
    frames(report(0, 0x100, 6000, piece(2000, 1)), report(0, 0x101, 6000, piece(2000, 2)),
           report(0, 0x102, 6000, piece(2000, 3)), report(0, 0x200, 3500, piece(2000, 4)),
           report(0, 0x201, 3500, piece(1500, 5)), report(0, 0x300, 60, ARP_REQUEST),
           report(0, 0x301, 3000, piece(100, 9))),
    "capture_instant": header(capture=INSTANT | INSTANT << 2 | BOTH_READ) +
    frames(*[report(r & 1, r, 60, stamped(r)) for r in range(1, 9)], report(1, 8, 0, b"\x01")),
    "capture_count_fetch": header(capture=COUNT_AWAITED) +
    frames(capture_count_reply(0, 3), capture_count_reply(1, 0), capture_count_reply(0, 5)),
    "capture_mode2_poll": header(capture=MODE2 | MODE2 << 2, captured=0, requested=0) +
    frames(status_block(0, 0x8000), status_block(1, 0xFFFF), status_block(1, 0)),
    "capture_tap_holds": header(flags=READY | TAP | SELECTOR_NONE, capture=COUNT_AWAITED | STORED, hosts=TAP_HOLDS) +
    frames(capture_count_reply(0, 4), report(0, 1, 60, ARP_REQUEST)),
    "hosts_answers": header(hosts=HOST_A | HOST_B) + frames(ARP_FOR_HOST, ECHO_REQUEST, SOLICITATION),
    "hosts_dhcp_clients": header(hosts=DHCP_CLIENTS) + frames(DHCP_OFFER_A, DHCP_ACK_A, DHCP_OFFER_B, DHCP_NAK_B),
    "hosts_router_test": header(hosts=ROUTER_TEST | HOST_A) +
    frames(DUT_DISCOVER, DUT_REQUEST, ARP_REPLY_FROM_ROUTER),
    "foreign_frames": header(flags=READY, wait=WAITING, command=(0, 1, 0x400000D4 | READ)) +
    frames(UDP_FOREIGN, IGNORED_TYPE, REPLY_FROM_ELSEWHERE, SHORT_REPLY, ARP_REQUEST, FORGED_LINK_EVENT,
           FORGED_CAPTURE_EVENT, seq_write(0x41000010, [1])),
    # The host reads a register from its callbacks (a foreign frame, the
    # events of decoded replies) while a command waits: each read routes
    # what comes meanwhile itself.
    "host_reads_in_callbacks": header(flags=READY, wait=WAITING, command=(0, 1, 0x400000D4 | READ),
                                      hosts=HOST_READS) +
    frames(UDP_FOREIGN, LINK_STATUS, MEASURED_A, notification(10), pairs((0x400000D4 | READ, 0x1212)),
           ARP_REQUEST),
    "host_reads_capture_instant": header(capture=INSTANT, hosts=HOST_READS | HOST_A) +
    frames(*[report(0, r, 60, stamped(r)) for r in range(1, 4)], (ARP_FOR_HOST, DRAIN_AFTER), VERSION),
    # Real commands. Reads answered as sent, through each function.
    "real_reads": real_header() +
    frames(*[call(what, entry, count) for what, entry, count in
             [(READ_CALL, PLAIN, 1), (GENR_CALL, PLAIN, 3), (SEQR_CALL, PLAIN, 4), (ZYGENR_CALL, PLAIN, 2),
              (LINK_CALL, 0, 1), (GENRW_CALL, PLAIN, 1), (SEQR64_CALL, COUNTERS, 2), (GENW_CALL, PLAIN, 1),
              (READ_CALL, FENCE_REGISTER, 1)]]),
    # Frames for the receive thread between them, and the host waiting until
    # it has routed them.
    "real_reads_and_frames": real_header() +
    frames(call(READ_CALL), UDP_FOREIGN, call(SEQR_CALL, PLAIN, 2), (ARP_REQUEST, SETTLED), call(LINK_CALL)),
    # A read's reply lost, then one held and released during the next read,
    # one answered twice, a fence's reply lost.
    "real_lost_held_twice": real_header(faults=[ANSWERED, LOST, ANSWERED, ANSWERED, HELD, ANSWERED, ANSWERED, TWICE,
                                                ANSWERED, ANSWERED, ANSWERED, LOST]) +
    frames(call(READ_CALL), call(READ_CALL), call(READ_CALL), (b"", RELEASE_HELD), call(READ_CALL),
           call(READ_CALL), call(READ_CALL)),
    # Host callbacks that read and ask for the link status on the events of
    # the link status the host asks for: nested commands on the receive
    # thread while the host's command waits beside them.
    "real_callbacks_nest": real_header(mode=CALLBACK_LINK, callbacks=8) +
    frames(call(LINK_CALL), call(READ_CALL), UDP_FOREIGN, call(LINK_CALL), (FORGED_LINK_EVENT, SETTLED | DRAIN_AFTER),
           call(READ_CALL)),
    "real_callbacks_frames": real_header(callbacks=4) +
    frames(call(LINK_CALL), (UDP_FOREIGN, SETTLED), call(READ_CALL), call(ZYGENR_CALL, LINK_REGISTER, 1)),
    # The commands kept are nearly used up when the callbacks' commands come:
    # they wait for room while routing.
    "real_nearly_full": real_header(mode=CALLBACK_LINK, callbacks=4, nearly_full=NEARLY_FULL) +
    frames(call(LINK_CALL), call(READ_CALL), UDP_FOREIGN, call(LINK_CALL)),
    # Frames that come while the host's command is out: the callbacks' reads
    # wait beside it, routing meanwhile; the host's read, whose reply is
    # lost, leaves the adapter to them.
    "real_frames_while_command_out": real_header(callbacks=4, faults=[ANSWERED, LOST]) +
    frames((UDP_FOREIGN, WITH_NEXT_COMMAND), call(READ_CALL), (ARP_REQUEST, WITH_NEXT_COMMAND), call(LINK_CALL),
           (UDP_FOREIGN, WITH_NEXT_COMMAND), call(SEQR_CALL, PLAIN, 2)),
    # A held reply of the first read comes while the second reads its own:
    # handed over to a callback's read that routes in the receive thread's
    # stead, waiting beside it.
    "real_reply_handed_over": real_header(callbacks=2, faults=[ANSWERED, HELD]) +
    frames(call(READ_CALL), (b"", RELEASE_HELD | LATE), (UDP_FOREIGN, WITH_NEXT_COMMAND), call(READ_CALL),
           (pairs((0x41000028 | READ, 2)), WITH_NEXT_COMMAND), call(READ_CALL)),
    # Room for the host's command only, when a callback's command comes: it
    # waits for room, routing the host's replies that make it.
    "real_room_while_routing": real_header(mode=CALLBACK_LINK, callbacks=4, nearly_full=NEARLY_FULL_TWO_LEFT) +
    frames((UDP_FOREIGN, WITH_NEXT_COMMAND), call(LINK_CALL), (UDP_FOREIGN, WITH_NEXT_COMMAND), call(READ_CALL)),
    # Room for two: the host's command waits for room at once.
    "real_room_for_two": real_header(nearly_full=NEARLY_FULL_TWO_LEFT) +
    frames(call(READ_CALL), call(READ_CALL)),
}


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "frame_seeds")
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        os.remove(os.path.join(directory, name))
    for name, data in SEEDS.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
