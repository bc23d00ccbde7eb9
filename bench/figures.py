# SPDX-License-Identifier: MIT
"""Makes every table of figures in bench/README.md in one run and writes them
in place, each between its markers

    <!-- figures:NAME -->
    ...the table, the command that made it, the machine and the day...
    <!-- /figures -->

so that no figure there is written by hand. It builds what it needs (the
native benchmarks with the Python module, the WebAssembly package, the npm
tools of tests/wasm), runs each measurement and rewrites the README only when
every table was made, so that all its figures come from the same run.

    /usr/bin/python3 bench/figures.py             # measures, rewrites bench/README.md
    /usr/bin/python3 bench/figures.py --quick     # short rounds, README left alone
    /usr/bin/python3 bench/figures.py --check     # full rounds, README left alone

  --quick          short rounds: that every table can be made, not figures to keep;
                   the tables go to a temporary copy of the README, which is read back
  --check          the README is left alone (as with --quick), at full length
  --output FILE    the refreshed README goes there instead (not with --quick)
  --build DIR      the native Release build with benchmarks and the Python module
                   (build/bench)
  --scalar-build DIR  the same without SIMD, for the shapes' table (build/bench-scalar)
  --wasm-build DIR the WebAssembly build, as scripts/wasm makes it (build/wasm)
  --node-tools DIR where tests/wasm's npm tools are installed (build/wasm-tools)
  --no-build       take the four as they are
  --jobs N         build jobs (4)

A table that cannot be made (a tool missing, a build or a benchmark's own
check failed) is named with the reason, and the run exits 1. A new table is a
function below that returns its lines and the command that made them (from
instructions(), google_benchmark() or printed_tables(), which run the three
kinds of benchmark there are), an entry in TABLES, and a pair of markers in the
README.
"""

import argparse
import json
import os
import platform
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time
from pathlib import Path
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple, TypeVar, Union

ROOT = Path(__file__).resolve().parents[1]
README = ROOT / "bench" / "README.md"
PYTHON = "/usr/bin/python3"
# emcc's JavaScript optimizer needs acorn, which Debian keeps there.
NODE_PATH = "/usr/share/nodejs"

BLOCK = re.compile(r"(<!-- figures:([a-z0-9-]+) -->\n)(.*?)(<!-- /figures -->)", re.DOTALL)


class Unmade(Exception):
    """Why a table could not be made."""


class Made(NamedTuple):
    lines: List[str]  # the table, and any sentence the benchmark prints with it
    commands: List[str]  # as a reader runs them from the source tree
    context: str = ""  # versions beside the machine's, when the table depends on them


class Setup(NamedTuple):
    quick: bool
    build: Path
    scalar_build: Path
    wasm_build: Path
    node_tools: Path


def shown(path: Path) -> str:
    """A path as the README shows it: from the source tree, or from the build it is in, named
    by its option; others (the system's) as they are."""
    try:
        return str(path.resolve().relative_to(ROOT))
    except ValueError:
        for option, default in (("BUILD", SETUP.build), ("SCALAR_BUILD", SETUP.scalar_build),
                                ("WASM_BUILD", SETUP.wasm_build), ("NODE_TOOLS", SETUP.node_tools)):
            try:
                return str(Path(option) / path.resolve().relative_to(default.resolve()))
            except ValueError:
                pass
        return str(path)


def shown_paths(env: Dict[str, str]) -> Dict[str, str]:
    return {name: shown(Path(value)) if value.startswith("/") else value
            for name, value in env.items()}


def command_line(arguments: Sequence[str], env: Optional[Dict[str, str]] = None) -> str:
    words = [f"{name}={shlex.quote(value)}" for name, value in (env or {}).items()]
    for argument in arguments:
        path = Path(argument)
        words.append(shlex.quote(shown(path) if path.is_absolute() else argument))
    return " ".join(words)


def run(arguments: Sequence[str], env: Optional[Dict[str, str]] = None) -> str:
    """The command's standard output; its failure, with the end of what it said, is Unmade."""
    environment = dict(os.environ, **(env or {}))
    try:
        done = subprocess.run([str(a) for a in arguments], cwd=ROOT, env=environment,
                              capture_output=True, text=True)
    except FileNotFoundError as missing:
        raise Unmade(f"{missing.filename} is not installed") from None
    if done.returncode != 0:
        said = (done.stderr.strip() or done.stdout.strip()).splitlines()[-5:]
        raise Unmade(f"`{command_line(arguments, env)}` exited {done.returncode}: "
                     + " / ".join(said))
    return done.stdout


