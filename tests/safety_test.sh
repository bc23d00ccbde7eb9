#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tool meets hostile folders and broken inputs: nothing it replaces is
# lost or handed to someone else, and nothing it reads is taken for less than
# it is.
#   safety_test.sh TOOL INTERPOSER
# INTERPOSER is preloaded to make races and failures happen on cue (see
# tests/Interpose.c). TARNWICK_KEEPS_ATTRIBUTES=0 says the tool was built
# without libattr.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/preamble.sh"
tool_path=$(readlink -f "$1")
interposer=$(readlink -f "$2")
mapfile -t tool < <(Program "$1")
cd "$work" || exit 1
earlier() { printf 'earlier' >"$1"; }
holds_earlier() { printf 'earlier' | cmp -s - "$1"; }
# The tool with the interposer set to $1; the sanitizers' runtime tolerates
# a library loaded before it.
interposed() {
  local setting=$1
  shift
  local preload=(LD_PRELOAD="$interposer" TARNWICK_INTERPOSE="$setting"
                 ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0")
  # `launch=exec` replaces the shell, so that a signal reaches the tool.
  if [ ${#emulator[@]} -gt 0 ]; then
    local options=() setting
    for setting in "${preload[@]}"; do options+=(-E "$setting"); done
    ${launch:-} "${emulator[@]}" "${options[@]}" "$tool_path" "$@"
  else
    ${launch:-} env "${preload[@]}" "$tool_path" "$@"
  fi
}
ab_c=$(midi_file 00 "00 90 41 7f 30 80 41 00 00 90 42 7f 30 80 42 00 30 90 43 7f 30 80 43 00")
piece=(-d 48 -i 0 "AB C")

# A racer swaps the temporary file's name for a link to a file of someone
# else's: that file is not written, the target not replaced by the link.
printf 'secret' >victim
chmod 600 victim
earlier target.mid
interposed "swap:$work/victim" -o target.mid "${piece[@]}" 2>err.txt
status=$?
check "swapped temporary: exit 1" [ "$status" -eq 1 ]
check "swapped temporary: said" grep -q "swapped" err.txt
check "swapped temporary: the linked file untouched" [ "$(cat victim)" = secret ]
check "swapped temporary: target untouched" holds_earlier target.mid && check \
  "swapped temporary: target still a file" [ ! -L target.mid ]
rm -f .tarnwick-*

# Reading the text fails: exit 1 with the reason, the target untouched.
read_fails() {  # read_fails NAME PATTERN COMMAND...
  local name=$1 pattern=$2
  shift 2
  earlier target.mid
  "$@" 2>err.txt
  local status=$?
  check "$name: exit 1" [ "$status" -eq 1 ]
  check "$name: reason" grep -q "cannot read the text from standard input: $pattern" err.txt
  check "$name: target untouched" holds_earlier target.mid
}
read_fails "standard input closed" "Bad file descriptor" "${tool[@]}" -o target.mid - <&-
read_fails "standard input a folder" "Is a directory" "${tool[@]}" -o target.mid - </
printf 'ABCDEFGH' >text.txt
read_fails "read error midway" "Input/output error" interposed read-error:4 -o target.mid - <text.txt

# At most a few kilobytes are read: a gigabyte is refused at once, in
# little memory. A build that cannot start in that little (sanitizers, an
# emulator) skips the case.
limited() { (ulimit -v 65536 && exec "$@"); }
if limited "${tool[@]}" --version >/dev/null 2>&1; then
  earlier target.mid
  SECONDS=0
  head -c 1G /dev/zero | limited timeout 20 "${tool[@]}" -o target.mid - 2>err.txt
  status=${PIPESTATUS[1]}
  check "a gigabyte of input: usage error" [ "$status" -eq 2 ]
  check "a gigabyte of input: too long" grep -q "longer than" err.txt
  check "a gigabyte of input: at once" [ "$SECONDS" -le 5 ]
  check "a gigabyte of input: target untouched" holds_earlier target.mid
else
  skip "a gigabyte of input: the tool cannot start with 64 MiB of address space here"
fi
# The longest text that can fit is read whole: 1999 four-byte characters
# and a line ending, each a '?'.
printf '\xf0\x9f\x8e\xb5%.0s' $(seq 1999) >long.txt
printf '\r\n' >>long.txt
"${tool[@]}" -o long.mid - <long.txt 2>err.txt
check "longest input: written" [ "$(stat -c %s long.mid)" -eq $((empty_file_size + 1999 * 8)) ]
printf 'A' >>long.txt
"${tool[@]}" -o long.mid - <long.txt 2>err.txt
check "one byte more: refused" [ "$?" -eq 2 ]

# A FIFO waits for its reader, who gets the whole file.
mkfifo pipe.mid
"${tool[@]}" -o pipe.mid "${piece[@]}" 2>err.txt &
writer=$!
sleep 0.5
timeout 10 cat pipe.mid >from-pipe.mid
wait "$writer"
check "FIFO, late reader: exit 0" [ "$?" -eq 0 ]
check "FIFO, late reader: the whole file" [ "$(hex from-pipe.mid)" = "$ab_c" ]
check "FIFO: still a FIFO" [ -p pipe.mid ]

# -o - writes standard output, but not to a terminal.
"${tool[@]}" -o - "${piece[@]}" | cat >stdout.mid
check "-o -: the file on standard output" [ "$(hex stdout.mid)" = "$ab_c" ]
"${tool[@]}" -o - "${piece[@]}" >&- 2>err.txt
check "-o -, standard output closed: exit 1" [ "$?" -eq 1 ]
if script -qec true /dev/null >/dev/null 2>&1; then
  script -qec "$(printf '%q ' "${tool[@]}") -o - AB; echo \"status \$?\"" /dev/null >tty.txt 2>&1
  check "-o - to a terminal: usage error" grep -q "status 2" tty.txt
  check "-o - to a terminal: said" grep -q "standard output is a terminal" tty.txt
  script -qec "$(printf '%q ' "${tool[@]}") -o /dev/tty AB; echo \"status \$?\"" /dev/null >tty.txt 2>&1
  check "-o /dev/tty: usage error" grep -q "status 2" tty.txt
else
  skip "-o - to a terminal: script cannot make one here"
fi

# A dangling link: the file it names is made and the link stays.
mkdir -p made
ln -s made/new.mid dangling.mid
ln -s dangling.mid chain.mid
"${tool[@]}" -o chain.mid "${piece[@]}" 2>err.txt
check "dangling link: exit 0" [ "$?" -eq 0 ]
check "dangling link: still links" [ -L chain.mid ] && check "dangling link: chain kept" [ -L dangling.mid ]
check "dangling link: the named file made" [ "$(hex made/new.mid)" = "$ab_c" ]
# Like /dev/stdout with standard output closed: a link into /proc that
# names nothing is no place to make a file, and stays a link.
ln -s /proc/self/fd/1 closed-stdout.mid
"${tool[@]}" -o closed-stdout.mid AB >&- 2>err.txt
check "link to a closed descriptor: exit 1" [ "$?" -eq 1 ]
check "link to a closed descriptor: still a link" [ -L closed-stdout.mid ]

# A signal while the temporary file exists: removed, and the signal ends
# the tool as usual.
for signal in INT TERM HUP QUIT USR1; do
  earlier target.mid
  rm -f paused
  # Background jobs of a script ignore SIGINT unless told otherwise.
  env --default-signal="$signal" bash -c "$(declare -f interposed); \
    $(declare -p interposer tool_path emulator); launch=exec interposed pause:$work/paused -o target.mid AB" \
    >/dev/null 2>&1 &
  runner=$!
  for _ in $(seq 100); do [ -e paused ] && break; sleep 0.1; done
  check "SIG$signal: the tool paused" [ -e paused ]
  kill -s "$signal" "$runner"
  wait "$runner" 2>/dev/null
  status=$?
  check "SIG$signal: ended by the signal" [ "$status" -eq $((128 + $(kill -l "$signal"))) ]
  check "SIG$signal: nothing left behind" no_leftovers
  check "SIG$signal: target untouched" holds_earlier target.mid
done

# A file size limit fails the write instead of killing the tool with its
# temporary file in place.
earlier target.mid
(ulimit -f 0; exec "${tool[@]}" -o target.mid AB) 2>err.txt
check "file size limit: exit 1" [ "$?" -eq 1 ]
check "file size limit: target untouched" holds_earlier target.mid
check "file size limit: nothing left behind" no_leftovers

# With standard error closed and no descriptor to spare above it, nothing
# the tool opens stands in for standard error, where a message would land
# in the file.
if (ulimit -n 4; exec "${tool[@]}" --version) >/dev/null 2>&1; then
  earlier target.mid
  (ulimit -n 4; exec "${tool[@]}" -o target.mid AB 2>&-)
  check "no descriptor to spare: exit 1" [ "$?" -eq 1 ]
  check "no descriptor to spare: target untouched" holds_earlier target.mid
else
  skip "no descriptor to spare: the tool cannot start with four descriptors here"
fi

# The folder cannot be synced after the rename: said, and exit 1.
interposed folder-sync -o synced.mid AB 2>err.txt
check "folder sync fails: exit 1" [ "$?" -eq 1 ]
check "folder sync fails: said" grep -q "could not be synced" err.txt

# Informational output to a full or closed standard output fails.
for option in --help --version --list-instruments; do
  "${tool[@]}" "$option" >/dev/full 2>err.txt
  check "$option, full output: exit 1" [ "$?" -eq 1 ]
  check "$option, full output: said" grep -q "No space left on device" err.txt
  "${tool[@]}" "$option" >&- 2>err.txt
  check "$option, closed output: exit 1" [ "$?" -eq 1 ]
done

# A replaced file keeps what made it the user's: mode, owner and group,
# ACL and extended attributes; other hard links keep the earlier file.
earlier kept.mid
chmod 640 kept.mid
ln kept.mid other-name.mid
"${tool[@]}" -o kept.mid AB 2>err.txt
check "mode kept" [ "$(stat -c %a kept.mid)" = 640 ]
check "hard link: said" grep -q "other hard links" err.txt
check "hard link: other name keeps the earlier file" holds_earlier other-name.mid
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 kept.mid
  "${tool[@]}" -o kept.mid AB 2>err.txt
  check "owner and group kept" [ "$(stat -c %u:%g kept.mid)" = 65534:65534 ]
else
  skip "owner and group: only root may give a file to another user"
fi
if [ "${TARNWICK_KEEPS_ATTRIBUTES:-1}" = 0 ]; then
  skip "ACL and extended attributes: built without libattr"
elif setfacl -m u:65534:rw kept.mid 2>/dev/null && setfattr -n user.origin -v tarnwick kept.mid 2>/dev/null; then
  before=$(getfacl -c kept.mid 2>/dev/null)
  "${tool[@]}" -o kept.mid AB 2>err.txt
  check "ACL kept" [ "$(getfacl -c kept.mid 2>/dev/null)" = "$before" ]
  check "ACL kept: the user entry" grep -q '^user:nobody:rw-' <(getfacl -c kept.mid 2>/dev/null)
  check "extended attribute kept" [ "$(getfattr --only-values -n user.origin kept.mid 2>/dev/null)" = tarnwick ]
else
  skip "ACL and extended attributes: setfacl or setfattr refused here"
fi
# A write clears set-user-ID, as writing the file in place would.
earlier setuid.mid
chmod 4755 setuid.mid
"${tool[@]}" -o setuid.mid AB 2>err.txt
check "set-user-ID cleared" [ "$(stat -c %a setuid.mid)" = 755 ]

# A folder's default ACL: a new file gets it as any new file would, an old
# file without an ACL gets none.
mkdir acl-folder
if setfacl -m d:u:65534:rw,d:m::rw acl-folder 2>/dev/null; then
  touch acl-folder/touched
  "${tool[@]}" -o acl-folder/new.mid AB 2>err.txt
  check "default ACL: a new file gets it" \
    [ "$(getfacl -c acl-folder/new.mid 2>/dev/null)" = "$(getfacl -c acl-folder/touched 2>/dev/null)" ]
  earlier acl-folder/old.mid
  setfacl -b acl-folder/old.mid
  chmod 640 acl-folder/old.mid
  "${tool[@]}" -o acl-folder/old.mid AB 2>err.txt
  check "default ACL: an old file without one keeps none" \
    [ -z "$(getfacl -cs acl-folder/old.mid 2>/dev/null)" ]
  check "default ACL: its mode kept" [ "$(stat -c %a acl-folder/old.mid)" = 640 ]
else
  skip "default ACL: setfacl refused here"
fi

# A link another user put into a shared sticky folder is not followed, as
# the kernel's protected_symlinks would have it.
if [ "$(id -u)" -eq 0 ] && setpriv --reuid=65533 --regid=65533 --clear-groups true 2>/dev/null; then
  mkdir -m 1777 shared
  earlier mine.mid
  setpriv --reuid=65533 --regid=65533 --clear-groups ln -s "$work/mine.mid" shared/song.mid
  "${tool[@]}" -o shared/song.mid AB 2>err.txt
  check "another's link in a shared folder: exit 1" [ "$?" -eq 1 ]
  check "another's link in a shared folder: the file it names untouched" holds_earlier mine.mid
  ln -s "$work/mine.mid" shared/own.mid
  "${tool[@]}" -o shared/own.mid AB 2>err.txt
  check "one's own link in a shared folder: followed" [ "$(head -c 4 mine.mid)" = MThd ]
else
  skip "links in a shared folder: needs root to plant another user's link"
fi
check "nothing left behind" no_leftovers

finish
