# 10 minutes of 44.1 kHz 16-bit stereo WAV copied through the graph.
in="$WORK/wavcopy-in.wav"
[ -f "$in" ] || sox -n -r 44100 -c 2 -b 16 "$in" synth 600 sine 440 sine 660
ours=$(best_of 3 "$DRELVOX" convert "$in" "$WORK/wavcopy-ours.wav" --quiet)
sox_time=$(best_of 3 sox "$in" "$WORK/wavcopy-sox.wav")
report "WAV copy, 10 min 44.1k stereo" "$ours" "sox in.wav out.wav" "$sox_time"
echo "peak RSS ours: $(peak_rss_mb "$DRELVOX" convert "$in" "$WORK/wavcopy-ours.wav" --quiet) MB"
rm -f "$WORK/wavcopy-ours.wav" "$WORK/wavcopy-sox.wav"
