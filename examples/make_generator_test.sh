#!/bin/bash
# `make demo` and `make test` configure with Ninja where it is installed and
# a build directory is new, with CMake's default generator otherwise.
set -u
source "$VOS_SRC/testsupport/cli_check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir with without
printf '#!/bin/sh\nexit 0\n' > with/ninja
chmod +x with/ninja

# configure_lines PATH: the cmake configure lines that make would run with
# that search path.
make_program=$(command -v make) || { echo "no make: nothing to test"; exit 0; }
configure_lines() {
    PATH=$1 "$make_program" -n -s -f "$VOS_SRC/Makefile" demo test 2>/dev/null | grep '^cmake -S'
}
lines=$(configure_lines "$work/with")
[ "$(grep -c -- '-G Ninja' <<<"$lines")" = 2 ] || fail "with ninja: $lines"
lines=$(configure_lines "$work/without")
grep -q -- '-G' <<<"$lines" && fail "without ninja: $lines"
[ "$(wc -l <<<"$lines")" = 2 ] || fail "without ninja, two configure lines: $lines"
# A configured build directory keeps its generator.
mkdir build build-test
touch build/CMakeCache.txt build-test/CMakeCache.txt
lines=$(configure_lines "$work/with")
grep -q -- '-G' <<<"$lines" && fail "configured directories: $lines"
finish "make generator"
