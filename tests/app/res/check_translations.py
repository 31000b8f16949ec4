#!/usr/bin/env python3
"""Fails on a text of the program that has no finished translation.

lupdate collects every text marked for translation in the program's sources
(tr(), QCoreApplication::translate(), TrText()) into a temporary catalogue;
each of those texts must have a finished translation in one of the
program's catalogues app/res/lang/orvix_*_<language>.ts for each language.
The numbered texts of the string table are checked by the language files'
own tests, not here.

Every finished translation, and every text of the language files
ParlanceGB.txt and ParlanceJP.txt, also writes the one form of colon and
bracket of Chinese and Japanese texts: the full-width colon "：" (a half-width
one only in a value: a time "12:30", "://") and the half-width brackets
"( )", never "（）". A Japanese text writes its compounds of katakana words,
and of a katakana word and kanji, together, as Japanese software does
("メディアタイプ", "プロトコル形式"), never with a blank between the words,
and spells each katakana word one way: a word that ends in the long vowel
mark somewhere ("カウンター") has it everywhere ("カウンタ" is a fault).

usage: check_translations.py LUPDATE SOURCE_FOLDER LANG_FOLDER WORK_FOLDER
"""
import glob
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

LANGUAGES = ("zh_CN", "ja")

# Texts that stay as they are in every language: product and model names,
# units and the usual abbreviations.
ALLOWED_AS_IS = {
    "Orvix-2889",
    "Quelvar",
    "MAC",
    "DUT",
    "IP",
    "VLAN",
    "CRC",
    "OK",
    "%",
    "ms",
    "Mbps",
    "bits",
}

# Contexts whose texts Qt's own catalogues (qtbase_<language>.qm) translate.
QT_CONTEXTS = {"QLineEdit", "QDialogButtonBox", "QPlatformTheme", "QFileDialog", "QMessageBox"}


def messages(path):
    """(context, source) -> (translation, finished) for each message of a .ts file."""
    out = {}
    root = ET.parse(path).getroot()
    for context in root.iter("context"):
        name = context.findtext("name") or ""
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            translation = message.find("translation")
            text = "" if translation is None else "".join(translation.itertext())
            kind = "" if translation is None else translation.get("type", "")
            finished = bool(text) and kind not in ("unfinished", "obsolete", "vanished")
            out[(name, source)] = (text, finished)
    return out


# The colons of values, which keep their half-width form.
VALUE_COLON = re.compile(r"\d:\d|:(?=//)")


def punctuation_fault(text):
    """What in `text` is not the form of a Chinese or Japanese text, or None."""
    if ":" in VALUE_COLON.sub("", text):
        return "a half-width colon"
    if "\uff08" in text or "\uff09" in text:
        return "a full-width bracket"
    return None


# A katakana word (the long-vowel mark belongs to it), a blank, and the next
# word of katakana or kanji; or kanji, a blank and a katakana word.
_KATAKANA = "[\u30a1-\u30fa\u30fc]"
_KANJI = "[\u4e00-\u9fff]"
COMPOUND_APART = re.compile(
    "%s+[ \u3000]+(?:%s+|%s+)|%s+[ \u3000]+%s+" % (_KATAKANA, _KATAKANA, _KANJI, _KANJI, _KATAKANA))


def compound_fault(text):
    """A compound of `text`, a Japanese one, written with a blank inside, or None."""
    found = COMPOUND_APART.search(text)
    return "the compound %r apart" % found.group(0) if found else None


KATAKANA_RUN = re.compile("%s+" % _KATAKANA)


def long_vowel_faults(texts):
    """A katakana word written both with and without its final long vowel
    mark in `texts`, the Japanese ones: one line for each."""
    runs = {}
    for where, text in texts:
        for run in KATAKANA_RUN.findall(text):
            runs.setdefault(run, where)
    return ["ja: %r (%s) and %r (%s): one word spelled two ways" % (run, where, run[:-1], runs[run[:-1]])
            for run, where in sorted(runs.items()) if run.endswith("\u30fc") and run[:-1] in runs]


def language_file_texts(path):
    """(key, text) of each entry of a language file (ParlanceXX.txt)."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#") or "=" not in line:
                continue
            key, text = line.split("=", 1)
            yield key, text


def main():
    lupdate, sources, lang_folder, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    collected = os.path.join(work, "collected.ts")
    if os.path.exists(collected):
        os.remove(collected)
    run = subprocess.run(
        [lupdate, "-silent", "-no-obsolete", "-locations", "none", "-extensions", "cpp,h",
         "-tr-function-alias", "QT_TRANSLATE_NOOP+=TrText", sources, "-ts", collected],
        capture_output=True, text=True)
    if run.returncode != 0 or not os.path.exists(collected):
        print("lupdate failed:", run.stdout, run.stderr, sep="\n")
        return 2
    wanted = [key for key in messages(collected) if key[0] not in QT_CONTEXTS and key[1] not in ALLOWED_AS_IS]
    if not wanted:
        print("lupdate found no marked texts in", sources)
        return 2
    failures = []
    japanese = []
    for language in LANGUAGES:
        done = {}
        for path in sorted(glob.glob(os.path.join(lang_folder, "orvix_*_%s.ts" % language))):
            for key, (text, finished) in messages(path).items():
                if finished:
                    done[key] = text
                    faults = [punctuation_fault(text)]
                    if language == "ja":
                        faults.append(compound_fault(text))
                        japanese.append(("%s: %s" % (os.path.basename(path), key[0]), text))
                    for fault in filter(None, faults):
                        failures.append("%s: %s: %r writes %s" % (language, key[0], text, fault))
        for context, source in wanted:
            if (context, source) not in done:
                failures.append("%s: %s: %r has no finished translation" % (language, context, source))
    for name in ("ParlanceGB.txt", "ParlanceJP.txt"):
        for key, text in language_file_texts(os.path.join(lang_folder, name)):
            faults = [punctuation_fault(text)]
            if name == "ParlanceJP.txt":
                faults.append(compound_fault(text))
                japanese.append(("%s=%s" % (name, key), text))
            for fault in filter(None, faults):
                failures.append("%s: %s=%s writes %s" % (name, key, text, fault))
    failures += long_vowel_faults(japanese)
    print("%d marked texts, %d languages" % (len(wanted), len(LANGUAGES)))
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
