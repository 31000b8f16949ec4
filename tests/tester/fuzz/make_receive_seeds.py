#!/usr/bin/env python3
"""Writes the seed corpus of the receive fuzzer (receive_seeds/).

Each seed: state byte, variant byte, then frames as a big-endian 16-bit
length and the frame's bytes (see receive_fuzz.cpp). The frames are what
the tester and the network send: replies of the four command kinds,
notifications, capture-forward reports, frames for the emulated hosts,
and frames for nobody.
"""
import os
import struct
import sys

NOT_CONNECTED, CONNECTED, INSTANT, STORED, HOSTS, POLLING = range(6)

TESTER = bytes.fromhex("025ec10dfffe")
HOST_CMD = bytes.fromhex("025ec10d0000")  # source of the library's commands
READ = 0x80000000
PORT_B = 0x2000000


def be32(*words):
    return b"".join(struct.pack(">I", w & 0xFFFFFFFF) for w in words)


def pad(frame, length=60):
    return frame + bytes(max(0, length - len(frame)))


def reply(kind, count, words, source=TESTER):
    return pad(HOST_CMD + source + b"\xff\x04" + bytes([kind, count & 0xFF]) + be32(*words))


def pairs(*address_values):
    words = [w for pair in address_values for w in pair]
    return reply(0, len(address_values), words)


def seq_read(start, values):
    return reply(1, len(values), [start] + list(values))


def seq_write(start, values):
    return reply(2, len(values), [start] + list(values))


def seq_read64(start, counters):
    words = [start]
    for c in counters:
        words += [c & 0xFFFFFFFF, c >> 32]
    return reply(3, len(counters), words)


def notification(kind, flags=1, source=TESTER):
    return pad(HOST_CMD + source + b"\xff\x06" + bytes([kind, flags]))


# ---- Replies ------------------------------------------------------------------

SYSTEM_ID = pairs((0x40000000 | READ, 0xDD300000), (0x4000000C | READ, 0x00000005))
VERSION = pairs((0x40000004 | READ, 0x2A31_2107), (0x4000000C | READ, 0x5), (0x40000040 | READ, 0x0102))
LINK_STATUS = pairs((0x400000D4 | READ, 0x00001F1F))
LINK_DOWN = pairs((0x400000D4 | READ, 0x00000000))
PHY_READ = pairs((0x400000DC | READ, 0x00027949))
MEASURED_A = pairs((0x400000A0 | READ, 0x00001234))
MEASURED_B = pairs((0x400000A4 | READ, 0x00004321))
VCXO = pairs((0x400000A8 | READ, 0xFFFFFFF6))
REGISTER_WRITES = pairs((0x40000054, 0x101), (0x410000C8, 0x40000000))
SEQ_WRITE = seq_write(0x41000010, [0x0000, 0x00000001, 0xF0FF, 0xFFFFFFFF])
SEQ_READ = seq_read(0x41000000, [0x80000001, 0, 0x9D, 0x1F])


def eeprom_read(first_word, data_words, nibble=1):
    """The answer to an EEPROM read of consecutive words (model 301: nibble 1)."""
    out = []
    for t, word in enumerate(data_words):
        out.append((0x40000030, ((nibble << 4 | 0x80) << 24) | ((first_word + t) << 16)))
        out.append((0x40000030 | READ, word))
    return pairs(*out)


def text_words(text, words):
    raw = text.encode().ljust(2 * words, b"\0")
    return [raw[2 * i] | raw[2 * i + 1] << 8 for i in range(words)]


EEPROM_MODULE = eeprom_read(16, text_words("ZyTarn-301C", 8))
EEPROM_MAC = eeprom_read(64, [0x5E02, 0x0DC1, 0x0100])
EEPROM_DATE = eeprom_read(48, text_words("2015-06-30", 6))
EEPROM_SERIAL = eeprom_read(32, text_words("ZT30115060001", 10))

# Counter poll replies of Port A (and B): block A (42 counters), block B (12),
# the status block read with the capture count, counter D, stream blocks.
COUNTERS_A = seq_read64(0x42000000, [1000 + i for i in range(42)])
COUNTERS_B = seq_read64(0x42000000 + PORT_B, [(7 << 32) + i for i in range(42)])
COUNTERS_C0 = seq_read64(0x420000C0, [i * 3 for i in range(12)])
LATCH = 0x4000002C


