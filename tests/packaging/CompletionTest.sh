#!/usr/bin/env bash
# CompletionTest.sh DRELVOX: the bash completion offers the command's
# subcommands, each subcommand's options, the formats it writes and output
# names with their extensions, as the command itself reports them.
set -uo pipefail
drelvox=$1
source "$(dirname "${BASH_SOURCE[0]}")/../../packaging/drelvox.bash"
cd "$(mktemp -d)" || exit 1
touch in.wav
failed=0

# complete EXPECTED WORD...: the completions of the last word, sorted, one line.
complete() {
  local expected=$1
  shift
  COMP_WORDS=("$drelvox" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _drelvox 2>/dev/null
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [ "$got" != "$expected" ]; then
    echo "FAIL: drelvox $*: got '$got', expected '$expected'"
    failed=1
  fi
}

complete "caps convert" c
complete "register" reg
complete "unregister" u
complete "--begin --bitrate --bits" convert in.wav --b
complete "--jobs" convert in.wav --j
complete "--loop" play in.wav --l
complete "--out-dir --overwrite" convert in.wav --o
complete "mmf mp3 mp4" convert in.wav --to m
complete "default null" play in.wav --device ''
complete "in.wav" convert i
complete "" convert in.wav --quality ""
complete "" play in.wav -q --start ""
complete "" convert in.wav -j ""
complete "out.m4a out.m4p out.mmf out.mp3 out.mp4" convert in.wav out.m
complete "out.ogg out.opus" convert in.wav out.o
exit $failed
