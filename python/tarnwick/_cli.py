# SPDX-License-Identifier: MIT
"""The command line of python3 -m tarnwick: the tarnwick tool's options, read
as its getopt_long reads them, over the module, writing the same bytes."""

import errno
import fcntl
import getopt
import os
import secrets
import signal
import stat
import string
import sys
from collections.abc import Iterator
from typing import Any, Dict, List, Optional, Tuple

import tarnwick

EXIT_WRITTEN = 0
EXIT_FAILED = 1
EXIT_USAGE = 2

DEFAULT_OUTPUT = "tarnwick.mid"
# --exact is the module's file on the Vibraphone unless -i says otherwise.
EXACT_PROGRAM = 11
# Below 4 quarter notes a minute a quarter note would outlast the file's
# field; the library alone takes 1.
LOWEST_TEMPO = 4
# A text plays at most this many bytes; each comes from at most four bytes
# of UTF-8, and a byte order mark and a line ending of two are dropped, so
# anything longer read from a file cannot fit.
MOST_TEXT_BYTES = 1999
BYTE_ORDER_MARK = b"\xef\xbb\xbf"
MOST_INPUT = len(BYTE_ORDER_MARK) + 4 * MOST_TEXT_BYTES + 2
# The five bytes Windows-1252 leaves unassigned keep their value, as the
# library converts them; Python's codec refuses them.
UNASSIGNED_BYTES = (0x81, 0x8D, 0x8F, 0x90, 0x9D)
TEMPORARY_PREFIX = ".tarnwick-"
# Signals that end the process: the temporary file goes first.
ENDING_SIGNALS = ("SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM")

# (long name, letter, takes a value, a sound option)
OPTIONS: Tuple[Tuple[str, str, bool, bool], ...] = (
    ("output", "o", True, False),
    ("file", "f", True, False),
    ("picture", "", True, False),
    ("wav", "", True, False),
    ("soundfont", "", True, False),
    ("verbose", "v", False, False),
    ("exact", "", False, False),
    ("instrument", "i", True, True),
    ("tempo", "t", True, True),
    ("note", "n", True, True),
    ("duration", "d", True, True),
    ("rhythm", "r", True, True),
    ("velocity", "", True, True),
    ("channel", "", True, True),
    ("walk", "", False, True),
    ("letters", "", True, True),
    ("alphabet", "", False, True),
    ("bytes", "", False, True),
    ("range", "", True, True),
    ("scale", "", True, True),
    ("key", "", True, True),
    ("lyrics", "", False, True),
    ("chords", "", False, True),
    ("bass", "", False, True),
    ("drone", "", False, True),
    ("chord-instrument", "", True, True),
    ("list-instruments", "l", False, False),
    ("help", "h", False, False),
    ("version", "V", False, False),
)
SHORT_OPTIONS = "".join(letter + (":" if value else "") for _, letter, value, _ in OPTIONS if letter)
LONG_OPTIONS = [name + ("=" if value else "") for name, _, value, _ in OPTIONS]
BY_LETTER = {letter: name for name, letter, _, _ in OPTIONS if letter}
SOUND_OPTIONS = {name for name, _, _, sound in OPTIONS if sound}
# The options of the module's file that --exact lets through.
EXACT_OPTIONS = {"duration", "instrument"}
# Tool options that are the library's own options under another name.
LIBRARY_NAMES = {"instrument": "program", "letters": "cipher", "chord-instrument": "chord_program"}
# Options whose values the library reads as the tool does.
VALUE_OPTIONS = (
    "instrument", "tempo", "rhythm", "velocity", "channel", "letters", "range", "scale", "key", "chord-instrument",
)
ACCOMPANIMENTS = ("chords", "bass", "drone")
MAPPING_OPTIONS = {"walk": "walk", "alphabet": "alphabet", "bytes": "as-is", "letters": "letters"}

