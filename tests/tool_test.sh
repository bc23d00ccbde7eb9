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
run -o words.mid --exact -d 48 -i 0 AB C
check "words: exit 0" [ "$status" -eq 0 ]
check "words: bytes" [ "$(hex words.mid)" = "$ab_c" ]
printf 'AB C\n' | "${tool[@]}" -o stdin.mid --exact --duration=48 --instrument 0 - 2>/dev/null
check "stdin: bytes" [ "$(hex stdin.mid)" = "$ab_c" ]
run -oname.mid --exact -d48 -i "acoustic grand PIANO" -- "AB C"
check "program by name" [ "$(hex name.mid)" = "$ab_c" ]
run --exact AB
check "exact defaults: exit 0" [ "$status" -eq 0 ]
check "exact defaults: vibraphone, 6 ticks" \
  [ "$(hex -j 33 -N 3 tarnwick.mid)" = "00 c0 0b" ]
check "exact defaults: note length" [ "$(hex -j 51 -N 8 tarnwick.mid)" = "00 90 41 7f 06 80 41 00" ]
# The musical defaults: the marimba, 4/4 with a click a quarter, C major,
# 100 a minute; "AB" walks from C5 up a step to D5 (A, a capital on the
# bar's first beat, as loud as can be), an eighth, then down two to A4, a
# capital but the phrase's last, held to the bar line; the ending a bar of
# C5, softer.
run AB
check "defaults: exit 0" [ "$status" -eq 0 ]
check "defaults: the walk in C major pentatonic, eighths at 100" [ "$(hex tarnwick.mid)" = \
  "$(printf '%s ' 4d 54 68 64 00 00 00 06 00 00 00 01 00 60 4d 54 72 6b 00 00 00 41 \
      00 ff 03 07 54 72 61 63 6b 20 31 00 c0 0c 00 ff 58 04 04 02 18 08 00 ff 59 02 00 00 \
      00 ff 51 03 09 27 c0 00 90 4a 7f 30 80 4a 00 00 90 45 58 82 50 80 45 00 \
      00 90 48 48 83 00 80 48 00 00 ff 2f 00 | sed 's/ $//')" ]
# A text of exactly 1999 bytes fits; é is one byte in Windows-1252.
run -o long.mid --exact "$(printf 'é%.0s' $(seq 1999))"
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
usage_error "unknown letter names" "letter names 'english' are not german or french" --letters english AB
usage_error "rhythm neither a name nor a pattern" "rhythm 'swing' is not even or words, nor a pattern: the rhythm pattern is not note values" --rhythm swing AB
usage_error "range upside down" "range '127-0' runs downward (G9 to C-1); give the low note first" --range 127-0 AB
usage_error "a melody's notes of no length" "a melody's notes need a duration of at least 1 tick" -d 0 AB
usage_error "rhythm pattern with a fifth" "is not 1/N or dotted 3/N" --rhythm 1/8,1/5 AB
usage_error "rhythm pattern filling no bar" "fill no bar" --rhythm 1/8,1/12 AB
usage_error "rhythm pattern too long" "more than 16" -r "$(printf '1/8,%.0s' $(seq 16))1/8" AB
usage_error "exact with a tempo" "--tempo does not apply (of the sound options only -d and -i do)" --exact -t 100 AB
usage_error "exact with letter names" "--letters does not apply" --letters german --exact AB
usage_error "misspelled instrument" "did you mean 'Vibraphone'?" -i vibrafone AB
usage_error "part of a name" "did you mean 'Acoustic Grand Piano', 'Bright Acoustic Piano' or 'Electric Grand Piano'?" -i piano AB
# An accompaniment: one of them, under a melody with a key, not in the exact file.
usage_error "chords without a key" "--chords needs a key: the walk, --alphabet or --letters, not --bytes" \
  --bytes --chords AB
usage_error "chords and a bass" "--chords and --bass cannot be given together" --chords --bass AB
usage_error "exact with chords" "--chords does not apply" --exact --chords AB
usage_error "unknown chord instrument" "chord instrument 'kazoo' is neither a program" \
  --chords --chord-instrument kazoo AB
