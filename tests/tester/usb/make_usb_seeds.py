#!/usr/bin/env python3
"""Writes the seed corpus of the USB controller fuzzer (usb_seeds/).

Each seed: operation byte, argument byte, then 64-byte replies."""
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "usb_seeds")
os.makedirs(here, exist_ok=True)


def reply(code, fill=0, **fields):
    b = bytearray([fill] * 64)
    b[0] = code
    for at, value in fields.get("at", {}).items():
        b[at] = value
    return bytes(b)


seeds = {
    "read_register": bytes([0, 0x10]) + reply(1, 0x11),
    "system_version_digits": bytes([2, 0]) + reply(15, 0x30, at={12: 0x31, 14: 0x32, 16: 0x30, 17: 0x30, 18: 0x33}),
    "task_blocks": bytes([7, 0x09]) + reply(5, 0, at={2: 0, 4: 9, 5: 4}) + reply(5, 0, at={2: 1, 4: 9, 5: 4}),
    "rc9a_log_short_tail": bytes([11, 3]) + b"".join(reply(11, 0x20, at={1: i, 2: 3}) for i in range(24)) + bytes([11, 0, 3]),
    "system_information": bytes([13, 0]) + reply(13, 1) + reply(18, 2) + reply(15, 3) + reply(18, 0xFF),
    "mini_counter_wrong_code": bytes([0x80 | 14, 2]) + reply(0x1F) + reply(0x1E, at={2: 0, 3: 2}),
    "mini_message": bytes([15, 61]) + reply(0x32, at={2: 0}) + reply(0x32, at={2: 1}),
    "frame_short": bytes([6, 7]) + bytes([7, 1, 2]),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
