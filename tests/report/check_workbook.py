#!/usr/bin/env python3
"""Checks a written report workbook (.xlsx) with the standard library only.

Usage: check_workbook.py FILE --sheets "A|B|..." [--manual] [--pictures "A|B"]
                         [--expect "Sheet!C5=number:12"] [--expect "Sheet!A17=text:'==="]
                         [--picture-size WxH] [--save-pictures FOLDER] [--same-cells OTHER.xlsx [--except "Sheet!E10"]]
                         [--english [--data "typed text"]]
                         [--trial-row "Counter Report!11=12500000x1"]
Every XML part must write its decimals with a point, whatever the locale it was written in.
Exit status 0 when every check holds; the failures are printed otherwise.
"""
import argparse
import os
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {
    "m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
}
R_ID = "{%s}id" % NS["r"]
# Chinese and Japanese letters and signs: CJK punctuation, kana, ideographs,
# full-width forms.
CJK = re.compile("[\u2e80-\u2fff\u3000-\u30ff\u3100-\u31ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff00-\uffef]")


def cell_ref(ref):
    m = re.fullmatch(r"([A-Z]+)(\d+)", ref)
    col = 0
    for ch in m.group(1):
        col = col * 26 + ord(ch) - 64
    return int(m.group(2)) - 1, col - 1


def load(path):
    book = zipfile.ZipFile(path)
    if book.testzip() is not None:
        raise SystemExit("corrupt zip member")
    names = book.namelist()
    shared = []
    if "xl/sharedStrings.xml" in names:
        for si in ET.fromstring(book.read("xl/sharedStrings.xml")).findall("m:si", NS):
            shared.append("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"])))
    wb = ET.fromstring(book.read("xl/workbook.xml"))
    rels = ET.fromstring(book.read("xl/_rels/workbook.xml.rels"))
    targets = {r.get("Id"): r.get("Target") for r in rels.findall("rel:Relationship", NS)}
    sheets = []
    for s in wb.find("m:sheets", NS).findall("m:sheet", NS):
        target = "xl/" + targets[s.get(R_ID)].lstrip("/").removeprefix("xl/")
        root = ET.fromstring(book.read(target))
        cells = {}
        for c in root.iter("{%s}c" % NS["m"]):
            kind = c.get("t", "n")
            v = c.find("m:v", NS)
            if kind == "s":
                cells[cell_ref(c.get("r"))] = ("text", shared[int(v.text)])
            elif kind == "inlineStr":
                cells[cell_ref(c.get("r"))] = ("text", "".join(t.text or "" for t in c.iter("{%s}t" % NS["m"])))
            elif kind == "str":
                cells[cell_ref(c.get("r"))] = ("text", v.text if v is not None else "")
            elif v is not None:
                cells[cell_ref(c.get("r"))] = ("number", float(v.text))
        merges = []
        mc = root.find("m:mergeCells", NS)
        if mc is not None:
            for m in mc.findall("m:mergeCell", NS):
                a, b = m.get("ref").split(":")
                merges.append((cell_ref(a), cell_ref(b)))
        rel_name = target.replace("worksheets/", "worksheets/_rels/") + ".rels"
        has_picture = False
        if rel_name in names:
            srels = ET.fromstring(book.read(rel_name))
            has_picture = any(r.get("Type", "").endswith("/drawing") for r in srels.findall("rel:Relationship", NS))
        sheets.append({"name": s.get("name"), "cells": cells, "merges": merges, "picture": has_picture})
    media = [n for n in names if n.startswith("xl/media/")]
    return sheets, media


