#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Files that cannot be written, through the tool (exit 1, a clear message,
# an earlier file intact, nothing left behind) and through the export and the
# C++ entry (999, and a failure reported, never success).
#   faults_test.sh TOOL PROBE
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/preamble.sh"
mapfile -t tool < <(Program "$1")
mapfile -t probe < <(Program "$2")
mounted=""
on_exit '[ -z "$mounted" ] || umount "$mounted" 2>/dev/null'
cd "$work" || exit 1

# What a regular file holds; devices and folders are only named.
contents() {
  if [ -f "$1" ]; then cat "$1"; elif [ -e "$1" ]; then ls -ld "$1" | cut -c1; else echo "(none)"; fi
}

# fault NAME TARGET [RUNNER...]: the tool fails and leaves what was there as
# it was; the export and the C++ entry, which write in place, report failure.
# With `reason` set, the tool's message is that exact line.
fault() {
  local name=$1 target=$2 status
  shift 2
  local before
  before=$(contents "$target")
  "$@" "${tool[@]}" -o "$target" "$(printf 'A%.0s' $(seq 1999))" >/dev/null 2>err.txt
  status=$?
  check "$name: tool exit 1" [ "$status" -eq 1 ]
  check "$name: tool names the file" grep -qF "'$target'" err.txt
  [ -z "${reason:-}" ] || check "$name: reason" grep -qxF "$reason" err.txt
  check "$name: earlier contents intact" [ "$(contents "$target")" = "$before" ]
  check "$name: nothing left behind" no_leftovers
  "$@" "${probe[@]}" "$target" >probe.txt 2>&1
  status=$?
  check "$name: C++ entry reports failure ($(cat probe.txt))" [ "$status" -eq 1 ]
}

reason="tarnwick: cannot create '$work/missing/out.mid': No such file or directory" \
  fault "missing folder" "$work/missing/out.mid"
mkdir -p folder/inside
reason="tarnwick: cannot write '$work/folder': Is a directory" fault "folder as the file" "$work/folder"
check "folder as the file: folder intact" [ -d folder/inside ]
fault "path too long" "$work/$(printf 'n%.0s' $(seq 5000)).mid"
"${probe[@]}" --lone-surrogate "$work/bad" >probe.txt 2>&1
status=$?
check "lone surrogate: C++ entry reports failure" [ "$status" -eq 1 ]
check "lone surrogate: no file" [ -z "$(ls -A "$work" | grep bad)" ]

# Without write permission: as an unprivileged user, since root may write
# anywhere.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
if "${as_user[@]}" true 2>/dev/null; then
  mkdir locked open
  printf 'earlier' >locked/out.mid
  printf 'earlier' >open/readonly.mid
  chmod 444 locked/out.mid open/readonly.mid
  chmod 555 locked
  [ "$(id -u)" -eq 0 ] && chown 65534:65534 open open/readonly.mid
  # The build folder may be out of the other user's reach: run copies.
  if [ "$(id -u)" -eq 0 ]; then
    mkdir -m 755 "$work/bin"
    cp "${tool[-1]}" "${probe[-1]}" "$work/bin/"
    cp -P "$(dirname "${probe[-1]}")"/../libtarnwick.so* "$work/bin/" 2>/dev/null
    tool[-1]=$work/bin/$(basename "${tool[-1]}")
    probe[-1]=$work/bin/$(basename "${probe[-1]}")
    as_user+=(env LD_LIBRARY_PATH="$work/bin")
  fi
  fault "folder without write permission" "$work/locked/out.mid" "${as_user[@]}"
  fault "file without write permission" "$work/open/readonly.mid" "${as_user[@]}"
else
  skip "write permission: cannot run as an unprivileged user"
fi

# A full disk: /dev/full, and a small file system filled nearly to the top.
reason="tarnwick: cannot write '/dev/full': No space left on device" fault "full device" /dev/full
check "full device: still a device" [ -c /dev/full ]
mkdir small
if mount -t tmpfs -o size=32k,mode=755 tmpfs small 2>/dev/null; then
  mounted=$work/small
  printf 'earlier' >small/out.mid
  head -c 20000 /dev/zero >small/filler 2>/dev/null
  fault "full file system" "$work/small/out.mid"
else
  skip "full file system: cannot mount a small tmpfs here (needs root)"
fi

finish
