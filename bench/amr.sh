#!/usr/bin/env bash
# AMR-NB in and out against sox, on 10 minutes of 8 kHz mono voice-like
# input (a gliding sawtooth with syllable-rate loudness and two formant
# boosts, band-limited to the telephone band):
#  1. WAV -> AMR at 12.2 kbit/s against `sox in.wav -t amr-nb -C 7 out.amr`.
#     sox always asks the codec for DTX, so ours runs with --dtx too: the
#     same work, and the two files should be the same bytes.
#  2. That AMR back to 16-bit WAV against `sox -t amr-nb in.amr out.wav`.
# Each in CPU time (user + system, what the machine's neighbours cannot
# inflate) and in wall time, best of three (CPU) and five (wall).
# Usage: amr.sh BUILD_DIR INPUT_DIR (bench/run supplies both).
set -euo pipefail
source "$(dirname "$0")/lib.bash"
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
drelvox="$build/drelvox"

voice="$work/voice-8k-10min.wav"
sox -n -r 8000 -c 1 -b 16 "$voice" synth 600 sawtooth 100-200 tremolo 2.3 80 \
    equalizer 500 1q 10 equalizer 1500 1q 6 lowpass 3400 gain -n -6

ours=$(best_cpu_of_3 "$drelvox" convert "$voice" "$work/ours.amr" --mode 7 --dtx --quiet)
theirs=$(best_cpu_of_3 sox "$voice" -t amr-nb -C 7 "$work/sox.amr")
report "8k mono WAV -> AMR 12.2k, 10 min (CPU)" "$ours" "sox -t amr-nb -C 7" "$theirs"
ours=$(best_of 5 "$drelvox" convert "$voice" "$work/ours.amr" --mode 7 --dtx --quiet)
theirs=$(best_of 5 sox "$voice" -t amr-nb -C 7 "$work/sox.amr")
report "8k mono WAV -> AMR 12.2k, 10 min (wall)" "$ours" "sox -t amr-nb -C 7" "$theirs"
same="differ"
cmp -s "$work/ours.amr" "$work/sox.amr" && same="are the same bytes"
echo "  sizes: ours $(stat -c %s "$work/ours.amr") bytes, sox $(stat -c %s "$work/sox.amr") bytes ($same)"
echo "  peak RSS ours: $(peak_rss_mb "$drelvox" convert "$voice" "$work/ours.amr" --mode 7 --dtx --quiet) MB" \
     " sox: $(peak_rss_mb sox "$voice" -t amr-nb -C 7 "$work/sox.amr") MB"

ours=$(best_cpu_of_3 "$drelvox" convert "$work/sox.amr" "$work/ours.wav" --quiet)
theirs=$(best_cpu_of_3 sox -t amr-nb "$work/sox.amr" -b 16 "$work/sox.wav")
report "AMR 12.2k -> WAV, 10 min (CPU)" "$ours" "sox -t amr-nb in.amr" "$theirs"
ours=$(best_of 5 "$drelvox" convert "$work/sox.amr" "$work/ours.wav" --quiet)
theirs=$(best_of 5 sox -t amr-nb "$work/sox.amr" -b 16 "$work/sox.wav")
report "AMR 12.2k -> WAV, 10 min (wall)" "$ours" "sox -t amr-nb in.amr" "$theirs"
echo "  peak RSS ours: $(peak_rss_mb "$drelvox" convert "$work/sox.amr" "$work/ours.wav" --quiet) MB" \
     " sox: $(peak_rss_mb sox -t amr-nb "$work/sox.amr" -b 16 "$work/sox.wav") MB"
