#!/usr/bin/env python3
"""The English translation is current and whole.

Usage: translations_test.py LUPDATE LRELEASE TS_FILE SOURCE_FOLDER

lupdate over the program's sources must write the translation file exactly as it is in the
repository (no text added, changed or gone since it was last brought up to date), lrelease must
find every text finished, and each translation must keep its text's placeholders (%1, %2...) and,
where the text has one, an access key (&).
"""
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path


def text_of(element) -> str:
    """The text of a <source> or <translation>, a character that XML cannot hold (lupdate writes a
    carriage return as <byte value="xd"/>) included."""
    if element is None:
        return ""
    parts = [element.text or ""]
    for child in element:
        if child.tag == "byte":
            parts.append(chr(int(child.get("value", "x0")[1:], 16)))
        parts.append(child.tail or "")
    return "".join(parts)


def main() -> int:
    lupdate, lrelease, ts_file, sources = sys.argv[1:5]
    problems = []
    with tempfile.TemporaryDirectory() as work:
        current = Path(work) / "current.ts"
        shutil.copyfile(ts_file, current)
        files = sorted(str(p) for p in Path(sources).rglob("*") if p.suffix in (".cpp", ".h"))
        subprocess.run([lupdate, "-silent", "-no-obsolete", "-locations", "none", *files, "-ts", str(current)],
                       check=True)
        if current.read_bytes() != Path(ts_file).read_bytes():
            diff = subprocess.run(["diff", "-u", ts_file, str(current)], capture_output=True, text=True).stdout
            problems.append("the translation file is not up to date with the sources "
                            "(cmake --build build --target wexan_common_lupdate):\n" + diff[:6000])
        report = subprocess.run([lrelease, str(current), "-qm", str(Path(work) / "current.qm")],
                                capture_output=True, text=True, check=True).stdout
        finished = re.search(r"\((\d+) finished and (\d+) unfinished\)", report)
        if not finished or finished.group(2) != "0":
            problems.append("lrelease: " + report.strip())
        if "untranslated" in report:
            problems.append("lrelease: " + report.strip())

    for context in ET.parse(ts_file).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = text_of(message.find("source"))
            translation = message.find("translation")
            text = text_of(translation)
            where = f"{name}: {source!r}"
            if translation is None or translation.get("type") in ("unfinished", "vanished", "obsolete") or not text:
                problems.append(f"no finished translation: {where}")
                continue
            if sorted(set(re.findall(r"%\d", source))) != sorted(set(re.findall(r"%\d", text))):
                problems.append(f"placeholders differ: {where} -> {text!r}")
            if re.search(r"&[^&\s]", source) and not re.search(r"&[^&\s]", text):
                problems.append(f"the access key is lost: {where} -> {text!r}")
            if re.search(r"[\u3040-\u30ff\u4e00-\u9fff]", text):
                problems.append(f"Japanese left in the English text: {where} -> {text!r}")
    for problem in problems:
        print("FAIL:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
