#!/usr/bin/env bash
# DebianPackageTest.sh BUILD_DIR
# Builds the .deb packages as a release would (its own Release build under
# BUILD_DIR/deb, prefix /usr, kept between runs so a rerun is incremental)
# and checks them as Debian's tools see them: the four packages and what
# each holds, their dependencies on each other, a copyright file and a
# compressed changelog in each, no Windows-named library in the system's
# library folder, and lintian without errors.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# As deep below the tree as pip's build folder (python/build/temp.*/cmake):
# ccache takes paths relative to the build folder, so that the Python
# package's test and this one then share each other's compiled objects.
build=$1/deb/release/cmake
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh installs it)"

# ccache, when there is one, shares the compiler's work with other builds.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$source_dir
fi
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DDRELVOX_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" >"$build/build.txt" 2>&1 || fail "build: $(tail -20 "$build/build.txt")"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >cpack.txt 2>&1) || fail "cpack: $(tail -20 "$build/cpack.txt")"

version=$(dpkg-deb -f "$build"/libdrelvox1_*.deb Version)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
contents() { dpkg-deb -c "$build/$1"_*.deb | awk '{ print $6 }' | sed 's|^\./|/|'; }
has() { contents "$1" | grep -qx -- "$2" || fail "$1 lacks $2"; }
lacks() { ! contents "$1" | grep -qE -- "$2" || fail "$1 holds $(contents "$1" | grep -E -- "$2" | head -1)"; }

for package in libdrelvox1 libdrelvox-dev drelvox python3-drelvox; do
  [ -f "$(ls "$build/${package}"_*.deb 2>/dev/null | head -1)" ] || fail "no $package package"
  has $package /usr/share/doc/$package/copyright
  has $package /usr/share/doc/$package/changelog.Debian.gz
done
has libdrelvox1 "/usr/lib/$multiarch/libdrelvox.so.1"
for private in wscma5.dll CnvMA5SMAF.dll libdrelvox-ffmpeg.so; do
  has libdrelvox1 "/usr/lib/$multiarch/drelvox/$private"
done
lacks libdrelvox1 "^/usr/lib/$multiarch/[^/]*\.dll$|/include/|\.pc$|/bin/"
has libdrelvox-dev "/usr/lib/$multiarch/libdrelvox.so"
has libdrelvox-dev "/usr/lib/$multiarch/pkgconfig/drelvox.pc"
has libdrelvox-dev "/usr/lib/$multiarch/cmake/Drelvox/DrelvoxConfig.cmake"
has libdrelvox-dev /usr/include/drelvox/control/CVarnelle.h
has drelvox /usr/bin/drelvox
has drelvox /usr/share/man/man1/drelvox.1.gz
has drelvox /usr/share/bash-completion/completions/drelvox
has python3-drelvox /usr/lib/python3/dist-packages/drelvox/__init__.py
has python3-drelvox /usr/lib/python3/dist-packages/drelvox/py.typed
contents python3-drelvox | grep -q '^/usr/lib/python3/dist-packages/drelvox/_api\..*\.so$' ||
  fail "python3-drelvox lacks the native module"
lacks python3-drelvox "__pycache__|\.pyc$|libdrelvox"

depends() { dpkg-deb -f "$build/$1"_*.deb Depends; }
for package in libdrelvox-dev drelvox python3-drelvox; do
  depends $package | grep -qF "libdrelvox1 (= $version)" ||
    fail "$package does not depend on libdrelvox1 (= $version): $(depends $package)"
done
depends python3-drelvox | grep -q 'python3 (>= 3\.' || fail "python3-drelvox: $(depends python3-drelvox)"
depends libdrelvox1 | grep -q 'libmp3lame' || fail "libdrelvox1 lacks the codecs: $(depends libdrelvox1)"
[ "$(dpkg-deb -f "$build"/libdrelvox1_*.deb Section)" = libs ] || fail "libdrelvox1 is not in libs"

# Without a run path: the libraries are found in the system's folders.
for deb in "$build"/drelvox_*.deb "$build"/python3-drelvox_*.deb; do
  tree=$(mktemp -d) && dpkg-deb -x "$deb" "$tree"
  while read -r binary; do
    ! readelf -d "$binary" | grep -qE 'RPATH|RUNPATH' || fail "$(basename "$binary") has a run path"
  done < <(find "$tree" -type f \( -name '*.so' -o -path '*/bin/*' \))
  rm -rf "$tree"
done

lintian --tag-display-limit 0 "$build"/*.deb >"$build/lintian.txt" 2>&1 || true
if grep -q '^E: ' "$build/lintian.txt"; then
  fail "lintian errors:
$(grep '^E: ' "$build/lintian.txt")"
fi
echo "packages built: $(cd "$build" && ls ./*.deb | xargs -n1 basename | tr '\n' ' ')"
echo "lintian: $(grep -c '^W: ' "$build/lintian.txt" || true) warnings, no errors"
