#!/usr/bin/env bash
# Builds KOVA and runs its tests in every lane:
#   release  native -O2 build, every test but those labelled "leaks"
#   lint     structure checks (scripts/check-tree.py: tiers, exported symbols,
#            errno literals) on the release build, right after it is built
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer, every test (the
#            only lane that runs those labelled "leaks": long searches whose
#            verdict is the leak checker's)
#   arm64    aarch64 cross-build, tests run under qemu-aarch64-static
#            (all but those labelled "native": tests of x86-only paths or that
#            need kernel facilities user-mode emulation lacks, and "leaks")
#   tsan     ThreadSanitizer, the tests labelled "tsan" (lock-free code)
#   fuzz     clang libFuzzer targets, each run for a bounded time
# OVX_LANES="release asan" picks lanes; OVX_FUZZ_SECONDS sets the fuzz budget.
# Every test that skips is listed at the end of its lane with its reason;
# under CI (CI=true) a skip whose reason scripts/ci-skips.txt does not
# accept for the lane fails the test. Each lane's wall time is printed.
#
# While a lane's tests run, the next lane is built beside them at the
# lowest CPU priority (its output kept in build-<lane>.build.log and printed
# when that lane starts): the tests wait on links, timers and guests much of
# the time, and the build takes what they leave. OVX_SERIAL_BUILDS=1 builds
# each lane only when it starts.
#
# OVX_DROP_BUILDS=1 (CI sets it) removes a lane's build tree once its tests
# have run and their failures and skips are noted: five trees at once would
# need three times the disk of the two that build and test side by side.
# Then the next lane is built beside the tests only while the disk keeps
# OVX_EARLY_BUILD_GIB (default 14) GiB free; else it is built when it starts.
# The sanitizer lanes keep line tables only (-g1), in the programs rather
# than in split files, which their reports read for file and line; the
# asan lane's undefined-behaviour checks trap (ASAN_OPTIONS=handle_sigill=1
# reports the trap with its stack) instead of calling a runtime that needs
# a descriptor per check: with AddressSanitizer padding every descriptor,
# those made each test program five times its data.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${OVX_JOBS:-$(nproc)}
lanes=${OVX_LANES:-"release lint asan arm64 tsan fuzz"}
fuzz_seconds=${OVX_FUZZ_SECONDS:-20}
status=0
summary=()
failures=$(mktemp)
trap 'rm -f "$failures"' EXIT

wanted() { [[ " $lanes " == *" $1 "* ]]; }

failed_tests=()

# The names of a lane's failed tests and the end of each one's output, printed
# again after every lane has run: CI keeps only the tail of what this prints.
note_failures() {
  local lane=$1 list="build/$1/Testing/Temporary/LastTestsFailed.log"
  local log="build/$1/Testing/Temporary/LastTest.log"
  [ -s "$list" ] || return 0
  local name
  while IFS=: read -r _ name; do
    failed_tests+=("lane $lane: $name")
    echo "----- $lane: $name (end of its output) -----" >>"$failures"
    awk -v t="$name" '$0 ~ "Testing: "t"$" {on=1; next} on && index($0, "\""t"\" end time:") == 1 {on=0} on' \
      "$log" | tail -n 30 >>"$failures"
  done <"$list"
}

record() {
  local took=""
  [ -n "${3:-}" ] && took=" ($3 s)"
  if [ "$2" -eq 0 ]; then
    summary+=("lane $1: passed$took")
  else
    summary+=("lane $1: FAILED$took")
    status=1
  fi
}

# The tests a lane skipped, with their reasons (written by the test kit's
# listener and scripts/skip_policy.py).
skips=()
note_skips() {
  local log="$PWD/build/$1/skips.log"
  [ -s "$log" ] || { skips+=("lane $1: no test skipped"); return 0; }
  skips+=("lane $1: $(wc -l <"$log") skipped:")
  while IFS= read -r line; do skips+=("  $line"); done < <(sort "$log")
}

build_lane() {
  local lane=$1
  if ! cmake --preset "$lane" >"build-$lane.configure.log" 2>&1; then
    cat "build-$lane.configure.log"; return 1
  fi
  rm -f "build-$lane.configure.log"
  cmake --build --preset "$lane" -j "$jobs"
}

# The build lanes in the order they run (lint runs inside release).
build_order=()
for l in $lanes; do [ "$l" = lint ] || build_order+=("$l"); done
declare -A early_pid=()

# Starts the build of the lane after $1, in the background at the lowest
# priority; its exit code and time go to files the lane reads when it starts.
build_next_early() {
  [ -n "${OVX_SERIAL_BUILDS:-}" ] && return 0
  local i next=
  for i in "${!build_order[@]}"; do
    if [ "${build_order[$i]}" = "$1" ]; then next=${build_order[$((i + 1))]:-}; break; fi
  done
  [ -n "$next" ] || return 0
  if [ -n "${OVX_DROP_BUILDS:-}" ]; then
    local free_gib; free_gib=$(($(df -Pk . | awk 'NR == 2 { print $4 }') / 1024 / 1024))
    if [ "$free_gib" -lt "${OVX_EARLY_BUILD_GIB:-14}" ]; then
      echo "(lane $next is built when it starts: $free_gib GiB free)"
      return 0
    fi
  fi
  ( start=$SECONDS
    nice -n 19 bash -c "$(declare -f build_lane); jobs=$jobs; build_lane $next" >"build-$next.build.log" 2>&1
    echo $? >"build-$next.build.rc"
    echo $((SECONDS - start)) >"build-$next.build.secs" ) &
  early_pid[$next]=$!
}

# The lane's build: the one started beside the previous lane's tests when
# there is one (its output printed now), else a build here.
lane_build() {
  local lane=$1
  if [ -n "${early_pid[$lane]:-}" ]; then
    wait "${early_pid[$lane]}"
    cat "build-$lane.build.log"
    local rc; rc=$(cat "build-$lane.build.rc" 2>/dev/null)
    [[ "$rc" =~ ^[0-9]+$ ]] || rc=1
    echo "(built beside the previous lane's tests in $(cat "build-$lane.build.secs" 2>/dev/null || echo '?') s)"
    rm -f "build-$lane.build.log" "build-$lane.build.rc" "build-$lane.build.secs"
    return "$rc"
  fi
  build_lane "$lane"
}

run_lint() {
  echo "=== lane: lint ==="
  python3 scripts/check-tree.py --build build/release
}

run_lane() {
  local lane=$1
  echo "=== lane: $lane ==="
  if ! lane_build "$lane"; then
    build_next_early "$lane"
    # The checks read the release build's archives.
    [ "$lane" = release ] && wanted lint && lint_rc=1
    return 1
  fi
  if [ "$lane" = release ] && wanted lint; then
    run_lint
    lint_rc=$?
  fi
  if [ "$lane" = asan ] && wanted lint; then
    # The exported-symbol rule again on -O1 objects, whose weak
    # instantiations differ from the release build's.
    python3 scripts/check-tree.py --build build/asan symbols || lint_rc=1
  fi
  build_next_early "$lane"
  if [ "$lane" = fuzz ]; then
    scripts/run-fuzz.sh "build/fuzz" "$fuzz_seconds"
  else
    rm -f "build/$lane/Testing/Temporary/LastTestsFailed.log" "build/$lane/skips.log"
    local rc=0
    OVX_LANE=$lane OVX_SKIP_LOG="$PWD/build/$lane/skips.log" \
      ctest --preset "$lane" -j "$jobs" --timeout 300 || rc=$?
    note_skips "$lane"
    [ $rc -eq 0 ] || { note_failures "$lane"; return $rc; }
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
  start=$SECONDS
  run_lane "$lane"
  rc=$?
  [ -n "${OVX_DROP_BUILDS:-}" ] && rm -rf "build/$lane"
  record "$lane" $rc $((SECONDS - start))
  echo "=== lane $lane: $((SECONDS - start)) s ==="
  [ -n "$lint_rc" ] && record lint "$lint_rc"
done
if [ ${#failed_tests[@]} -gt 0 ]; then
  echo "=== failed tests ==="
  cat "$failures"
  printf 'FAILED %s\n' "${failed_tests[@]}"
fi
if [ ${#skips[@]} -gt 0 ]; then
  echo "=== skipped tests ==="
  printf '%s\n' "${skips[@]}"
fi
echo "=== summary ==="
printf '%s\n' "${summary[@]}"
exit $status