HELP = """\
Usage: {prog} [OPTION]... TEXT...
       {prog} [OPTION]... -f FILE
The tarnwick tool over the Python module: the same options and the same file
for the same arguments. See man tarnwick for the whole of each option.

  -o, --output FILE       file to write (default {output}, '-' for standard
                          output); replaced only once the new one is complete,
                          keeping the old one's mode, owner and ACL
  -f, --file FILE         read the text from FILE ('-': standard input)
  -v, --verbose           say what was written: its size in bytes and the
                          characters that became '?' (the tool also counts
                          notes, rests and playing time; this cannot)
      --exact             write the module's file; of the sound options only
                          -d and -i apply (program {exact} unless -i)

  -i, --instrument PROGRAM  General MIDI program, 0..127 or a name (see -l)
  -t, --tempo BPM         quarter notes a minute, {tempo}..60000000
  -n, --note 1/N          the notes' value, N 1, 2, 4 ... 64
  -d, --duration TICKS    or as TICKS (96 a quarter note)
  -r, --rhythm RHYTHM     words, even, or note values such as 1/8,1/8,1/4
      --velocity V        how hard the notes are struck, 1..127
      --channel C         MIDI channel 1..16
      --walk              a singable line along the scale (default)
      --letters NAMES     letters as note names: {ciphers}
      --alphabet          each letter the scale's note by its place
      --bytes             each byte b note b, folded into --range if given
      --range LOW-HIGH    the melody's notes, at least an octave (C4-C6)
      --scale NAME        {scales}
      --key NOTE          C, F#, Bb ...; spelt as it is named
      --lyrics            write each character as a lyric too
      --chords            accompany the melody with a chord each bar
      --bass              or with the chord's root on each beat
      --drone             or with the key's note and fifth, held
      --chord-instrument PROGRAM  the accompaniment's program, as -i

  -l, --list-instruments  print the program numbers and names, then exit
  -h, --help              print this help, then exit
  -V, --version           print the version, then exit
  --                      end the options: every later argument is text

--picture, --wav and --soundfont are the tarnwick tool's alone.
Words are joined by single spaces; a lone '-' reads standard input. A value
may follow its option directly (-d12) or after '=' (--duration=12).
Exit status: 0 written, 1 the text could not be read or the file could not be
written, 2 a usage error.
"""


class Usage(Exception):
    """A usage error: exit status 2."""


class Failed(Exception):
    """A file that could not be read or written: exit status 1."""


def program_name() -> str:
    """The name Python runs this as: "python3 -m tarnwick"."""
    if os.path.basename(sys.argv[0] if sys.argv else "") in ("__main__.py", "-m", ""):
        return (os.path.basename(sys.executable) or "python3") + " -m tarnwick"
    return os.path.basename(sys.argv[0])


def shown(text: str) -> str:
    """`text` with control characters, and bytes that were no UTF-8, as
    escapes, so that a name or a text cannot command a terminal."""
    out = []
    for c in text:
        code = ord(c)
        if code < 0x20 or 0x7F <= code < 0xA0:
            out.append("\\x%02x" % code)
        elif 0xDC80 <= code <= 0xDCFF:  # a byte os.fsdecode could not read
            out.append("\\x%02x" % (code - 0xDC00))
        elif code in (0x061C, 0x200E, 0x200F) or 0x202A <= code <= 0x202E or 0x2066 <= code <= 0x2069:
            out.append("\\u%04x" % code)
        else:
            out.append(c)
    return "".join(out)


def say(message: str, then: str = "") -> None:
    # One write, so that the lines of runs at once never interleave.
    data = (program_name() + ": " + shown(message) + "\n" + then).encode("utf-8", "surrogateescape")
    try:
        write_whole(2, data)
    except OSError:
        pass  # nowhere left to say so


def write_whole(descriptor: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(descriptor, view) :]


def quoted(name: str) -> str:
    return "'" + name + "'"


def arguments(argv: List[str]) -> Iterator[Tuple[Optional[str], str, bool]]:
    """(option, value, False) for each option and (None, word, before '--')
    for each word, in order, as getopt_long gives them with '-' first in its
    short options; stdlib getopt reads each option, abbreviations and
    groups included."""
    at = 0
    while at < len(argv):
        argument = argv[at]
        if argument == "--":
            for word in argv[at + 1 :]:
                yield None, word, False
            return
        if not argument.startswith("-") or argument == "-":
            yield None, argument, True
            at += 1
            continue
        try:
            # An empty word ends getopt's options, so it is taken only as the
            # value the last option here needs.
            found, rest = getopt.getopt([argument, ""], SHORT_OPTIONS, LONG_OPTIONS)
            used = 1
            if not rest:
                if at + 1 == len(argv):
                    raise Usage("option " + quoted(argument) + " needs a value")
                found, _ = getopt.getopt([argument, argv[at + 1]], SHORT_OPTIONS, LONG_OPTIONS)
                used = 2
        except getopt.GetoptError as error:
            raise Usage(error.msg) from None
        for option, value in found:
            name = option[2:] if option.startswith("--") else BY_LETTER[option[1:]]
            yield name, value, False
        at += used


