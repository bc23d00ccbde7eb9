#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A library manual page tells what the header and the library do: it renders
# cleanly, its synopsis declares the function and every other call of the
# header as the header does, and its example, built from the page (EXAMPLE),
# writes the file that the page's tool command writes.
#   library_manual_test.sh PAGE HEADER EXAMPLE TOOL
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/preamble.sh"
page=$1
header=$2
mapfile -t example < <(Program "$3")
mapfile -t tool < <(Program "$4")

groff -man -Tascii -P-cbou -rLL=250n -rHY=0 -ww "$page" >"$work/page.txt" 2>"$work/warnings.txt"
check "page renders without warnings" [ ! -s "$work/warnings.txt" ]
cat "$work/warnings.txt" >&2
section() { sed -n "/^$1\$/,/^[A-Z]/p" "$work/page.txt" | sed '1d;$d'; }

# The declaration with every blank taken out, as the header and the page
# write it.
function=$(section NAME | sed -E 's/^ *([A-Za-z:]+)[ ,].*/\1/; s/.*:://' | head -n 1)
declaration() {
  tr -s ' \n' '  ' | sed -E 's/TARNWICK_(C_)?API //g' |
    grep -oE "[A-Za-z0-9_]+ +$function\([^)]*\);" | tr -d ' '
}
in_header=$(declaration <"$header")
in_page=$(section SYNOPSIS | declaration)
check "header declares $function" [ -n "$in_header" ]
check "synopsis declares $function as the header does" [ "$in_page" = "$in_header" ]
[ "$in_page" = "$in_header" ] || printf 'page:   %s\nheader: %s\n' "$in_page" "$in_header" >&2

# Every declaration of the synopsis, blanks taken out, stands so in the
# header (its comments left out), and every call and table size the
# header declares at its top level stands in the synopsis.
flat() { sed -E 's://.*$::; s:/\*.*\*/::' | tr -d ' \n' | sed -E 's/TARNWICK_(C_)?API//g'; }
header_flat=$(flat <"$header")
mapfile -t page_declarations < <(section SYNOPSIS | awk '
  /\(/ || /^ *extern / || statement != "" { statement = statement " " $0 }
  /; *$/ && statement != "" { print statement; statement = "" }')
check "synopsis declares something" [ "${#page_declarations[@]}" -gt 0 ]
for declaration in "${page_declarations[@]}"; do
  flattened=$(flat <<<"$declaration")
  check "header declares as the synopsis: ${flattened}" grep -qF -- "$flattened" <<<"$header_flat"
done
synopsis_flat=$(section SYNOPSIS | flat)
while IFS= read -r name; do
  check "synopsis declares $name" grep -qF -- "$name" <<<"$synopsis_flat"
done < <(sed -E 's://.*$::; s:/\*.*\*/::; s/TARNWICK_(C_)?API //' "$header" |
         grep -E '^[A-Za-z].*\(' | grep -oE '[A-Za-z_][A-Za-z0-9_]*\(' | sort -u
         sed -E 's://.*$::' "$header" | grep -oE '^extern const [a-z_]+ [A-Za-z]+;' | tr -d ' ')

# What the page shows is what was built: no escape renders differently.
bash "$here/manual_example.sh" "$page" 1 "$work/example.txt"
missing=0
while IFS= read -r line; do
  [ -z "$line" ] || grep -qF -- "$line" "$work/page.txt" || { echo "page lacks: $line" >&2; missing=1; }
done <"$work/example.txt"
check "example stands in the page as built" [ "$missing" -eq 0 ]

if grep -q 'StreamStatus' "$page"; then
  undocumented=0
  for error in $(sed -n '/enum class StreamError/,/};/p' "$(dirname "$header")/StreamStatus.hpp" |
                 grep -oE '^ +[A-Z][A-Za-z]*' | grep -v None); do
    section "RETURN VALUE" | grep -q "StreamError::$error\$" ||
      { echo "page lacks StreamError::$error" >&2; undocumented=1; }
  done
  check "every StreamError described" [ "$undocumented" -eq 0 ]
fi

# Every scale of the library's table, by its ScaleName in the header and by
# the name the tool takes, paired in the table's order.
if grep -qw 'ScaleName' "$page"; then
  mapfile -t values < <(tr '\n' ' ' <"$header" | grep -oE 'enum class ScaleName[^{]*\{[^}]*' |
    sed 's/.*{//' | tr ',' '\n' | tr -d ' ' | grep .)
  mapfile -t names < <(tool_scales "${tool[@]}")
  check "header declares scales" [ "${#values[@]}" -gt 0 ]
  check "the tool takes a name for every ScaleName" [ "${#values[@]}" -eq "${#names[@]}" ]
  described=$(section DESCRIPTION | tr -s ' \n' '  ')
  for i in "${!values[@]}"; do
    check "page names ${values[i]} (${names[i]:-})" grep -qF "${values[i]} (${names[i]:-}" <<<"$described"
  done
fi

# The tool's command from the page, run as a shell would.
command=$(bash "$here/manual_example.sh" "$page" 2)
# The tool's default needs no option before -o.
check "page shows a tool command" grep -qE '^tarnwick (.* )?-o hello\.mid ' <<<"$command"
mkdir "$work/example" "$work/tool"
(cd "$work/example" && "${example[@]}") >"$work/out.txt" 2>&1
check "example succeeds" [ $? -eq 0 ]
cat "$work/out.txt" >&2
(cd "$work/tool" && eval "\"\${tool[@]}\" ${command#tarnwick }")
check "example writes the tool's file" cmp "$work/example/hello.mid" "$work/tool/hello.mid"

# Where the page's example reports failure, it reports the system's reason.
if grep -q 'report a failure' "$page"; then
  mkdir -p "$work/failing/hello.mid"
  (cd "$work/failing" && "${example[@]}") >/dev/null 2>"$work/err.txt"
  check "example fails on a folder" [ $? -eq 1 ]
  check "example names the reason" grep -qx 'hello.mid: .*Is a directory' "$work/err.txt"
fi
finish
