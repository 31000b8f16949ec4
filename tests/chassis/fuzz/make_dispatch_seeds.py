#!/usr/bin/env python3
"""Writes the seed corpus of the dispatch fuzzer (dispatch_seeds/).

Each seed: a start byte, then messages as a big-endian 16-bit length and
the message's bytes (see dispatch_fuzz.cpp): port lists, replies, lock
notices, transmit ends, statistics pushes, EEPROM images, client records,
status messages, messages that one read joins, replies that the connection
splits across reads, notices whose padding comes late or never (taken at
their time), server messages right behind a reply's 60 bytes, and malformed
ones (short, bad counts).
"""
import os
import struct
import sys

LIST, EXPECT, STATUS, BOTH, GIVE_UP, SPLIT, LATER = 1, 2, 4, 8, 16, 32, 64


def header(code, card=0, chassis=0xFFFF, slot=0xFF, port=0xFF, client=0, seq=0, sub=0):
    return struct.pack(">HHIHH7xBHBB", code, client, seq, card, sub, 0, chassis, slot, port)


def msg(code, card=60, chassis=1, slot=2, port=1, payload=b"", size=60):
    m = header(code, card, chassis, slot, port) + payload
    return m + bytes(max(0, size - len(m)))


def port_list(records, client=7, count=None):
    head = struct.pack(">HH16xH", 0x80FE, client, len(records) if count is None else count)
    return head + b"".join(struct.pack(">HBBBB", *r) for r in records)


def push(selector, count, samples):
    return msg(0x0110, payload=struct.pack(">I12xI", selector, count) + b"".join(struct.pack(">I", s) for s in samples))


def split_check(unpadded, *records):
    """A split check (start bit 5): records of (kind, parameter, cut)."""
    return bytes([SPLIT, unpadded]) + b"".join(bytes(r) for r in records)


def seed(start, *messages):
    return bytes([start]) + b"".join(struct.pack(">H", len(m)) + m for m in messages)


