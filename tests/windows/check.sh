#!/usr/bin/env bash
# The control as a Windows COM server under Wine, from a fresh prefix:
# regsvr32 registers it, a VBScript run by Wine's cscript creates it by
# ProgID and converts a WAV into every format and the WMA back, ffprobe
# reads the outputs back, the small C++ host shows the events of an MP3 and
# a WMA conversion, drelvox.exe names the WMA runtime and, forced onto
# Wine's own, refuses WMA jobs with a reason, drelvox.exe unregisters and
# registers the DLL beside it, and regsvr32 /u removes the keys. Prints
# what ran and what held; exit status 0 when all held.
#
# Usage: tests/windows/check.sh BUILD   (BUILD holds drelvox.dll,
#        drelvox.exe, the SMAF stand-in DLLs and drelvox_event_host.exe)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:?usage: check.sh BUILD}" && pwd)"
for file in drelvox.dll drelvox.exe wscma5.dll CnvMA5SMAF.dll drelvox_event_host.exe; do
  [ -f "$build/$file" ] || { echo "check: $build/$file is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/drelvox-check.XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG="${WINEDEBUG:--all}"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
held() { printf 'held: %s\n' "$*"; }
failed() { printf 'FAILED: %s\n' "$*"; failures=$((failures + 1)); }
# Wine's own chatter (the missing 32-bit half, driver notes) is not ours.
quiet() { grep -v -e 'wine32' -e 'multiarch' -e 'dpkg --add' -e 'apt-get install' \
  -e '^[0-9a-f]*:err:' -e '^[0-9a-f]*:fixme:' -e '^$' || true; }
# Into a file: a server the run starts (Internet Explorer's) may hold a pipe
# open long after the program has ended.
run() {
  timeout -s KILL 120 wine "$@" </dev/null >"$work/run.log" 2>&1 || echo "(exit status $?)"
  tr -d '\r' <"$work/run.log" | quiet
}
windows_path() { winepath -w "$1" 2>/dev/null; }

wineboot -i >/dev/null 2>&1 || true
# No display here: the null graphics driver still makes real (hidden) windows.
# The prefix's desktop started without it, so it starts again with it.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true

# The server and its SMAF libraries in one folder, as installed.
mkdir -p "$work/server" "$work/out"
cp "$build"/{drelvox.dll,drelvox.exe,wscma5.dll,CnvMA5SMAF.dll,drelvox_event_host.exe} "$work/server/"
sox -n -r 44100 -c 2 -b 16 "$work/out/input.wav" synth 3 sine 440 sine 660
dll="$(windows_path "$work/server/drelvox.dll")"
class='HKCR\CLSID\{13FE6FF2-C5FB-4659-A57B-6298871735E0}'
typelib='HKCR\TypeLib\{138C6A41-A62A-4A7A-A8F7-2BBF4A37A078}'
keys=('HKCR\Drelvox.Varnelle' 'HKCR\Drelvox.Varnelle.1' "$class" "$typelib")
present() { wine reg query "$1" >/dev/null 2>&1; }

# The server's exports are its own: none of a codec library linked into it.
exports=$(x86_64-w64-mingw32-objdump -p "$build/drelvox.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
wanted='DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer DrelvoxPumpMessages DrelvoxUseAudioDevice '
if [ "$exports" = "$wanted" ]; then held "drelvox.dll exports $exports"
else failed "drelvox.dll exports $exports"; fi

echo "== wine regsvr32 $dll"
run regsvr32 "$dll"
all=1
for key in "${keys[@]}"; do present "$key" || { failed "registered: $key"; all=0; }; done
[ $all = 1 ] && held "regsvr32 wrote the ProgIDs, the class key and the type library"
echo "== InprocServer32"
wine reg query "$class\\InprocServer32" 2>/dev/null | tr -d '\r' | quiet

echo "== wine cscript //nologo convert.vbs"
run cscript //nologo "$(windows_path "$here/convert.vbs")" \
  "$(windows_path "$work/out/input.wav")" "$(windows_path "$work/out")" | tee "$work/vbs.log"
grep -q '^refused input: ConvertToMp3 = 0, LastErrorDesc = "Unable to determine decoder for input file."$' \
  "$work/vbs.log" && held "LastErrorDesc after a refused input" || failed "LastErrorDesc after a refused input"
grep -q '^VolumePercent = 1000 reads 500$' "$work/vbs.log" && held "properties set by name" ||
  failed "properties set by name"
grep -q 'CanEncodeWma = 1, CanDecodeWma = 1$' "$work/vbs.log" &&
  held "CanEncodeWma and CanDecodeWma are 1" || failed "CanEncodeWma and CanDecodeWma"

echo "== ffprobe of the outputs"
# format: the codec and the channels ffprobe must find.
# wma.wav: the WMA output converted back by the control.
declare -A expect=([mp3]="mp3 2" [wav]="pcm_s16le 1" [ogg]="vorbis 2" [aac]="aac 2" [mp4]="aac 2"
  [amr]="amr_nb 1" [mmf]="adpcm_yamaha 1" [wma]="wmav2 2" [wma.wav]="pcm_s16le 2")
for format in mp3 wav ogg aac mp4 amr mmf wma wma.wav; do
  file="$work/out/out.$format"
  if [ ! -f "$file" ]; then
    failed "$format: no output"
    continue
  fi
  read -r codec channels duration < <(ffprobe -v error -show_entries stream=codec_name,channels \
    -show_entries format=duration -of default=nw=1:nk=1 "$file" | paste -sd' ')
  echo "$format: $codec, $channels channel(s), ${duration} s"
  if [ "$format" = wma ]; then
    # The rate and the bit rate asked for (44100 Hz, 128 kbit/s).
    read -r rate bits < <(ffprobe -v error -select_streams a:0 \
      -show_entries stream=sample_rate,bit_rate -of default=nw=1:nk=1 "$file" | paste -sd' ')
    echo "wma: $rate Hz, $bits bit/s"
    [ "$rate $bits" = "44100 128000" ] && held "wma: the rate and bit rate asked for" ||
      failed "wma: $rate Hz, $bits bit/s"
  fi
  if [ "$codec $channels" = "${expect[$format]}" ] &&
     awk -v d="$duration" 'BEGIN { exit !(d > 2.9 && d < 3.2) }'; then
    held "$format output reads back"
  else
    failed "$format output: $codec $channels ${duration}"
  fi
done

for format in mp3 wma; do
  echo "== wine drelvox_event_host.exe (to $format)"
  if run "$(windows_path "$work/server/drelvox_event_host.exe")" \
    "$(windows_path "$work/out/input.wav")" "$(windows_path "$work/out/host.$format")" |
    tee "$work/host.log" && grep -q '^event host: all held$' "$work/host.log"; then
    held "the C++ host received the events of a conversion to $format"
  else
    failed "the C++ host's events (to $format)"
  fi
done

# Wine's own Windows Media runtime, tried first, cannot write WMA: ours
# serves, and caps says so. Forced onto Wine's, a WMA job is refused with a
# reason, never a crash.
echo "== wine drelvox.exe caps"
run "$(windows_path "$work/server/drelvox.exe")" caps | tee "$work/caps.log"
grep -q '^wma runtime: ours (FFmpeg); the system.s cannot serve: ' "$work/caps.log" &&
  held "caps names our runtime and why Wine's cannot serve" || failed "caps: the WMA runtime"
echo "== DRELVOX_WMA_RUNTIME=system wine drelvox.exe caps / convert to and from WMA"
export DRELVOX_WMA_RUNTIME=system
run "$(windows_path "$work/server/drelvox.exe")" caps | tee "$work/caps.log"
grep -q "^wma runtime: the system's (wmvcore.dll), as DRELVOX_WMA_RUNTIME says$" "$work/caps.log" &&
  held "the setting forces the system's runtime" || failed "the setting forces the system's runtime"
for pair in "input.wav forced.wma" "out.wma forced.wav"; do
  set -- $pair
  run "$(windows_path "$work/server/drelvox.exe")" convert "$(windows_path "$work/out/$1")" \
    "$(windows_path "$work/out/$2")" | tee "$work/forced.log"
  if grep -q '(exit status 1)' "$work/forced.log" &&
     grep -qE 'Unable to initialize WMA system|Conversion is not possible|Cannot access input file' \
       "$work/forced.log"; then
    held "forced onto Wine's runtime, $1 -> $2 is refused with a reason"
  else
    failed "forced onto Wine's runtime, $1 -> $2"
  fi
done
unset DRELVOX_WMA_RUNTIME

echo "== wine drelvox.exe register / unregister (the DLL beside the command)"
run "$(windows_path "$work/server/drelvox.exe")" unregister
present "$class" && failed "drelvox.exe unregister" || held "drelvox.exe unregister removed the class"
run "$(windows_path "$work/server/drelvox.exe")" register
present "$class" && present "$typelib" && held "drelvox.exe register wrote the class and the type library" ||
  failed "drelvox.exe register"

echo "== wine regsvr32 /u $dll"
run regsvr32 /u "$dll"
left=0
for key in "${keys[@]}"; do present "$key" && { failed "still registered: $key"; left=1; }; done
[ $left = 0 ] && held "regsvr32 /u removed the ProgIDs, the class key and the type library"
present 'HKCR\CLSID' && held "HKCR\\CLSID itself stays"

echo "== $failures failure(s)"
[ $failures = 0 ]
