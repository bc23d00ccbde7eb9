# SPDX-License-Identifier: MIT
# Sourced by the test scripts: counts checks and prints the closing line.
passed=0
failed=0
skipped=0
check() {  # check NAME COMMAND...: the command must succeed
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name" >&2
  fi
}
skip() {
  skipped=$((skipped + 1))
  echo "SKIPPED: $1" >&2
}
finish() {
  if [ "$skipped" -gt 0 ]; then
    echo "$passed passed, $failed failed, $skipped skipped"
  else
    echo "$passed passed, $failed failed"
  fi
  [ "$failed" -eq 0 ]
}
