#!/usr/bin/env bash
# Builds the fuzz harnesses with clang in build-fuzz, makes small seed files
# (fuzz/make-seeds.sh) and runs each harness in turn, niced, one process at a
# time: the decoders (wav mp3 ogg aac m4a wma amr), the extended WAV and MP3
# reading (wavx, mp3x), the content sniffing (sniff, every format under a
# name of none), FLAC through libFLAC and Opus through FFmpeg (flac, opus), our SMAF libraries
# (smaf, fed WAVE images), the tag reading (tags) and the tags each writer
# renders into its own header (tagwrite, no files).
#   fuzz/run.sh [seconds per harness, default 120] [harness ...]
#   FUZZ_RUNS=N fuzz/run.sh 900 wav  # stop after N executions, or the time
# The harnesses write each input to a file: on tmpfs (/dev/shm) when there
# is one, which runs several times faster than a disk.
# Prints executions, coverage and findings per harness and appends them to
# build-fuzz/results.tsv (fuzz/RESULTS.md sums that log). Corpora grow in
# build-fuzz/corpus/<harness>; crashes, hangs and leaks land in
# build-fuzz/artifacts/<harness>/ (replay one: build-fuzz/fuzz_<harness> FILE).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${1:-120}
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(wav mp3 mp3x ogg aac m4a wma amr wavx sniff flac opus smaf tags tagwrite)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDRELVOX_FUZZ=ON -DDRELVOX_TESTS=OFF >/dev/null
nice -n 19 cmake --build "$build" -j2 --target "${harnesses[@]/#/fuzz_}" >/dev/null

seeds="$build/seeds"
"$root/fuzz/make-seeds.sh" "$seeds"

limit=(-max_total_time="$seconds")
[ -n "${FUZZ_RUNS:-}" ] && limit+=(-runs="$FUZZ_RUNS")
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
results="$build/results.tsv"
[ -f "$results" ] || printf 'date\tharness\tseconds\texecutions\tcoverage\tfeatures\tcorpus\tfindings\n' >"$results"
printf '%-6s %9s %12s %9s %9s %7s %9s\n' harness seconds executions coverage features corpus findings
for name in "${harnesses[@]}"; do
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  # One log per run: two runs of one harness at once must not share it.
  log="$build/$name.$$.log"
  mkdir -p "$corpus" "$artifacts"
  before=$(find "$artifacts" -type f | wc -l)
  start=$(date +%s)
  # TagLib builds every object a damaged ASF header counts: a fifth of a
  # second natively, seconds under ASan's allocator on a busy machine. Slow,
  # bounded, and no hang, which the timeout is there to catch.
  timeout=10
  [ "$name" = tags ] && timeout=30
  # One process: the machine is shared. -timeout catches hangs, ASan leaks.
  LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
    nice -n 19 "$build/fuzz_$name" "$corpus" "$seeds/$name" \
    -dict="$root/fuzz/$name.dict" "${limit[@]}" -timeout="$timeout" \
    -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$log" 2>&1 || true
  elapsed=$(($(date +%s) - start))
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  last=$(grep -aE '^#[0-9]+' "$log" | tail -n 1)
  coverage=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  findings=$(($(find "$artifacts" -type f | wc -l) - before))
  files=$(find "$corpus" -type f | wc -l)
  printf '%-6s %9s %12s %9s %9s %7s %9s\n' "$name" "$elapsed" "${executions:-?}" \
    "${coverage:-?}" "${features:-?}" "$files" "$findings"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$name" "$elapsed" \
    "${executions:-0}" "${coverage:-}" "${features:-}" "$files" "$findings" >>"$results"
  if [ "$findings" -gt 0 ] || grep -qE '^(==[0-9]+==ERROR|SUMMARY)' "$log"; then
    grep -E '^(==[0-9]+==|SUMMARY|Test unit written)|runtime error' "$log" | head -n 20
  fi
done