def list_instruments() -> str:
    return "".join(f"{number}\t{name}\n" for number, name in enumerate(tarnwick.INSTRUMENTS))


def version() -> str:
    return (
        f"{program_name()} {tarnwick.__version__}\n"
        "Copyright 2026 Tarnwick developers\n"
        "MIT License: free to use, change and redistribute; there is no warranty.\n"
    )


def help_text() -> str:
    return HELP.format(
        prog=program_name(),
        output=DEFAULT_OUTPUT,
        exact=EXACT_PROGRAM,
        tempo=LOWEST_TEMPO,
        ciphers=" or ".join(tarnwick.CIPHERS),
        scales=", ".join(tarnwick.SCALES),
    )


def checked(name: str, value: str) -> None:
    """Refuses `value` for the library's option `name` as the library would,
    at once, so that a later option cannot end the run first."""
    try:
        option: Dict[str, Any] = {name: value}
        tarnwick.check_options(melody=True, **option)
    except tarnwick.TarnwickError as error:
        raise Usage(str(error)) from None


class Settings:
    """What a run is asked to do, from its command line."""

    def __init__(self) -> None:
        self.output = DEFAULT_OUTPUT
        self.text_file: Optional[str] = None
        self.verbose = False
        self.exact = False
        self.words: List[Tuple[str, bool]] = []
        # The library's options by name, as the options gave them.
        self.given: Dict[str, Any] = {}
        self.sound: List[str] = []
        # "duration" or "note": of the two the later counts.
        self.length: Optional[Tuple[str, str]] = None
        self.mapping: Optional[str] = None
        self.range_given = False
        self.accompaniment: Optional[str] = None


def note_value(value: str) -> str:
    fraction = value[2:] if value.startswith("1/") else value
    if not (fraction.isascii() and fraction.isdigit() and len(fraction) <= 10) or int(fraction) not in (
        1, 2, 4, 8, 16, 32, 64,
    ):
        raise Usage(f"note value {quoted(value)} is not 1/N with N 1, 2, 4, 8, 16, 32 or 64")
    return fraction


def take(settings: Settings, name: str, value: str) -> Optional[str]:
    """Takes one option; what an informational option prints, if it is one."""
    if name == "list-instruments":
        return list_instruments()
    if name == "help":
        return help_text()
    if name == "version":
        return version()
    if name in ("picture", "wav", "soundfont"):
        raise Usage(
            f"--{name} is the tarnwick tool's alone: run tarnwick itself to "
            + ("draw the piano roll" if name == "picture" else "render a WAV file")
        )
    if name in SOUND_OPTIONS:
        settings.sound.append(name)
    if name in ("output", "file") and not value:
        raise Usage(f"the {'output' if name == 'output' else 'text'} file name is empty")
    if name == "output":
        settings.output = value
    elif name == "file":
        settings.text_file = value
    elif name == "verbose":
        settings.verbose = True
    elif name == "exact":
        settings.exact = True
    elif name == "lyrics":
        settings.given["lyrics"] = "true"
    elif name in ACCOMPANIMENTS:
        if settings.accompaniment not in (None, name):
            raise Usage(
                f"--{settings.accompaniment} and --{name} cannot be given together: "
                "the accompaniment is one of them"
            )
        settings.accompaniment = name
        settings.given["accompaniment"] = name
    elif name == "note":
        settings.length = ("note", note_value(value))
    elif name == "duration":
        checked(name, value)
        settings.length = ("duration", value)
    elif name in VALUE_OPTIONS:
        library_name = LIBRARY_NAMES.get(name, name)
        checked(library_name, value)
        settings.given[library_name] = value
        settings.range_given = settings.range_given or name == "range"
        if name == "tempo" and int(value) < LOWEST_TEMPO:
            raise Usage(f"tempo {quoted(value)} is below {LOWEST_TEMPO} quarter notes a minute")
    # Of the mappings the later counts; --letters' cipher stays all the same.
    if name in MAPPING_OPTIONS:
        settings.mapping = MAPPING_OPTIONS[name]
    return None


