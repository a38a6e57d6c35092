#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each.
# Usage: run-fuzz.sh BUILD_DIR SECONDS
set -uo pipefail
dir=$1; seconds=$2
# Leaks are fatal like any other finding: libFuzzer checks after each input
# that allocated more than it freed, and LeakSanitizer again at exit. Both
# are on by default and nothing in the tree turns them off, but the
# sanitizers take their options from the environment, where an inherited
# detect_leaks=0 would drop the check without a word: ours come last and win.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}detect_leaks=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:print_stacktrace=1"
# Targets run side by side (each is one thread), a few at a time, so the
# lane's time grows with the number of targets over the parallelism only.
par=${OVX_FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$par" -ge 1 ] || par=1
[ "$par" -le 4 ] || par=4
run_one() {
  local bin=$1 name corpus seeds args
  name=$(basename "$bin")
  corpus="$dir/corpus/$name"; mkdir -p "$corpus"
  seeds="$(dirname "$0")/../$(cat "$bin.seeds" 2>/dev/null || echo /nonexistent)"
  args=("$corpus"); [ -d "$seeds" ] && args+=("$seeds")
  "$bin" -detect_leaks=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/$name-" "${args[@]}" >"$dir/$name.log" 2>&1
  echo $? >"$dir/$name.rc"
}
mapfile -d '' bins < <(find "$dir" -maxdepth 6 -type f -name 'fuzz_*' -perm -u+x -print0 | sort -z)
for bin in "${bins[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$par" ]; do wait -n; done
  run_one "$bin" &
done
wait
passed=0; failed=0
for bin in "${bins[@]}"; do
  name=$(basename "$bin")
  if [ "$(cat "$dir/$name.rc" 2>/dev/null)" = 0 ]; then
    echo "fuzz $name: ok ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$dir/$name.log" | awk '{print $2}') runs)"
    passed=$((passed+1))
  else
    echo "fuzz $name: FAILED"; tail -40 "$dir/$name.log"
    failed=$((failed+1))
  fi
done
echo "fuzz: $passed passed, $failed failed ($par at a time)"
[ "$failed" -eq 0 ]
