# SPDX-License-Identifier: MIT
"""Tarnwick: a line of text as a Standard MIDI File, and its melody as a
MusicXML score.

    >>> import tarnwick
    >>> midi = tarnwick.encode("Hello, world", melody=True, scale="blues", key="E")
    >>> tarnwick.write("hello.mid", "Hello, world", melody=True)

Every call takes the options as keywords, by the names of the tarnwick tool's
flags; an option left out, or None, keeps its default. At the defaults a
file is the exported call's (every character a note of 6 ticks on program
0); ``melody=True`` starts from the melody the tool plays instead, which the
other options then change.

Options are refused with TarnwickError, a ValueError with the library's
words; files with OSError (FileNotFoundError, PermissionError, ...) that
has errno and the file's name. The text is a str, played as its
Windows-1252 bytes, at most 1999 of them: a longer text is refused unless
``truncate=True``.
"""

import inspect
import os
from typing import Any, Callable, Iterable, List, Optional, Tuple, TypeVar, Union

from . import _tarnwick
from ._tarnwick import CIPHERS, INSTRUMENTS, MAPPINGS, RHYTHMS, SCALES, TarnwickError

__version__: str = _tarnwick.VERSION

__all__ = [
    "CIPHERS",
    "INSTRUMENTS",
    "MAPPINGS",
    "OPTIONS",
    "RHYTHMS",
    "SCALES",
    "TarnwickError",
    "check_options",
    "encode",
    "encode_many",
    "encode_score",
    "file_size",
    "note_for",
    "write",
    "write_many",
    "write_score",
]

File = Union[str, bytes, os.PathLike[str], os.PathLike[bytes], int]
Number = Optional[int]
NumberOrName = Optional[Union[int, str]]
Name = Optional[str]
Switch = Optional[bool]

# The options, in the order of the tool's help, with the types they take.
OPTIONS: Tuple[Tuple[str, Any], ...] = (
    ("melody", Switch),  # start from the tool's melody
    ("program", NumberOrName),  # 0..127 or a General MIDI name, "Vibraphone"
    ("tempo", Number),  # quarter notes a minute
    ("duration", Number),  # ticks of each note, 96 a quarter note
    ("division", Number),  # ticks a quarter note
    ("rhythm", Name),  # "even", "words" or note values "1/8,1/8,1/4"
    ("velocity", Number),  # 1..127
    ("channel", Number),  # 1..16
    ("mapping", Name),  # one of MAPPINGS
    ("letters", Name),  # letter names as notes, one of CIPHERS
    ("cipher", Name),  # the cipher alone
    ("range", Name),  # "C4-C6"
    ("low", NumberOrName),  # a note, 60 or "C4"
    ("high", NumberOrName),
    ("scale", Name),  # one of SCALES
    ("key", NumberOrName),  # "F#", "Bb", 62
    ("accidentals", Name),  # "usual", "sharps" or "flats"
    ("lyrics", Switch),  # each character as a lyric too
    ("truncate", Switch),  # play the first 1999 bytes of a longer text
    ("accompaniment", Name),  # "chords", "bass" or "drone" under a melody with a key
    ("chord_program", NumberOrName),  # the accompaniment's instrument
)

_Call = TypeVar("_Call", bound=Callable[..., Any])


def _takes_options(call: _Call) -> _Call:
    """Shows the options as keywords of `call`, which takes them as **options."""
    signature = inspect.signature(call)
    parameters = [p for p in signature.parameters.values() if p.kind != p.VAR_KEYWORD]
    parameters += [
        inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY, default=None, annotation=kind)
        for name, kind in OPTIONS
    ]
    call.__signature__ = signature.replace(parameters=parameters)  # type: ignore[attr-defined]
    return call


def _keyword_call(name: str, parameters: str, doc: str) -> Any:
    """The native keyword form of a call, its signature written from OPTIONS."""
    options = ", ".join(f"{option}=None" for option, _ in OPTIONS)
    return _tarnwick.keyword_call(name, f"{name}({parameters}, *, {options})\n--\n\n{doc}")


# Native all the way, as a short text takes less time to encode than a
# Python function's frame.
encode: Callable[..., bytes] = _keyword_call(
    "encode",
    "text",
    """The MIDI file of `text` under the options.

Raises TarnwickError for an option out of its range or a text that does not
fit, TypeError for an option no call has, UnicodeEncodeError for a lone
surrogate.""",
)


@_takes_options
def write(file: File, text: str, **options: Any) -> int:
    """Writes the MIDI file of `text` to `file`; returns its size in bytes.

    `file` is a path (str, bytes or os.PathLike; bytes are the system's own
    name, whatever its encoding), created or replaced as open(file, "wb")
    would and keeping an existing file's mode, or an open descriptor, written
    from its position and left open. Nothing is opened when the text or an
    option is refused. The GIL is released while the file is written.
    """
    return _tarnwick.write(file, text, options)


@_takes_options
def encode_score(text: str, **options: Any) -> bytes:
    """The melody of `text` as a MusicXML 4.0 score (UTF-8), for notation
    programs: the title, the staff, the key and time signatures, every note
    and rest of encode's melody in the values notation shows, tied over the
    bar lines, and with ``lyrics=True`` the characters under their notes.

    Only the musical options make a score (``melody=True``, a scale, letters,
    or a rhythm other than "even"): others raise TarnwickError with code
    "TARNWICK_NOT_MUSICAL", and a piece of more than 10000 measures
    "TARNWICK_SCORE_TOO_LONG".
    """
    return _tarnwick.encode_score(text, options)


@_takes_options
def write_score(file: File, text: str, **options: Any) -> int:
    """Writes encode_score's score of `text` to `file`, as write() writes the
    MIDI file; returns its size in bytes."""
    return _tarnwick.write_score(file, text, options)


@_takes_options
def file_size(text: str, **options: Any) -> int:
    """The size in bytes encode's file would have, without making it."""
    return _tarnwick.file_size(text, options)


@_takes_options
def check_options(**options: Any) -> None:
    """Raises TarnwickError unless every option is in its range."""
    _tarnwick.check_options(options)


@_takes_options
def note_for(byte: int, **options: Any) -> Optional[int]:
    """The note a text byte (0..255) plays at a text's start, or None for a
    rest or a byte that is no note."""
    return _tarnwick.note_for(byte, options)


@_takes_options
def encode_many(texts: Iterable[str], *, threads: Optional[int] = None, **options: Any) -> List[bytes]:
    """The MIDI files of `texts`, in order, encoded on `threads` threads (by
    default one for each processor this process may use) without the GIL.

    The options are checked once; a text that cannot be encoded raises
    TarnwickError naming its index.
    """
    return _tarnwick.encode_many(texts, options, threads)


@_takes_options
def write_many(
    pairs: Iterable[Tuple[File, str]], *, threads: Optional[int] = None, **options: Any
) -> None:
    """Writes each (file, text) pair as write() does, on `threads` threads
    without the GIL.

    Pairs of the same name or descriptor are written one after another in
    the order given, so the last of them is the file. Every pair is tried;
    then the first that failed, in the order given,
    raises its error (TarnwickError naming its index, or OSError with its
    file's name), the others' files written all the same.
    """
    _tarnwick.write_many(pairs, options, threads)
