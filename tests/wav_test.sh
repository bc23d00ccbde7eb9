#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --wav end to end: the WAV file as sox reads it against the MIDI file's
# length as mido reads it, the sound where the notes are, a pipe, the sound
# font's failures, the files it must leave alone and a replaced file's mode;
# or, built without libfluidsynth, the usage error instead.
#   wav_test.sh TOOL    (TARNWICK_RENDERS_WAV 1 or 0, from CTest)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/preamble.sh"
mapfile -t tool < <(Program "$1")
cd "$work" || exit 1
run() {
  "${tool[@]}" "$@" >out.txt 2>err.txt
  status=$?
}

if [ "${TARNWICK_RENDERS_WAV:?set by CTest}" -eq 0 ]; then
  for option in "--wav new.wav" "--soundfont font.sf2"; do
    run -o new.mid $option AB
    check "without libfluidsynth, $option: usage error" [ "$status" -eq 2 ]
    check "without libfluidsynth, $option: said" grep -q "built without libfluidsynth" err.txt
    check "without libfluidsynth, $option: nothing written" [ ! -e new.mid ] && [ ! -e new.wav ]
  done
  finish
  exit
fi

# The release after the piece, as the help and the manual give it.
release=2
"${tool[@]}" --help >help.txt
check "help: the release" grep -q "the piece and $release seconds of release" help.txt
seconds_of_midi() {
  /usr/bin/python3 -c 'import mido, sys; print(mido.MidiFile(sys.argv[1]).length)' "$1"
}
# RMS amplitude (0 to 1) of FILE, or of the part from START for LENGTH seconds.
rms() {  # rms FILE [START LENGTH]
  sox "$1" -n ${2:+trim "$2" "$3"} stat 2>&1 | sed -n 's/^RMS *amplitude: *//p'
}
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

# Each piece: a valid WAV of the one format, as long as the MIDI file plays
# plus the release (within 5 ms), and not silent.
while IFS='|' read -r name words; do
  eval "arguments=($words)"
  rm -f piece.mid piece.wav
  run -o piece.mid --wav piece.wav "${arguments[@]}"
  check "$name: exit 0" [ "$status" -eq 0 ]
  check "$name: 44100 Hz, 2 channels, 16-bit PCM" \
    [ "$(for field in r c b e; do soxi -$field piece.wav; done 2>&1 | paste -sd' ')" = \
      "44100 2 16 Signed Integer PCM" ]
  midi=$(seconds_of_midi piece.mid)
  frames=$(soxi -s piece.wav 2>/dev/null)
  check "$name: $frames frames for $midi seconds and $release of release" \
    awk -v f="${frames:-0}" -v m="$midi" -v r="$release" \
    'BEGIN { d = f / 44100 - (m + r); exit !(d < 0.005 && d > -0.005) }'
  check "$name: not silent" above "$(rms piece.wav)" 0.002
done <<'CASES'
defaults|AB C
a scale, lyrics and rests at the end|-t 100 -n 1/8 --scale major-pentatonic --range C4-C6 --lyrics "Hello, world  "
percussion|--channel 10 --range C2-C4 -t 120 -n 1/16 "drum roll"
harp, slow|-i "Orchestral Harp" -d 48 "Hi"
CASES

# A second's rest, then a second's note: the sound starts with the note, on
# the sample clock, not when the renderer's own clock would have it.
run -o late.mid --wav late.wav --bytes -r even -t 60 -d 96 -i 0 " <"
check "rest then note: silent during the rest" above 0.0005 "$(rms late.wav 0 0.95)"
check "rest then note: sounding with the note" above "$(rms late.wav 1.0 1.0)" 0.005

# Into a pipe, the header goes first: the same bytes as into a file.
run -o piped.mid --wav piped-file.wav -t 100 -n 1/8 "Pipe"
"${tool[@]}" -o piped.mid --wav /dev/stdout -t 100 -n 1/8 "Pipe" 2>err.txt | cat >piped.wav
check "pipe: exit 0" [ "${PIPESTATUS[0]}" -eq 0 ]
check "pipe: the file's bytes" cmp -s piped.wav piped-file.wav

