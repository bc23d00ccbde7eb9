#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tarnwick tool end to end: what it writes, its usage errors and its
# failures, with their exit codes.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/preamble.sh"
mapfile -t tool < <(Program "$1")
cd "$work" || exit 1
# runs the tool, keeping its exit code and standard error
run() {
  "${tool[@]}" "$@" >out.txt 2>err.txt
  status=$?
}
ab_c=$(midi_file 00 "00 90 41 7f 30 80 41 00 00 90 42 7f 30 80 42 00 30 90 43 7f 30 80 43 00")

# Writing: words joined by one space, standard input, program names.
run -o words.mid -d 48 -i 0 AB C
check "words: exit 0" [ "$status" -eq 0 ]
check "words: bytes" [ "$(hex words.mid)" = "$ab_c" ]
printf 'AB C\n' | "${tool[@]}" -o stdin.mid --duration=48 --instrument 0 - 2>/dev/null
check "stdin: bytes" [ "$(hex stdin.mid)" = "$ab_c" ]
run -oname.mid -d48 -i "acoustic grand PIANO" -- "AB C"
check "program by name" [ "$(hex name.mid)" = "$ab_c" ]
run AB
check "defaults: exit 0" [ "$status" -eq 0 ]
check "defaults: vibraphone, 6 ticks" \
  [ "$(hex -j 33 -N 3 tarnwick.mid)" = "00 c0 0b" ]
check "defaults: note length" [ "$(hex -j 51 -N 8 tarnwick.mid)" = "00 90 41 7f 06 80 41 00" ]
# A text of exactly 1999 bytes fits; é is one byte in Windows-1252.
run -o long.mid "$(printf 'é%.0s' $(seq 1999))"
check "1999 bytes fit" [ "$status" -eq 0 ] && check "1999 notes" [ "$(stat -c %s long.mid)" -eq $((empty_file_size + 1999 * 8)) ]
check "replaced file keeps usual permissions" [ "$(stat -c %a long.mid)" = "$(printf '%o' $((0666 & ~$(umask))))" ]

run --help
check "help" [ "$status" -eq 0 ] && check "help text" grep -q '^Usage: tarnwick' out.txt
run --version
check "version" [ "$(head -n 1 out.txt)" = "tarnwick ${TARNWICK_VERSION:?set by CTest}" ]
check "version: copyright" [ "$(sed -n 2p out.txt)" = "Copyright 2026 Tarnwick developers" ]
check "version: licence" grep -qx 'MIT License: .*' <(sed -n '3,$p' out.txt)
run --list-instruments
check "instrument list" grep -qx $'127\tGunshot' out.txt

# Usage errors: exit 2, a message, no file.
usage_error() {  # usage_error NAME PATTERN ARGS...
  local name=$1 pattern=$2
  shift 2
  rm -f usage.mid
  run -o usage.mid "$@"
  check "$name: exit 2" [ "$status" -eq 2 ]
  check "$name: message" grep -q -- "$pattern" err.txt
  check "$name: no file" [ ! -e usage.mid ]
}
usage_error "unknown option" "unknown option '-x'" -x AB
usage_error "missing value" "needs a value" AB -d
usage_error "duration too large" "0 to 268435455" -d 268435456 AB
usage_error "duration not a number" "not a number" -d -5 AB
usage_error "program too large" "neither a program" -i 128 AB
usage_error "program unknown" "neither a program" -i kazoo AB
usage_error "no text" "no text" -d 5
usage_error "invalid UTF-8" "not valid UTF-8" $'A\xff'
usage_error "surrogate in UTF-8" "not valid UTF-8" $'\xed\xa0\x80'
usage_error "text too long" "2000 bytes in Windows-1252; at most 1999 fit" "$(printf 'A%.0s' $(seq 2000))"
printf 'A\0B' | "${tool[@]}" -o usage.mid - 2>err.txt
check "NUL in text: exit 2" [ "$?" -eq 2 ]

# Files that cannot be written are the fault test's (faults_test.sh); a
# device is written where it is, never replaced by a file.
run -o /dev/null AB
check "device: exit 0" [ "$status" -eq 0 ]
check "device: still a device" [ -c /dev/null ]
# A link keeps its place; the file it names is replaced.
printf 'earlier' >linked.mid
ln -s linked.mid link.mid
run -o link.mid -d 48 -i 0 AB C
check "link: still a link" [ -L link.mid ]
check "link: target replaced" [ "$(hex linked.mid)" = "$ab_c" ]
printf 'earlier' >existing.mid
# No file may grow: the write fails with EFBIG. The messages go through a
# pipe, since the limit would stop them reaching a file too.
( trap '' XFSZ; ulimit -f 0; exec "${tool[@]}" -o existing.mid AB ) 2>&1 >/dev/null | cat >err.txt
echo "${PIPESTATUS[0]}" >status.txt
check "write fails: exit 1" [ "$(cat status.txt)" -eq 1 ]
check "write fails: reason" grep -q "cannot write 'existing.mid'" err.txt
check "write fails: earlier file intact" [ "$(cat existing.mid)" = "earlier" ]
check "no temporary file left" no_leftovers

finish
