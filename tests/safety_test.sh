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
    # qemu's own options come before the loader it starts.
    ${launch:-} "${emulator[0]}" "${options[@]}" "${emulator[@]:1}" "$tool_path" "$@"
  else
    ${launch:-} env "${preload[@]}" "$tool_path" "$@"
  fi
}
ab_c=$(midi_file 00 "00 90 41 7f 30 80 41 00 00 90 42 7f 30 80 42 00 30 90 43 7f 30 80 43 00")
piece=(--exact -d 48 -i 0 "AB C")

# A racer swaps the temporary file's name for a link to a file of someone
# else's: that file is not written, the target not replaced by the link.
# Both when an unnamed file gets the name just before it is put in place,
# and when the file is named from the start.
printf 'secret' >victim
chmod 600 victim
for named in "" 1; do
  case_name="swapped temporary${named:+, named}"
  earlier target.mid
  TARNWICK_NAMED=$named interposed "swap:$work/victim" -o target.mid "${piece[@]}" 2>err.txt
  status=$?
  check "$case_name: exit 1" [ "$status" -eq 1 ]
  check "$case_name: said" grep -q "swapped" err.txt
  check "$case_name: the linked file untouched" [ "$(cat victim)" = secret ]
  check "$case_name: target untouched" holds_earlier target.mid && check \
    "$case_name: target still a file" [ ! -L target.mid ]
  rm -f .tarnwick-*
done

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
"${tool[@]}" -o long.mid --exact - <long.txt 2>err.txt
check "longest input: written" [ "$(stat -c %s long.mid)" -eq $((empty_file_size + 1999 * 8)) ]
printf 'A' >>long.txt
"${tool[@]}" -o long.mid --exact - <long.txt 2>err.txt
check "one byte more: refused" [ "$?" -eq 2 ]
# A byte order mark before them is dropped, so it does not count.
{ printf '\xef\xbb\xbf'; head -c -1 long.txt; } >marked.txt
rm -f long.mid
"${tool[@]}" -o long.mid --exact - <marked.txt 2>err.txt
check "longest input after a byte order mark: written" \
  [ "$(stat -c %s long.mid 2>/dev/null)" = $((empty_file_size + 1999 * 8)) ]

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
# Links are followed as far as the kernel would: 40 in a row, not 41.
mkdir hops
earlier hops/end.mid
ln -s end.mid hops/1
for hop in $(seq 2 41); do ln -s "$((hop - 1))" "hops/$hop"; done
"${tool[@]}" -o hops/40 "${piece[@]}" 2>err.txt
check "40 links in a row: exit 0" [ "$?" -eq 0 ]
check "40 links in a row: the file at the end written" [ "$(hex hops/end.mid)" = "$ab_c" ]
earlier hops/end.mid
"${tool[@]}" -o hops/41 "${piece[@]}" 2>err.txt
check "41 links in a row: exit 1" [ "$?" -eq 1 ]
check "41 links in a row: said" grep -q "Too many levels of symbolic links" err.txt
check "41 links in a row: the file at the end untouched" holds_earlier hops/end.mid
# Like /dev/stdout with standard output closed: a link into /proc that
# names nothing is no place to make a file, and stays a link.
ln -s /proc/self/fd/1 closed-stdout.mid
"${tool[@]}" -o closed-stdout.mid AB >&- 2>err.txt
check "link to a closed descriptor: exit 1" [ "$?" -eq 1 ]
check "link to a closed descriptor: still a link" [ -L closed-stdout.mid ]

