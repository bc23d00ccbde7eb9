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
usage_error "tempo 0" "tempo '0'" -t 0 AB
usage_error "note value not a power of two" "1/N with N 1, 2, 4" -n 1/3 AB
usage_error "note value too short" "1/N with N 1, 2, 4" --note 1/128 AB
usage_error "velocity 0" "from 1 to 127" --velocity 0 AB
usage_error "channel 17" "from 1 to 16" --channel 17 AB
usage_error "range narrower than an octave" "narrower than an octave (C4 to A#4)" --range C4-Bb4 AB
usage_error "range not two notes" "not LOW-HIGH" --range C4 AB
usage_error "range past 127" "not LOW-HIGH" --range 100-128 AB
usage_error "range with octave -0" "not LOW-HIGH" --range C-0-C2 AB
usage_error "unknown scale" "scale 'majr' is not major, " --scale majr AB
usage_error "key not a note" "key 'H'" --scale major --key H AB
usage_error "key without a scale" "--key needs --scale" --key C AB
usage_error "text as words and from a file" "either as words or with -f" -f text.txt AB
usage_error "long option without its value" "option '--tempo' needs a value" AB --tempo
usage_error "tempo too slow for the file" "from 4 to 60000000" -t 3 AB
usage_error "empty key" "key '' is not a note" --scale major --key= AB
usage_error "value for a flag" "option '--lyrics' takes no value" --lyrics=yes AB
usage_error "ambiguous prefix" "unknown or ambiguous option '--ve'" --ve AB
usage_error "picture is the MIDI file" "would replace the MIDI file" --picture ./usage.mid AB
printf 'earlier' >kept.mid
ln -s kept.mid picture-link.svg
run -o kept.mid --picture picture-link.svg AB
check "picture through a link to the MIDI file: exit 2" [ "$status" -eq 2 ]
check "picture through a link to the MIDI file: kept" [ "$(cat kept.mid)" = earlier ]
usage_error "misspelled instrument" "did you mean 'Vibraphone'?" -i vibrafone AB
usage_error "part of a name" "did you mean 'Acoustic Grand Piano', 'Bright Acoustic Piano' or 'Electric Grand Piano'?" -i piano AB

# Ten digits with leading zeros are a number: a duration of 6.
run -o zeros.mid -d 0000000006 -i 0 A
check "duration of ten digits: bytes" [ "$(hex zeros.mid)" = "$(midi_file 00 "00 90 41 7f 06 80 41 00")" ]
# A '-' beside other words is text, and standard input is not read.
printf 'B' | "${tool[@]}" -o lone.mid -d 6 -i 0 A - 2>/dev/null
check "'-' among words is text" [ "$(hex lone.mid)" = \
  "$(midi_file 00 "00 90 41 7f 06 80 41 00 06 90 2d 7f 06 80 2d 00")" ]
# The musical options' bytes (the interop test reads them with players'
# readers); a note value is ticks at 96 a quarter note.
run -o quarter.mid -n 1/4 -i 0 A
check "note value: a quarter is 96 ticks" [ "$(hex -j 51 -N 8 quarter.mid)" = "00 90 41 7f 60 80 41 00" ]
run -o channel.mid --channel 10 --velocity 64 -d 6 A
check "channel 10, velocity 64" [ "$(hex -j 51 -N 8 channel.mid)" = "00 99 41 40 06 89 41 00" ]
run -o range.mid --range C4-C5 -d 6 z
check "range: z (122) folds to D4" [ "$(hex -j 53 -N 1 range.mid)" = "3e" ]
printf 'AB C\n' >text.txt
run -o file.mid -f text.txt -d 48 -i 0
check "text from a file" [ "$(hex file.mid)" = "$ab_c" ]
printf '\xef\xbb\xbfAB C\r\n' >bom.txt
run -o bom.mid -f bom.txt -d 48 -i 0
check "a byte order mark is no text" [ "$(hex bom.mid)" = "$ab_c" ]
printf 'AB C' | "${tool[@]}" -o dash.mid -d 48 -i 0 -- - 2>/dev/null
check "'-' after '--' is text" [ "$(hex -j 51 -N 4 dash.mid)" = "00 90 2d 7f" ]
run -o missing.mid -f no-such.txt
check "missing text file: exit 1" [ "$status" -eq 1 ] && check "missing text file: reason" grep -q "cannot read the text from 'no-such.txt': No such file" err.txt