def jpeg_size(data):
    """Width and height from a JPEG's start-of-frame segment, or None."""
    if data[:2] != b"\xff\xd8":
        return None
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            return None
        marker = data[i + 1]
        length = int.from_bytes(data[i + 2:i + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return int.from_bytes(data[i + 7:i + 9], "big"), int.from_bytes(data[i + 5:i + 7], "big")
        i += 2 + length
    return None


def check_trial_row(by_name, spec):
    """A Counter Report trial row (size, gap in bit times, load, rate, frames
    sent in columns B to F) against its gap: at LINE bytes a second the tester
    sends one frame every size + 8 + gap / 8 bytes, so the row states that
    slot's load (size + 20) / slot and rate line / slot, and a trial of
    SECONDS sends the frames whose slots fill it."""
    m = re.fullmatch(r"(.+)!(\d+)=(\d+)x(\d+)", spec)
    sheet, row, line, seconds = m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4))
    cells = by_name.get(sheet, {"cells": {}})["cells"]
    values = []
    for column in "BCDEF":
        cell = cells.get(cell_ref("%s%d" % (column, row)))
        if cell is None or cell[0] != "number":
            return ["%s!%s%d: %r, expected a number" % (sheet, column, row, cell)]
        values.append(cell[1])
    size, gap_bits, load, rate, frames = values
    if gap_bits % 8 != 0:
        return ["%s row %d: a gap of %r bit times, not whole bytes" % (sheet, row, gap_bits)]
    slot = int(size) + 8 + int(gap_bits) // 8
    failures = []
    if "%.2f" % (100.0 * (size + 20) / slot) != "%.2f" % load:
        failures.append("%s row %d: load %.2f stated, the gap sends %.4f" % (sheet, row, load, 100.0 * (size + 20) / slot))
    if "%.0f" % (line / slot) != "%.0f" % rate:
        failures.append("%s row %d: %.0f frames a second stated, the gap sends %.3f" % (sheet, row, rate, line / slot))
    if not (frames * slot <= seconds * line < (frames + 1) * slot):
        failures.append("%s row %d: %d frames sent, the gap's slots of %d bytes fill %d s with %d" % (
            sheet, row, frames, slot, seconds, seconds * line // slot))
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("--sheets", required=True)
    ap.add_argument("--manual", action="store_true")
    ap.add_argument("--pictures", default="")
    ap.add_argument("--expect", action="append", default=[])
    ap.add_argument("--picture-size", default="", help="WxH every picture must have")
    ap.add_argument("--save-pictures", default="", help="folder to copy the pictures into")
    ap.add_argument("--same-cells", default="", help="a workbook whose every sheet must hold the same cells")
    ap.add_argument("--except", dest="except_cells", action="append", default=[],
                    help="\"Sheet!E10\": a cell --same-cells leaves out (a run's time)")
    ap.add_argument("--english", action="store_true",
                    help="every text cell is in English: no Chinese or Japanese letter or sign")
    ap.add_argument("--data", action="append", default=[],
                    help="a text the user typed, which --english leaves as it is")
    ap.add_argument("--trial-row", action="append", default=[],
                    help="\"Counter Report!11=LINExSECONDS\": a trial row's rate, load and frames are its gap's")
    a = ap.parse_args()
    failures = []
    sheets, media = load(a.file)
    names = [s["name"] for s in sheets]
    want = a.sheets.split("|")
    if names != want:
        failures.append("sheets %r, expected %r" % (names, want))
    by_name = {s["name"]: s for s in sheets}
    for s in sheets:
        ms = s["merges"]
        for i in range(len(ms)):
            for j in range(i + 1, len(ms)):
                (r1, c1), (r2, c2) = ms[i]
                (r3, c3), (r4, c4) = ms[j]
                if r1 <= r4 and r3 <= r2 and c1 <= c4 and c3 <= c2:
                    failures.append("%s: merges %r and %r overlap" % (s["name"], ms[i], ms[j]))
        if a.manual:
            numbers = [k for k, v in s["cells"].items() if v[0] == "number"]
            if numbers:
                failures.append("%s: number cells in the manual report at %r" % (s["name"], numbers[:5]))
            if s["picture"]:
                failures.append("%s: a picture in the manual report" % s["name"])
    if a.manual and media:
        failures.append("media in the manual report: %r" % media)
    for name in filter(None, a.pictures.split("|")):
        if name not in by_name or not by_name[name]["picture"]:
            failures.append("%s: no picture" % name)
    if a.picture_size:
        want_size = tuple(int(x) for x in a.picture_size.split("x"))
        book = zipfile.ZipFile(a.file)
        for name in media:
            data = book.read(name)
            if jpeg_size(data) != want_size:
                failures.append("%s: size %r, expected %r" % (name, jpeg_size(data), want_size))
            # A plain-coloured 534 x 306 JPEG stays far below this.
            if len(data) < 8000:
                failures.append("%s: %d bytes, a blank picture?" % (name, len(data)))
    if a.save_pictures:
        book = zipfile.ZipFile(a.file)
        os.makedirs(a.save_pictures, exist_ok=True)
        for name in media:
            with open(os.path.join(a.save_pictures, os.path.basename(name)), "wb") as out:
                out.write(book.read(name))
    # A decimal comma in an attribute or a cell value ("12,7109375") is not the file format's.
    book = zipfile.ZipFile(a.file)
    for name in book.namelist():
        if name.endswith(".xml") or name.endswith(".rels"):
            text = book.read(name).decode("utf-8", "replace")
            for m in re.finditer(r'(="|<v>)-?\d+,\d+("|</v>)', text):
                failures.append("%s: decimal comma in %r" % (name, m.group(0)))
                break
    if a.same_cells:
        other, _ = load(a.same_cells)
        if [s["name"] for s in other] != names:
            failures.append("sheets %r, the other workbook's %r" % (names, [s["name"] for s in other]))
        left_out = set()
        for e in a.except_cells:
            sheet, ref = e.rsplit("!", 1)
            left_out.add((sheet, cell_ref(ref)))
        for mine, theirs in zip(sheets, other):
            for ref in sorted(set(mine["cells"]) | set(theirs["cells"])):
                if (mine["name"], ref) in left_out:
                    continue
                if mine["cells"].get(ref) != theirs["cells"].get(ref):
                    failures.append("%s row %d column %d: %r, the other workbook's %r" % (
                        mine["name"], ref[0] + 1, ref[1] + 1, mine["cells"].get(ref), theirs["cells"].get(ref)))
    if a.english:
        for s in sheets:
            for ref, (kind, value) in sorted(s["cells"].items()):
                if kind != "text":
                    continue
                rest = value
                for typed in a.data:
                    rest = rest.replace(typed, "")
                if CJK.search(rest):
                    failures.append("%s row %d column %d: %r is not English" % (s["name"], ref[0] + 1, ref[1] + 1, value))
    for e in a.expect:
        m = re.fullmatch(r"(.+)!([A-Z]+\d+)=(text|number|empty):?(.*)", e)
        sheet, ref, kind, value = m.groups()
        cell = by_name.get(sheet, {"cells": {}})["cells"].get(cell_ref(ref))
        if kind == "empty":
            if cell is not None and cell[1] not in ("", None):
                failures.append("%s!%s: %r, expected empty" % (sheet, ref, cell))
            continue
        if cell is None or cell[0] != kind:
            failures.append("%s!%s: %r, expected %s %r" % (sheet, ref, cell, kind, value))
        elif kind == "number" and abs(cell[1] - float(value)) > 1e-9:
            failures.append("%s!%s: %r, expected %s" % (sheet, ref, cell[1], value))
        elif kind == "text" and cell[1] != value:
            failures.append("%s!%s: %r, expected %r" % (sheet, ref, cell[1], value))
    for spec in a.trial_row:
        failures += check_trial_row(by_name, spec)
    for f in failures:
        print("FAIL:", f)
    print("%s: %d sheets, %s" % (a.file, len(sheets), "ok" if not failures else "%d failures" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
