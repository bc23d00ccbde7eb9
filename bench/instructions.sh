#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# User-space instructions of one warm call of the export on /dev/null, or of
# an encoding into memory of one of CallCost's cases ("melody:N", "lyrics:N",
# "sung:N" ...), or of the melody's MusicXML score
# ("score:N"), by callgrind: the cost of
# two calls less that of one, so that the dynamic linker's first-call work
# is left out.
#   instructions.sh CALL_COST_BINARY [SIZE...]   (sizes as CallCost takes them)
set -euo pipefail
binary=$1
shift
[ $# -gt 0 ] || set -- 0 16 256 1999 plain:1999 melody:1999 score:1999
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect=WriteMIDIInstruments \
    --toggle-collect='tarnwick::EncodeNoteFile*' --toggle-collect='tarnwick::EncodeScore*' \
    --toggle-collect='tarnwick::NoteFileSize*' \
    "$binary" "$@" 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
printf '%-12s %14s %18s\n' size instructions "per text byte"
for size in "$@"; do
  one=$(count "$size")
  two=$(count "$size" "$size")
  call=$((two - one))
  bytes=${size##*:}
  if [ "$bytes" -gt 0 ]; then
    per=$(awk -v c="$call" -v b="$bytes" 'BEGIN { printf "%.1f", c / b }')
  else
    per=-
  fi
  printf '%-12s %14d %18s\n' "$size" "$call" "$per"
done
