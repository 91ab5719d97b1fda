#!/usr/bin/env bash
# Makes the fuzz harnesses' seed files with the reference tools (sox, lame,
# oggenc, faac, ffmpeg): short and small, one folder per harness.
#   fuzz/make-seeds.sh DIR    -> DIR/wav, DIR/mp3, ... DIR/smaf
set -euo pipefail
seeds=${1:?usage: fuzz/make-seeds.sh DIR}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Made afresh: some tools refuse to overwrite.
for harness in wav mp3 mp3x ogg aac m4a wma amr wavx sniff flac opus smaf tags tagwrite; do rm -rf "${seeds:?}/$harness"; done
mkdir -p "$seeds/wav" "$seeds/mp3" "$seeds/mp3x" "$seeds/ogg" "$seeds/aac" "$seeds/m4a" "$seeds/wma" "$seeds/amr" \
  "$seeds/wavx" "$seeds/sniff" "$seeds/flac" "$seeds/opus" "$seeds/smaf" "$seeds/tags" "$seeds/tagwrite"
# Short tones: a seed needs the structure, not the length.
sox -n -r 8000 -c 1 -b 8 -e unsigned "$seeds/wav/mono8.wav" synth 0.01 sine 440
sox -n -r 44100 -c 2 -b 16 "$seeds/wav/stereo16.wav" synth 0.01 sine 440 sine 660
sox -n -r 48000 -c 1 -b 24 "$seeds/wav/mono24.wav" synth 0.005 sine 1000
sox -n -r 22050 -c 2 -b 32 "$seeds/wav/stereo32.wav" synth 0.005 sine 1000
sox -n -r 44100 -c 2 -b 16 "$tmp/tone.wav" synth 0.2 sine 440 sine 660
sox -n -r 8000 -c 1 -b 16 "$tmp/tone8k.wav" synth 0.2 sine 440
lame --quiet -b 32 "$tmp/tone.wav" "$seeds/mp3/cbr32.mp3"
lame --quiet -V 9 "$tmp/tone.wav" "$seeds/mp3/vbr_xing.mp3"
lame --quiet -m m -b 8 --resample 8 "$tmp/tone8k.wav" "$seeds/mp3/mpeg25_mono.mp3"
lame --quiet -b 16 --resample 22.05 --tt fuzz --add-id3v2 "$tmp/tone.wav" "$seeds/mp3/mpeg2_id3.mp3"
oggenc --quiet -q 0 "$tmp/tone.wav" -o "$seeds/ogg/stereo.ogg"
oggenc --quiet -q 0 "$tmp/tone8k.wav" -o "$seeds/ogg/mono.ogg"
# WAVE images as the MMF encoder hands them over: 16-bit, canonical header.
sox -n -r 8000 -c 1 -b 16 "$seeds/smaf/mono8k.wav" synth 0.01 sine 440
sox -n -r 4000 -c 2 -b 16 "$seeds/smaf/stereo4k.wav" synth 0.01 sine 440 sine 660
sox -n -r 44100 -c 1 -b 16 "$seeds/smaf/mono44k.wav" synth 0.002 sine 1000
# A chain whose second link changes the channel count.
cat "$seeds/ogg/mono.ogg" "$seeds/ogg/stereo.ogg" >"$seeds/ogg/chained.ogg"
# Raw AAC: ADTS with either id, mono and stereo, one behind an ID3v2 tag;
# MP4: by faac, by ffmpeg, and one whose first track is video.
sox -n -r 44100 -c 2 -b 16 "$tmp/short.wav" synth 0.1 sine 440 sine 660
sox -n -r 16000 -c 1 -b 16 "$tmp/short16k.wav" synth 0.1 sine 440
faac -q 50 --mpeg-vers 2 -o "$seeds/aac/mpeg2_stereo.aac" "$tmp/short.wav" 2>/dev/null
ffmpeg -v error -y -i "$tmp/short16k.wav" -c:a aac -b:a 24k "$seeds/aac/mpeg4_mono.aac"
{ printf 'ID3\x04\x00\x00\x00\x00\x00\x10'; head -c 16 /dev/zero; cat "$seeds/aac/mpeg4_mono.aac"; } >"$seeds/aac/id3.aac"
faac -q 50 -o "$seeds/m4a/faac.m4a" "$tmp/short.wav" 2>/dev/null
ffmpeg -v error -y -i "$tmp/short16k.wav" -c:a aac -b:a 24k "$seeds/m4a/ffmpeg.m4a"
ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=5:duration=0.2 -i "$tmp/short16k.wav" \
  -map 0:v -map 1:a -c:v mpeg4 -c:a aac -b:a 24k "$seeds/m4a/video_first.mp4"
