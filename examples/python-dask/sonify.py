# SPDX-License-Identifier: MIT
"""Sonifies every line of a text file with Dask: one MIDI file per line.

    python3 sonify.py lines.txt out/                 # a LocalCluster of 4 workers
    python3 sonify.py lines.txt out/ --workers 8
    python3 sonify.py lines.txt out/ --scheduler tcp://host:8786

Line N (counting from 1) becomes out/N.mid, zero-padded to the width of the
line count (00001.mid .. 10000.mid). A line's text is what comes before its
"\\n" (or "\\r\\n"); an empty line gives a file too, an empty piece. The file
is read in blocks by the workers, so the input and the output folder must be
the same path for every worker, and every worker must be able to import
tarnwick.
"""

import argparse
import os
import sys
import time
from typing import Any, Dict, List, Optional, Sequence, Tuple

import dask
import dask.bag
import tarnwick
from distributed import Client, LocalCluster

# Several blocks for each worker so that a slow one does not hold the rest,
# but not so small that the scheduler's work a block outweighs the writing.
SMALLEST_BLOCK = 64 * 1024
LARGEST_BLOCK = 64 * 1024 * 1024
BLOCKS_PER_WORKER = 4


def parse_arguments(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        description="One MIDI file for every line of a text file, made on a Dask cluster."
    )
    parser.add_argument("text", help="the text file, one piece a line")
    parser.add_argument("folder", help="where the files go; made if missing")
    where = parser.add_mutually_exclusive_group()
    where.add_argument(
        "--workers", type=int, default=4, help="worker processes of the local cluster (4)"
    )
    where.add_argument(
        "--scheduler", metavar="ADDRESS", help="a running cluster's scheduler, tcp://host:8786"
    )
    parser.add_argument(
        "--melody",
        action=argparse.BooleanOptionalAction,
        default=True,
        help="the tarnwick tool's melody (on); --no-melody for one plain note a character",
    )
    parser.add_argument("--scale", help="one of tarnwick.SCALES, e.g. blues")
    parser.add_argument("--key", help='the scale\'s key, e.g. "F#" or 62')
    parser.add_argument("--program", help='0..127 or a General MIDI name, e.g. "Vibraphone"')
    parser.add_argument(
        "--truncate",
        action=argparse.BooleanOptionalAction,
        default=True,
        help="play the first 1999 bytes of a longer line (on); with --no-truncate "
        "such a line is reported and gets no file",
    )
    parser.add_argument(
        "--encoding", default="utf-8", help="the text file's encoding (utf-8); cp1252, latin-1 ..."
    )
    parser.add_argument(
        "--blocksize",
        type=int,
        help="bytes of the file a task reads; by default the file's size over "
        f"{BLOCKS_PER_WORKER} a worker, from {SMALLEST_BLOCK} to {LARGEST_BLOCK}",
    )
    arguments = parser.parse_args(argv)
    if arguments.workers < 1:
        parser.error("--workers is a number from 1 up")
    if arguments.blocksize is not None and arguments.blocksize < 1:
        parser.error("--blocksize is a number from 1 up")
    return arguments


def options_of(arguments: argparse.Namespace) -> Dict[str, Any]:
    """The keywords of tarnwick's calls; an option not given keeps its default."""
    options = {"melody": arguments.melody, "truncate": arguments.truncate}
    for name in ("scale", "key", "program"):
        value = getattr(arguments, name)
        if value is not None:
            # As text, which the library reads as the tool reads its flags.
            options[name] = value
    return options


def text_of(line: str) -> str:
    """A line without its line end, "\\n" or "\\r\\n"."""
    if line.endswith("\n"):
        line = line[:-1]
        if line.endswith("\r"):
            line = line[:-1]
    return line


def count_lines(lines: List[str]) -> int:
    return len(lines)


