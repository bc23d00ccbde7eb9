# SPDX-License-Identifier: MIT
"""python3 -m tarnwick: the tarnwick tool over the module."""

import sys

from ._cli import main

if __name__ == "__main__":
    sys.exit(main())
