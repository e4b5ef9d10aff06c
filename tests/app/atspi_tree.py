#!/usr/bin/python3
"""Prints, as JSON, the accessibility tree of one application as AT-SPI shows it to a screen
reader: every object's role, name, states and its object attributes, depth first.

Usage: atspi_tree.py <pid> [max-depth]
"""
import json
import sys

import pyatspi


def node(acc, depth, limit):
    try:
        out = {
            "role": acc.getRoleName(),
            "name": acc.name or "",
            "states": sorted(pyatspi.stateToString(s) for s in acc.getState().getStates()),
        }
        try:
            text = acc.queryText()
            out["text"] = text.getText(0, min(text.characterCount, 200))
        except NotImplementedError:
            pass
        attrs = acc.getAttributes() or []
        keep = [a for a in attrs if a.split(":", 1)[0] in ("live", "container-live", "xml-roles", "level")]
        if keep:
            out["attrs"] = keep
    except Exception as err:  # an object that went away while we walked
        return {"role": "gone", "name": str(err), "states": []}
    if depth < limit:
        kids = []
        for i in range(acc.childCount):
            try:
                child = acc.getChildAtIndex(i)
            except Exception:
                child = None
            if child is not None:
                kids.append(node(child, depth + 1, limit))
        if kids:
            out["children"] = kids
    return out


def main():
    pid = int(sys.argv[1])
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    desktop = pyatspi.Registry.getDesktop(0)
    apps = []
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None:
            continue
        try:
            if app.get_process_id() == pid:
                apps.append(node(app, 0, limit))
        except Exception:
            continue
    names = []
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            names.append([app.name, app.get_process_id()])
        except Exception:
            pass
    json.dump({"apps": apps, "desktop": names}, sys.stdout)


main()
