#!/usr/bin/python3
"""Prints what a screen reader gets of the program's windows over AT-SPI: one line per
accessible object, indented by depth: ROLE<TAB>NAME<TAB>DESCRIPTION.

Usage: atspi_probe.py APPLICATION_NAME   (within the session bus of the running program)
"""
import sys
import time

import pyatspi


def walk(node, depth, out, limit=4000):
    if node is None or len(out) >= limit:
        return
    try:
        role = node.getRoleName()
        name = node.name or ""
        description = node.description or ""
    except Exception:  # an object gone while it was read
        return
    out.append("  " * depth + "\t".join([role, name.replace("\n", " "), description.replace("\n", " ")]))
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, depth + 1, out, limit)


def main():
    wanted = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(100):
        for app in desktop:
            if app is not None and app.name == wanted:
                out = []
                walk(app, 0, out)
                print("\n".join(out))
                return 0
        time.sleep(0.1)
    print("no application named " + wanted + " on the accessibility bus: " +
          ", ".join(a.name for a in desktop if a is not None), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
