# SPDX-License-Identifier: MIT
"""The command line of python3 -m tarnwick."""

from typing import List, Optional


def main(argv: Optional[List[str]] = None) -> int:
    raise SystemExit("python3 -m tarnwick: not yet")
