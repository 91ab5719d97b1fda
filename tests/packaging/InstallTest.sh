#!/usr/bin/env bash
# InstallTest.sh BUILD_DIR cmake|pkg-config
# Installs the build into a temporary prefix, then checks what a user of the
# installed package gets: the example host builds from the installed headers
# alone (with CMake's find_package, or with pkg-config) and converts with
# progress events; the installed command finds the SMAF libraries and the
# FFmpeg module in the installed library's private folder; the man page holds every subcommand's options.
set -euo pipefail
build=$1
build_with=$2
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
pc_file=$(find "$prefix" -name drelvox.pc)
libdir=$(dirname "$(dirname "$pc_file")")
[ -L "$libdir/libdrelvox.so" ] || fail "no libdrelvox.so link in $libdir"
[ "$(objdump -p "$libdir/libdrelvox.so.1" | awk '/SONAME/ { print $2 }')" = libdrelvox.so.1 ] ||
  fail "SONAME is not libdrelvox.so.1"
# What the library loads at run time lies in its private folder, never among
# the system's libraries.
for standin in wscma5.dll CnvMA5SMAF.dll libdrelvox-ffmpeg.so; do
  [ -f "$libdir/drelvox/$standin" ] || fail "$standin is not in $libdir/drelvox"
  [ ! -e "$libdir/$standin" ] || fail "$standin is in the library folder itself"
done

# Each installed header compiles on its own from the installed tree alone.
while read -r header; do
  g++ -std=c++20 $HOST_FLAGS -fsyntax-only -I"$prefix/include/drelvox" -include "$header" -x c++ /dev/null ||
    fail "$header does not compile on its own"
  { grep -ho '#include "[^"]*"' "$header" || true; } | sed 's/#include "\(.*\)"/\1/' | while read -r included; do
    [ -f "$prefix/include/drelvox/$included" ] || fail "$header includes $included, not installed"
  done
done < <(find "$prefix/include/drelvox" -name '*.h')

host=$work/host
case $build_with in
cmake)
  cmake -S "$source_dir/examples/host" -B "$work/host-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="$HOST_FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$HOST_FLAGS" >/dev/null
  cmake --build "$work/host-build" >/dev/null
  host=$work/host-build/host
  ;;
pkg-config)
  # The headers need C++20, which the package's flags say: the compiler's
  # default standard is older.
  # shellcheck disable=SC2046
  g++ $HOST_FLAGS "$source_dir/examples/host/host.cpp" -o "$host" \
    $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs drelvox)
  export LD_LIBRARY_PATH=$libdir
  ;;
*) fail "build with cmake or pkg-config, not $build_with" ;;
esac

"$host" "$source_dir/examples/example.wav" "$work/out.mp3" >"$work/host.txt"
grep -q '^input: 3000 ms$' "$work/host.txt" || fail "host: $(cat "$work/host.txt")"
grep -q '^progress 100%$' "$work/host.txt" || fail "no progress events: $(cat "$work/host.txt")"
grep -q '^result: Operation completed successfully.$' "$work/host.txt" || fail "host result"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/out.mp3")
awk -v d="$duration" 'BEGIN { exit !(d > 2.9 && d < 3.2) }' || fail "MP3 of $duration s"

# The installed command runs from its own folder and finds the stand-ins
# in the installed library's private folder.
"$prefix/bin/drelvox" caps | grep -q '^encode mmf: yes$' || fail "installed command finds no SMAF"
"$prefix/bin/drelvox" convert "$source_dir/examples/example.wav" "$work/out.mmf" --rate 8000 \
  --channels 1 || fail "installed command cannot write MMF"
# ... and the FFmpeg module, which neither it nor the library links.
"$prefix/bin/drelvox" caps | grep -q '^decode wma: yes$' || fail "installed command finds no FFmpeg module"
"$prefix/bin/drelvox" convert "$source_dir/examples/example.wav" "$work/out.m4a" ||
  fail "installed command cannot write MP4"
for binary in "$prefix/bin/drelvox" "$libdir/libdrelvox.so.1"; do
  ! ldd "$binary" | grep -q libav || fail "$binary links FFmpeg"
done

man_page=$(find "$prefix" -name drelvox.1.gz)
[ -n "$man_page" ] || fail "no compressed man page"
page=$(MANWIDTH=100 man -l "$man_page" 2>/dev/null)
for expected in "drelvox - convert, play and inspect audio files" "--out-dir" "--device" "--json"; do
  grep -qF -- "$expected" <<<"$page" || fail "man page lacks $expected"
done
echo "installed, built with $build_with, converted"
