#!/usr/bin/env bash
# Smoke run of `varnex lightspecs` over the STEP models of the Debian package kicad-packages3d:
# no crash, plausible hole counts. Not run in CI (the package is about 380 MB).
#
#   scripts/lightspecs-smoke.sh [EVERY_NTH]     default 1: every STEP file of the package
#
# The package is fetched once with `apt-get download` into ~/.cache/varnex/kicad (outside the
# repository; VARNEX_CACHE moves it) and unpacked there; an unpacked copy already in that place is
# reused. Each part runs in its own process (a crash costs one file), VARNEX_JOBS at a time
# (default 4). Prints parts processed, failures, crashes, time per part and the distribution of
# hole counts; the per-part JSON lines are kept in the cache as lightspecs-smoke.jsonl.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
every=${1:-1}
jobs=${VARNEX_JOBS:-4}
cache=${VARNEX_CACHE:-$HOME/.cache/varnex}/kicad
tool=${VARNEX_TOOL:-$root/build/tools/varnex/varnex}
models=$cache/unpacked/usr/share/kicad/3dmodels

if [[ ! -x $tool ]]; then
  echo "lightspecs-smoke: build the tool first (scripts/varnex.sh test), or set VARNEX_TOOL" >&2
  exit 2
fi
if [[ ! -d $models ]]; then
  mkdir -p "$cache"
  (cd "$cache" && ls kicad-packages3d_*.deb >/dev/null 2>&1 || apt-get download kicad-packages3d)
  deb=$(ls "$cache"/kicad-packages3d_*.deb | sort | tail -n 1)
  dpkg-deb -x "$deb" "$cache/unpacked"
fi

python3 - "$tool" "$models" "$every" "$jobs" "$cache/lightspecs-smoke.jsonl" <<'PY'
import collections, concurrent.futures, json, os, statistics, subprocess, sys, time

tool, models, every, jobs, out_path = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(models) for f in fs
               if f.lower().endswith((".step", ".stp")))[::every]

def run(path):
    start = time.monotonic()
    p = subprocess.run([tool, "lightspecs", "--json", path], capture_output=True, text=True)
    return path, p.returncode, p.stdout, p.stderr, time.monotonic() - start

results = []
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    results = list(pool.map(run, files))

crashed = [(p, c, e) for p, c, _, e, _ in results if c < 0 or c > 1]
failed, holes, kinds, times, lines = [], [], collections.Counter(), [], []
for path, code, out, err, seconds in results:
    times.append(seconds)
    if code < 0 or code > 1:
        continue
    j = json.loads(out)
    lines.append(out)
    if j["result"] != "ok":
        failed.append((path, j.get("error", "")))
        continue
    holes.append(sum(k["count"] for k in j["hole_kinds"]))
    for k in j["hole_kinds"]:
        kinds["%.2f mm %s" % (k["diameter"], "through" if k["through"] else "blind")] += k["count"]
with open(out_path, "w") as f:
    f.writelines(lines)

print("parts processed: %d (every %d. STEP file of %s)" % (len(files), every, models))
print("described: %d, failed: %d, crashed: %d" % (len(holes), len(failed), len(crashed)))
for path, code, err in crashed[:10]:
    print("  crash %d: %s %s" % (code, os.path.relpath(path, models), err.strip()[-200:]))
for path, error in failed[:10]:
    print("  failed: %s: %s" % (os.path.relpath(path, models), error))
if times:
    times.sort()
    print("time per part (s, process included): mean %.3f, median %.3f, p95 %.3f, max %.3f" %
          (statistics.mean(times), times[len(times) // 2], times[int(0.95 * (len(times) - 1))], times[-1]))
    slow = sorted(results, key=lambda r: -r[4])[:3]
    print("  slowest: " + ", ".join("%s %.2f" % (os.path.basename(r[0]), r[4]) for r in slow))
buckets = [(0, 0), (1, 1), (2, 4), (5, 10), (11, 50), (51, 200), (201, 10**9)]
print("holes per part:")
for lo, hi in buckets:
    n = sum(lo <= h <= hi for h in holes)
    label = str(lo) if lo == hi else ("%d+" % lo if hi == 10**9 else "%d-%d" % (lo, hi))
    print("  %-8s %d" % (label, n))
if holes:
    print("  total %d, mean %.2f, max %d" % (sum(holes), statistics.mean(holes), max(holes)))
print("most common kinds:")
for kind, n in kinds.most_common(10):
    print("  %-24s %d" % (kind, n))
sys.exit(1 if crashed else 0)
PY
