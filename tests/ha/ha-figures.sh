#!/usr/bin/env bash
# The figures of the two-machine test: each case run N times (5 unless
# --runs), one line per run, then per case the gap (last acknowledgement by
# the first hub to the first by the second), the first forward by the second
# hub after the first hub's last acknowledgement, the records the first hub
# acknowledged that were due and never forwarded, forwards that arrived twice
# and packet numbers stored twice.
#
#   ha-figures.sh [--build DIR] [--runs N] [CASE...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=5
args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --build) args+=("$1" "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
    esac
done
table=$(mktemp)
trap 'rm -f "$table"' EXIT
status=0
bash "$here/ha-test.sh" --runs "$runs" --figures "$table" "${args[@]}" || status=$?
[ "$status" -ne 77 ] || exit 77
/usr/bin/python3 - "$table" <<'PY'
import statistics, sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
cases = []
for r in rows:
    if r[0] not in cases:
        cases.append(r[0])
def s(ms): return "%.2f" % (ms / 1000.0)
print()
print("case     runs  gap s min/median/max   first forward s median  due and never forwarded  twice  ids twice  passed")
for c in cases:
    rs = [r for r in rows if r[0] == c]
    gaps = sorted(int(r[2]) for r in rs)
    first = [int(r[3]) for r in rs if int(r[3]) >= 0]
    lost = sum(int(r[5]) for r in rs); due = sum(int(r[6]) for r in rs)
    print("%-8s %4d  %s / %s / %s       %-22s  %3d of %-4d (max %d)      %5d  %9d  %d/%d" % (
        c, len(rs), s(gaps[0]), s(statistics.median(gaps)), s(gaps[-1]),
        s(statistics.median(first)) if first else "-", lost, due, max(int(r[5]) for r in rs),
        sum(int(r[7]) for r in rs), sum(int(r[8]) for r in rs),
        sum(1 for r in rs if r[10] == "passed"), len(rs)))
PY
exit "$status"