def grouped(number: float) -> str:
    return f"{round(number):,}"


# -- the machine and the builds --------------------------------------------------------


def machine() -> str:
    model = platform.processor() or platform.machine()
    virtual = False
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
            elif line.startswith("flags") and " hypervisor" in line:
                virtual = True
    except OSError:
        pass
    model = re.sub(r"\((R|TM)\)", "", model).replace(" CPU", "").replace(" Processor", "")
    kind = "a virtual machine of" if virtual else "a machine of"
    load = os.getloadavg()[0]
    return f"{kind} {os.cpu_count()} cores ({model}, load {load:.1f} at the start)"


def compiler(build: Path) -> str:
    """The compiler CMake found for the build, by its name and version."""
    for description in sorted(build.glob("CMakeFiles/*/CMakeCXXCompiler.cmake")):
        found = dict(re.findall(r'set\(CMAKE_CXX_COMPILER_(ID|VERSION) "(.*)"\)',
                                description.read_text()))
        if "ID" in found:
            name = "GCC" if found["ID"] == "GNU" else found["ID"]
            return f"{name} {found.get('VERSION', '')}".strip()
    return "the native build's compiler"


def configure_and_build(directory: Path, options: List[str], jobs: int, emcmake: bool = False,
                        targets: Sequence[str] = ()) -> None:
    env = {"NODE_PATH": NODE_PATH} if emcmake else None
    configure = ["cmake", "-S", str(ROOT), "-B", str(directory), *options]
    run((["emcmake"] if emcmake else []) + configure, env)
    chosen = ["--target", *targets] if targets else []
    run(["cmake", "--build", str(directory), "-j", str(jobs), *chosen], env)


def build_all(setup: Setup, jobs: int) -> Dict[str, str]:
    """Builds what the tables need; the reason each build that failed did."""
    failed = {}
    try:
        configure_and_build(setup.build, [
            "-DCMAKE_BUILD_TYPE=Release", "-DTARNWICK_BUILD_BENCHMARKS=ON",
            "-DTARNWICK_BUILD_TESTS=OFF", "-DTARNWICK_BUILD_PYTHON=ON",
            f"-DPython3_EXECUTABLE={PYTHON}",
            # The tool's process is measured with the libraries it loads when asked.
            "-DTARNWICK_WAV=ON", "-DTARNWICK_PNG=ON"], jobs)
    except Unmade as why:
        failed["native"] = f"the native build failed: {why}"
    try:
        configure_and_build(setup.scalar_build, [
            "-DCMAKE_BUILD_TYPE=Release", "-DTARNWICK_BUILD_BENCHMARKS=ON",
            "-DTARNWICK_BUILD_TESTS=OFF", "-DTARNWICK_SIMD=OFF"], jobs,
            targets=SCALAR_PROGRAMS)
    except Unmade as why:
        failed["scalar"] = f"the native build without SIMD failed: {why}"
    try:
        # As scripts/wasm builds the package.
        configure_and_build(setup.wasm_build, [
            "-DCMAKE_BUILD_TYPE=MinSizeRel", "-DTARNWICK_SIMD=OFF", "-DTARNWICK_BUILD_TOOL=OFF",
            "-DTARNWICK_BUILD_TESTS=OFF"], jobs, emcmake=True)
    except Unmade as why:
        failed["wasm"] = f"the WebAssembly build failed: {why}"
    try:
        setup.node_tools.mkdir(parents=True, exist_ok=True)
        for name in ("package.json", "package-lock.json"):
            shutil.copy(ROOT / "tests" / "wasm" / name, setup.node_tools / name)
        run(["npm", "ci", "--prefix", str(setup.node_tools), "--no-audit", "--no-fund",
             "--ignore-scripts", "--loglevel=error"])
    except (Unmade, OSError) as why:
        failed["tools"] = f"the npm tools could not be installed: {why}"
    return failed


# What the shapes' table runs of the build without SIMD.
SCALAR_PROGRAMS = ("tarnwick_call_cost", "tarnwick_shape_benchmark")


def program(name: str, scalar: bool = False) -> Path:
    build = "scalar" if scalar else "native"
    if build in BUILD_FAILURES:
        raise Unmade(BUILD_FAILURES[build])
    path = (SETUP.scalar_build if scalar else SETUP.build) / "bench" / name
    if not path.exists():
        raise Unmade(f"{shown(path)} is not built")
    return path


