#!/usr/bin/python3
"""Reads an .ics file with independent readers and prints the occurrences each one sees.

Usage: icsReaders.py FILE FROM TO [READER,...]   (days as YYYY-MM-DD, TO exclusive; local zone from TZ)
Prints JSON {"python": [...], "libical": [...], "calcurse": [...]} (or the readers named), each a sorted list of
"YYYY-MM-DD HH:MM title" (or "YYYY-MM-DD all-day title") for every occurrence start.
"""
import datetime as dt
import json
import os
import subprocess
import sys
import tempfile

import icalendar
import recurring_ical_events
import gi

gi.require_version("ICalGLib", "3.0")
from gi.repository import ICalGLib as ICal  # noqa: E402


def python_reader(text, start, end):
    cal = icalendar.Calendar.from_ical(text)
    out = []
    for ev in recurring_ical_events.of(cal).between(start, end):
        s = ev["DTSTART"].dt
        title = str(ev.get("SUMMARY", ""))
        if isinstance(s, dt.datetime):
            if s.tzinfo is not None:
                s = s.astimezone()  # the local zone (TZ)
            out.append(f"{s:%Y-%m-%d %H:%M} {title}")
        else:
            out.append(f"{s:%Y-%m-%d} all-day {title}")
    return sorted(out)


def libical_reader(text, start, end):
    cal = ICal.Component.new_from_string(text)
    local = ICal.Timezone.get_builtin_timezone(os.environ.get("TZ", "UTC"))
    lo = ICal.Time.new_from_string(start.strftime("%Y%m%dT000000Z"))
    hi = ICal.Time.new_from_string(end.strftime("%Y%m%dT000000Z"))
    out = []
    ev = cal.get_first_component(ICal.ComponentKind.VEVENT_COMPONENT)
    while ev is not None:
        title = ev.get_summary() or ""
        dtstart = ev.get_dtstart()
        all_day = dtstart.is_date()
        floating = not all_day and dtstart.get_timezone() is None and not dtstart.is_utc()

        def seen(comp, span, _data, title=title, all_day=all_day, floating=floating):
            t = span.get_start()
            if all_day or floating:
                # A DATE start comes back as midnight UTC of that day.
                d = dt.datetime.fromtimestamp(t, dt.timezone.utc)
                out.append(f"{d:%Y-%m-%d} all-day {title}" if all_day else f"{d:%Y-%m-%d %H:%M} {title}")
            else:
                tt = ICal.Time.new_from_timet_with_zone(t, 0, local)
                out.append(f"{tt.get_year():04d}-{tt.get_month():02d}-{tt.get_day():02d} {tt.get_hour():02d}:{tt.get_minute():02d} {title}")

        ev.foreach_recurrence(lo, hi, seen, None)
        ev = cal.get_next_component(ICal.ComponentKind.VEVENT_COMPONENT)
    return sorted(out)


def calcurse_reader(path, start, end):
    with tempfile.TemporaryDirectory() as home:
        base = ["calcurse", "-D", f"{home}/data", "-C", f"{home}/conf"]
        env = dict(os.environ, HOME=home)
        subprocess.run(base + ["-i", path], check=True, capture_output=True, env=env, stdin=subprocess.DEVNULL)
        days = (end - start).days
        res = subprocess.run(
            base
            + ["--input-datefmt", "4", "--output-datefmt", "%Y-%m-%d", "-Q", "--from", f"{start:%Y-%m-%d}", "--days", str(days),
               "--format-apt", "%(start:%Y-%m-%d %H:%M)|%m\n", "--format-recur-apt", "%(start:%Y-%m-%d %H:%M)|%m\n",
               "--format-event", "all-day|%m\n", "--format-recur-event", "all-day|%m\n"],
            check=True, capture_output=True, env=env, text=True, stdin=subprocess.DEVNULL,
        )
    out = []
    day = None
    for line in res.stdout.splitlines():
        if line.endswith(":") and len(line) == 11:
            day = line[:-1]
        elif "|" in line and day:
            when, title = line.split("|", 1)
            # An appointment is listed on every day it covers, with its own start: count it once.
            out.append(f"{day} all-day {title}" if when == "all-day" else f"{when} {title}")
    return sorted(set(out))


def main():
    path, start, end = sys.argv[1], dt.date.fromisoformat(sys.argv[2]), dt.date.fromisoformat(sys.argv[3])
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("utf-8")
    readers = {
        "python": lambda: python_reader(raw, start, end),
        "libical": lambda: libical_reader(text, start, end),
        "calcurse": lambda: calcurse_reader(path, start, end),
    }
    names = sys.argv[4].split(",") if len(sys.argv) > 4 else list(readers)
    result = {name: readers[name]() for name in names}
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