usage_error "chord instrument alone" "--chord-instrument plays only with --chords, --bass or --drone" \
  --chord-instrument 33 AB

# Ten digits with leading zeros are a number: a duration of 6.
run -o zeros.mid --exact -d 0000000006 -i 0 A
check "duration of ten digits: bytes" [ "$(hex zeros.mid)" = "$(midi_file 00 "00 90 41 7f 06 80 41 00")" ]
# A '-' beside other words is text, and standard input is not read.
printf 'B' | "${tool[@]}" -o lone.mid --exact -d 6 -i 0 A - 2>/dev/null
check "'-' among words is text" [ "$(hex lone.mid)" = \
  "$(midi_file 00 "00 90 41 7f 06 80 41 00 06 90 2d 7f 06 80 2d 00")" ]
# The musical options' bytes (the interop test reads them with players'
# readers); a note value is ticks at 96 a quarter note.
run -o quarter.mid --bytes -r even -n 1/4 -i 0 A
check "note value: a quarter is 96 ticks" [ "$(hex -j 51 -N 8 quarter.mid)" = "00 90 41 60 60 80 41 00" ]
run -o channel.mid --bytes -r even --channel 10 --velocity 64 -d 6 A
check "channel 10, velocity 64" [ "$(hex -j 51 -N 8 channel.mid)" = "00 99 41 40 06 89 41 00" ]
run -o range.mid --bytes -r even --range C4-C5 -d 6 z
check "range: z (122) folds to D4" [ "$(hex -j 53 -N 1 range.mid)" = "3e" ]
printf 'AB C\n' >text.txt
run -o file.mid --exact -f text.txt -d 48 -i 0
check "text from a file" [ "$(hex file.mid)" = "$ab_c" ]
printf '\xef\xbb\xbfAB C\r\n' >bom.txt
run -o bom.mid --exact -f bom.txt -d 48 -i 0
check "a byte order mark is no text" [ "$(hex bom.mid)" = "$ab_c" ]
printf 'AB C' | "${tool[@]}" -o dash.mid --exact -d 48 -i 0 -- - 2>/dev/null
check "'-' after '--' is text" [ "$(hex -j 51 -N 4 dash.mid)" = "00 90 2d 7f" ]
run -o missing.mid -f no-such.txt
check "missing text file: exit 1" [ "$status" -eq 1 ] && check "missing text file: reason" grep -q "cannot read the text from 'no-such.txt': No such file" err.txt

# What --verbose says: the counts, the time, what the code page lacks.
run -v -o verbose.mid --exact "ab c中"
check "verbose: counts" grep -q "wrote 'verbose.mid': 4 notes and 1 rest, 1.25 seconds at 15 quarter notes a minute" err.txt
check "verbose: what became '?'" grep -qF "not in Windows-1252, played as '?': 中" err.txt
run -v -o verbose-melody.mid "Hello, world"
check "verbose: a melody's counts" grep -q "wrote 'verbose-melody.mid': 11 notes and 1 rest, 7.20 seconds at 100 quarter notes a minute" err.txt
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
# Names of the library's tables in any case.
run -o names.mid --scale Minor --letters German -r EVEN AB
check "names in any case" [ "$status" -eq 0 ]
# A text of no notes writes a silent file, and says so.
for silent in "" "   " ", ." "$(printf '\x01\x02')"; do
  run -o silent.mid -- "$silent"
  check "no notes in '$silent': exit 0, said" [ "$status" -eq 0 ] && check "no notes in '$silent': said" grep -q "the text has no notes" err.txt
done