def status_block(port, capture_count):
    base = 0x42000000 + port * PORT_B
    plan = [(base + 0x200, 10), (LATCH, 0), (base + 0x100, 20), (LATCH, 0), (base + 0x204, 30), (LATCH, 0),
            (base + 0x208, 40), (LATCH, 0), (base + 0x20C, 50), (LATCH, 0), (base + 0x214, 60), (LATCH, 0),
            (base + 0x300, 70), (LATCH, 0), (base + 0x304, 80), (LATCH, 0), (base + 0x110, 90),
            (base + 0x114, 100), (base + 0x310, 110), (base + 0x314, 120),
            (0x41000028 + port * PORT_B, capture_count << 16)]
    return pairs(*[(a | READ, v) for a, v in plan])


COUNTER_D = pairs((0x42000050 | READ, 0x55), (LATCH | READ, 0x1))
TX_STREAMS = seq_read64(0x42300000, [i << 8 for i in range(128)])
RX_STREAMS = seq_read64(0x42400000, [i for i in range(128)])
RX_STREAMS_HIGH = seq_read64(0x42400000 + 512, [i << 33 for i in range(128)])
RX_STREAM_WORDS = seq_read(0x42500000, [i * 5 for i in range(128)])


def capture_count_reply(port, count, status=0):
    off = port * PORT_B
    return pairs(((0x41000024 + off) | READ, status), ((0x41000028 + off) | READ, count << 16))


# ---- Capture-forward reports ----------------------------------------------------

ARP_REQUEST = bytes.fromhex(
    "ffffffffffff001b213a4f5c08060001080006040001001b213a4f5cc0a8010a000000000000c0a80101") + bytes(18)


def report(port, reference, frame_length, data, status=0x5):
    header = bytes.fromhex("025ec10d1100025ec10d11") + bytes([port]) + bytes(4)
    header += be32(reference, status << 28 | frame_length, 0, 0x11223344, 0xFABCDEF0)
    return header + data


def piece(length, first):
    return bytes((first + i * 7) & 0xFF for i in range(length))


def stamped(reference):
    f = bytearray(ARP_REQUEST)
    f[56:60] = struct.pack(">I", reference)
    return bytes(f)


# ---- Frames for the emulated hosts ----------------------------------------------

SENDER = bytes.fromhex("3a5b7c9dae01")
ARP_FOR_HOST = bytes.fromhex(
    "ffffffffffff3a5b7c9dae0108060001080006040001" "3a5b7c9dae01c0a8000a000000000000c0a80002")
ARP_REPLY_FROM_ROUTER = pad(bytes.fromhex(
    "0211223344553a5b7c9dae0108060001080006040002" "3a5b7c9dae01ac100001021122334455ac100001"))
ECHO_REQUEST = bytes.fromhex(
    "0211223344553a5b7c9dae0108004500002e123440004001a73ec0a8000ac0a80002"
    "0800f9fffdff" + "00" * 24)
SOLICITATION = bytes.fromhex(
    "3333ff0000023a5b7c9dae0186dd6000000000203aff"
    "fe800000000000000000000000000010ff0200000000000000000001ff000002"
    "8700e85600000000" "20010db8000000000000000000000002" "01013a5b7c9dae01")


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack(">%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def dhcp(op, message_type, xid, source_mac, source_ip, source_port, destination_port, yiaddr=b"\0" * 4,
         options=b""):
    bootp = bytes([op, 1, 6, 0]) + struct.pack("<I", xid) + bytes(4) + bytes(4) + yiaddr + source_ip + bytes(4)
    bootp += bytes.fromhex("021122334457") + bytes(10) + bytes(64 + 128)
    bootp += bytes.fromhex("63825363") + bytes([53, 1, message_type]) + options + b"\xff"
    udp_length = 8 + len(bootp)
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + udp_length, 0x1234, 0, 64, 17, 0, source_ip,
                     b"\xff\xff\xff\xff")
    ip = ip[:10] + struct.pack(">H", checksum(ip)) + ip[12:]
    udp = struct.pack(">HHHH", source_port, destination_port, udp_length, 0)
    return b"\xff" * 6 + source_mac + b"\x08\x00" + ip + udp + bootp


