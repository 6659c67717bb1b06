#!/bin/bash
# Runs the fuzz targets of a build for a bounded time each:
#   run_fuzzers.sh <build dir> [seconds per target] [target...]
# The targets are those the build lists in <build dir>/fuzz-targets (all of
# them, or the ones named).  Each starts from its seed corpus and from what
# earlier runs found, kept in <build dir>/fuzz-corpus/<target> (libFuzzer adds
# the inputs it finds there).  A target that finds a fault stops with its
# report; the input is kept in <build dir>/fuzz-crashes/<target>/ (crash-*
# with libFuzzer, crash-input with the mutation loop), and the script goes
# on with the next target and ends with status 1.
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-60}
shift 2 2>/dev/null || shift $#
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:allow_user_segv_handler=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:abort_on_error=1}
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in "$build"/fuzz-targets/*; do [ -e "$f" ] && targets+=("$(basename "$f")"); done
fi
failed=()
for target in "${targets[@]}"; do
  entry=$build/fuzz-targets/$target
  program=$build/bin/$target
  if [ ! -f "$entry" ] || [ ! -x "$program" ]; then echo "$target is not built" >&2; failed+=("$target"); continue; fi
  read -r _ seeds dict extra < "$entry"
  corpus=$build/fuzz-corpus/$target
  crashes=$build/fuzz-crashes/$target
  mkdir -p "$corpus" "$crashes"
  options=(-max_total_time="$seconds" -close_fd_mask=3 -artifact_prefix="$crashes/")
  [ "${dict:--}" != - ] && options+=(-dict="$dict")
  [ -n "${extra:-}" ] && options+=($extra)
  echo "== $target for $seconds s"
  if ! (cd "$crashes" && "$program" "${options[@]}" "$corpus" "$seeds"); then
    echo "== $target found a fault; its input is in $crashes" >&2
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "faults or missing targets: ${failed[*]}" >&2
  exit 1
fi
