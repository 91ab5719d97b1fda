#!/usr/bin/env bash
# Opus: 10 minutes of 44.1 kHz stereo WAV to Ogg Opus at 96 kbit/s against
# `opusenc --bitrate 96` (both resample to 48 kHz inside libopusenc).
# Usage: opus.sh BUILD_DIR INPUT_DIR (bench/run supplies both).
set -euo pipefail
source "$(dirname "$0")/lib.bash"
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wav="$2/stereo-44k-10min.wav"
ours=$(best_cpu_of_3 "$build/drelvox" convert "$wav" "$work/ours.opus" --bitrate 96 --quiet)
theirs=$(best_cpu_of_3 opusenc --quiet --bitrate 96 "$wav" "$work/theirs.opus")
report "WAV to Opus 96k, 10 min 44.1k stereo (CPU)" "$ours" "opusenc --bitrate 96" "$theirs"
echo "  sizes: ours $(stat -c %s "$work/ours.opus") bytes, opusenc $(stat -c %s "$work/theirs.opus") bytes"
