#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The exported call's file of 1999 bytes of each shape of text, with SIMD
# and without: instructions a call (callgrind) and time a call (the median
# of rounds, the two builds run alternately), as a Markdown table.
#   shapes.sh SIMD_BUILD SCALAR_BUILD [ROUNDS [MILLISECONDS]]
# (each a build directory configured with -DTARNWICK_BUILD_BENCHMARKS=ON,
# the second also with -DTARNWICK_SIMD=OFF)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
simd=$1
scalar=$2
rounds=${3:-5}
milliseconds=${4:-40}
declare -A instructions times
for build in simd scalar; do
  dir=${!build}
  while read -r size count _; do
    shape=${size#memory:}
    shape=${shape%:*}
    [ "$shape" = 1999 ] && shape=mixed
    instructions[$build.$shape]=$count
  done < <(bash "$here/instructions.sh" "$dir/bench/tarnwick_call_cost" memory:plain:1999 \
             memory:spaced:1999 memory:1999 memory:rests:1999 | tail -n +2)
done
# Alternately, so that both see the machine as it is.
for ((round = 0; round < 3; ++round)); do
  for build in simd scalar; do
    dir=${!build}
    while read -r shape median _; do
      times[$build.$shape]+="$median "
    done < <("$dir/bench/tarnwick_shape_benchmark" "$rounds" "$milliseconds")
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo '| shape | SIMD instructions | scalar instructions | SIMD us | scalar us | faster |'
echo '|---|---|---|---|---|---|'
for shape in plain spaced mixed rests; do
  a=$(echo "${times[simd.$shape]}" | median)
  b=$(echo "${times[scalar.$shape]}" | median)
  awk -v s="$shape" -v ia="${instructions[simd.$shape]}" -v ib="${instructions[scalar.$shape]}" \
    -v a="$a" -v b="$b" 'BEGIN {
      printf "| %s | %d | %d | %.2f | %.2f | %s |\n", s, ia, ib, a / 1000, b / 1000,
        a <= b ? sprintf("SIMD, %.1fx", b / a) : sprintf("scalar, %.1fx", a / b) }'
done
