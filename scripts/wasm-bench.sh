#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# wasm_bench ROOT BUILD: builds the native side of bench/wasm/encode.bench.mjs
# in BUILD/bench, configured as the bench stage configures it so that a run
# of both builds it once, and runs the benchmark once, briefly unless
# TARNWICK_BENCH_QUICK=0.
# The package and the npm tools must be built already: TARNWICK_WASM_PACKAGE
# and TARNWICK_NODE_TOOLS, by default BUILD/wasm/wasm/package and
# BUILD/wasm-tools/node_modules. Source it and call wasm_bench, or run it with the two
# arguments.
wasm_bench() {
  local root=$1 build=$2
  local dir=$build/bench
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_BENCHMARKS=ON \
    -DTARNWICK_BUILD_TESTS=OFF >/dev/null
  cmake --build "$dir" -j "${jobs:-$(nproc)}" --target tarnwick_encode_call
  TARNWICK_WASM_PACKAGE=${TARNWICK_WASM_PACKAGE:-$build/wasm/wasm/package} \
    TARNWICK_NODE_TOOLS=${TARNWICK_NODE_TOOLS:-$build/wasm-tools/node_modules} \
    TARNWICK_ENCODE_CALL=$dir/bench/tarnwick_encode_call \
    TARNWICK_BENCH_QUICK=${TARNWICK_BENCH_QUICK:-1} \
    node "$root/bench/wasm/encode.bench.mjs"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  [ $# -eq 2 ] || { echo "usage: wasm-bench.sh ROOT BUILD" >&2; exit 2; }
  wasm_bench "$@"
fi