def library_options(settings: Settings) -> Dict[str, Any]:
    """The module's keywords for what the options said, once all are read."""
    if settings.exact:
        for name in settings.sound:
            if name not in EXACT_OPTIONS:
                raise Usage(
                    f"--exact writes the module's file: --{name} does not apply "
                    "(of the sound options only -d and -i do)"
                )
        options: Dict[str, Any] = {"program": settings.given.get("program", EXACT_PROGRAM)}
        if settings.length is not None:
            options["duration"] = settings.length[1]
        return options
    options = {"melody": True}
    options.update(settings.given)
    if settings.length is not None and settings.length[0] == "duration":
        options["duration"] = settings.length[1]
    elif settings.length is not None:
        options["duration"] = 4 * melody_division() // int(settings.length[1])
    if settings.mapping is not None:
        # Each byte its note, folded into a range when one is given.
        options["mapping"] = "range" if settings.mapping == "as-is" and settings.range_given else settings.mapping
    if "chord_program" in settings.given and settings.accompaniment is None:
        raise Usage("--chord-instrument plays only with --chords, --bass or --drone")
    if settings.accompaniment is not None and settings.mapping == "as-is":
        raise Usage(f"--{settings.accompaniment} needs a key: the walk, --alphabet or --letters, not --bytes")
    return options


def melody_division() -> int:
    """Ticks a quarter note in the melody's file, from its header."""
    header = tarnwick.encode("", melody=True)
    return int.from_bytes(header[12:14], "big")


def parse(argv: List[str]) -> Tuple[Optional[str], Settings]:
    settings = Settings()
    for name, value, before_end in arguments(argv):
        if name is None:
            settings.words.append((value, before_end))
            continue
        printed = take(settings, name, value)
        if printed is not None:
            return printed, settings
    return None, settings


def read_bounded(descriptor: int) -> bytes:
    """To the end, but never more than one byte past what can fit."""
    chunks = []
    left = MOST_INPUT + 1
    while left > 0:
        chunk = os.read(descriptor, left)
        if not chunk:
            break
        chunks.append(chunk)
        left -= len(chunk)
    return b"".join(chunks)


FileId = Tuple[int, int]


def read_text(name: str, kept: Dict[FileId, str]) -> bytes:
    """The text of a file or of standard input ("-"), one line ending and a
    byte order mark dropped; a regular file read joins `kept`."""
    from_stdin = name == "-"
    where = "standard input" if from_stdin else quoted(name)
    try:
        descriptor = 0 if from_stdin else os.open(name, os.O_RDONLY | os.O_CLOEXEC | os.O_NOCTTY)
    except OSError as error:
        raise Failed(f"cannot read the text from {where}: {error.strerror}") from None
    try:
        data = read_bounded(descriptor)
        info = os.fstat(descriptor)
        if stat.S_ISREG(info.st_mode):
            kept[(info.st_dev, info.st_ino)] = (
                "the text file on standard input" if from_stdin else "the text file " + where
            )
    except OSError as error:
        raise Failed(f"cannot read the text from {where}: {error.strerror}") from None
    finally:
        if not from_stdin:
            os.close(descriptor)
    if len(data) > MOST_INPUT:
        raise Usage(
            f"the text in {where} is longer than {MOST_INPUT} bytes; "
            f"at most {MOST_TEXT_BYTES} bytes in Windows-1252 fit"
        )
    if data.endswith(b"\n"):
        data = data[:-1]
        if data.endswith(b"\r"):
            data = data[:-1]
    if data.startswith(BYTE_ORDER_MARK):
        data = data[len(BYTE_ORDER_MARK) :]
    return data