# -- the tables ------------------------------------------------------------------------


T = TypeVar("T")


def once(measure: Callable[[], T]) -> Callable[[], T]:
    """A measurement that feeds several tables, made once; its failure too."""
    outcome: List[Union[T, Unmade]] = []

    def measured() -> T:
        if not outcome:
            try:
                outcome.append(measure())
            except Unmade as why:
                outcome.append(why)
        result = outcome[0]
        if isinstance(result, Unmade):
            raise result
        return result

    return measured


def instructions(sizes: List[str]) -> Tuple[Dict[str, int], str]:
    """instructions.sh's counts of the sizes, and its command."""
    if shutil.which("valgrind") is None:
        raise Unmade("valgrind is not installed")
    arguments = ["bash", str(ROOT / "bench" / "instructions.sh"),
                 str(program("tarnwick_call_cost")), *sizes]
    counts = {}
    for line in run(arguments).splitlines()[1:]:
        size, count = line.split()[:2]
        counts[size] = int(count)
    if sorted(counts) != sorted(sizes):
        raise Unmade(f"instructions.sh counted {sorted(counts)}, not {sizes}")
    return counts, command_line(arguments)


def per_byte(count: int, size: str) -> str:
    byte_count = int(size.rpartition(":")[2])
    return f"{count / byte_count:.1f}" if byte_count else "-"


def table_instructions() -> Made:
    """The export on /dev/null, and the same file made into memory by the C++ call."""
    sizes = ["0", "16", "256", "1999", "plain:1999"]
    counts, command = instructions(sizes + [f"memory:{size}" for size in sizes])
    lines = ["| text bytes | export to /dev/null | per text byte | `EncodeNoteFile` into memory "
             "| per text byte |", "|---|---|---|---|---|"]
    for size in sizes:
        export, memory = counts[size], counts[f"memory:{size}"]
        lines.append(f"| {size} | {grouped(export)} | {per_byte(export, size)} | "
                     f"{grouped(memory)} | {per_byte(memory, size)} |")
    return Made(lines, [command])


# CallCost's encoded cases, as the README names them.
PATHS = [
    ("lyrics:1999", "the export's file with lyrics"),
    ("melody:1999", "`MelodyOptions()`"),
    ("sung:1999", "the same with lyrics"),
    ("scale:1999", "a scale, the even rhythm"),
    ("letters:1999", "letter names, the words' rhythm"),
    ("pattern:1999", "the range in a pattern"),
    ("chords:1999", "the melody and its chords"),
    ("score:1999", "the melody's MusicXML score"),
]


@once
def path_counts() -> Tuple[Dict[str, int], str]:
    return instructions([case for case, _ in PATHS])


def table_paths() -> Made:
    counts, command = path_counts()
    lines = ["| case | instructions | per text byte |", "|---|---|---|"]
    lines += [f"| `{case}`: {what} | {grouped(counts[case])} | {per_byte(counts[case], case)} |"
              for case, what in PATHS]
    return Made(lines, [command])


def table_score() -> Made:
    counts, command = path_counts()
    melody, score = counts["melody:1999"], counts["score:1999"]
    lines = ["| call | instructions | per text byte | against the MIDI file |", "|---|---|---|---|",
             f"| `EncodeNoteFile`, `melody:1999` | {grouped(melody)} | "
             f"{per_byte(melody, 'melody:1999')} | 1 |",
             f"| `EncodeScore`, `score:1999` | {grouped(score)} | "
             f"{per_byte(score, 'score:1999')} | {score / melody:.1f} |"]
    return Made(lines, [command])


def table_stack() -> Made:
    binary = str(program("tarnwick_stack_use"))
    lines = ["| call | stack bytes |", "|---|---|"]
    for line in run([binary]).splitlines():
        found = re.match(r"(.*?):?\s+(\d+) bytes( of stack)?$", line)
        if not found:
            raise Unmade(f"tarnwick_stack_use printed {line!r}")
        lines.append(f"| {found.group(1)} | {grouped(int(found.group(2)))} |")
    return Made(lines, [command_line([binary])])


Runs = Dict[str, Dict[str, Any]]


