#!/usr/bin/env bash
# Builds KOVA and runs its tests in every lane:
#   release  native -O2 build, every test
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
lanes=${OVX_LANES:-"release asan arm64 tsan fuzz"}
fuzz_seconds=${OVX_FUZZ_SECONDS:-20}
status=0
summary=()

run_lane() {
  local lane=$1
  echo "=== lane: $lane ==="
  if ! cmake --preset "$lane" >"build-$lane.configure.log" 2>&1; then
    cat "build-$lane.configure.log"; return 1
  fi
  rm -f "build-$lane.configure.log"
  cmake --build --preset "$lane" -j "$jobs" || return 1
  if [ "$lane" = fuzz ]; then
    scripts/run-fuzz.sh "build/fuzz" "$fuzz_seconds"
  else
    ctest --preset "$lane" -j "$jobs" --timeout 300
  fi
}

for lane in $lanes; do
  if run_lane "$lane"; then
    summary+=("lane $lane: passed")
  else
    summary+=("lane $lane: FAILED")
    status=1
  fi
done
echo "=== summary ==="
printf '%s\n' "${summary[@]}"
exit $status