# What --verbose says: the counts, the time, what the code page lacks.
run -v -o verbose.mid "ab c中"
check "verbose: counts" grep -q "wrote 'verbose.mid': 4 notes and 1 rest, 1.25 seconds at 15 quarter notes a minute" err.txt
check "verbose: what became '?'" grep -qF "not in Windows-1252, played as '?': 中" err.txt
# Control characters reach the terminal as escapes: U+009B alone starts a
# terminal command.
run -v -o "control$(printf '\x1b').mid" "a$(printf '\xc2\x9b')b"
check "verbose: C1 control escaped" grep -qF "played as '?': \x9b" err.txt
check "verbose: C0 control in a name escaped" grep -qF "wrote 'control\x1b.mid'" err.txt
run -o raw.mid -f "raw$(printf '\x9b')2J.txt"
check "a byte that is not UTF-8 escaped" grep -qF "raw\x9b2J.txt" err.txt
check "verbose: no raw control" [ -z "$(tr -d '\n' <err.txt | LC_ALL=C grep -P '[\x00-\x1f\x7f]|\xc2[\x80-\x9f]')" ]
run -o quiet.mid "ab c中"
check "quiet without -v" [ ! -s err.txt ]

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

# The picture's shading: the key's rows (10 pixels a row, the highest at
# the top), reckoned from the box of the text's first note, which plays
# note $2.
shaded_notes() {
  local first
  first=$(grep -o '<g class="note"><title>[^<]*</title><rect x="[0-9]*" y="[0-9]*"' "$1" |
    head -n 1 | sed 's/.* y="\([0-9]*\)"$/\1/')
  [ -n "$first" ] || return
  grep -o '<rect class="key" x="[0-9]*" y="[0-9]*"' "$1" | sed 's/.* y="\([0-9]*\)"$/\1/' |
    while read -r y; do echo $(($2 + (first - y) / 10)); done | sort -n | paste -sd' '
}
# E blues (E G A Bb B D) from D4, 'a', to B5; C major, the key by default,
# from C4 to C6, and B3 in the free row below.
run -o blues.mid --picture blues.svg --scale blues --key E abcdefghijkl
check "picture: E blues: exit 0" [ "$status" -eq 0 ]
check "picture: E blues: rows shaded" \
  [ "$(shaded_notes blues.svg 62)" = "62 64 67 69 70 71 74 76 79 81 82 83" ]
run -o major.mid --picture major.svg --scale major abcdefghijklmno
check "picture: C major: rows shaded" \
  [ "$(shaded_notes major.svg 60)" = "59 60 62 64 65 67 69 71 72 74 76 77 79 81 83 84" ]
# A control character is a space in the picture, never the raw byte.
run -o control.mid --picture control.svg "$(printf '\x1f')"
check "picture: control character as a space" grep -qxF '<g class="note"><title>  G1</title><rect x="44" y="20" width="20" height="10" fill="#2f6fc4" stroke="#173a6b" stroke-width="0.5"/><text x="54" y="28" text-anchor="middle" font-family="sans-serif" font-size="8" fill="#ffffff"> </text></g>' control.svg
check "picture: no raw control character" [ -z "$(tr -d '\n' <control.svg | LC_ALL=C grep -P '[\x00-\x1f]')" ]
# Note 0 ('0', 48, folded into 0-11) has its row's label C-1.
run -o zero.mid --picture zero.svg --range 0-11 -d 6 -i 0 0
check "note 0: bytes" [ "$(hex zero.mid)" = "$(midi_file 00 "00 90 00 7f 06 80 00 00")" ]
check "picture: note 0 labelled C-1" grep -qxF '<text x="4" y="29" font-family="sans-serif" font-size="9" fill="#444444">C-1</text>' zero.svg
# Without --key a scale is in C: a b c play C4 D4 E4.
run -o default-key.mid --scale major -d 6 -i 0 abc
check "scale without a key: in C" [ "$(hex default-key.mid)" = \
  "$(midi_file 00 "00 90 3c 7f 06 80 3c 00 00 90 3e 7f 06 80 3e 00 00 90 40 7f 06 80 40 00")" ]

finish
