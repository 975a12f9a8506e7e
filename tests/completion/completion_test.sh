#!/usr/bin/env bash
# Checks the bash completion that the Debian package installs: options,
# lists (*.LST) and banks (*.DAT), in a folder of its own.
#
# usage: tests/completion/completion_test.sh packaging/bash-completion
# Needs bash-completion (Debian package bash-completion).
# Not -e or -u: the completion functions of bash-completion rely on neither.
set -o pipefail
completion=$(realpath "$1")
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
# shellcheck source=/dev/null
source "$completion"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
touch MORSE.DAT OTHER.dat GAME.LST notes.txt CD.WAV TUNE.mp3
mkdir CLIPS

failed=0
# expect FUNCTION "WORDS ..." "COMPLETIONS ..." : the words typed so far, the
# last of them being completed, and what must be offered, sorted.
expect() {
  local function=$1 words=$2 wanted=$3
  read -r -a COMP_WORDS <<<"$words"
  [[ $words == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  if [[ $got != "$wanted" ]]; then
    echo "completion: '$words' offers '$got', not '$wanted'"
    failed=1
  fi
}
expect _sonabind "sonabind " "CLIPS GAME.LST"
expect _sonafit "sonafit " "CD.WAV CLIPS TUNE.mp3"
expect _sonafit "sonafit --l" "--like --list"
expect _sonafit "sonafit --like MORSE.DAT --list " "CLIPS GAME.LST"
expect _sonafit "sonafit --like " "CLIPS MORSE.DAT OTHER.dat"
expect _sonafit "sonafit CD.WAV -r 11" "11025"
expect _sonafit "sonafit CD.WAV -r 11025 -b " "16 24 32 8"
expect _sonabind "sonabind --c" "--check"
expect _sonabind "sonabind --check " "CLIPS GAME.LST"
expect _sonadump "sonadump " "CLIPS MORSE.DAT OTHER.dat"
expect _sonadump "sonadump MORSE.DAT " "CLIPS GAME.LST"
expect _sonadump "sonadump --json MORSE.DAT " "CLIPS GAME.LST"
expect _sonadump "sonadump -x " "CLIPS"
expect _sonadump "sonadump -x CLIPS " "CLIPS MORSE.DAT OTHER.dat"
expect _sonadump "sonadump --h" "--help --html"
[[ $failed -eq 0 ]] && echo "completion: options, lists, banks and folders offered as they should be"
exit "$failed"
