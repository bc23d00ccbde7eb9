#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual page and --help tell the same story: every option, the exit
# codes, the text limit, the defaults, the examples and the instruments.
#   manual_test.sh TOOL MANUAL
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/preamble.sh"
mapfile -t tool < <(Program "$1")
tool_folder=$(dirname "$(readlink -f "$1")")
manual=$2

"${tool[@]}" --help >"$work/help.txt"
"${tool[@]}" --list-instruments >"$work/instruments.txt"
# Wide lines, so that no phrase is broken or hyphenated across two.
groff -man -Tascii -P-cbou -rLL=250n -rHY=0 -ww "$manual" >"$work/manual.txt" 2>"$work/warnings.txt"
check "manual renders without warnings" [ ! -s "$work/warnings.txt" ]
cat "$work/warnings.txt" >&2
manual_has() { grep -qF -- "$1" "$work/manual.txt"; }
help_has() { grep -qF -- "$1" "$work/help.txt"; }
section() {  # section FILE FIRST LAST: the lines from FIRST up to LAST
  sed -n "/$2/,/$3/p" "$1"
}
options() { grep -oE '(^|[ ,(])--?[a-zA-Z][a-z-]*' | sed 's/^[ ,(]//' | sort -u; }

help_options=$(section "$work/help.txt" '^Options:' '^Exit status' | options)
manual_options=$(section "$work/manual.txt" '^OPTIONS' '^EXIT STATUS' | options)
# Every option the help names is one the tool takes.
unknown=$(cd "$work" && while read -r option; do
  "${tool[@]}" "$option" x >/dev/null 2>"$work/option.txt" </dev/null
  ! grep -q "unknown option" "$work/option.txt" || echo "$option"
done <<<"$help_options")
check "the tool takes every option the help names ($unknown)" [ -z "$unknown" ]
check "same options in both" [ "$help_options" = "$manual_options" ]
[ "$help_options" = "$manual_options" ] || diff <(echo "$help_options") <(echo "$manual_options") >&2

# Each option with its value's name, as the help shows it, heads an entry
# of the manual's options.
help_heads=$(section "$work/help.txt" '^Options:' '^Exit status' |
  sed -nE 's/^ {2,6}((-[A-Za-z], )?--[a-z][a-z-]*( [^ ]+)?)( {2,}.*)?$/\1/p')
manual_heads=$(section "$work/manual.txt" '^OPTIONS' '^EXIT STATUS' | sed 's/^ *//')
check "help shows an option for each it names" \
  [ "$(wc -l <<<"$help_heads")" -eq "$(grep -c -- '^--' <<<"$help_options")" ]
while IFS= read -r head; do
  check "manual entry: $head" grep -qxF -- "$head" <<<"$manual_heads"
done <<<"$help_heads"

# Every scale of the library's table plays, and the help and the manual
# name it where they tell of --scale.
scales=$(tool_scales "${tool[@]}")
check "the tool lists its scales" [ -n "$scales" ]
help_scale=$(section "$work/help.txt" '^ *--scale ' '^ *--key ')
manual_scale=$(section "$work/manual.txt" '^ *--scale ' '^ *--key ')
names() { grep -qE "(^|[^a-z-])$1([^a-z-]|\$)"; }
while IFS= read -r scale; do
  check "scale $scale plays" "${tool[@]}" -o /dev/null --scale "$scale" abc
  check "help names scale $scale" names "$scale" <<<"$help_scale"
  check "manual names scale $scale" names "$scale" <<<"$manual_scale"
done <<<"$scales"

check "manual: exit 0" grep -qE '^ +0 +The file was written' "$work/manual.txt"
check "manual: exit 1" grep -qE '^ +1 +The text could not be read, or the file could not be created or written' "$work/manual.txt"
check "manual: exit 2" grep -qE '^ +2 +A usage error' "$work/manual.txt"
check "help: exit codes" grep -qzF "Exit status: 0 written, 1 the text could not be read or the file could not be
written, 2 a usage error." "$work/help.txt"

# The melody's defaults, and the exact file's (--exact) apart from them.
for phrase in "at most 1999 of them" "default tarnwick.mid" "0..268435455" "default 6" \
              "default 12, Marimba" "on program 11 unless -i" "(default 100)" "(default 1/8)" \
              "(default 96)" "default C4-C6" "default major-pentatonic" "(default C)"; do
  check "help: $phrase" help_has "$phrase"
done
for phrase in "at most 1999 of them" "default tarnwick.mid" "0 to 268435455 ticks" "default 6" \
              "default 12, Marimba" "on program 11 unless -i" "(default 100)" "(default 1/8)" \
              "(default 96)" "default C4-C6" "default major-pentatonic" "(default C)" \
              "11, Vibraphone" "24 ticks last one second"; do
  check "manual: $phrase" manual_has "$phrase"
done
"${tool[@]}" --version >"$work/version.txt"
check "version in the manual's header" manual_has "$(head -n 1 "$work/version.txt")"
# The copyright and the licence, word for word as the tool prints them.
check "version names the licence" grep -q '^MIT License' "$work/version.txt"
while IFS= read -r line; do
  check "manual: $line" grep -qxF -- "$line" <(section "$work/manual.txt" '^COPYRIGHT' '^SEE ALSO' | sed 's/^ *//')
done < <(sed -n '2,$p' "$work/version.txt")

# Each example of the help stands in the manual as it is.
examples=$(section "$work/help.txt" '^Examples:' '^$' | sed -n 's/^  //p')
check "help has examples" [ -n "$examples" ]
while IFS= read -r example; do
  check "manual example: $example" manual_has "$example"
  # A cross-built tool cannot be found by name; its suite runs the rest.
  if [ ${#emulator[@]} -eq 0 ]; then
    written=$(sed -E 's/.* -o ([^ ]+).*/\1/' <<<"$example")
    (cd "$work" && PATH=$tool_folder:$PATH bash -c "$example" >/dev/null)
    check "example writes $written" [ "$(head -c 4 "$work/$written")" = "MThd" ]
  fi
done <<<"$examples"

# All 128 programs, number beside name, in both tables.
check "instruments: the programs 0 to 127, each once, in order" \
  [ "$(cut -f1 "$work/instruments.txt")" = "$(seq 0 127)" ]
missing=0
while IFS=$'\t' read -r number name; do
  entry=$(printf '%3d %s' "$number" "$name")
  help_has "$entry" || { echo "help lacks: $entry" >&2; missing=1; }
  manual_has "$entry" || { echo "manual lacks: $entry" >&2; missing=1; }
done <"$work/instruments.txt"
check "every instrument in both tables" [ "$missing" -eq 0 ]
finish
