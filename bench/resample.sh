#!/usr/bin/env bash
# Rate and channel conversion through the whole chain.
#  1. 10 minutes of 44.1 kHz stereo WAV to 22.05 kHz mono WAV against
#     `sox in.wav -r 22050 -c 1 out.wav`: time ratio and peak RSS.
#  2. An hour of 8 kHz mono to 48 kHz stereo: peak RSS (and time against
#     sox), written to /dev/null so 700 MB of output need no disk.
# Usage: resample.sh BUILD_DIR INPUT_DIR (bench/run supplies both).
set -euo pipefail
source "$(dirname "$0")/lib.bash"
build=$1
in="$2/stereo-44k-10min.wav"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
drelvox="$build/drelvox"

ours=$(best_of 3 "$drelvox" convert "$in" "$work/ours.wav" --rate 22050 --channels 1 --quiet)
theirs=$(best_of 3 sox "$in" -r 22050 -c 1 "$work/sox.wav")
report "44.1k stereo -> 22.05k mono, 10 min" "$ours" "sox -r 22050 -c 1" "$theirs"
echo "  peak RSS ours: $(peak_rss_mb "$drelvox" convert "$in" "$work/ours.wav" --rate 22050 --channels 1 --quiet) MB" \
     " sox: $(peak_rss_mb sox "$in" -r 22050 -c 1 "$work/sox.wav") MB"

hour="$work/mono-8k-1h.wav"
sox -n -r 8000 -c 1 -b 16 "$hour" synth 3600 sine 50/3500 vol 0.3
ours=$(best_of 1 "$drelvox" convert "$hour" /dev/null --rate 48000 --channels 2 --quiet)
theirs=$(best_of 1 sox "$hour" -r 48000 -c 2 -t wav /dev/null)
report "8k mono -> 48k stereo, 1 hour" "$ours" "sox -r 48000 -c 2" "$theirs"
echo "  peak RSS ours: $(peak_rss_mb "$drelvox" convert "$hour" /dev/null --rate 48000 --channels 2 --quiet) MB" \
     " sox: $(peak_rss_mb sox "$hour" -r 48000 -c 2 -t wav /dev/null) MB"
