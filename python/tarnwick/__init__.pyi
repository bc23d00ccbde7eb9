# SPDX-License-Identifier: MIT
# The package's types: every call takes the options as these keywords.
import os
from typing import Any, Iterable, List, Optional, Tuple, Union

from ._tarnwick import CIPHERS as CIPHERS
from ._tarnwick import INSTRUMENTS as INSTRUMENTS
from ._tarnwick import MAPPINGS as MAPPINGS
from ._tarnwick import RHYTHMS as RHYTHMS
from ._tarnwick import SCALES as SCALES
from ._tarnwick import TarnwickError as TarnwickError

__version__: str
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
    "file_size",
    "note_for",
    "write",
    "write_many",
]

File = Union[str, bytes, os.PathLike[str], os.PathLike[bytes], int]
Number = Optional[int]
NumberOrName = Optional[Union[int, str]]
Name = Optional[str]
Switch = Optional[bool]
OPTIONS: Tuple[Tuple[str, Any], ...]

def encode(
    text: str,
    *,
    melody: Optional[bool] = ...,
    program: Optional[Union[int, str]] = ...,
    tempo: Optional[int] = ...,
    duration: Optional[int] = ...,
    division: Optional[int] = ...,
    rhythm: Optional[str] = ...,
    velocity: Optional[int] = ...,
    channel: Optional[int] = ...,
    mapping: Optional[str] = ...,
    letters: Optional[str] = ...,
    cipher: Optional[str] = ...,
    range: Optional[str] = ...,
    low: Optional[Union[int, str]] = ...,
    high: Optional[Union[int, str]] = ...,
    scale: Optional[str] = ...,
    key: Optional[Union[int, str]] = ...,
    accidentals: Optional[str] = ...,
    lyrics: Optional[bool] = ...,
    truncate: Optional[bool] = ...,
) -> bytes: ...

def write(
    file: File,
    text: str,
    *,
    melody: Optional[bool] = ...,
    program: Optional[Union[int, str]] = ...,
    tempo: Optional[int] = ...,
    duration: Optional[int] = ...,
    division: Optional[int] = ...,
    rhythm: Optional[str] = ...,
    velocity: Optional[int] = ...,
    channel: Optional[int] = ...,
    mapping: Optional[str] = ...,
    letters: Optional[str] = ...,
    cipher: Optional[str] = ...,
    range: Optional[str] = ...,
    low: Optional[Union[int, str]] = ...,
    high: Optional[Union[int, str]] = ...,
    scale: Optional[str] = ...,
    key: Optional[Union[int, str]] = ...,
    accidentals: Optional[str] = ...,
    lyrics: Optional[bool] = ...,
    truncate: Optional[bool] = ...,
) -> int: ...

def file_size(
    text: str,
    *,
    melody: Optional[bool] = ...,
    program: Optional[Union[int, str]] = ...,
    tempo: Optional[int] = ...,
    duration: Optional[int] = ...,
    division: Optional[int] = ...,
    rhythm: Optional[str] = ...,
    velocity: Optional[int] = ...,
    channel: Optional[int] = ...,
    mapping: Optional[str] = ...,
    letters: Optional[str] = ...,
    cipher: Optional[str] = ...,
    range: Optional[str] = ...,
    low: Optional[Union[int, str]] = ...,
    high: Optional[Union[int, str]] = ...,
    scale: Optional[str] = ...,
    key: Optional[Union[int, str]] = ...,
    accidentals: Optional[str] = ...,
    lyrics: Optional[bool] = ...,
    truncate: Optional[bool] = ...,
) -> int: ...

def check_options(
    *,
    melody: Optional[bool] = ...,
    program: Optional[Union[int, str]] = ...,
    tempo: Optional[int] = ...,
    duration: Optional[int] = ...,
    division: Optional[int] = ...,
    rhythm: Optional[str] = ...,
    velocity: Optional[int] = ...,
    channel: Optional[int] = ...,
    mapping: Optional[str] = ...,
    letters: Optional[str] = ...,
    cipher: Optional[str] = ...,
    range: Optional[str] = ...,
    low: Optional[Union[int, str]] = ...,
    high: Optional[Union[int, str]] = ...,
    scale: Optional[str] = ...,
    key: Optional[Union[int, str]] = ...,
    accidentals: Optional[str] = ...,
    lyrics: Optional[bool] = ...,
    truncate: Optional[bool] = ...,
) -> None: ...

def note_for(
    byte: int,
    *,
    melody: Optional[bool] = ...,
    program: Optional[Union[int, str]] = ...,
    tempo: Optional[int] = ...,
    duration: Optional[int] = ...,
    division: Optional[int] = ...,
    rhythm: Optional[str] = ...,
    velocity: Optional[int] = ...,
    channel: Optional[int] = ...,
    mapping: Optional[str] = ...,
    letters: Optional[str] = ...,
    cipher: Optional[str] = ...,
    range: Optional[str] = ...,
    low: Optional[Union[int, str]] = ...,
    high: Optional[Union[int, str]] = ...,
    scale: Optional[str] = ...,
    key: Optional[Union[int, str]] = ...,
    accidentals: Optional[str] = ...,
    lyrics: Optional[bool] = ...,
    truncate: Optional[bool] = ...,
) -> Optional[int]: ...

def encode_many(
    texts: Iterable[str],
    *,
    threads: Optional[int] = ...,
    melody: Optional[bool] = ...,
    program: Optional[Union[int, str]] = ...,
    tempo: Optional[int] = ...,
    duration: Optional[int] = ...,
    division: Optional[int] = ...,
    rhythm: Optional[str] = ...,
    velocity: Optional[int] = ...,
    channel: Optional[int] = ...,
    mapping: Optional[str] = ...,
    letters: Optional[str] = ...,
    cipher: Optional[str] = ...,
    range: Optional[str] = ...,
    low: Optional[Union[int, str]] = ...,
    high: Optional[Union[int, str]] = ...,
    scale: Optional[str] = ...,
    key: Optional[Union[int, str]] = ...,
    accidentals: Optional[str] = ...,
    lyrics: Optional[bool] = ...,
    truncate: Optional[bool] = ...,
) -> List[bytes]: ...

def write_many(
    pairs: Iterable[Tuple[File, str]],
    *,
    threads: Optional[int] = ...,
    melody: Optional[bool] = ...,
    program: Optional[Union[int, str]] = ...,
    tempo: Optional[int] = ...,
    duration: Optional[int] = ...,
    division: Optional[int] = ...,
    rhythm: Optional[str] = ...,
    velocity: Optional[int] = ...,
    channel: Optional[int] = ...,
    mapping: Optional[str] = ...,
    letters: Optional[str] = ...,
    cipher: Optional[str] = ...,
    range: Optional[str] = ...,
    low: Optional[Union[int, str]] = ...,
    high: Optional[Union[int, str]] = ...,
    scale: Optional[str] = ...,
    key: Optional[Union[int, str]] = ...,
    accidentals: Optional[str] = ...,
    lyrics: Optional[bool] = ...,
    truncate: Optional[bool] = ...,
) -> None: ...
