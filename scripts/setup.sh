#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config libgtest-dev
  libmad0-dev libmpg123-dev libmp3lame-dev libvorbis-dev libogg-dev libfaad-dev libfaac-dev
  libsoxr-dev libopencore-amrnb-dev libasound2-dev libflac-dev libopusenc-dev libopus-dev
  libtag1-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  ffmpeg sox lame vorbis-tools faad faac flac opus-tools strace
  python3-dev pybind11-dev python3-pytest python3-setuptools python3-wheel python3-build python3-venv
  python3-dask python3-distributed python3-numpy
  # The loaders bench's peers: libsndfile and an ffmpeg child.
  python3-soundfile python3-audioread
  help2man man-db lintian
  # The packaging tests build the tree again in Release (pip, the wheel, the
  # .deb): ccache lets the later builds take the earlier ones' objects.
  ccache
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# libfaac-dev lives in the non-free component. Derive a source entry from the
# machine's own entries for this release (same URIs and suites), so no mirror
# name is ever written down here.
NONFREE=/etc/apt/sources.list.d/drelvox-non-free.sources
# (non-free-firmware, present on many machines, is another component.)
if ! grep -rqsE '(^|[[:space:]])non-free([[:space:]]|$)' /etc/apt/sources.list /etc/apt/sources.list.d/ ; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  tmp=$(mktemp)
  tmplist=$(mktemp)
  # deb822 files: one stanza per blank-line separated block.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    awk -v codename="$codename" '
      function flush() {
        if (types != "" && uris != "" && suites ~ codename && comps ~ /(^| )main( |$)/) {
          print "Types: " types; print "URIs: " uris; print "Suites: " suites
          print "Components: non-free"
          if (signed != "") print "Signed-By: " signed
          print ""
        }
        types = uris = suites = comps = signed = ""
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
      /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
      /^Components:/ { sub(/^Components:[[:space:]]*/, ""); comps = $0 }
      /^Signed-By:/ { sub(/^Signed-By:[[:space:]]*/, ""); signed = $0 }
      END { flush() }
    ' "$f" >> "$tmp"
  done
  # One-line format: "deb [options] URI suite components..."
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    awk -v codename="$codename" '
      $1 == "deb" && $0 ~ codename && $0 ~ / main( |$)/ {
        line = $1; i = 2
        if ($2 ~ /^\[/) { while ($i !~ /\]$/) { line = line " " $i; i++ } line = line " " $i; i++ }
        print line " " $i " " $(i+1) " non-free"
      }' "$f" >> "$tmplist"
  done
  if [ -s "$tmp" ]; then
    $SUDO cp "$tmp" "$NONFREE"
  fi
  if [ -s "$tmplist" ]; then
    $SUDO cp "$tmplist" /etc/apt/sources.list.d/drelvox-non-free.list
  fi
  rm -f "$tmp" "$tmplist"
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
