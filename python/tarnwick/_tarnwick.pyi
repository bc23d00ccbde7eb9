# SPDX-License-Identifier: MIT
# The native calls, which take the options as a dict; the package's calls
# name them.
from typing import Any, Dict, Iterable, List, Optional, Tuple

_Options = Optional[Dict[str, Any]]

class TarnwickError(ValueError):
    code: str
    option: Optional[str]

SCALES: Tuple[str, ...]
CIPHERS: Tuple[str, ...]
RHYTHMS: Tuple[str, ...]
MAPPINGS: Tuple[str, ...]
INSTRUMENTS: Tuple[str, ...]
VERSION: str

def encode(text: str, options: _Options, /) -> bytes: ...
def write(file: Any, text: str, options: _Options, /) -> int: ...
def file_size(text: str, options: _Options, /) -> int: ...
def check_options(options: _Options, /) -> None: ...
def note_for(byte: int, options: _Options, /) -> Optional[int]: ...
def encode_many(texts: Iterable[str], options: _Options, threads: Optional[int], /) -> List[bytes]: ...
def write_many(pairs: Iterable[Any], options: _Options, threads: Optional[int], /) -> None: ...
