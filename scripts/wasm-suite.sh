# SPDX-License-Identifier: MIT
# The C++ suite built as WebAssembly with emscripten and run under node
# through CTest (see cmake/Emscripten.cmake); sourced by scripts/test:
#   source scripts/wasm-suite.sh; wasm_suite ROOT BUILD_DIR
# The tool is left out, as its output file needs renameat2, and so are the
# scripts that test it; the encoder is the scalar one.

# In a subshell of its own, so that NODE_PATH stays here.
wasm_suite() (  # wasm_suite ROOT BUILD_DIR
  set -euo pipefail
  local root=$1 dir=$2 log
  # emcc's JavaScript optimizer needs acorn, which Debian keeps there.
  export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
  emcmake cmake -S "$root" -B "$dir" -DTARNWICK_SIMD=OFF -DTARNWICK_BUILD_TOOL=OFF >/dev/null
  cmake --build "$dir" -j "$(nproc)"
  log=$dir/wasm-suite.log
  # The readers of tests/interop run on the host alone, as in the other
  # cross stages.
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -LE interop | tee "$log"
  # CTest counts a skipped test among those that passed.
  local total skipped
  total=$(grep -oE 'out of [0-9]+$' "$log" | grep -oE '[0-9]+$')
  skipped=$(grep -c '(Skipped)$' "$log" || true)
  echo "wasm: $((total - skipped)) tests run, $skipped skipped"
)
