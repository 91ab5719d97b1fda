#!/usr/bin/env bash
# Sums build-fuzz/results.tsv (the log fuzz/run.sh appends to) per harness,
# as the Markdown table of fuzz/RESULTS.md.
#   fuzz/results.sh [results.tsv]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
log=${1:-$root/build-fuzz/results.tsv}
awk -F'\t' '
  NR == 1 { next }
  {
    if (!($2 in runs)) order[++n] = $2
    runs[$2]++; seconds[$2] += $3; executions[$2] += $4; findings[$2] += $8
    coverage[$2] = $5; features[$2] = $6; corpus[$2] = $7
  }
  END {
    print "| harness | runs | seconds | executions | coverage (last) | features (last) | corpus | findings |"
    print "|---|---:|---:|---:|---:|---:|---:|---:|"
    for (i = 1; i <= n; i++) {
      h = order[i]
      printf "| %s | %d | %d | %d | %s | %s | %s | %d |\n", h, runs[h], seconds[h], executions[h], coverage[h], features[h], corpus[h], findings[h]
      total += executions[h]; totalSeconds += seconds[h]; totalFindings += findings[h]
    }
    printf "| all | | %d | %d | | | | %d |\n", totalSeconds, total, totalFindings
  }' "$log"