def gather_text(settings: Settings, kept: Dict[FileId, str]) -> str:
    if settings.text_file is not None and settings.words:
        raise Usage("give the text either as words or with -f, not both")
    if settings.text_file is None and not settings.words:
        raise Usage("no text given")
    text_file = settings.text_file
    if text_file is None and settings.words == [("-", True)]:
        text_file = "-"
    if text_file is not None:
        data = read_text(text_file, kept)
    else:
        # The words' own bytes, whatever the locale made of them.
        data = b" ".join(os.fsencode(word) for word, _ in settings.words)
    if b"\0" in data:
        raise Usage("the text contains a NUL character, which would end it")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise Usage(f"the text is not UTF-8: byte {error.start} is not valid there") from None


def code_page_byte(character: str) -> int:
    """The byte `character` plays as, as the library converts it."""
    try:
        return character.encode("cp1252")[0]
    except UnicodeEncodeError:
        return ord(character) if ord(character) in UNASSIGNED_BYTES else ord("?")


def unplayable(text: str) -> List[str]:
    """The characters Windows-1252 lacks, each once, that played as '?'."""
    found: List[str] = []
    for character in text[:MOST_TEXT_BYTES]:
        if character != "?" and code_page_byte(character) == ord("?") and character not in found:
            found.append(character)
    return found


def silent(text: str, options: Dict[str, Any]) -> bool:
    """Whether no byte of the text plays a note."""
    bytes_played = {code_page_byte(c) for c in text[:MOST_TEXT_BYTES]}
    return all(tarnwick.note_for(byte, **options) is None for byte in bytes_played)


# ---- the output


def refuse_kept(what: str, info: os.stat_result, kept: Dict[FileId, str]) -> None:
    # A character device (/dev/null) may take several outputs.
    if stat.S_ISCHR(info.st_mode):
        return
    if (info.st_dev, info.st_ino) in kept:
        raise Usage(f"{what} would replace {kept[(info.st_dev, info.st_ino)]}")


def write_standard_output(data: bytes, kept: Dict[FileId, str]) -> None:
    try:
        flags = fcntl.fcntl(1, fcntl.F_GETFL)
        info = os.fstat(1)
    except OSError as error:
        raise Failed(f"cannot write to standard output: {error.strerror}") from None
    if flags & os.O_ACCMODE == os.O_RDONLY or stat.S_ISDIR(info.st_mode):
        raise Failed(f"cannot write to standard output: {os.strerror(errno.EBADF)}")
    if os.isatty(1):
        raise Usage(
            "standard output is a terminal; a MIDI file is written to a file, a pipe or a "
            "player (-o FILE, or -o - | timidity -)"
        )
    refuse_kept("the MIDI file on standard output", info, kept)
    try:
        write_whole(1, data)
    except OSError as error:
        raise Failed(f"cannot write to standard output: {error.strerror}") from None