# A sound font that cannot be had: exit 1, its name said, no WAV file and
# an earlier one untouched.
mkdir folder.sf2
printf 'not a sound font' >text.sf2
# A RIFF header of a sound font and nothing in it.
printf 'RIFF\004\000\000\000sfbk' >empty.sf2
printf 'earlier' >kept.wav
while IFS='|' read -r name font reason; do
  rm -f new.wav
  run -o font.mid --wav new.wav --soundfont "$font" AB
  check "$name: exit 1" [ "$status" -eq 1 ]
  check "$name: said" grep -qF "sound font '$font': $reason" err.txt
  check "$name: nothing else said" [ "$(wc -l <err.txt)" -eq 1 ]
  check "$name: no WAV file" [ ! -e new.wav ]
  run -o font.mid --wav kept.wav --soundfont "$font" AB
  check "$name: earlier WAV file kept" [ "$(cat kept.wav)" = earlier ]
done <<'CASES'
missing|missing.sf2|No such file or directory
a folder|folder.sf2|it is not a file
not a sound font|text.sf2|it is not a SoundFont 2 file
an empty sound font|empty.sf2|Failed to load SoundFont
CASES
check "no temporary file left" no_leftovers

# Usage errors: exit 2, before anything is written. No output replaces
# another, the text read or the sound font, whatever name reaches it.
ln -s same.mid same-link.wav
while IFS='|' read -r name pattern words; do
  eval "arguments=($words)"
  for file in same.mid picture.svg text.txt font.sf2; do printf 'earlier' >"$file"; done
  rm -f new.mid new.wav
  run "${arguments[@]}"
  check "$name: exit 2" [ "$status" -eq 2 ]
  check "$name: said" grep -qF -- "$pattern" err.txt
  check "$name: nothing written" [ ! -e new.mid ] && [ ! -e new.wav ] && [ ! -s out.txt ]
  check "$name: nothing replaced" \
    [ "$(cat same.mid picture.svg text.txt font.sf2)" = earlierearlierearlierearlier ]
done <<'CASES'
onto the MIDI file|would replace the MIDI file 'same.mid'|-o same.mid --wav same.mid AB
through a link onto the MIDI file|would replace the MIDI file 'same.mid'|-o same.mid --wav same-link.wav AB
onto a new MIDI file's name|would replace the MIDI file './new.mid'|-o ./new.mid --wav new.mid AB
onto the MIDI file on standard output|would replace the MIDI file on standard output|-o - --wav /dev/stdout AB
onto the picture|would replace the picture 'picture.svg'|-o new.mid --picture picture.svg --wav picture.svg AB
onto the text file|would replace the text file 'text.txt'|-o new.mid -f text.txt --wav text.txt
onto the sound font|would replace the sound font 'font.sf2'|-o new.mid --soundfont font.sf2 --wav font.sf2 AB
the MIDI file onto the sound font|would replace the sound font 'font.sf2'|-o font.sf2 --soundfont font.sf2 --wav new.wav AB
past a WAV file's 4 GiB|longer than the 6:45:47 a WAV file holds|-o new.mid --wav new.wav -d 268435455 AB
standard output as a name|the WAV file needs a file name|-o new.mid --wav - AB
a sound font without --wav|--soundfont needs --wav|-o new.mid --soundfont font.sf2 AB
CASES

# A WAV file that cannot be written fails the run before the MIDI file is
# replaced.
mkdir -p wav-folder
for wav in wav-folder missing-folder/w.wav; do
  printf 'earlier' >same.mid
  run -o same.mid --wav "$wav" AB
  check "WAV '$wav' unwritable: exit 1" [ "$status" -eq 1 ]
  check "WAV '$wav' unwritable: MIDI file untouched" [ "$(cat same.mid)" = earlier ]
done

# A replaced WAV file keeps its mode; a new one gets a new file's.
printf 'earlier' >mode.wav
chmod 604 mode.wav
run -o mode.mid --wav mode.wav AB
check "replaced: written" [ "$(head -c 4 mode.wav)" = RIFF ]
check "replaced: mode kept" [ "$(stat -c %a mode.wav)" = 604 ]
check "new: the usual mode" [ "$(stat -c %a piece.wav)" = "$(printf '%o' $((0666 & ~$(umask))))" ]

finish
