#!/usr/bin/env python3
"""Fails when a Qt Linguist .ts file has an entry without a finished translation,
or a translation whose %1.. place markers differ from its source text."""
import re
import sys
import xml.etree.ElementTree as ET

MARKERS = re.compile(r"%L?\d+|%n")


def problems(path):
    found = []
    root = ET.parse(path).getroot()
    for context in root.iter("context"):
        name = context.findtext("name", "")
        for message in context.iter("message"):
            source = message.findtext("source", "")
            translation = message.find("translation")
            where = f"{path}: {name}: {source!r}"
            if translation is None:
                found.append(f"{where}: no translation")
                continue
            kind = translation.get("type")
            if kind in ("unfinished", "vanished", "obsolete"):
                found.append(f"{where}: {kind}")
                continue
            forms = [f.text or "" for f in translation.iter("numerusform")] or [translation.text or ""]
            for text in forms:
                if not text.strip():
                    found.append(f"{where}: empty translation")
                elif sorted(MARKERS.findall(text)) != sorted(MARKERS.findall(source)) \
                        and message.get("numerus") != "yes":
                    found.append(f"{where}: place markers differ in {text!r}")
    return found


def main(paths):
    if not paths:
        print("no .ts files given", file=sys.stderr)
        return 2
    found = [p for path in paths for p in problems(path)]
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