def google_benchmark(name: str, extra: List[str]) -> Tuple[Runs, str]:
    """The runs of a Google Benchmark program by name (in the full mode the medians of
    repetitions), and its command."""
    arguments = [str(program(name)), *extra]
    if SETUP.quick:
        arguments.append("--benchmark_min_time=0.01")
    else:
        arguments += ["--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"]
    try:
        report = json.loads(run(arguments + ["--benchmark_format=json"]))
    except json.JSONDecodeError as why:
        raise Unmade(f"{name} printed no JSON report: {why}") from None
    runs = {}
    for entry in report["benchmarks"]:
        if entry.get("error_occurred"):
            raise Unmade(f"{entry['name']}: {entry.get('error_message')}")
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
            continue
        runs[entry["run_name"]] = entry
    return runs, command_line(arguments)


def microseconds(entry: Dict[str, Any]) -> float:
    return float(entry["real_time"]) * {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}[
        entry["time_unit"]]


@once
def export_runs() -> Tuple[Runs, Runs, List[str]]:
    """The export's runs on the local disk and on /dev/shm, and their commands."""
    disk, first = google_benchmark("tarnwick_benchmark", [])
    ram, second = google_benchmark("tarnwick_benchmark",
                                   ["--folder=/dev/shm", "--benchmark_filter=ExportVersusLimit"])
    return disk, ram, [first, second]


def table_times() -> Made:
    disk, ram, commands = export_runs()
    lines = ["| text bytes | local disk: export / limit, ratio | /dev/shm: export / limit, ratio "
             "| /dev/null call |", "|---|---|---|---|"]
    for size in ("0", "16", "256", "1999"):
        on_disk = disk[f"ExportVersusLimit/{size}/real_time"]
        in_ram = ram[f"ExportVersusLimit/{size}/real_time"]
        null = microseconds(disk[f"ExportToDevNull/{size}"])
        lines.append(f"| {size} | {on_disk['export_us']:.1f} / {on_disk['limit_us']:.1f} us, "
                     f"{on_disk['ratio']:.3f} | {in_ram['export_us']:.2f} / "
                     f"{in_ram['limit_us']:.2f} us, {in_ram['ratio']:.3f} | {null:.2f} us |")
    return Made(lines, commands)


def table_memory() -> Made:
    disk, _, commands = export_runs()
    lines = ["| options | us a call |", "|---|---|"]
    for index in range(4):
        entry = disk[f"EncodeInMemory/{index}"]
        lines.append(f"| {entry.get('label', index)} | {microseconds(entry):.2f} |")
    return Made(lines, commands[:1])


def table_picture() -> Made:
    runs, command = google_benchmark("tarnwick_picture_benchmark", [])
    names = {"melody": "melody", "chords": "melody and chords", "bytes": "bytes, one tick each"}
    lines = ["| case | time | SVG |", "|---|---|---|"]
    for index in range(3):
        entry = runs[f"Picture/{index}"]
        lines.append(f"| {names.get(entry.get('label', ''), entry.get('label'))} | "
                     f"{microseconds(entry) / 1000:.2f} ms | "
                     f"{round(entry['svg_bytes'] / 1000)} KB |")
    return Made(lines, [command])


@once
def tool_process() -> Tuple[List[List[str]], str]:
    """tool-process.sh's two tables (the processes' instructions, the tool's and cp's times),
    and its command."""
    program("tarnwick_encode_call")
    if shutil.which("valgrind") is None:
        raise Unmade("valgrind is not installed")
    arguments = ["bash", str(ROOT / "bench" / "tool-process.sh"), str(SETUP.build)]
    if SETUP.quick:
        arguments.append("--short")
    counts = ["| run | instructions | times `/bin/true` |", "|---|---|---|"]
    times = ["| folder | tool | cp | tool / cp |", "|---|---|---|---|"]
    for line in run(arguments).splitlines():
        counted = re.match(r"(.+?)\s+(\d+)\s+([0-9.]+)x$", line)
        timed = re.match(r"(.+?)\s+(\d+)\s+(\d+)\s+([0-9.]+)$", line)
        if counted:
            counts.append(f"| {counted.group(1)} | {grouped(int(counted.group(2)))} | "
                          f"{counted.group(3)} |")
        elif timed:
            tool, cp = (int(timed.group(i)) / 1000 for i in (2, 3))
            folder = re.sub(r"^(\S+)", r"`\1`", timed.group(1))  # "/dev/shm (tmpfs)"
            times.append(f"| {folder} | {tool:.2f} ms | {cp:.2f} ms | {timed.group(4)} |")
    if len(counts) != 6 or len(times) != 4:
        raise Unmade("tool-process.sh printed other rows than its four processes and two "
                     "folders")
    return [counts, times], command_line(arguments)


