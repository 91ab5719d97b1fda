#!/usr/bin/env bash
# Reading through FFmpeg's libraries, which the command does for what none of
# our own decoders reads: 10 minutes of FLAC decoded to WAV, against
# `ffmpeg -i x.flac -f wav -`. Usage: flac.sh BUILD_DIR INPUT_DIR.
set -euo pipefail
source "$(dirname "$0")/lib.bash"
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -i "$2/stereo-44k-10min.wav" -c:a flac "$work/x.flac"
ours=$(best_cpu_of_3 "$build/drelvox" convert "$work/x.flac" /dev/null --quiet)
theirs=$(best_cpu_of_3 ffmpeg -v error -i "$work/x.flac" -f wav -)
report "FLAC to WAV, 10 min 44.1k stereo (CPU)" "$ours" "ffmpeg -f wav -" "$theirs"
