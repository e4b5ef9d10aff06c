#!/bin/sh
# Runs test layers with the machine's clock moved (Debian's faketime; the clock runs on from
# there), once per instant, to show that no result depends on the hour, the date or the zone.
# Usage: tests/at-instants.sh [layer...]   (layers as for tests/run-all.mjs; default: all)
# INSTANTS overrides the list: lines of "ZONE|YYYY-MM-DD HH:MM:SS". Needs a build (scripts/dev.sh build).
# Each run's output goes to build/at-instants/<zone>-<instant>.log; one summary line per run.
set -u
cd "$(dirname "$0")/.."
command -v faketime >/dev/null || { echo "faketime is missing (Debian package faketime)" >&2; exit 2; }
: "${INSTANTS:=UTC|2027-05-12 00:05:00
UTC|2027-05-12 00:55:00
UTC|2027-05-12 01:00:00
UTC|2027-05-12 12:00:00
UTC|2027-05-12 23:50:00
UTC|2027-04-30 23:50:00
UTC|2027-12-31 23:50:00
America/New_York|2027-03-14 01:55:00
America/New_York|2027-11-07 01:55:00}"
mkdir -p build/at-instants
failed=0
while IFS='|' read -r zone instant; do
  [ -n "$instant" ] || continue
  log="build/at-instants/$(echo "$zone-$instant" | tr -c 'A-Za-z0-9-\n' '_').log"
  TZ=$zone faketime "$instant" node tests/run-all.mjs "$@" >"$log" 2>&1
  status=$?
  echo "$zone $instant: $(tail -1 "$log") (exit $status; $log)"
  [ $status -eq 0 ] || failed=1
done <<LIST
$INSTANTS
LIST
exit $failed
