#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tool's whole process writing the MIDI file of the 1999-byte benchmark
# text (given as one argument), against /bin/true and cp:
#   instructions  user-space instructions of the whole process by callgrind,
#                 the loader's work included: /bin/true, the tool writing a
#                 new file and replacing one, cp copying the tool's file over
#                 an earlier copy
#   time          spawn to exit, the tool replacing its file and cp copying
#                 that file (the same size) over its copy, alternately, the
#                 median of each, on a RAM file system and on the local disk;
#                 the tool syncs the file and its folder, cp does not
#   tool-process.sh BUILD [--short]
# BUILD is a build with the tool and the benchmarks (BUILD/tools/tarnwick,
# BUILD/bench/tarnwick_encode_call); --short runs fewer rounds, for CI.
set -euo pipefail
build=$1
rounds=400
[ "${2:-}" = --short ] && rounds=20
tool=$build/tools/tarnwick
text=$("$build/bench/tarnwick_encode_call" text)
cp=$(command -v cp)
scratch=()
cleanup() { rm -rf "${scratch[@]}"; }
trap cleanup EXIT
new_folder() {  # new_folder PARENT: a scratch folder there, in $folder
  folder=$(mktemp -d "$1/tarnwick-process.XXXXXX")
  scratch+=("$folder")
}

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
new_folder /dev/shm
true_count=$(instructions /bin/true)
new_count=$(instructions "$tool" -o "$folder/new.mid" "$text")
replacing_count=$(instructions "$tool" -o "$folder/new.mid" "$text")
"$cp" "$folder/new.mid" "$folder/copy.mid"
cp_count=$(instructions "$cp" "$folder/new.mid" "$folder/copy.mid")
printf '%-30s %14s %12s\n' process instructions "/bin/true"
row() { awk -v n="$1" -v c="$2" -v t="$true_count" \
  'BEGIN { printf "%-30s %14d %11.2fx\n", n, c, c / t }'; }
row /bin/true "$true_count"
row "tarnwick, a new file" "$new_count"
row "tarnwick, replacing its file" "$replacing_count"
row "cp, replacing its copy" "$cp_count"
echo

# Alternate runs, so that a machine busy for a while slows both alike.
timing() {  # timing FOLDER LABEL
  /usr/bin/python3 - "$tool" "$text" "$cp" "$1" "$rounds" "$2" <<'PYTHON'
import os
import statistics
import sys
import time

tool, text, cp, folder, rounds, label = sys.argv[1:]
midi = os.path.join(folder, "tool.mid")
runs = {"tool": [tool, "-o", midi, text], "cp": [cp, midi, os.path.join(folder, "copy.mid")]}


def spent(arguments):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(arguments[0], arguments, os.environ)
    _, status = os.waitpid(pid, 0)
    if status != 0:
        sys.exit(f"{arguments[0]} failed")
    return time.perf_counter_ns() - start


times = {name: [] for name in runs}
for name in runs:  # the files made, and the programs in the page cache
    spent(runs[name])
for _ in range(int(rounds)):
    for name, arguments in runs.items():
        times[name].append(spent(arguments))
tool_us, cp_us = (statistics.median(times[name]) / 1000 for name in runs)
print(f"{label:<20} {tool_us:10.0f} {cp_us:10.0f} {tool_us / cp_us:8.2f}")
PYTHON
}
printf '%-20s %10s %10s %8s   (medians of %d alternate runs, microseconds)\n' \
  "folder" tarnwick cp ratio "$rounds"
for parent in /dev/shm /var/tmp; do
  new_folder "$parent"
  timing "$folder" "$parent ($(df --output=fstype "$parent" | tail -n 1))"
done
