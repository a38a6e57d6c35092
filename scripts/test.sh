#!/usr/bin/env bash
# Builds KOVA and runs its tests in every lane:
#   release  native -O2 build, every test
#   lint     structure checks (scripts/check-tree.py: tiers, exported symbols,
#            errno literals) on the release build, right after it is built
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   arm64    aarch64 cross-build, tests run under qemu-aarch64-static
#            (all but those labelled "native": tests of x86-only paths or that
#            need kernel facilities user-mode emulation lacks)
#   tsan     ThreadSanitizer, the tests labelled "tsan" (lock-free code)
#   fuzz     clang libFuzzer targets, each run for a bounded time
# OVX_LANES="release asan" picks lanes; OVX_FUZZ_SECONDS sets the fuzz budget.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${OVX_JOBS:-$(nproc)}
lanes=${OVX_LANES:-"release lint asan arm64 tsan fuzz"}
fuzz_seconds=${OVX_FUZZ_SECONDS:-20}
status=0
summary=()

wanted() { [[ " $lanes " == *" $1 "* ]]; }

record() {
  if [ "$2" -eq 0 ]; then
    summary+=("lane $1: passed")
  else
    summary+=("lane $1: FAILED")
    status=1
  fi
}

build_lane() {
  local lane=$1
  if ! cmake --preset "$lane" >"build-$lane.configure.log" 2>&1; then
    cat "build-$lane.configure.log"; return 1
  fi
  rm -f "build-$lane.configure.log"
  cmake --build --preset "$lane" -j "$jobs"
}

run_lint() {
  echo "=== lane: lint ==="
  python3 scripts/check-tree.py --build build/release
}

run_lane() {
  local lane=$1
  echo "=== lane: $lane ==="
  if ! build_lane "$lane"; then
    # The checks read the release build's archives.
    [ "$lane" = release ] && wanted lint && lint_rc=1
    return 1
  fi
  if [ "$lane" = release ] && wanted lint; then
    run_lint
    lint_rc=$?
  fi
  if [ "$lane" = fuzz ]; then
    scripts/run-fuzz.sh "build/fuzz" "$fuzz_seconds"
  else
    ctest --preset "$lane" -j "$jobs" --timeout 300
  fi
}

for lane in $lanes; do
  if [ "$lane" = lint ]; then
    wanted release && continue   # runs inside the release lane
    echo "=== lane: release (build for lint) ==="
    if build_lane release; then run_lint; record lint $?; else record lint 1; fi
    continue
  fi
  lint_rc=
  run_lane "$lane"
  record "$lane" $?
  [ -n "$lint_rc" ] && record lint "$lint_rc"
done
echo "=== summary ==="
printf '%s\n' "${summary[@]}"
exit $status