SERVER_MAC = bytes.fromhex("02d4c0000001")
SERVER_IP = bytes([10, 77, 0, 1])
SERVER_OPTIONS = bytes([54, 4]) + SERVER_IP + bytes([1, 4, 255, 255, 255, 0, 3, 4]) + SERVER_IP
DHCP_OFFER_A = dhcp(2, 2, 0x5EED0001, SERVER_MAC, SERVER_IP, 67, 68, bytes([10, 77, 0, 50]), SERVER_OPTIONS)
DHCP_ACK_A = dhcp(2, 5, 0x5EED0001, SERVER_MAC, SERVER_IP, 67, 68, bytes([10, 77, 0, 50]), SERVER_OPTIONS)
DHCP_OFFER_B = dhcp(2, 2, 0x5EED0002, SERVER_MAC, SERVER_IP, 67, 68, bytes([10, 77, 0, 51]), SERVER_OPTIONS)
DHCP_NAK_B = dhcp(2, 6, 0x5EED0002, SERVER_MAC, SERVER_IP, 67, 68, options=bytes([54, 4]) + SERVER_IP)
DUT_MAC = bytes.fromhex("0200000000d7")
DUT_DISCOVER = dhcp(1, 1, 0x0BADF00D, DUT_MAC, bytes(4), 68, 67)
DUT_REQUEST = dhcp(1, 3, 0x0BADF00D, DUT_MAC, bytes(4), 68, 67,
                   options=bytes([50, 4, 172, 16, 0, 200, 54, 4, 172, 16, 0, 1]))

# ---- Frames for nobody -------------------------------------------------------------

UDP_FOREIGN = pad(bytes.fromhex(
    "0011223344550a0b0c0d0e0f08004500002e000040004011f95ec0a80001c0a80002"
    "1f901f90001a0000") + b"hello")
IGNORED_TYPE = pad(HOST_CMD + TESTER + b"\xff\xb4")
REPLY_FROM_ELSEWHERE = reply(0, 1, [0x400000D4 | READ, 0x1F1F], source=bytes.fromhex("025ec10dfff0"))
SHORT_REPLY = (HOST_CMD + TESTER + b"\xff\x04\x03\x2a" + be32(0x42000000))  # 42 counters promised, none sent

# ---- Reproducers of known findings ---------------------------------------------------

# A Port A report while only Port A forwards (it is also queued for both ports).
MERGED_QUEUE_REPORT = bytes.fromhex(
    "025ec10d1100025ec10d110000000000000000015000003c0000000011223344fabcdef0") + bytes(range(60))
# A capture-count reply nobody asked for.
UNASKED_COUNT = bytes.fromhex(
    "025ec10d0000025ec10dfffeff040002c100002400000000c1000028000700000000000000000000000000000000"
    "0000000000000000000000000000")
# A frame from the network in the form of a capture event with a pointer of its own.
FORGED_CAPTURE_EVENT = pad(bytes.fromhex("002233445566665544332200") + b"\x04\xff\x02\x01" + b"\x00\x00" +
                           struct.pack("<IIIIIiQ", 1, 60, 0, 0, 0, 60, 0x4141414141414141), 60)
FORGED_LINK_EVENT = pad(bytes.fromhex("002233445566665544332200") + b"\x04\xff\x01\x01" + bytes(2) +
                        struct.pack("<HHHH", 9, 0, 9, 0))

# ---- Seeds ---------------------------------------------------------------------------