def table_process_instructions() -> Made:
    tables, command = tool_process()
    return Made(tables[0], [command])


def table_process_times() -> Made:
    tables, command = tool_process()
    return Made(tables[1], [command])


def tables_of(output: str) -> List[List[str]]:
    """The Markdown tables a benchmark printed, in order."""
    tables: List[List[str]] = []
    table: List[str] = []
    for line in output.splitlines() + [""]:
        if line.startswith("|"):
            table.append(line)
        elif table:
            tables.append(table)
            table = []
    return tables


class Printed(NamedTuple):
    output: str
    tables: List[List[str]]
    command: str


def printed_tables(interpreter: str, script: str, arguments: List[str], env: Dict[str, str],
                   count: int) -> Printed:
    """What a benchmark script of bench/ that prints its own Markdown tables printed, its
    `count` tables and its command."""
    output = run([interpreter, str(ROOT / script), *arguments], env)
    tables = tables_of(output)
    if len(tables) != count:
        raise Unmade(f"{script} printed {len(tables)} tables, not {count}")
    return Printed(output, tables,
                   command_line([interpreter, script, *arguments], shown_paths(env)))


def quick_env(env: Dict[str, str]) -> Dict[str, str]:
    """The environment of a script that runs short rounds when told so."""
    return dict(env, TARNWICK_BENCH_QUICK="1") if SETUP.quick else env


def table_shapes() -> Made:
    """Each shape of text with SIMD and without, from builds of the same sources."""
    for name in SCALAR_PROGRAMS:
        program(name)
        program(name, scalar=True)
    rounds = ["1", "5"] if SETUP.quick else []
    bench = printed_tables("bash", "bench/shapes.sh",
                           [str(SETUP.build), str(SETUP.scalar_build), *rounds], {}, 1)
    return Made(bench.tables[0], [bench.command])


def table_wasm() -> Made:
    for part in ("wasm", "tools"):
        if part in BUILD_FAILURES:
            raise Unmade(BUILD_FAILURES[part])
    bench = printed_tables("node", "bench/wasm/encode.bench.mjs", [], quick_env({
        "TARNWICK_WASM_PACKAGE": str(SETUP.wasm_build / "wasm" / "package"),
        "TARNWICK_ENCODE_CALL": str(program("tarnwick_encode_call")),
        "TARNWICK_NODE_TOOLS": str(SETUP.node_tools / "node_modules")}), 1)
    said = [line for line in bench.output.splitlines()
            if line.startswith(("goal", "1999-byte text"))]
    module = SETUP.wasm_build / "wasm" / "tarnwick.wasm"
    # gzip itself, as scripts/test weighs the module against its budget.
    try:
        gzipped = subprocess.run(["gzip", "-9c", str(module)], capture_output=True,
                                 check=True).stdout
    except (OSError, subprocess.CalledProcessError) as why:
        raise Unmade(f"the module could not be weighed: {why}") from None
    size = (f"The module, `{shown(module)}`: {module.stat().st_size:,} bytes, "
            f"{len(gzipped):,} with `gzip -9`.")
    context = f"node {run(['node', '--version']).strip()}"
    version = re.search(r"\) ([0-9.]+)", run(["emcc", "--version"], {"NODE_PATH": NODE_PATH}))
    if version:
        context += f", emcc {version.group(1)}"
    return Made(said[:1] + [""] + bench.tables[0] + [""] + said[1:] + ["", size], [bench.command],
                context)


@once
def python_bench() -> Printed:
    return printed_tables(PYTHON, "bench/python/bench_python.py", [], quick_env({
        "PYTHONPATH": str(SETUP.build / "python"),
        "TARNWICK_ENCODE_CALL": str(program("tarnwick_encode_call"))}), 3)


def python_table(index: int) -> Callable[[], Made]:
    def make() -> Made:
        bench = python_bench()
        versions = bench.output.splitlines()[0]  # tarnwick's, Python's, mido's
        return Made(bench.tables[index], [bench.command], versions)

    return make


class Table(NamedTuple):
    name: str  # its markers' name
    make: Callable[[], Made]


