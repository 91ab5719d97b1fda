#!/usr/bin/env bash
# PythonInstallTest.sh PYTHON
# From a copy of the source tree as a fresh clone has it: pip installs
# ./python into a new venv (with the system's packages, offline), and the
# installed package converts with no registration; `python3 -m build` then
# makes a wheel from the project root that holds the native modules and the
# libraries they load, which installs into a venv of its own and passes the
# package's tests there, with no source or build tree in sight.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
python=$1

# Tracked files and new ones not ignored: no build folder comes along. A
# tree that is no git checkout (an exported one, or a machine without git)
# is copied without its build folders.
mkdir "$work/src"
if command -v git >/dev/null && git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$work/src"
else
  tar -C "$source_dir" --exclude='./build*' --exclude='__pycache__' --exclude='./out' \
    --exclude='./python/dist' --exclude='./python/*.egg-info' --exclude='./example.mp3' -cf - . |
    tar -xf - -C "$work/src"
fi
cd "$work/src"

# Both builds below compile the same tree: ccache, when there is one, does
# the second from the first (and a rerun from the last run), keyed on paths
# relative to the copy so that its temporary name does not matter.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$work
fi

"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q --no-build-isolation --no-index ./python >"$work/pip.txt" 2>&1 ||
  fail "pip install: $(tail -20 "$work/pip.txt")"

# No registry at all: the direct API needs none.
export XDG_DATA_HOME=$work/empty
"$work/venv/bin/python" -c "import drelvox; drelvox.convert('examples/example.wav', 'x.mp3')" ||
  fail "the installed package does not convert"
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 x.mp3)
awk -v d="$duration" 'BEGIN { exit !(d > 2.9 && d < 3.2) }' || fail "MP3 of $duration s"
# The SMAF libraries are found beside the installed library.
(cd "$work" && "$work/venv/bin/python" -c \
  "import drelvox; drelvox.convert('$work/src/examples/example.wav', 'x.mmf', rate=8000, channels=1)") ||
  fail "the installed package cannot write MMF"
installed=$("$work/venv/bin/python" -c "import drelvox, os; print(os.path.dirname(drelvox.__file__))")
case $installed in "$work/venv/"*) ;; *) fail "drelvox imported from $installed" ;; esac
[ -f "$installed/py.typed" ] || fail "no py.typed"

# The wheel from the project root, which defers to python/ (so `pip install .`
# works there too).
"$python" -m build --wheel --no-isolation --outdir "$work/dist" . >"$work/build.txt" 2>&1 ||
  fail "python3 -m build: $(tail -20 "$work/build.txt")"
wheel=$(ls "$work"/dist/drelvox-*.whl)
listing=$("$python" -m zipfile -l "$wheel")
for member in drelvox/_api. drelvox/_host. drelvox/libdrelvox.so.1 drelvox/libdrelvox-ffmpeg.so drelvox/wscma5.dll \
  drelvox/CnvMA5SMAF.dll drelvox/py.typed drelvox/dask.py; do
  grep -qF "$member" <<<"$listing" || fail "the wheel lacks $member"
done

# The wheel alone: a venv of its own (the system's packages for pytest and
# Dask only), the tests and the example copied out, the source tree moved
# away. The tests that need the drelvox command skip.
"$python" -m venv --system-site-packages "$work/wheel-venv"
"$work/wheel-venv/bin/pip" install -q --no-index --no-deps "$wheel" >"$work/wheel-pip.txt" 2>&1 ||
  fail "pip install of the wheel: $(tail -20 "$work/wheel-pip.txt")"
mkdir -p "$work/away/python" "$work/away/examples"
cp -r python/tests "$work/away/python/tests"
cp examples/convert.py "$work/away/examples/"
cd "$work" && mv "$work/src" "$work/src-moved"
(cd "$work/away" && env -u DRELVOX_BUILD -u PYTHONPATH -u LD_PRELOAD PYTHONDONTWRITEBYTECODE=1 \
  "$work/wheel-venv/bin/python" -m pytest -q -p no:cacheprovider python/tests) \
  >"$work/wheel-tests.txt" 2>&1 || fail "the wheel's tests: $(tail -40 "$work/wheel-tests.txt")"
tail -1 "$work/wheel-tests.txt"
echo "pip installed, converted, wheel built, its tests passed in a venv of its own"