def write_in_place(target: str, info: os.stat_result, data: bytes, kept: Dict[FileId, str]) -> None:
    """A device or a FIFO: opened write-only, so that a FIFO waits for its
    reader instead of being replaced."""
    refuse_kept("the MIDI file " + quoted(target), info, kept)
    try:
        descriptor = os.open(target, os.O_WRONLY | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError as error:
        raise Failed(f"cannot open {quoted(target)}: {error.strerror}") from None
    try:
        if os.isatty(descriptor):
            raise Usage(f"cannot write {quoted(target)}: it is a terminal, which shows no MIDI file")
        write_whole(descriptor, data)
    except OSError as error:
        raise Failed(f"cannot write {quoted(target)}: {error.strerror}") from None
    finally:
        os.close(descriptor)


def may_use_in_shared_folder(folder: os.stat_result, entry: os.stat_result) -> bool:
    """Another user's file in a sticky folder anyone may write is theirs."""
    shared = folder.st_mode & stat.S_ISVTX and folder.st_mode & stat.S_IWOTH
    return not shared or entry.st_uid in (os.geteuid(), folder.st_uid)


def copy_attributes(old: int, new: int) -> None:
    """The old file's extended attributes, its ACL among them, onto the new
    one; none where the file system has none. File capabilities go, as any
    write of the file would clear them; the kernel's own are its to set."""
    try:
        names = os.listxattr(old)
    except OSError as error:
        if error.errno in (errno.EOPNOTSUPP, errno.ENODATA):
            return
        raise
    for name in names:
        if name in ("security.capability", "security.evm"):
            continue
        try:
            os.setxattr(new, name, os.getxattr(old, name))
        except OSError as error:
            if error.errno != errno.EOPNOTSUPP:
                raise OSError(error.errno, f"{name}: {error.strerror}") from None


def make_like(new: int, old: os.stat_result, old_file: Optional[int], target: str) -> Optional[str]:
    """The old file's owner, group, mode and attributes onto the new one;
    what to say once it is in place, when its owner could not be kept."""
    note = None
    try:
        os.fchown(new, old.st_uid, old.st_gid)
    except PermissionError:
        try:
            os.fchown(new, -1, old.st_gid)
            group_kept = True
        except PermissionError:
            group_kept = False
        if old.st_uid != os.geteuid():
            note = f"{quoted(target)} now belongs to you: its owner could not be kept"
        elif not group_kept:
            note = f"{quoted(target)} now has your group: its group could not be kept"
    # After the owner, which may clear them; set-user-ID and set-group-ID
    # go, as any write of the file would clear them.
    os.fchmod(new, stat.S_IMODE(old.st_mode) & 0o1777)
    # An ACL the folder's default gave the new file is not the old one's.
    try:
        os.removexattr(new, "system.posix_acl_access")
    except OSError as error:
        if error.errno not in (errno.ENODATA, errno.EOPNOTSUPP):
            raise
    if old_file is None:
        say(f"{quoted(target)} cannot be read, so its ACL and extended attributes are not kept")
    else:
        copy_attributes(old_file, new)
    return note


class Temporary:
    """The new file under a fresh name beside the target, removed unless it
    is put in the target's place, also when a signal ends the run."""

    def __init__(self, folder: int) -> None:
        self.folder = folder
        self.name: Optional[str] = None
        self.previous: Dict[int, object] = {}

    def create(self, mode: int) -> int:
        letters = string.ascii_letters + string.digits
        for _ in range(100):
            name = TEMPORARY_PREFIX + "".join(secrets.choice(letters) for _ in range(7))
            flags = os.O_CREAT | os.O_EXCL | os.O_WRONLY | os.O_CLOEXEC | os.O_NOFOLLOW
            try:
                descriptor = os.open(name, flags, mode, dir_fd=self.folder)
            except FileExistsError:
                continue
            self.name = name
            self.hold_signals()
            return descriptor
        raise FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST))

    def hold_signals(self) -> None:
        for signal_name in ENDING_SIGNALS:
            number = getattr(signal, signal_name)
            handler = signal.getsignal(number)
            # A signal the caller chose to ignore stays ignored (nohup).
            if handler is not signal.SIG_IGN:
                self.previous[number] = handler
                signal.signal(number, self.end_by_signal)

    def end_by_signal(self, number: int, _frame: object) -> None:
        self.discard()
        signal.signal(number, signal.SIG_DFL)
        os.kill(os.getpid(), number)

    def commit(self, name: str) -> None:
        assert self.name is not None
        os.replace(self.name, name, src_dir_fd=self.folder, dst_dir_fd=self.folder)
        self.name = None

    def discard(self) -> None:
        if self.name is not None:
            try:
                os.unlink(self.name, dir_fd=self.folder)
            except OSError:
                pass
            self.name = None

    def release(self) -> None:
        self.discard()
        for number, handler in self.previous.items():
            signal.signal(number, handler)  # type: ignore[arg-type]
        self.previous.clear()


def sync_folder(folder: int) -> None:
    # A crash soon after the rename could otherwise lose the new name; a
    # folder that cannot be read (a drop box) cannot be synced.
    try:
        readable = os.open(".", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC, dir_fd=folder)
    except OSError:
        return
    try:
        os.fsync(readable)
    except OSError as error:
        if error.errno != errno.EINVAL:  # the file system has no way to
            raise
    finally:
        os.close(readable)