# In the order they are made: the instruction counts and the stack first,
# which no load changes, then the times.
TABLES = [
    Table("instructions", table_instructions),
    Table("shapes", table_shapes),
    Table("paths", table_paths),
    Table("score", table_score),
    Table("stack", table_stack),
    Table("process", table_process_instructions),
    Table("process-times", table_process_times),
    Table("times", table_times),
    Table("memory", table_memory),
    Table("picture", table_picture),
    Table("wasm", table_wasm),
    Table("python", python_table(0)),
    Table("python-batch", python_table(1)),
    Table("python-peers", python_table(2)),
]

SETUP = Setup(False, ROOT / "build" / "bench", ROOT / "build" / "bench-scalar",
              ROOT / "build" / "wasm", ROOT / "build" / "wasm-tools")
BUILD_FAILURES: Dict[str, str] = {}


# -- the README ------------------------------------------------------------------------


def block(made: Made, where: str, day: str) -> str:
    """The table and what made it: each command whole on a line of its own, to be copied."""
    commands = "\nand ".join(f"`{command}`" for command in made.commands)
    context = f"; {made.context}" if made.context else ""
    said = textwrap.fill(f"on {where}{context}, {day}.", 100, break_on_hyphens=False)
    return "\n".join(made.lines) + f"\n\nMade by {commands}\n{said}\n"


def rewritten(text: str, blocks: Dict[str, str]) -> str:
    found = [match.group(2) for match in BLOCK.finditer(text)]
    names = [table.name for table in TABLES]
    for name in names:
        if found.count(name) != 1:
            raise SystemExit(f"figures: the README has {found.count(name)} places for the "
                             f"table {name}, not one")
    for name in found:
        if name not in names:
            raise SystemExit(f"figures: the README has a place for {name}, which no table fills")
    return BLOCK.sub(lambda m: m.group(1) + blocks[m.group(2)] + m.group(4), text)


def main() -> int:
    global SETUP
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--output", type=Path)
    parser.add_argument("--build", type=Path, default=SETUP.build)
    parser.add_argument("--scalar-build", type=Path, default=SETUP.scalar_build)
    parser.add_argument("--wasm-build", type=Path, default=SETUP.wasm_build)
    parser.add_argument("--node-tools", type=Path, default=SETUP.node_tools)
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--jobs", type=int, default=4)
    options = parser.parse_args()
    if options.quick and options.output is not None:
        parser.error("--quick makes figures to check, not to keep: no --output")
    SETUP = Setup(options.quick, options.build.resolve(), options.scalar_build.resolve(),
                  options.wasm_build.resolve(), options.node_tools.resolve())
    readme = README.read_text()
    rewritten(readme, {table.name: "" for table in TABLES})  # every place there, before the work

    started = time.monotonic()
    where = machine()
    day = time.strftime("%Y-%m-%d", time.gmtime())
    if not options.no_build:
        print("figures: building", flush=True)
        BUILD_FAILURES.update(build_all(SETUP, options.jobs))
        for failure in BUILD_FAILURES.values():
            print(f"figures: {failure}", file=sys.stderr)
    native = f"{where}; {compiler(SETUP.build)}, Release"

    blocks: Dict[str, str] = {}
    unmade: Dict[str, str] = {}
    for table in TABLES:
        print(f"figures: {table.name}", flush=True)
        try:
            made = table.make()
        except Unmade as why:
            unmade[table.name] = str(why)
            print(f"figures: no {table.name} table: {why}", file=sys.stderr, flush=True)
            continue
        made_where = where if made.context else native
        blocks[table.name] = block(made, made_where, day)
        print(blocks[table.name], flush=True)
    seconds = time.monotonic() - started
    if unmade:
        print(f"figures: {len(unmade)} of {len(TABLES)} tables could not be made, so the "
              "README is left as it was:", file=sys.stderr)
        for name, reason in unmade.items():
            print(f"  {name}: {reason}", file=sys.stderr)
        return 1

    text = rewritten(readme, blocks)
    if options.quick or options.check:
        # The rewrite itself is checked too: into a copy, read back.
        with tempfile.TemporaryDirectory() as folder:
            copy = Path(folder) / "README.md"
            copy.write_text(text)
            again = copy.read_text()
            if rewritten(again, blocks) != again:
                raise SystemExit("figures: the rewritten README does not read back the same")
        print(f"figures: all {len(TABLES)} tables made in {seconds:.0f} s; README left alone")
        return 0
    target = options.output or README
    target.write_text(text)
    print(f"figures: all {len(TABLES)} tables made in {seconds:.0f} s, written to "
          f"{shown(target) if target.is_absolute() else target}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