# A signal while the new file is being written: nothing left behind, and the
# signal ends the tool as usual. An unnamed file is gone even after SIGKILL;
# a named one (file systems without unnamed files) goes on every signal the
# tool can catch, SIGPIPE from a closed log pipe among them.
for case in unnamed:INT unnamed:KILL named:INT named:TERM named:HUP named:QUIT named:USR1 \
  named:PIPE; do
  signal=${case#*:}
  named=()
  [ "${case%%:*}" = named ] && named=(TARNWICK_NAMED=1)
  earlier target.mid
  rm -f paused
  # Background jobs of a script ignore SIGINT unless told otherwise.
  defaults=(--default-signal="$signal")
  [ "$signal" = KILL ] && defaults=()
  env "${defaults[@]}" "${named[@]}" bash -c "$(declare -f interposed); \
    $(declare -p interposer tool_path emulator); launch=exec interposed pause:$work/paused -o target.mid AB" \
    >/dev/null 2>&1 &
  runner=$!
  for _ in $(seq 100); do [ -e paused ] && break; sleep 0.1; done
  check "$case: the tool paused" [ -e paused ]
  kill -s "$signal" "$runner"
  wait "$runner" 2>/dev/null
  status=$?
  check "$case: ended by the signal" [ "$status" -eq $((128 + $(kill -l "$signal"))) ]
  check "$case: nothing left behind" no_leftovers
  check "$case: target untouched" holds_earlier target.mid
done

# Paused at its first fsync (some 30 seconds), the tool runs on where the
# pause is met at once, in folders of their own:
# - a SIGTERM its runner ignored stays ignored, and the run ends well;
# - a file another user made meanwhile, under the new name in a sticky
#   shared folder, is theirs and not replaced, named or unnamed.
paused_in() {  # paused_in FOLDER SETTING... -- TOOL-ARGUMENT... (in the background)
  local folder=$1
  shift
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  env "${settings[@]}" bash -c "trap '' TERM; $(declare -f interposed); \
    $(declare -p interposer tool_path emulator); \
    launch=exec interposed pause:$work/$folder.paused \"\$@\"" _ "$@" \
    >/dev/null 2>"$folder.err" &
}
wait_paused() {
  for _ in $(seq 100); do [ -e "$1.paused" ] && break; sleep 0.1; done
  [ -e "$1.paused" ]
}
mkdir ignored
earlier ignored/target.mid
paused_in ignored -- -o ignored/target.mid "${piece[@]}"
ignored_runner=$!
late_runners=()
late_folders=()
if [ "$(id -u)" -eq 0 ] && setpriv --reuid=65533 --regid=65533 --clear-groups true 2>/dev/null; then
  for named in "" 1; do
    folder=late${named:+-named}
    mkdir -m 1777 "$folder"
    paused_in "$folder" TARNWICK_NAMED=$named -- -o "$folder/new.mid" AB
    late_runners+=($!)
    late_folders+=("$folder")
  done
else
  skip "a file another user made meanwhile: needs root to act as another user"
fi
check "TERM ignored: the tool paused" wait_paused ignored
kill -s TERM "$ignored_runner"
for folder in "${late_folders[@]}"; do
  check "$folder: the tool paused" wait_paused "$folder"
  setpriv --reuid=65533 --regid=65533 --clear-groups \
    sh -c "printf earlier >'$work/$folder/new.mid'"
done
wait "$ignored_runner"
check "TERM ignored: not ended by it, exit 0" [ "$?" -eq 0 ]
check "TERM ignored: the file written" [ "$(hex ignored/target.mid)" = "$ab_c" ]
for i in "${!late_runners[@]}"; do
  folder=${late_folders[$i]}
  wait "${late_runners[$i]}"
  status=$?
  check "$folder, another's file made meanwhile: exit 1 (got $status)" [ "$status" -eq 1 ]
  check "$folder, another's file made meanwhile: said" grep -q "Permission denied" "$folder.err"
  check "$folder, another's file made meanwhile: untouched" holds_earlier "$folder/new.mid"
  check "$folder, another's file made meanwhile: still theirs" \
    [ "$(stat -c %u "$folder/new.mid")" = 65533 ]
  check "$folder: nothing left behind" [ -z "$(ls -A "$folder" | grep -v '^new.mid$')" ]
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
earlier single.mid
"${tool[@]}" -o single.mid AB 2>err.txt
check "one link only: no word of other hard links" [ -z "$(grep "other hard links" err.txt)" ]
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 kept.mid
  "${tool[@]}" -o kept.mid AB 2>err.txt
  check "owner and group kept" [ "$(stat -c %u:%g kept.mid)" = 65534:65534 ]
  # Distinct numbers, so that owner and group cannot trade places unseen.
  chown 65534:65533 kept.mid
  "${tool[@]}" -o kept.mid AB 2>err.txt
  check "owner and group kept apart" [ "$(stat -c %u:%g kept.mid)" = 65534:65533 ]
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
  # libattr is loaded only for a file that has attributes: found unusable (an
  # empty file first on the loader's path), such a file is left as it was,
  # and one without any is replaced all the same.
  mkdir -p broken
  : >"broken/${TARNWICK_ATTR_SONAME:?set by CTest}"
  cp kept.mid kept-before.mid
  LD_LIBRARY_PATH=$work/broken "${tool[@]}" -o kept.mid CD 2>err.txt
  check "libattr unusable: exit 1" [ $? -eq 1 ]
  check "libattr unusable: said" grep -qF "cannot keep the attributes of 'kept.mid': $TARNWICK_ATTR_SONAME cannot be loaded" err.txt
  check "libattr unusable: the file as it was" cmp -s kept.mid kept-before.mid
  check "libattr unusable: its attribute too" \
    [ "$(getfattr --only-values -n user.origin kept.mid 2>/dev/null)" = tarnwick ]
  earlier plain.mid
  LD_LIBRARY_PATH=$work/broken "${tool[@]}" -o plain.mid CD 2>err.txt
  check "libattr unusable, a file without attributes: replaced" [ "$(head -c 4 plain.mid)" = MThd ]
else
  skip "ACL and extended attributes: setfacl or setfattr refused here"
fi
# A write clears set-user-ID, as writing the file in place would.
earlier setuid.mid
chmod 4755 setuid.mid
"${tool[@]}" -o setuid.mid AB 2>err.txt
check "set-user-ID cleared" [ "$(stat -c %a setuid.mid)" = 755 ]
# The new file is private until it takes the old one's mode: with that
# step made to do nothing (under strace), it is left with the mode it was
# made with.
if [ ${#emulator[@]} -eq 0 ] && strace -o /dev/null -e trace=fchmod -e inject=fchmod:retval=0 \
  true 2>/dev/null; then
  for named in "" 1; do
    earlier private.mid
    chmod 644 private.mid
    held_back=(strace -o /dev/null -e trace=fchmod -e inject=fchmod:retval=0)
    # (The interposer, which takes away unnamed files, is left out for them.)
    if [ -n "$named" ]; then
      (umask 022; TARNWICK_NAMED=1 launch="${held_back[*]}" interposed none -o private.mid AB)
    else
      (umask 022; exec "${held_back[@]}" "${tool[@]}" -o private.mid AB)
    fi 2>err.txt
    check "replacing${named:+, named}: the new file made private" \
      [ "$(stat -c %a private.mid)" = 600 ]
  done
else
  skip "the new file's mode when made: strace cannot hold back fchmod here"
fi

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

# A descriptor the runner handed over is written as it is, from where it
# stands, never renamed over: a log opened to append keeps what it held.
printf 'log\n' >log.txt
inode=$(stat -c %i log.txt)
for spelling in /dev/stdout /proc/self/fd/1 /dev/fd/1 /dev/fd/3; do
  "${tool[@]}" -o "$spelling" "${piece[@]}" >>log.txt 3>>log.txt 2>err.txt
  check "$spelling, appending: exit 0" [ "$?" -eq 0 ]
  check "$spelling, appending: the log, then the file" [ "$(hex log.txt)" = "6c 6f 67 0a $ab_c" ]
  check "$spelling, appending: the same file" [ "$(stat -c %i log.txt)" = "$inode" ]
  printf 'log\n' >log.txt
done
"${tool[@]}" -o /dev/stdin "${piece[@]}" <log.txt 2>err.txt
check "a descriptor open for reading only: exit 1" [ "$?" -eq 1 ]
check "a descriptor open for reading only: untouched" [ "$(cat log.txt)" = log ]

# The picture, the MIDI file and the text read with -f are never one file,
# whatever the spelling: refused before anything is written.
printf 'AB C\n' >text.txt
ln text.txt text-link.txt
same_file() {  # same_file NAME FILE EXPECTED-HEX TOOL-ARGUMENT... (stdout to FILE)
  local name=$1 file=$2 expected=$3
  shift 3
  "${tool[@]}" "$@" "${piece[@]:0:5}" >"$file" 2>err.txt
  check "$name: usage error" [ "$?" -eq 2 ]
  check "$name: said" grep -q "would replace" err.txt
  check "$name: nothing replaced" [ "$(hex "$file")" = "$expected" ]
}
earlier out.mid
same_file "picture on standard output's file" out.mid "" -o - --picture out.mid
for spelling in /dev/stdout /proc/self/fd/1; do
  same_file "picture $spelling, MIDI on standard output" out.mid "" -o - --picture "$spelling"
  same_file "picture $spelling, MIDI /dev/fd/1" out.mid "" -o /dev/fd/1 --picture "$spelling"
done
text_hex=$(hex text.txt)
for target in text.txt ./text-link.txt; do
  "${tool[@]}" -f text.txt -o "$target" -d 48 2>err.txt
  check "MIDI file over the text file as $target: usage error" [ "$?" -eq 2 ]
  check "MIDI file over the text file as $target: kept" [ "$(hex text.txt)" = "$text_hex" ]
  "${tool[@]}" -f text.txt --picture "$target" -o text.mid -d 48 2>err.txt
  check "picture over the text file as $target: usage error" [ "$?" -eq 2 ]
  check "picture over the text file as $target: kept" [ "$(hex text.txt)" = "$text_hex" ]
done
"${tool[@]}" -f - -o text.txt -d 48 <text.txt 2>err.txt
check "MIDI file over the text on standard input: usage error" [ "$?" -eq 2 ]
check "MIDI file over the text on standard input: kept" [ "$(hex text.txt)" = "$text_hex" ]
"${tool[@]}" -o - --picture /dev/stdout "${piece[@]}" 2>err.txt | cat >piped.mid
check "picture into the MIDI file's pipe: usage error" [ "${PIPESTATUS[0]}" -eq 2 ]
check "picture into the MIDI file's pipe: no picture after the file" [ ! -s piped.mid ]
"${tool[@]}" -o /dev/null --picture /dev/null "${piece[@]}" 2>err.txt
check "both into /dev/null: written" [ "$?" -eq 0 ]

# The picture against a text file read through a name that resolves to no
# file of its own: the descriptor read is what counts.
earlier out.mid
"${tool[@]}" -o out.mid --picture text.txt -f /dev/stdin -d 48 <text.txt 2>err.txt
check "picture over the text read as /dev/stdin: usage error" [ "$?" -eq 2 ]
check "picture over the text read as /dev/stdin: nothing written" holds_earlier out.mid

# A name that asks for a folder never ends at a file; the kernel's own links
# of another process lead to no name.
earlier plain.mid
ln -s plain.mid plain-link.mid
ln -s new-folder/ folder-link
while IFS='|' read -r name target reason; do
  "${tool[@]}" -o "$target" AB >/dev/null 2>err.txt
  check "$name: exit 1" [ "$?" -eq 1 ]
  check "$name: $reason" grep -q "$reason" err.txt
done <<'CASES'
a file before /.|plain.mid/.|Not a directory
a link to a file before /.|plain-link.mid/.|Not a directory
a file before /|plain.mid/|Not a directory
a new name before /.|new.mid/.|Is a directory
a link to a new folder's name|folder-link|Is a directory
a descriptor before /|/dev/fd/1/|Not a directory
CASES
check "names of folders: the file untouched" holds_earlier plain.mid
check "names of folders: nothing made" [ ! -e new.mid ] && check "names of folders: no folder made" \
  [ ! -e new-folder ]
# (The shell stays, so that its descriptors are not the tool's own.)
bash -c 'exec 5>"$1"; rm "$1"; shift; "$@" -o "/proc/$$/fd/5" AB; exit $?' _ "$work/gone.mid" \
  "${tool[@]}" 2>err.txt
check "another process's descriptor: exit 1" [ "$?" -eq 1 ]
check "another process's descriptor: no file named by the link's text" \
  [ -z "$(ls -A | grep 'deleted')" ]

# This process's own links in /proc lead to the folders it has open, and a
# folder handed over as a descriptor takes a new file.
mkdir handed
rm -f cwd.mid
"${tool[@]}" -o /proc/self/cwd/cwd.mid "${piece[@]}" 2>err.txt
check "/proc/self/cwd: written" [ "$(hex cwd.mid 2>/dev/null)" = "$ab_c" ]
"${tool[@]}" -o /dev/fd/3/new.mid "${piece[@]}" 3<handed 2>err.txt
check "a folder handed over as /dev/fd/3: written in it" [ "$(hex handed/new.mid 2>/dev/null)" = "$ab_c" ]
"${tool[@]}" -o /proc/self/fd/01 AB >/dev/null 2>err.txt
check "/proc/self/fd/01 is no descriptor's name: exit 1" [ "$?" -eq 1 ]
# The picture into a pipe nobody reads fails as the MIDI file would, with
# a message, not by SIGPIPE.
(sleep 0.5; "${tool[@]}" -o /dev/null --picture /dev/stdout AB 2>err.txt; echo "$?" >status.txt) | true
check "picture into a pipe nobody reads: exit 1" [ "$(cat status.txt)" -eq 1 ]
check "picture into a pipe nobody reads: said" grep -q "Broken pipe" err.txt
# Messages show marks that would reorder the line as escapes.
"${tool[@]}" -o x.mid -f "a$(printf '\xe2\x80\xae')b.txt" 2>err.txt
check "a direction mark in a message escaped" grep -qF 'a\u202eb.txt' err.txt

# Runs at once on one new name all succeed, the last one's file in place,
# as on an existing name; their messages are whole lines.
mkdir race
pids=()
for _ in $(seq 60); do "${tool[@]}" -o race/many.mid "${piece[@]}" 2>>race-err.txt & pids+=($!); done
failures=0
for pid in "${pids[@]}"; do wait "$pid" || failures=$((failures + 1)); done
check "runs at once on a new name: all succeed ($failures failed)" [ "$failures" -eq 0 ]
check "runs at once on a new name: the file whole" [ "$(hex race/many.mid)" = "$ab_c" ]
for _ in $(seq 60); do "${tool[@]}" -v -o race/missing/x.mid "${piece[@]}" 2>&1 & done | cat >race-err.txt
wait
expected="tarnwick: cannot create 'race/missing/x.mid': No such file or directory"
check "runs at once: every message a whole line" \
  [ "$(grep -cxF "$expected" race-err.txt)" -eq 60 ] && check "runs at once: nothing else" \
  [ "$(wc -l <race-err.txt)" -eq 60 ]

# The user's own steps run as another user than root, from copies it can reach.
as_user=()
if [ "$(id -u)" -eq 0 ] && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
  mkdir -m 755 bin
  cp "${tool[-1]}" "$interposer" bin/
  user_program=("${tool[@]:0:${#tool[@]}-1}" "$work/bin/$(basename "${tool[-1]}")")
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups "${user_program[@]}")
fi
if [ ${#as_user[@]} -gt 0 ] || [ "$(id -u)" -ne 0 ]; then
  user_tool=("${as_user[@]}")
  [ ${#user_tool[@]} -gt 0 ] || user_tool=("${tool[@]}")
  # A drop box: a folder its user may write and search but not read.
  mkdir dropbox
  [ ${#as_user[@]} -eq 0 ] || chown 65534:65534 dropbox
  chmod 300 dropbox
  "${user_tool[@]}" -v -o dropbox/new.mid "${piece[@]}" 2>err.txt
  check "drop box: written" [ "$?" -eq 0 ]
  check "drop box: the file" [ "$(hex dropbox/new.mid 2>/dev/null)" = "$ab_c" ]
  check "drop box: -v says the folder was not synced" grep -q "cannot be read to be synced" err.txt
  chmod 700 dropbox
  # Another user's file in one's own folder becomes one's own, said only
  # once it is in place.
  if [ ${#as_user[@]} -gt 0 ]; then
    mkdir theirs
    earlier theirs/song.mid
    chmod 666 theirs/song.mid
    chown 65533:65533 theirs/song.mid
    chown 65534:65534 theirs
    setpriv --reuid=65534 --regid=65534 --clear-groups \
      env LD_PRELOAD="$work/bin/$(basename "$interposer")" \
      TARNWICK_INTERPOSE=rename-error ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
      "${user_program[@]}" -o theirs/song.mid AB 2>err.txt
    check "rename fails: exit 1" [ "$?" -eq 1 ]
    check "rename fails: no word of a new owner" [ -z "$(grep "now belongs to you" err.txt)" ]
    check "rename fails: the file kept" holds_earlier theirs/song.mid
    "${user_tool[@]}" -o theirs/song.mid AB 2>err.txt
    check "another's file replaced: said it is now the user's" grep -q "now belongs to you" err.txt
  fi
  # Standard output handed over in a folder the user cannot write.
  if [ ${#as_user[@]} -gt 0 ]; then
    mkdir -m 755 roots
    printf 'log\n' >roots/log.txt
    "${user_tool[@]}" -o /dev/stdout "${piece[@]}" >>roots/log.txt 2>err.txt
    check "another user's /dev/stdout in a folder they cannot write: exit 0" [ "$?" -eq 0 ]
    check "another user's /dev/stdout in a folder they cannot write: appended" \
      [ "$(hex roots/log.txt)" = "6c 6f 67 0a $ab_c" ]
  fi
else
  skip "drop box: cannot run as an unprivileged user"
fi

# Permission is the effective user's: a root-owned file that the effective
# user may not write is not replaced, though its folder is theirs.
if [ ${#as_user[@]} -gt 0 ]; then
  mkdir effective
  earlier effective/root.mid
  chmod 644 effective/root.mid
  chown 65534:65534 effective
  setpriv --euid=65534 --egid=65534 --clear-groups "${user_program[@]}" \
    -o effective/root.mid AB 2>err.txt
  check "effective user may not write: exit 1" [ "$?" -eq 1 ]
  check "effective user may not write: untouched" holds_earlier effective/root.mid
  check "effective user may not write: still root's" [ "$(stat -c %u effective/root.mid)" = 0 ]
else
  skip "effective user: needs root to run with another effective user"
fi

# Sticky shared folders, as the kernel's protected_symlinks, protected_fifos
# and protected_regular have them, whatever the system's settings: a link
# another user put there, in any part of a path, is not followed; their
# FIFO or file there is not written; one's own link is followed.
if [ "$(id -u)" -eq 0 ] && setpriv --reuid=65533 --regid=65533 --clear-groups true 2>/dev/null; then
  other=(setpriv --reuid=65533 --regid=65533 --clear-groups)
  mkdir -m 1777 shared
  mkdir -m 700 private
  earlier private/keep.conf
  chmod 600 private/keep.conf
  earlier mine.mid
  mkfifo -m 600 private.fifo
  "${other[@]}" ln -s "$work/private" shared/dir
  "${other[@]}" ln -s "$work/mine.mid" shared/song.mid
  "${other[@]}" ln -s "$work/private.fifo" shared/pipe.mid
  "${other[@]}" ln -s "$work/shared/dir" shared/chain
  "${other[@]}" mkfifo shared/their.fifo
  "${other[@]}" sh -c "printf earlier >'$work/shared/theirs.mid'"
  # A refused case fails at once: a followed FIFO would wait for a reader.
  while IFS='|' read -r name arguments; do
    read -r -a arguments <<<"$arguments"
    timeout 10 "${tool[@]}" "${arguments[@]}" AB 2>err.txt
    status=$?
    check "$name: exit 1 (got $status)" [ "$status" -eq 1 ]
    check "$name: said" grep -q "Permission denied" err.txt
  done <<'CASES'
another's link to a folder, an existing file through it|-o shared/dir/keep.conf
another's link to a folder, a new file through it|-o shared/dir/new.mid
another's link to a folder, through another's link to it|-o shared/chain/keep.conf
another's link to a folder, the picture through it|-o own.mid --picture shared/dir/p.svg
another's link to a file|-o shared/song.mid
another's link to a FIFO|-o shared/pipe.mid
another's FIFO|-o shared/their.fifo
another's file|-o shared/theirs.mid
CASES
  check "another's links: the private file untouched" holds_earlier private/keep.conf
  check "another's links: nothing new in the private folder" \
    [ "$(ls -A private)" = keep.conf ]
  check "another's link to a file: untouched" holds_earlier mine.mid
  check "another's file: untouched" holds_earlier shared/theirs.mid
  check "another's file: still theirs" [ "$(stat -c %u shared/theirs.mid)" = 65533 ]
  ln -s "$work/mine.mid" shared/own.mid
  "${tool[@]}" -o shared/own.mid AB 2>err.txt
  check "one's own link in a shared folder: followed" [ "$(head -c 4 mine.mid)" = MThd ]
  # Another user's link is followed where the folder is sticky but not
  # world-writable, and where that user owns the folder.
  mkdir -m 1775 sticky-only
  earlier mine.mid
  ln -s "$work/mine.mid" sticky-only/song.mid
  chown -h 65533:65533 sticky-only/song.mid
  "${tool[@]}" -o sticky-only/song.mid AB 2>err.txt
  check "another's link in a sticky folder others may not write: followed" \
    [ "$(head -c 4 mine.mid)" = MThd ]
  mkdir -m 1777 their-shared
  chown 65533:65533 their-shared
  earlier mine.mid
  "${other[@]}" ln -s "$work/mine.mid" their-shared/song.mid
  "${tool[@]}" -o their-shared/song.mid AB 2>err.txt
  check "the shared folder's owner's link: followed" [ "$(head -c 4 mine.mid)" = MThd ]
else
  skip "shared folders: needs root to plant another user's links and files"
fi
check "nothing left behind" no_leftovers

finish
