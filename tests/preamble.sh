# SPDX-License-Identifier: MIT
# Sourced first by every shell test, from the test's own folder:
#   here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd); source "$here/preamble.sh"
# It gives the checks (check, skip, finish), `emulator` (TARNWICK_EMULATOR:
# how a cross build's programs run, e.g. qemu-arm -L ...) and Program to
# start one through it, a scratch folder `work` removed on exit with the
# steps given to on_exit before, the scales a tool takes (tool_scales) and
# the fixed parts of every file.
set -uo pipefail
source "$here/check.sh"

read -r -a emulator <<<"${TARNWICK_EMULATOR:-}"
# Program PATH: the words that run the program at PATH.
Program() { printf '%s\n' "${emulator[@]}" "$(readlink -f "$1")"; }

work=$(mktemp -d)
chmod 755 "$work"
exit_steps=()
on_exit() { exit_steps+=("$1"); }
run_exit_steps() {
  local step
  for step in "${exit_steps[@]}"; do eval "$step"; done
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap run_exit_steps EXIT

# The scales the tool run by "$@" takes, one a line: its message for an
# unknown scale lists every row of the library's table.
tool_scales() {
  "$@" --scale '' x 2>&1 >/dev/null </dev/null | sed -n "s/^[^:]*: scale '' is not //p" |
    sed 's/ or /, /; s/, /\n/g'
}
# A file's bytes in lowercase hex, separated by single spaces.
hex() { od -An -tx1 -v "$@" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
# No temporary file of the tool's left anywhere in the scratch folder.
no_leftovers() { [ -z "$(find "$work" -name '.tarnwick-*' -print -quit 2>/dev/null)" ]; }

# The fixed parts of every file (tests/Opening.txt), in the form of hex.
opening_part() { sed -n "s/^$1 //p" "$here/Opening.txt" | tr 'A-F' 'a-f'; }
# midi_file PROGRAM NOTES [END_DELTA]: the hex of the file the export writes
# with PROGRAM (two hex digits), NOTES (hex) after the opening and
# END_DELTA (hex, default 00) before the end of track.
midi_file() {
  local opening offset events length
  read -r -a opening <<<"$(opening_part opening)"
  offset=$(opening_part program)
  opening[offset]=$1
  events="${opening[*]} ${2:+$2 }${3:-00} $(opening_part end | cut -d' ' -f2-)"
  length=$(wc -w <<<"$events")
  printf '%s %02x %02x %02x %02x %s\n' "$(opening_part header)" $((length >> 24 & 255)) \
    $((length >> 16 & 255)) $((length >> 8 & 255)) $((length & 255)) "$events"
}
# The size of the file of an empty text, which every other file extends.
empty_file_size=$(midi_file 00 "" | wc -w)
