# Start days of repeat rules by python-dateutil's rrule: the independent oracle of the rule tests.
# Reads a JSON list of cases on stdin, writes a JSON list of lists of YYYY-MM-DD on stdout.
# Each occurrence starts at 09:00 wall-clock time in the zone named by TZ, so the walk crosses
# that zone's clock changes; the day is read back in the same zone.
import json
import os
import sys
from datetime import datetime

from dateutil import rrule, tz

zone = tz.gettz(os.environ["TZ"])
FREQ = {"daily": rrule.DAILY, "weekly": rrule.WEEKLY, "monthly": rrule.MONTHLY, "yearly": rrule.YEARLY}
WEEKDAYS = [rrule.SU, rrule.MO, rrule.TU, rrule.WE, rrule.TH, rrule.FR, rrule.SA]


def at9(key):
    y, m, d = map(int, key.split("-"))
    return datetime(y, m, d, 9, 0, tzinfo=zone)


out = []
for case in json.load(sys.stdin):
    start = at9(case["date"])
    rule = case.get("rule", {})
    kw = {"dtstart": start, "interval": rule.get("interval", 1), "wkst": rrule.MO}
    if "days" in rule:
        kw["byweekday"] = [WEEKDAYS[w] for w in rule["days"]]
    if "nth" in rule:
        kw["byweekday"] = [WEEKDAYS[(start.isoweekday()) % 7](rule["nth"])]
    if "until" in rule:
        kw["until"] = at9(rule["until"])
    if "count" in rule:
        kw["count"] = rule["count"]
    rs = rrule.rruleset()
    rs.rrule(rrule.rrule(FREQ[case["repeat"]], **kw))
    for ex in case.get("exdates", []):
        rs.exdate(at9(ex))
    lo, hi = at9(case["from"]), at9(case["to"])
    out.append([d.astimezone(zone).strftime("%Y-%m-%d") for d in rs.between(lo, hi, inc=True)])
json.dump(out, sys.stdout)
