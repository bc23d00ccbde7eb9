#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The text of the Nth no-fill block of a manual page's EXAMPLES section, with
# the page's escapes undone, so that the tests build and run it as it stands.
#   manual_example.sh PAGE N [OUT]
set -euo pipefail
page=$1
block=$2
text=$(sed -n '/^\.SH EXAMPLES\?$/,/^\.SH /p' "$page" |
  awk -v want="$block" '/^\.nf$/ { n++; inside = n == want; next }
                        /^\.fi$/ { inside = 0; next }
                        inside' |
  sed 's/\\-/-/g; s/\\e/\\/g')
if [ -z "$text" ]; then
  echo "manual_example: $page has no block $block in EXAMPLES" >&2
  exit 1
fi
if [ $# -ge 3 ]; then
  printf '%s\n' "$text" >"$3"
else
  printf '%s\n' "$text"
fi
