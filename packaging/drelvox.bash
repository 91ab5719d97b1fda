# bash completion for drelvox: subcommands, each subcommand's options and
# the output formats, all read from the command itself (its --help and caps),
# so they follow whatever the installed command offers; an output name typed
# up to its dot gets every extension the command writes.
_drelvox() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local drelvox=${COMP_WORDS[0]}
  COMPREPLY=()
  if [ "$COMP_CWORD" -eq 1 ]; then
    local commands
    commands=$("$drelvox" --help 2>/dev/null | awk '/^commands:/ { on = 1; next } on && NF == 0 { exit } on && /^  [a-z]/ { w = $1; if (sub(/,$/, "", w)) print $2; print w }' | sort -u)
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  local command=${COMP_WORDS[1]}
  case $prev in
    --format | --to)
      COMPREPLY=($(compgen -W "$("$drelvox" caps 2>/dev/null | sed -n 's/^write://p')" -- "$cur"))
      return ;;
    --out-dir)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    --device)
      COMPREPLY=($(compgen -W "default null" -- "$cur"))
      return ;;
  esac
  # Any other option with a value (its help line: "  --rate HZ  text" or
  # "  -j, --jobs N  text") takes a number or a word: nothing to offer.
  local valued
  valued=$("$drelvox" "$command" --help 2>/dev/null | awk '/^  -/ { n = ($1 ~ /,$/) ? 3 : 2; if ($n ~ /^[A-Z]/) { print $(n - 1); if (n == 3) { sub(/,$/, "", $1); print $1 } } }')
  [[ " ${valued//$'\n'/ } " == *" $prev "* ]] && return
  if [[ $cur == -* ]]; then
    local options
    # Option lines of the help: "  --name VALUE  text" or "  -j, --jobs N  text".
    options=$("$drelvox" "$command" --help 2>/dev/null | awk '/^  -/ { sub(/,$/, "", $1); print $1; if ($2 ~ /^--/) print $2 }')
    COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -f -- "$cur"))
  local name=${cur##*/}
  if [ "$command" = convert ] && [[ $name == *.* ]] && [ ${#COMPREPLY[@]} -eq 0 ]; then
    local extensions stem=${cur%.*}
    extensions=$("$drelvox" convert --help 2>/dev/null | sed -n "s/.*OUT's extension:\(.*\); WAV.*/\1/p")
    local extension
    for extension in $extensions; do
      [[ $stem$extension == "$cur"* ]] && COMPREPLY+=("$stem$extension")
    done
  fi
}
complete -F _drelvox drelvox