def write_replacing(target: str, data: bytes, kept: Dict[FileId, str], existing: bool) -> None:
    """A new or regular file: written beside the target, which a link leads
    to, and put in its place only when complete."""
    if target.endswith("/"):
        raise Failed(f"cannot write {quoted(target)}: {os.strerror(errno.EISDIR)}")
    folder_name, name = os.path.split(os.path.realpath(target))
    try:
        folder = os.open(folder_name, os.O_PATH | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError as error:
        raise Failed(f"cannot create {quoted(target)}: {error.strerror}") from None
    old_file: Optional[int] = None
    temporary = Temporary(folder)
    try:
        folder_info = os.fstat(folder)
        old: Optional[os.stat_result] = None
        if existing:
            old = os.stat(name, dir_fd=folder, follow_symlinks=False)
            refuse_kept("the MIDI file " + quoted(target), old, kept)
            # A read-only file stays read-only, and another's file in a
            # shared folder theirs.
            if not may_use_in_shared_folder(folder_info, old):
                raise Failed(f"cannot write {quoted(target)}: {os.strerror(errno.EACCES)}")
            if not os.access(name, os.W_OK, dir_fd=folder, effective_ids=True):
                raise Failed(f"cannot write {quoted(target)}: {os.strerror(errno.EACCES)}")
            try:
                old_file = os.open(
                    name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC, dir_fd=folder
                )
                old = os.fstat(old_file)
            except PermissionError:
                pass  # written but not read: its attributes stay unread
            if old.st_nlink > 1:
                say(f"{quoted(target)} has other hard links; they keep the earlier file")
        elif not os.access(".", os.W_OK | os.X_OK, dir_fd=folder, effective_ids=True):
            raise Failed(f"cannot create {quoted(target)}: {os.strerror(errno.EACCES)}")
        try:
            # Private while it is written when it replaces a file of its own mode.
            new = temporary.create(0o600 if existing else 0o666)
        except OSError as error:
            raise Failed(
                f"cannot create {quoted(target)} (a new file in {quoted(folder_name)}): {error.strerror}"
            ) from None
        try:
            write_whole(new, data)
            note = make_like(new, old, old_file, target) if old is not None else None
            os.fsync(new)
        finally:
            os.close(new)
        temporary.commit(name)
        if note:
            say(note)
        sync_folder(folder)
    except OSError as error:
        raise Failed(f"cannot write {quoted(target)}: {error.strerror}") from None
    finally:
        temporary.release()
        if old_file is not None:
            os.close(old_file)
        os.close(folder)


def write_output(target: str, data: bytes, kept: Dict[FileId, str]) -> None:
    if target == "-":
        write_standard_output(data, kept)
        return
    try:
        info: Optional[os.stat_result] = os.stat(target)  # through links, as the tool resolves them
    except FileNotFoundError:
        info = None
    except OSError as error:
        raise Failed(f"cannot write {quoted(target)}: {error.strerror}") from None
    if info is not None and stat.S_ISDIR(info.st_mode):
        raise Failed(f"cannot write {quoted(target)}: {os.strerror(errno.EISDIR)}")
    if info is not None and not stat.S_ISREG(info.st_mode):
        write_in_place(target, info, data, kept)
    else:
        write_replacing(target, data, kept, info is not None)


def run(argv: List[str]) -> int:
    printed, settings = parse(argv)
    if printed is not None:
        try:
            write_whole(1, printed.encode())
        except OSError as error:
            say(f"cannot write standard output: {error.strerror}")
            return EXIT_FAILED
        return EXIT_WRITTEN
    options = library_options(settings)
    # The text read and the file written, which no output may replace.
    kept: Dict[FileId, str] = {}
    text = gather_text(settings, kept)
    try:
        data = tarnwick.encode(text, **options)
    except tarnwick.TarnwickError as error:
        raise Usage(str(error)) from None
    write_output(settings.output, data, kept)
    if silent(text, options):
        # Spaces, punctuation and control characters are no notes.
        say("the text has no notes: the file is silent")
    if settings.verbose:
        where = "standard output" if settings.output == "-" else quoted(settings.output)
        say(f"wrote {where}: {len(data)} bytes")
        missing = unplayable(text)
        if missing:
            say("not in Windows-1252, played as '?': " + " ".join(missing))
    return EXIT_WRITTEN


def usage_error(message: str) -> int:
    say(message, f"Try '{program_name()} --help' for more information.\n")
    return EXIT_USAGE


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the command line `argv` (sys.argv[1:] by default); the exit status."""
    try:
        return run(sys.argv[1:] if argv is None else list(argv))
    except Usage as error:
        return usage_error(str(error))
    except Failed as error:
        say(str(error))
        return EXIT_FAILED
