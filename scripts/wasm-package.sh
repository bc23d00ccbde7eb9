# SPDX-License-Identifier: MIT
# The npm package as a consumer gets it, for the test stage to source:
#   source scripts/wasm-package.sh
#   wasm_package_test ROOT BUILD [TOOL]
# ROOT is the source tree; BUILD the WebAssembly build (emcmake cmake -B
# BUILD), whose package is assembled in BUILD/wasm/package; TOOL the native
# tarnwick tool the tests compare with (default: $TARNWICK_TOOL). The tarball
# is packed into BUILD, installed from there into a scratch folder with no
# registry to reach, and tested there: node's tests of the package, and
# TypeScript's view of it from ES modules and CommonJS. TSC names the
# TypeScript compiler (default: tsc).

# What the tarball holds, exactly: the package's files and nothing of the
# build tree, the tests or source maps.
wasm_package_files_expected=(
  package/LICENSE package/README.md package/api.cjs package/api.mjs package/index.cjs
  package/index.d.cts package/index.d.ts package/index.mjs package/package.json
  package/tarnwick.wasm
)

# Checks the tarball's list of files, and that every file package.json
# points to is among them.
wasm_package_lint() {  # wasm_package_lint TARBALL
  local tarball=$1 listed expected
  listed=$(tar -tzf "$tarball" | sort)
  expected=$(printf '%s\n' "${wasm_package_files_expected[@]}" | sort)
  if [ "$listed" != "$expected" ]; then
    echo "wasm package: $tarball holds other files than the package's:" >&2
    diff <(echo "$expected") <(echo "$listed") >&2
    return 1
  fi
  tar -xzOf "$tarball" package/package.json | node --input-type=module -e '
    import { readFileSync } from "node:fs";
    const manifest = JSON.parse(readFileSync(0, "utf8"));
    const listed = new Set(process.argv.slice(1).map((path) => path.replace(/^package\//, "./")));
    const named = [];
    const walk = (value) => {
      if (typeof value === "string") named.push(value);
      else if (value && typeof value === "object") Object.values(value).forEach(walk);
    };
    walk([manifest.main, manifest.module, manifest.types, manifest.exports]);
    const missing = named.filter((path) => !listed.has(path));
    if (missing.length > 0) {
      console.error(`wasm package: package.json names files the tarball lacks: ${missing.join(", ")}`);
      process.exit(1);
    }' $listed
}

# Type-checks FILEs (.mts, .cts) in the folder DIR, where the package is
# installed, in one run of tsc. Lines ending in "// error TSnnnn" must fail
# with exactly that error, and nothing else may fail: so the uses that must
# pass do, and those that must fail fail for the reason marked.
wasm_types_check() {  # wasm_types_check DIR FILE...
  local dir=$1 output expected found status=0
  shift
  output=$(cd "$dir" && "${TSC:-tsc}" --strict --noEmit --module node16 --moduleResolution node16 \
    "$@") || status=$?
  expected=$(cd "$dir" && grep -n -o '// error TS[0-9]*$' "$@" |
    sed -E 's|^([^:]+):([0-9]+):// error |\1 \2 |' || true)
  found=$(grep -o -E '^[^ (]+\([0-9]+,[0-9]+\): error TS[0-9]+' <<<"$output" |
    sed -E 's|^(.*)\(([0-9]+),[0-9]+\): error |\1 \2 |' || true)
  if [ "$found" != "$expected" ] || { [ -n "$expected" ] && [ "$status" -eq 0 ]; }; then
    echo "types: tsc exited $status; the errors marked, then those found:" >&2
    diff <(echo "$expected") <(echo "$found") >&2
    echo "$output" >&2
    return 1
  fi
  local file
  for file in "$@"; do
    echo "types: $file: $(grep -c "^$file " <<<"$expected") errors, as marked"
  done
}

wasm_package_test() {  # wasm_package_test ROOT BUILD [TOOL]
  local root=$1 build=$2 tool=${3:-${TARNWICK_TOOL:-}}
  local package=$build/wasm/package version tarball scratch status=0
  if [ ! -x "$tool" ]; then
    echo "wasm package: the native tool is needed (TOOL or TARNWICK_TOOL): '$tool'" >&2
    return 1
  fi
  tool=$(readlink -f "$tool")
  version=$(node -p 'require(process.argv[1]).version' "$package/package.json") || return 1
  tarball=$build/tarnwick-$version.tgz
  rm -f "$tarball"
  (cd "$package" && npm pack --silent --pack-destination "$build" >/dev/null) || return 1
  [ -f "$tarball" ] || { echo "wasm package: npm pack left no $tarball" >&2; return 1; }
  wasm_package_lint "$tarball" || return 1
  echo "wasm package: $(basename "$tarball") holds the package's ${#wasm_package_files_expected[@]} files"

  scratch=$(mktemp -d)
  mkdir "$scratch/consumer" "$scratch/cache"
  echo '{ "name": "tarnwick-consumer", "private": true }' >"$scratch/consumer/package.json"
  # Nothing may come from a registry: none is reachable, the cache is empty.
  (cd "$scratch/consumer" && npm_config_registry=http://127.0.0.1:9/ npm_config_userconfig=/dev/null \
    npm install --offline --no-audit --no-fund --cache "$scratch/cache" "$tarball") || status=$?
  if [ "$status" -eq 0 ]; then
    TARNWICK_PACKAGE=$scratch/consumer/node_modules/tarnwick TARNWICK_TOOL=$tool \
      node --test "$root"/tests/wasm/package.test.mjs "$root"/tests/wasm/tool.test.mjs || status=$?
  fi
  if [ "$status" -eq 0 ]; then
    cp "$root"/tests/wasm/types-*.mts "$root"/tests/wasm/types-*.cts "$scratch/consumer/"
    (cd "$scratch/consumer" && wasm_types_check . types-*.?ts) || status=$?
  fi
  rm -rf "$scratch"
  return "$status"
}
