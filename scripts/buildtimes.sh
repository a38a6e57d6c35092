#!/usr/bin/env bash
# Builds lanes from scratch and records, for each, the build time, the number
# of executables linked with the sum, maximum and mean of their link times (from
# ninja's log), and the size of the build directory.
#   buildtimes.sh <tree> <out> [lane ...]   (default: every lane)
# OVX_JOBS sets the build's parallelism (default: every core). Say what else
# was running on the machine when you quote the figures.
set -uo pipefail
tree=$1; out=$2; shift 2
lanes=${*:-"release asan arm64 tsan fuzz"}
jobs=${OVX_JOBS:-$(nproc)}
cd "$tree"
: > "$out"
for lane in $lanes; do
  rm -rf "build/$lane"
  cmake --preset "$lane" >/dev/null 2>&1 || { echo "$lane configure failed" >> "$out"; continue; }
  s=$(date +%s.%N)
  cmake --build --preset "$lane" -j "$jobs" >"/tmp/buildtimes-$lane.log" 2>&1 || echo "$lane build failed" >> "$out"
  e=$(date +%s.%N)
  python3 - "$lane" "$(echo "$e - $s" | bc)" "build/$lane/.ninja_log" >> "$out" <<'PY'
import os, sys
lane, total, log = sys.argv[1], float(sys.argv[2]), sys.argv[3]
links = []
for line in open(log):
    if line.startswith('#'):
        continue
    p = line.split('\t')
    if len(p) < 4:
        continue
    s, e, out = int(p[0]), int(p[1]), p[3].strip()
    base = os.path.basename(out)
    # Link steps of executables (no extension): the programs that carry the
    # whole framework. Plug-in modules are small and left out.
    if '.' in base:
        continue
    if 'googletest' in out or 'CMakeFiles' in out:
        continue
    links.append((e - s, out))
n = len(links)
tot = sum(l for l, _ in links) / 1000
mx = max(links)[0] / 1000 if links else 0
print(f"{lane}: build {total:.0f} s; {n} programs linked, link time sum {tot:.1f} s, "
      f"max {mx:.2f} s, mean {tot / max(n, 1):.2f} s")
PY
  du -sh "build/$lane" | awk -v l="$lane" '{print l ": build dir " $1}' >> "$out"
done
cat "$out"