# Files that cannot be written are the fault test's (faults_test.sh); a
# device is written where it is, never replaced by a file.
run -o /dev/null AB
check "device: exit 0" [ "$status" -eq 0 ]
check "device: still a device" [ -c /dev/null ]
# A link keeps its place; the file it names is replaced.
printf 'earlier' >linked.mid
ln -s linked.mid link.mid
run -o link.mid --exact -d 48 -i 0 AB C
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
# A run that cannot write one of its files fails before it replaces any.
mkdir -p picture-folder
for picture in picture-folder missing-folder/p.svg; do
  printf 'earlier' >existing.mid
  run -o existing.mid --picture "$picture" AB
  check "picture '$picture' unwritable: exit 1" [ "$status" -eq 1 ]
  check "picture '$picture' unwritable: MIDI file untouched" [ "$(cat existing.mid)" = "earlier" ]
done
check "unwritable picture: no temporary file left" no_leftovers

# The picture's shading: the key's rows (the picture's row height apart,
# the highest at the top), reckoned from the box of the text's first note,
# which plays note $2.
shaded_notes() {
  local first height
  first=$(grep -o '<g class="note"[^>]*><title>[^<]*</title><rect x="[0-9.]*" y="[0-9]*"' "$1" |
    head -n 1 | sed 's/.* y="\([0-9]*\)"$/\1/')
  height=$(grep -o 'data-row-height="[0-9]*"' "$1" | head -n 1 | tr -dc 0-9)
  [ -n "$first" ] && [ -n "$height" ] || return
  grep -o '<rect class="key[^"]*" data-note="[0-9]*" x="[0-9]*" y="[0-9]*"' "$1" |
    sed 's/.* y="\([0-9]*\)"$/\1/' |
    while read -r y; do echo $(($2 + (first - y) / height)); done | sort -n | paste -sd' '
}
# E blues (E G A Bb B D) from D4, 'a', to B5; C major, the key by default,
# from C4 to C6, and B3 in the free row below.
run -o blues.mid --picture blues.svg --alphabet --scale blues --key E abcdefghijkl
check "picture: E blues: exit 0" [ "$status" -eq 0 ]
check "picture: E blues: rows shaded" \
  [ "$(shaded_notes blues.svg 62)" = "62 64 67 69 70 71 74 76 79 81 82 83" ]
check "picture: E blues: the tonic's rows marked" \
  [ "$(grep -o '<rect class="key tonic" data-note="[0-9]*"' blues.svg | tr -dc '0-9\n' | paste -sd' ')" = "76 64" ]
run -o major.mid --picture major.svg --alphabet --scale major abcdefghijklmno
check "picture: C major: rows shaded" \
  [ "$(shaded_notes major.svg 60)" = "59 60 62 64 65 67 69 71 72 74 76 77 79 81 83 84" ]
# A control character is a space in the picture, never the raw byte.
run -o control.mid --picture control.svg --bytes -r even "$(printf '\x1f')"
check "picture: control character as a space" \
  grep -qE '^<g class="note" data-start="0" data-length="[0-9]+" data-note="31"><title>  G1 at 0 s</title><rect [^>]*/><text class="character" [^>]*> </text></g>$' control.svg
check "picture: no raw control character" [ -z "$(tr -d '\n' <control.svg | LC_ALL=C grep -P '[\x00-\x1f]')" ]
# Note 0 ('0', 48, folded into 0-11) has its row's label C-1.
run -o zero.mid --picture zero.svg --bytes -r even -t 15 --velocity 127 --range 0-11 -d 6 -i 0 0
check "note 0: bytes" [ "$(hex zero.mid)" = "$(midi_file 00 "00 90 00 7f 06 80 00 00")" ]
check "picture: note 0 labelled C-1" grep -qE '<text class="name" data-note="0" [^>]*>C-1</text>' zero.svg
# Without --key a scale is in C: a b c play C4 D4 E4, and the ending C4
# from the next bar line (366 ticks on) for a bar.
run -o default-key.mid --alphabet -r even --scale major --velocity 100 -d 6 -i 0 abc
check "scale without a key: in C" grep -qF \
  "00 90 3c 74 06 80 3c 00 00 90 3e 64 06 80 3e 00 00 90 40 4c 06 80 40 00 82 6e 90 3c 4c 83 00 80 3c 00" \
  <(hex default-key.mid)