def write_block(
    lines: List[str], first: int, width: int, folder: str, options: Dict[str, Any]
) -> List[Tuple[int, str]]:
    """Writes lines first, first + 1, ... of the file; returns (line, why) for
    those that got no file. Runs on a worker."""
    pairs = [
        (os.path.join(folder, f"{first + i:0{width}d}.mid"), text_of(line))
        for i, line in enumerate(lines)
    ]
    # One thread: the cluster's workers already keep every processor busy.
    try:
        tarnwick.write_many(pairs, threads=1, **options)
    except tarnwick.TarnwickError:
        # write_many wrote every other file and names only the first line
        # refused; ask about each to report them all.
        failures = []
        for i, (_, text) in enumerate(pairs):
            try:
                tarnwick.file_size(text, **options)
            except tarnwick.TarnwickError as error:
                failures.append((first + i, str(error)))
        return failures
    return []


def worker_version() -> str:
    """tarnwick's version on a worker, or why it cannot be imported there."""
    try:
        import tarnwick as on_worker
    except ImportError as error:
        return f"not importable: {error}"
    return on_worker.__version__


def check_workers(client: Any) -> None:
    """Stops unless every worker has the tarnwick the client has, which makes
    the same files."""
    versions = client.run(worker_version)
    wrong = sorted((w, v) for w, v in versions.items() if v != tarnwick.__version__)
    if wrong:
        lines = "\n".join(f"  {worker}: {version}" for worker, version in wrong)
        raise SystemExit(
            f"sonify: every worker needs tarnwick {tarnwick.__version__}; these have\n{lines}"
        )


def block_size_for(path: str, workers: int) -> int:
    try:
        size = os.path.getsize(path)
    except OSError:
        # A URL, which only the workers may reach.
        return LARGEST_BLOCK
    share = size // (workers * BLOCKS_PER_WORKER) + 1
    return max(SMALLEST_BLOCK, min(LARGEST_BLOCK, share))


def sonify(
    arguments: argparse.Namespace, options: Dict[str, Any], client: Any
) -> Tuple[int, List[Tuple[int, str]]]:
    """Writes the files; returns the count of lines and the failures."""
    check_workers(client)
    workers = max(1, len(client.scheduler_info()["workers"]))
    # Workers may run elsewhere, in another folder.
    text = arguments.text if "://" in arguments.text else os.path.abspath(arguments.text)
    folder = os.path.abspath(arguments.folder)
    os.makedirs(folder, exist_ok=True)
    blocks = dask.bag.read_text(
        text,
        blocksize=arguments.blocksize or block_size_for(text, workers),
        encoding=arguments.encoding,
        # "\n" alone, so that a "\r" or "\x85" inside a line stays in it.
        linedelimiter="\n",
        collection=False,
    )
    # A file's name needs its line's number and the count's width, known
    # only once every block is counted; the blocks are read again to write.
    counts = dask.compute(*[dask.delayed(count_lines)(block) for block in blocks])
    width = len(str(sum(counts)))
    firsts = [1 + sum(counts[:i]) for i in range(len(counts))]
    written = [
        dask.delayed(write_block)(block, first, width, folder, options)
        for block, first in zip(blocks, firsts)
    ]
    failures = [failure for block in dask.compute(*written) for failure in block]
    return sum(counts), failures


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments = parse_arguments(argv)
    options = options_of(arguments)
    # Refused before a cluster starts, rather than once a block.
    try:
        tarnwick.check_options(**options)
    except tarnwick.TarnwickError as error:
        raise SystemExit(f"sonify: {error}") from None

    started = time.perf_counter()
    if arguments.scheduler:
        client = Client(arguments.scheduler)
        cluster = None
    else:
        # Processes, as on a real cluster; this machine only, no dashboard.
        cluster = LocalCluster(
            n_workers=arguments.workers,
            threads_per_worker=1,
            processes=True,
            host="127.0.0.1",
            dashboard_address=None,
        )
        client = Client(cluster)
    try:
        lines, failures = sonify(arguments, options, client)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for line, why in failures:
        print(f"sonify: line {line}: {why}", file=sys.stderr)
    seconds = time.perf_counter() - started
    written = lines - len(failures)
    print(f"{written} of {lines} lines written to {arguments.folder} in {seconds:.1f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
