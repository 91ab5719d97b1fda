# Shared helpers for the benchmark scripts: source it, do not run it.

# best_of N CMD...: prints the best wall time in seconds over N runs.
best_of() {
  local runs=$1; shift
  python3 - "$runs" "$@" <<'PY'
import subprocess, sys, time
runs = int(sys.argv[1]); cmd = sys.argv[2:]
best = None
for _ in range(runs):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(f"{best:.3f}")
PY
}

# best_cpu_of_3 CMD...: CPU seconds (user + system) of a command, best of
# three. The machine is shared, so wall-clock time would measure the
# neighbours too.
best_cpu_of_3() {
  local best="" times
  times=$(mktemp)
  for _ in 1 2 3; do
    local t
    /usr/bin/time -o "$times" -f '%U %S' "$@" >/dev/null 2>&1 || true
    t=$(tail -1 "$times" | awk '{print $1 + $2}')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  rm -f "$times"
  printf '%.3f' "$best"
}

# peak_rss_mb CMD...: peak resident set of the command in MB.
peak_rss_mb() {
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.1f\n", $1 / 1024}'
}

# ratio A B: A / B with three decimals.
ratio() { python3 -c "print(f'{$1 / $2:.3f}')"; }

# report NAME OURS_SECONDS REFERENCE_NAME REFERENCE_SECONDS
report() {
  printf '%-44s ours %7.3f s  %-22s %7.3f s  ratio %s\n' "$1" "$2" "$3" "$4" "$(ratio "$2" "$4")"
}

# best_cpu_of N CMD...: the best CPU time (user + system) in seconds over N
# runs; on a shared machine wall time measures the neighbours too.
best_cpu_of() {
  local runs=$1; shift
  local best="" t timing
  timing=$(mktemp)
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$timing" -f '%U %S' "$@" >/dev/null 2>&1
    t=$(tail -1 "$timing" | awk '{print $1 + $2}')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  rm -f "$timing"
  printf '%.3f\n' "$best"
}
