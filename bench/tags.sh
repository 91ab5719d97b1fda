#!/usr/bin/env bash
# What carrying tags costs a conversion: 10 minutes of MP3 with every common
# tag and a 300 KB cover converted to Ogg, against the same conversion with
# --no-tags: the same input and decoding, only the tag work differs (read
# and written once per file, not per sample). The ratio should stay within 1%.
# Usage: tags.sh BUILD_DIR INPUT_DIR.
set -euo pipefail
source "$(dirname "$0")/lib.bash"
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A cover of about 300 KB: noise compresses badly, as photographs do.
ffmpeg -v error -f lavfi -i "cellauto=s=600x600:rule=30,format=rgb24" -frames:v 1 -q:v 2 \
  "$work/cover.jpg"
lame --quiet -b 192 "$2/stereo-44k-10min.wav" "$work/bare.mp3"
ffmpeg -v error -i "$work/bare.mp3" -i "$work/cover.jpg" -map 0:a -map 1:v -c copy \
  -disposition:v attached_pic -id3v2_version 3 \
  -metadata title='Ærø — 東京' -metadata artist=Artist -metadata album=Album \
  -metadata album_artist=Various -metadata track=3/12 -metadata disc=1/2 -metadata date=2021 \
  -metadata genre=Rock -metadata comment=Comment -metadata composer=Composer \
  "$work/tagged.mp3"
ours=$(best_cpu_of_3 "$build/drelvox" convert "$work/tagged.mp3" "$work/tagged.ogg" --quiet)
theirs=$(best_cpu_of_3 "$build/drelvox" convert "$work/tagged.mp3" "$work/bare.ogg" --quiet \
  --no-tags)
report "MP3 to Ogg, 10 min, tags and cover (CPU)" "$ours" "the same, --no-tags" "$theirs"
echo "  cover: $(stat -c %s "$work/cover.jpg") bytes; tagged output $(stat -c %s "$work/tagged.ogg") bytes"
# The tag work alone, which the long run's noise can hide: a one-second
# input with the same tags and cover, many runs each way; the difference
# of the medians is what carrying the tags costs a file.
ffmpeg -v error -i "$work/tagged.mp3" -t 1 -map 0 -c copy -id3v2_version 3 "$work/short.mp3"
short=$(side_by_side 21 "MP3 to Ogg, 1 s, tags and cover against --no-tags" \
  "$build/drelvox convert $work/short.mp3 $work/short.ogg --quiet --overwrite" \
  "$build/drelvox convert $work/short.mp3 $work/short-bare.ogg --quiet --overwrite --no-tags")
echo "$short"
per_file=$(awk '/^  (ours|theirs) / { for (i = 1; i <= NF; i++) if ($i == "cpu") v[++n] = $(i + 1) }
  END { printf "%.1f", v[1] - v[2] }' <<<"$short")
echo "  tag work per file: $per_file ms of CPU," \
  "$(python3 -c "print(f'{$per_file / 10 / $theirs:.2f}')") % of the 10-minute conversion"