check "scale without a key: C major's signature" grep -qF "00 ff 59 02 00 00" <(hex default-key.mid)
# A key named with a flat or a sharp is spelt so; a minor scale a minor key.
run -o key.mid --key Gb AB
check "key Gb: six flats" grep -qF "00 ff 59 02 fa 00" <(hex key.mid)
run -o key.mid --key F# AB
check "key F#: six sharps" grep -qF "00 ff 59 02 06 00" <(hex key.mid)
run -o key.mid --key C --scale minor AB
check "C minor: three flats, minor" grep -qF "00 ff 59 02 fd 01" <(hex key.mid)

# The MusicXML score beside the MIDI file: written as safely, kept apart from
# the other files, refused where no melody or too long a piece would make it.
run -o score.mid --musicxml score.musicxml "Hello, world"
check "score: exit 0" [ "$status" -eq 0 ]
check "score: titled by the text" grep -qF '<work-title>Hello, world</work-title>' score.musicxml
check "score: the MIDI file too" [ -s score.mid ]
run -o score.mid --musicxml - "Hello, world"
check "score on standard output" grep -qF '<score-partwise version="4.0">' out.txt
chmod 640 score.musicxml
run -o score.mid --musicxml score.musicxml --key Bb AB
check "score replaced: its mode kept" [ "$(stat -c %a score.musicxml)" = 640 ]
check "score replaced: the new one" grep -qF '<fifths>-2</fifths>' score.musicxml
check "score: no temporary file left" no_leftovers
usage_error "score and MIDI file both on standard output" "cannot both go to standard output" \
  --musicxml - -o - AB
usage_error "score is the MIDI file" "would replace the MIDI file 'usage.mid'" --musicxml ./usage.mid AB
usage_error "picture is the score" "the picture 'p.svg' would replace the MusicXML score" \
  --musicxml p.svg --picture p.svg AB
usage_error "score of the module's file" "a score needs a melody" --exact --musicxml s.musicxml AB
usage_error "score of even bytes" "a score needs a melody" --bytes -r even --musicxml s.musicxml AB
usage_error "score too long" "longer than 10000 measures" -d 268435455 --musicxml s.musicxml AB
check "score too long: no score" [ ! -e s.musicxml ]
usage_error "score without a name" "needs a file name" --musicxml= AB
printf 'earlier' >kept.musicxml
ln -sf kept.musicxml score-link.musicxml
run -o score.mid --musicxml score-link.musicxml -f kept.musicxml
check "score over the text file: exit 2" [ "$status" -eq 2 ]
check "score over the text file: said" grep -qF "would replace the text file 'kept.musicxml'" err.txt
check "score over the text file: kept" [ "$(cat kept.musicxml)" = earlier ]

# The libraries of WAV files and PNG pictures, loaded only when asked for:
# found unusable (an empty file first on the loader's path), the tool says
# so in its own words and writes nothing, and every other run goes on.
mkdir -p broken
while IFS='|' read -r soname option; do
  [ -n "$soname" ] || continue
  : >"broken/$soname"
  rm -f hidden.*
  printf 'earlier' >hidden.mid
  LD_LIBRARY_PATH=$work/broken run -o hidden.mid $option AB
  check "$soname unusable, $option: exit 1" [ "$status" -eq 1 ]
  check "$soname unusable, $option: said" grep -qF "$soname cannot be loaded" err.txt
  check "$soname unusable, $option: nothing written" \
    [ "$(cat hidden.mid)" = earlier ] && [ "$(ls hidden.* | wc -l)" -eq 1 ]
  LD_LIBRARY_PATH=$work/broken run -o hidden.mid AB
  check "$soname unusable: the MIDI file written" [ "$status" -eq 0 ]
done <<CASES
${TARNWICK_FLUIDSYNTH_SONAME:-}|--wav hidden.wav
${TARNWICK_RSVG_SONAME:-}|--picture hidden.png
CASES

finish