SEEDS = {
    "not_connected_identification": (NOT_CONNECTED, 0, [SYSTEM_ID, EEPROM_MODULE, EEPROM_SERIAL, EEPROM_MAC,
                                                       EEPROM_DATE, LINK_STATUS, notification(0)]),
    "not_connected_counters_ignored": (NOT_CONNECTED, 0, [COUNTERS_A, status_block(0, 5), VERSION]),
    "connected_replies": (CONNECTED, 0, [VERSION, LINK_STATUS, PHY_READ, MEASURED_A, MEASURED_B, VCXO,
                                         REGISTER_WRITES, SEQ_WRITE, SEQ_READ, LINK_DOWN]),
    "connected_notifications": (CONNECTED, 0, [notification(0), notification(0x80), notification(0x81),
                                               notification(10), notification(11), notification(11, 0),
                                               LINK_STATUS]),
    "connected_tap_notifications": (CONNECTED, 6, [notification(0x80), LINK_STATUS, notification(10)]),
    "connected_model_801": (CONNECTED, 1, [LINK_STATUS, VERSION, seq_read64(0x42600000, [5] * 42)]),
    "connected_foreign_frames": (CONNECTED, 0, [UDP_FOREIGN, IGNORED_TYPE, REPLY_FROM_ELSEWHERE, SHORT_REPLY,
                                                ARP_REQUEST, notification(0, source=bytes(6))]),
    "connected_eeprom": (CONNECTED, 0, [EEPROM_MODULE, EEPROM_SERIAL, EEPROM_MAC, EEPROM_DATE]),
    "instant_capture_port_a": (INSTANT, 0, [report(0, r, 60, stamped(r)) for r in range(1, 6)]),
    "instant_capture_both": (INSTANT, 4, [report(r & 1, r, 60, stamped(r)) for r in range(1, 9)]),
    "instant_forward_port_b": (INSTANT, 2 | 8, [report(1, 7, 60, ARP_REQUEST), report(1, 8, 0, b"\x01")]),
    "instant_capture_jumbo": (INSTANT, 16, [report(0, 0x100, 5000, piece(1960, 1)),
                                            report(0, 0x101, 5000, piece(1960, 2)),
                                            report(0, 0x102, 5000, piece(1080, 3))]),
    "stored_capture_five": (STORED, 1 << 4, [report(0, r, 60, stamped(r)) for r in range(1, 6)]),
    "stored_capture_both_ports": (STORED, 4 | 1 << 4, [report(p, 0x10 * p + r, 60, stamped(r))
                                                       for r in range(1, 4) for p in (0, 1)]),
    "stored_capture_jumbo": (STORED, 8 | 2 << 4, [report(0, 0x100, 6000, piece(2000, 1)),
                                                  report(0, 0x101, 6000, piece(2000, 2)),
                                                  report(0, 0x102, 6000, piece(2000, 3)),
                                                  report(0, 0x200, 3500, piece(2000, 4)),
                                                  report(0, 0x201, 3500, piece(1500, 5)),
                                                  report(0, 0x300, 60, ARP_REQUEST)]),
    "stored_capture_short_records": (STORED, 1 << 4, [report(0, 1, 100, ARP_REQUEST), report(0, 2, 60, ARP_REQUEST),
                                                      report(0, 3, 3000, piece(100, 9))]),
    "stored_capture_count_replies": (STORED, 2 | 1 << 4, [capture_count_reply(1, 3), report(1, 1, 60, ARP_REQUEST),
                                                          capture_count_reply(1, 0)]),
    # The tester's identification arriving while the read-back parses reports.
    "stored_capture_identification_midway": (STORED, 2 << 4, [x for r in range(1, 9) for x in
                                                              (report(0, r, 60, stamped(r)), SYSTEM_ID)]),
    "instant_capture_identification_midway": (INSTANT, 0, [x for r in range(1, 9) for x in
                                                           (report(0, r, 60, stamped(r)), SYSTEM_ID, VCXO)]),
    "hosts_answers": (HOSTS, 0, [ARP_FOR_HOST, pad(ARP_FOR_HOST), ECHO_REQUEST, SOLICITATION]),
    "hosts_dhcp_clients": (HOSTS, 0, [DHCP_OFFER_A, DHCP_ACK_A, DHCP_OFFER_B, DHCP_NAK_B]),
    "hosts_router_test_server": (HOSTS, 2, [DUT_DISCOVER, DUT_REQUEST, ARP_REPLY_FROM_ROUTER]),
    "counter_poll_both_ports": (POLLING, 0, [COUNTERS_A, COUNTERS_B, COUNTERS_C0, status_block(0, 3),
                                             status_block(1, 0), COUNTER_D, TX_STREAMS, RX_STREAMS,
                                             RX_STREAMS_HIGH, RX_STREAM_WORDS]),
    "counter_poll_fetch": (POLLING, 2 | 3 << 4, [status_block(0, 3), capture_count_reply(0, 3),
                                                 report(0, 1, 60, ARP_REQUEST)]),
    "counter_poll_capture_limit": (POLLING, 0, [status_block(0, 0x8000), status_block(1, 0xFFFF)]),
    "known_merged_queue_one_port": (INSTANT, 0, [MERGED_QUEUE_REPORT] * 8),
    "known_unasked_capture_count": (CONNECTED, 0, [UNASKED_COUNT]),
    "known_forged_events": (CONNECTED, 0, [FORGED_LINK_EVENT, FORGED_CAPTURE_EVENT]),
}


def encode(state, variant, frames):
    out = bytes([state, variant])
    for f in frames:
        out += struct.pack(">H", len(f)) + f
    return out


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "receive_seeds")
    os.makedirs(directory, exist_ok=True)
    for name, (state, variant, frames) in SEEDS.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(encode(state, variant, frames))


if __name__ == "__main__":
    main()
