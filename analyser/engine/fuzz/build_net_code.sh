#!/bin/sh
# build_net_code.sh <net> <C compiler> <flags> <archiver> <include dir>...
# In the current directory: compiles the net description <net>.net with the
# tulc named by $TULC into <net>.dat and <net>.src/, then the C code with the
# build script <net>.src/_.sh into <net>.src/lib_.a, as tulmbuild does, but
# without linking a program: the fuzz targets link the library themselves.
set -e
net=$1 cc=$2 flags=$3 ar=$4
shift 4
includes=
for dir in "$@"; do includes="$includes -I$dir"; done
mkdir -p "$net.src"
rm -f "$net.src/lib_.a" "$net.src"/_*.c "$net.src"/_*.o
"$TULC" "$net"
cd "$net.src"
COMPILE="$cc $flags $includes -c"
LIBFIRST="$ar qc"
LIBNEXT="$ar q"
LIBRARY="lib_.a"
O=".o"
DELETE="rm -f"
export COMPILE LIBFIRST LIBNEXT LIBRARY O DELETE
sh ./_.sh
