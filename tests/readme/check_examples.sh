#!/usr/bin/env bash
# Runs the shell examples of the README and compares what they print and their exit status
# with what it shows, so that an example that has gone stale fails the suite.
#   check_examples.sh README BIN_DIR CORPUS_DIR
#
# An example is a fenced block right after a line "<!-- example -->". In it, "$ COMMAND" lines
# are run from the README's folder with BIN_DIR first on PATH; the lines up to the next command
# are what it prints (standard output and standard error together), and a last line
# "[exit status N]" is its status (0 when none is shown). Each block's commands get a fresh
# folder in place of /tmp/, and CORPUS_DIR in place of ../shared/corpus.
set -euo pipefail

readme=$1 bin=$2 corpus=$3
root=$(cd "$(dirname "$readme")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export PATH="$bin:$PATH"

blocks=0 commands=0 failures=0

substitute() {
  local text=$1
  text=${text//..\/shared\/corpus/$corpus}
  printf '%s' "${text//\/tmp\//$work/}"
}

# Runs one command and compares it with what the README shows for it.
check() {
  local command=$1 shown=$2 line=$3
  local want_status=0
  if [[ $shown =~ (^|$'\n')\[exit\ status\ ([0-9]+)\]$ ]]; then
    want_status=${BASH_REMATCH[2]}
    shown=${shown%"${BASH_REMATCH[0]}"}
  fi
  local got status=0
  got=$(cd "$root" && bash -c "$(substitute "$command")" 2>&1 </dev/null) || status=$?
  local want
  want=$(substitute "$shown")
  commands=$((commands + 1))
  if [ "$got" != "$want" ] || [ "$status" != "$want_status" ]; then
    failures=$((failures + 1))
    echo "README line $line: \$ $command"
    echo "  exit status $status (the README shows $want_status); what it printed against what is shown:"
    diff -u --label shown --label printed <(printf '%s\n' "$want") <(printf '%s\n' "$got") |
      sed 's/^/    /' || true
  fi
}

marked=no in_block=no number=0 command="" shown="" command_line=0
while IFS= read -r text || [ -n "$text" ]; do
  number=$((number + 1))
  stripped=${text#"${text%%[![:space:]]*}"}
  if [ "$in_block" = no ]; then
    if [ "$stripped" = "<!-- example -->" ]; then
      marked=yes
    elif [ "$marked" = yes ] && [[ $stripped == '```'* ]]; then
      in_block=yes marked=no command=""
      indent=$((${#text} - ${#stripped}))
      blocks=$((blocks + 1))
      work="$scratch/block$blocks"
      mkdir -p "$work"
    elif [ -n "$stripped" ]; then
      marked=no
    fi
    continue
  fi
  if [[ $stripped == '```'* ]]; then
    [ -n "$command" ] && check "$command" "$shown" "$command_line"
    in_block=no
    continue
  fi
  text=${text:$indent}
  if [[ $text == '$ '* ]]; then
    [ -n "$command" ] && check "$command" "$shown" "$command_line"
    command=${text#'$ '} shown="" command_line=$number
  elif [ -n "$command" ]; then
    shown+="${shown:+$'\n'}$text"
  fi
done <"$readme"

echo "README examples: $commands commands in $blocks blocks, $failures differ"
[ "$blocks" -gt 0 ] || { echo "no marked examples found in $readme"; exit 1; }
[ "$failures" -eq 0 ]
