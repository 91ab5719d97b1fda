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

# side_by_side RUNS LABEL 'OURS' 'THEIRS': runs the two commands in turn,
# RUNS times each (after one warm-up of each), and prints the medians of wall
# and CPU time (user + system, from the kernel's accounting of the child)
# with the ratio ours / theirs, and each one's peak resident set as
# /usr/bin/time sees it (a child of Python would count the interpreter's
# pages it started with). Each command is one string split as a shell
# splits words, run without a shell.
side_by_side() {
  python3 - "$@" <<'PY'
import os, shlex, statistics, subprocess, sys, tempfile, time
runs, label, ours, theirs = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]

def run(command):
    start = time.perf_counter()
    child = subprocess.Popen(shlex.split(command), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{command}: exit status {status >> 8}")
    return wall, usage.ru_utime + usage.ru_stime

def peak_rss_mb(command):
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + shlex.split(command),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return int(report.read().split()[-1]) / 1024

figures = {ours: [], theirs: []}
run(ours), run(theirs)
for _ in range(runs):
    for command in (ours, theirs):
        figures[command].append(run(command))
med = {c: [statistics.median(f[i] for f in figures[c]) for i in range(2)] for c in figures}
rss = {c: statistics.median(peak_rss_mb(c) for _ in range(3)) for c in figures}
print(f"{label}")
for name, c in (("ours", ours), ("theirs", theirs)):
    wall, cpu = med[c]
    print(f"  {name:6} wall {wall * 1000:7.1f} ms  cpu {cpu * 1000:7.1f} ms  "
          f"peak RSS {rss[c]:5.1f} MB  {c}")
ratio = [med[ours][i] / med[theirs][i] if med[theirs][i] > 0 else float("nan")
         for i in range(2)]
print(f"  ratio  wall {ratio[0]:.2f}  cpu {ratio[1]:.2f}")
PY
}