# Both WMA versions, mono and stereo, at the lowest bit rate the encoders take.
ffmpeg -v error -y -i "$tmp/tone.wav" -t 0.1 -c:a wmav2 -b:a 24k "$seeds/wma/v2_stereo.wma"
ffmpeg -v error -y -i "$tmp/tone8k.wav" -t 0.1 -c:a wmav1 -b:a 24k "$seeds/wma/v1_mono.wma"
# AMR: the lowest and highest modes, and sox's DTX (descriptor and no-data
# frames) over a tone that stops.
sox -n -r 8000 -c 1 -b 16 "$tmp/gap8k.wav" synth 0.1 sine 440 pad 0 0.3
sox "$tmp/tone8k.wav" -t amr-nb -C 0 "$seeds/amr/mode0.amr"
sox "$tmp/tone8k.wav" -t amr-nb -C 7 "$seeds/amr/mode7.amr"
sox "$tmp/gap8k.wav" -t amr-nb -C 4 "$seeds/amr/dtx.amr"
# The WAV forms the extended reading adds: extensible, float, G.711, RF64,
# and sizes a streaming writer never set.
cp "$seeds/wav/mono24.wav" "$seeds/wavx/extensible24.wav"
ffmpeg -v error -y -i "$tmp/tone8k.wav" -t 0.01 -c:a pcm_f32le "$seeds/wavx/float.wav"
ffmpeg -v error -y -i "$tmp/tone8k.wav" -t 0.01 -c:a pcm_f64le "$seeds/wavx/double.wav"
ffmpeg -v error -y -i "$tmp/tone8k.wav" -t 0.01 -c:a pcm_alaw "$seeds/wavx/alaw.wav"
ffmpeg -v error -y -i "$tmp/tone8k.wav" -t 0.01 -c:a pcm_mulaw "$seeds/wavx/mulaw.wav"
ffmpeg -v error -y -i "$tmp/tone8k.wav" -t 0.01 -rf64 always "$seeds/wavx/rf64.wav"
ffmpeg -v error -y -i "$tmp/tone8k.wav" -t 0.01 -f wav - 2>/dev/null >"$seeds/wavx/streamed.wav"
# The same MP3 seeds for the extended reading's decoder.
cp "$seeds/mp3"/* "$seeds/mp3x/"
# Every container under a name of none, and some only FFmpeg reads.
for harness in wav mp3 ogg aac m4a wma amr; do
  for seed in "$seeds/$harness"/*; do cp "$seed" "$seeds/sniff/$harness-$(basename "$seed").xyz"; done
done
ffmpeg -v error -y -i "$tmp/tone8k.wav" -t 0.05 -c:a flac -f flac "$seeds/sniff/flac.xyz"
ffmpeg -v error -y -i "$tmp/tone8k.wav" -t 0.05 -c:a pcm_s16be -f aiff "$seeds/sniff/aiff.xyz"
# FLAC and Opus as our encoders write them (the reference tools' defaults
# are the same framing): 16 and 24 bit, mono and stereo, with a seek table.
flac --silent -0 -o "$seeds/flac/stereo16.flac" "$tmp/short.wav"
sox "$seeds/wav/mono24.wav" "$tmp/mono24.wav"
flac --silent -8 -o "$seeds/flac/mono24.flac" "$tmp/mono24.wav" 2>/dev/null
opusenc --quiet --bitrate 16 "$tmp/short.wav" "$seeds/opus/stereo.opus"
opusenc --quiet --bitrate 6 "$tmp/tone8k.wav" "$seeds/opus/mono8k.opus"
# Tagged files, each behind the byte that gives the tag harness its name's
# extension (0 .mp3, 1 .ogg, 2 .m4a, 3 .wma, 4 .wav, 5 .flac): every field,
# non-ASCII text and a small cover where the container holds one; then two
# damaged ones, a frame past the end and a picture declared at 2 GB.
ffmpeg -v error -y -f lavfi -i color=c=red:s=8x8:d=1 -frames:v 1 "$tmp/cover.png"
tag_seed() { # SELECTOR NAME cover|- FFMPEG-OUTPUT-OPTIONS...
  local selector=$1 name=$2 cover=()
  [ "$3" = cover ] && cover=(-i "$tmp/cover.png" -map 0:a -map 1:v -c:v copy -disposition:v attached_pic)
  shift 3
  ffmpeg -v error -y -i "$tmp/tone8k.wav" "${cover[@]}" -t 0.05 -metadata title='Ærø — 東京' \
    -metadata artist=A -metadata album=B -metadata track=3/12 -metadata disc=1/2 -metadata date=2024 \
    "$@" "$tmp/$name"
  { printf "\\x$selector"; cat "$tmp/$name"; } >"$seeds/tags/$name"
}
tag_seed 00 v23.mp3 cover -id3v2_version 3
tag_seed 00 v24.mp3 - -id3v2_version 4
tag_seed 01 tagged.ogg - -c:a libvorbis
tag_seed 02 tagged.m4a cover -c:a aac
tag_seed 03 tagged.wma - -c:a wmav2
tag_seed 04 info.wav -
tag_seed 05 tagged.flac cover
# An ID3v2.4 tag whose one frame says 16 MB; an APIC frame that says 2 GB.
{ printf '\x00ID3\x04\x00\x00\x00\x00\x00\x20TIT2\x07\x7f\x7f\x7f\x00\x00\x03abc'
  head -c 14 /dev/zero; tail -c +11 "$tmp/v24.mp3"; } >"$seeds/tags/frame_past_end.mp3"
{ printf '\x00ID3\x03\x00\x00\x00\x00\x00\x30APIC\x7f\xff\xff\xff\x00\x00\x00image/png\x00\x03\x00'
  head -c 24 /dev/zero; tail -c +11 "$tmp/v24.mp3"; } >"$seeds/tags/picture_2gb.mp3"
# Chapters (CHAP) and tables of contents (CTOC) nested 50 deep, a title
# innermost: TagLib reads each level by calling itself, and mutation alone
# never builds such a chain.
syncsafe() { printf '\\x%02x' $(($1 >> 21 & 127)) $(($1 >> 14 & 127)) $(($1 >> 7 & 127)) $(($1 & 127)); }
nested_seed() { # CHAP|CTOC NAME
  local id=$1 fields depth=50 title=12 level
  if [ "$id" = CHAP ]; then fields='c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  else fields='t\x00\x03\x01u\x00'; fi
  local step=$((10 + $(printf "$fields" | wc -c)))
  { printf '\x00ID3\x04\x00\x00'; printf "$(syncsafe $((depth * step + title)))"
    for ((level = 0; level < depth; level++)); do
      printf '%s' "$id"; printf "$(syncsafe $(((depth - level - 1) * step + title + step - 10)))"
      printf "\x00\x00$fields"
    done
    printf 'TIT2\x00\x00\x00\x02\x00\x00\x03x'
    cat "$tmp/v24.mp3"; } >"$seeds/tags/$2"
}
nested_seed CHAP chapters_deep.mp3
nested_seed CTOC contents_deep.mp3
# Tag sets for the header tags (fuzz/FuzzTagWrite.cpp): a field is its
# index in the field list, a two-byte length and the value (0x40 on the
# index: repeated); 0x80 starts the cover, its MIME type's length and type,
# then the picture.
tw_field() { # INDEX VALUE
  local n; n=$(printf '%s' "$2" | wc -c)
  printf "$(printf '\\x%02x\\x%02x\\x%02x' "$1" $((n & 255)) $((n >> 8)))"; printf '%s' "$2"; }
tw_cover() { # MIME FILE
  printf "$(printf '\\x80\\x%02x' ${#1})"; printf '%s' "$1"; cat "$2"; }
ffmpeg -v error -y -f lavfi -i color=c=blue:s=12x10:d=1 -frames:v 1 "$tmp/cover.jpg"
ffmpeg -v error -y -f lavfi -i color=c=green:s=6x5:d=1 -frames:v 1 "$tmp/cover.gif"
{ tw_field 0 'Title'; tw_field 1 'A'; tw_field 2 'B'; tw_field 3 'AA'; tw_field 4 3/12
  tw_field 5 1/2; tw_field 6 2024; tw_field 7 Rock; tw_field 8 'x=y'; tw_field 9 C; tw_field 10 'la la'
  tw_cover image/png "$tmp/cover.png"; } >"$seeds/tagwrite/png"
{ tw_field 0 'Ærø — 東京'; tw_field 4 7; tw_cover image/jpeg "$tmp/cover.jpg"; } >"$seeds/tagwrite/jpeg"
{ tw_field 4 /12; tw_field 5 2/; tw_cover 'image/gif' "$tmp/cover.gif"; } >"$seeds/tagwrite/gif"
{ printf '\x00\x03\x00\xff\xfe\xc3'; printf '\x01\x00\x00'; tw_field 4 abc
  printf '\x80\x05im\x00\x1b\xff\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR'; } >"$seeds/tagwrite/odd"
{ printf '\x40\x04\x00\xffabcd'; tw_field 1 A; } >"$seeds/tagwrite/long"
# A MIME type with a NUL inside: ID3v2 ends the type there.
{ tw_field 0 T; printf '\x80\x0bimage/png\x00x'; cat "$tmp/cover.png"; } >"$seeds/tagwrite/mime_nul"