SEEDS = {
    "port_lists": seed(0, port_list([(1, 1, 1, 200, 0), (1, 2, 1, 60, 2)]), port_list([], count=0xFFFF),
                       port_list([(1, 2, 1, 60, 2)] * 3, count=300), port_list([])),
    "replies": seed(LIST | EXPECT, msg(0x8004), msg(0x8004, slot=3), msg(0x8005), msg(0x8004, port=0xFF, slot=9, chassis=1)),
    "lock_notices": seed(LIST, msg(0x0E00, payload=struct.pack(">HH", 1, 7)), msg(0x0E00, payload=struct.pack(">HH", 1, 9)),
                         msg(0x0E00, size=26)),
    "transmit_end": seed(LIST, msg(0x0300), msg(0x0300, slot=9, port=3), msg(0x0300, slot=9, port=0)),
    "statistics": seed(LIST, push(0, 2, [0x400000, 0xC00000]), push(1, 1000, [0x7FFFFF] * 3),
                       push(1, 1000, [0x800000] * 539), msg(0x0110, size=40)),
    "eeprom": seed(LIST, msg(0x1E00, card=88, size=26 + 1024, payload=bytes(range(256)) * 4),
                   msg(0x1E00, card=60, size=26 + 256), msg(0x1E00, card=88, size=26 + 256), msg(0x1E00, size=100)),
    "client_records": seed(LIST, msg(0x80F5, chassis=0xFFFF), msg(0x80F5, chassis=5), msg(0x80F9, payload=b"\x03"),
                           msg(0x80F9, size=24), msg(0x80F6), msg(0x80F4), msg(0x0400)),
    "status_words": seed(STATUS, msg(0x0093, payload=struct.pack(">I", 0x12345678)), msg(0x0093, size=26),
                         msg(0x0093, card=0x2731, payload=b"\x00\x00\x00\x01")),
    "joined": seed(LIST | EXPECT, port_list([(1, 2, 1, 60, 2)]) + msg(0x0E00, payload=struct.pack(">HH", 1, 7)),
                   msg(0x0E00, payload=struct.pack(">HH", 1, 7)) + msg(0x0E00, size=28) + msg(0x0E00, size=28),
                   msg(0x0300) + msg(0x8004) + msg(0x0E00), push(0, 2, [0x400000, 0xC00000])[:52] + msg(0x0300),
                   msg(0x1E00, card=60, size=26 + 256) + msg(0x80F9, payload=b"\x03"), msg(0x0E00, size=100)),
    "joined_status": seed(LIST | EXPECT | STATUS, msg(0x0093, payload=b"\x00\x00\x00\x02") + msg(0x0300),
                          msg(0x0300) + msg(0x0093, payload=b"\x00\x00\x00\x03") + msg(0x0E00, size=28),
                          msg(0x0093, size=28) + msg(0x0093, size=28), msg(0x8004) + msg(0x0093)),
    "split_replies": seed(LIST | EXPECT, msg(0x8004)[:28], msg(0x8004)[28:], msg(0x8004)[:20], msg(0x8004)[20:],
                          msg(0x8004)[:1], msg(0x8004)[1:30], msg(0x8004)[30:] + msg(0x0300), msg(0x8004, size=28),
                          msg(0x0300)),
    "split_both_connections": seed(LIST | EXPECT | BOTH | GIVE_UP, msg(0x8004)[:26], msg(0x0E00)[:10],
                                   msg(0x8004)[26:], msg(0x0E00)[10:], *([msg(0x8004)[:26]] * 28), msg(0x8004)[26:],
                                   msg(0x8004)[26:] + msg(0x0300)),
    "split_padded": split_check(0, (0, 2, 23), (1, 3, 0x40 | 24), (2, 5, 10), (3, 7, 27), (4, 9, 45),
                                (5, 0, 100), (6, 0x1B, 30), (7, 0, 0x40 | 1), (0, 1, 59)),
    "split_unpadded": split_check(1, (0, 2, 23), (0, 1, 0), (1, 3, 26), (2, 5, 0x40 | 24), (3, 7, 0),
                                  (4, 4, 20), (1, 2, 0), (7, 0, 12), (0, 2, 0x40 | 5)),
    "overdue_notices": seed(LIST | EXPECT | STATUS | BOTH | LATER, msg(0x0300)[:24], msg(0x0E00)[:10],
                            bytes(range(0xC0, 0xC0 + 36)), msg(0x0E00)[10:28], msg(0x0300)[:40], msg(0x0300)[40:],
                            msg(0x0093, size=28) + msg(0x8004)[:30], msg(0x0E00)[28:], msg(0x8004)[30:],
                            msg(0x80F9, chassis=0xFFFF, slot=0xFF, port=0xFF, payload=b"\x02", size=25),
                            bytes(35) + msg(0x0300)),
    "joined_behind_replies": seed(LIST | EXPECT, msg(0x8004) + msg(0x8004, slot=3), msg(0x8004) + msg(0x0300)[:30],
                                  msg(0x0300)[30:], msg(0x8004, size=64) + msg(0x0300), msg(0x8004) + msg(0x80F6),
                                  msg(0x8004) + msg(0x0E00, slot=9), msg(0x8004) + msg(0x8004, slot=3)[:10],
                                  msg(0x8004, slot=3)[10:20], msg(0x8004, slot=3)[20:], msg(0x8004, size=70),
                                  msg(0x0300)),
    "notice_few_zeros": seed(LIST | EXPECT | STATUS, msg(0x0300, size=24), bytes(12) + msg(0x8004)[:10], msg(0x8004)[10:],
                             msg(0x0E00, payload=struct.pack(">HH", 1, 7), size=28) + bytes(8) + msg(0x8004)[:5],
                             msg(0x8004)[5:20], msg(0x8004)[20:], msg(0x0300, size=24), bytes(3),
                             msg(0x0093)[:1] + bytes(2), msg(0x0093)[3:]),
    "malformed": seed(LIST | EXPECT, b"", b"\x80", msg(0x8004, size=23), msg(0x8004) + msg(0x0300),
                      bytes(2201), port_list([(1, 2, 1, 60, 2)], count=0xFFFE)[:27]),
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dispatch_seeds")
    if len(sys.argv) > 1:
        out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
