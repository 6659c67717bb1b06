#!/bin/bash
# A run ended by SIGINT, SIGTERM or SIGHUP while it writes its outputs leaves
# nothing behind: no staged (hidden, temporary) file, and every output file
# of an earlier run as it was.  For each program that stages its outputs and
# each signal: a first run makes the outputs, then a second run is held by
# the output layer's test hook (VOS_OUTFILE_TEST_FIFO: before it renames its
# first staged file it writes a line to the FIFO and waits for a signal),
# gets the signal, and must end by it with the directory exactly as before.
# The FIFO read is the only wait, with a hang guard of minutes.
#
# VOS_SRC names the source tree, PATH must hold the programs.
set -u
src=${VOS_SRC:-$(cd "$(dirname "$0")/.." && pwd)}
source "$src/testsupport/cli_check.sh"
export VOSHOME="$src/frontends/templates"
export TULMPATH="$src/analyser"
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Job control, so that a program started with & keeps SIGINT at its default
# action (without it bash starts background commands with SIGINT ignored).
set -m

# Every file and directory under the current directory, hidden ones
# included, each file with inode, size and modification time: a file
# written anew or renamed onto differs in these.
snapshot() { find . -mindepth 1 \( -type d -printf 'd %p\n' \) -o -printf '%y %p %i %s %T@\n' | sort; }

# The hidden staged files under the current directory (names .NAME.XXXXXX),
# or only those that hold something: staged_files -size +0c.
staged_files() { find . -type f -name '.*.??????' "$@"; }

# prepare NAME -- COMMAND...: in the directory NAME, laid out by
# setup[NAME] (the inputs, copied from examples/ or made by another
# program), a first run of the command makes the outputs.  False when that
# fails.
prepare() {
    local name=$1
    shift 2
    local dir="$work/$name"
    mkdir -p "$dir"
    (cd "$dir" && eval "${setup[$name]}") >"$work/err.txt" 2>&1 ||
        { fail "$name: preparing the inputs failed: $(cat "$work/err.txt")"; return 1; }
    local before
    before=$(cd "$dir" && find . -type f | sort)
    (cd "$dir" && "$@") </dev/null >/dev/null 2>"$work/err.txt" ||
        { fail "$name: the first run failed: $(cat "$work/err.txt")"; return 1; }
    [ "$(cd "$dir" && find . -type f | sort)" != "$before" ] || { fail "$name: the first run made no file"; return 1; }
}

# interrupt NAME SIGNAL CODE TEXT -- COMMAND...: the command, run in a copy
# of the directory NAME and held before its first rename, gets the signal
# and must end with exit status CODE (128 + the signal's number: ended by
# it), TEXT (when not empty) in its standard error.
interrupt() {
    local name=$1 sig=$2 expected=$3 text=$4
    shift 5
    local dir="$work/$name-$sig"
    cp -a "$work/$name" "$dir"
    cd "$dir" || exit 1
    local before after
    before=$(snapshot)
    VOS_OUTFILE_TEST_FIFO="$fifo" "$@" </dev/null >/dev/null 2>"$work/err.txt" &
    local pid=$! line=""
    if ! read -r -t 300 -u 3 line; then
        fail "$name $sig: the run did not reach its staged files (hang guard)"
        kill -KILL "$pid" 2>/dev/null
    else
        # Held before the first rename: its staged files exist and hold
        # what it wrote.
        [ -n "$(staged_files -size +0c)" ] || fail "$name $sig: held with no written staged file"
        kill -s "$sig" "$pid"
    fi
    wait "$pid" 2>/dev/null
    local code=$?
    [ "$code" -eq "$expected" ] || fail "$name $sig: exit status $code, expected $expected ($(cat "$work/err.txt"))"
    [ -z "$text" ] || grep -qF -- "$text" "$work/err.txt" || fail "$name $sig: no '$text' in: $(cat "$work/err.txt")"
    local left
    left=$(staged_files)
    [ -z "$left" ] || fail "$name $sig: staged files left behind: $left"
    after=$(snapshot)
    [ "$after" = "$before" ] || fail "$name $sig: the directory changed: $(diff <(echo "$before") <(echo "$after"))"
    cd "$work" || exit 1
}

# One FIFO for every held run, open at both ends here so that neither side
# waits for the other to open it.
fifo="$work/fifo"
mkfifo "$fifo"
exec 3<>"$fifo"
declare -A signum=([INT]=2 [TERM]=15 [HUP]=1)

ex="$src/examples"
declare -A setup=(
    [trelmik]="cp '$ex/philosophers.ll_net' ."
    [progcast]="cp '$ex/exchange.b' ."
    [flatnet]="cp '$ex/exchange.b' . && progcast exchange.b -p=exchange.hl_net -z=exchange.bpn2_hl_ref && rm exchange.b"
    [statecast]="cp '$ex/request.if' ."
    [autocast]="cp '$ex/turns.prj' '$ex/left.pfa' '$ex/right.pfa' ."
    [tulc]="cp '$ex/semaphore.net' . && mkdir semaphore.src"
)
# Each program with the outputs of its run, the names as a user would give
# them.
declare -A command=(
    [trelmik]="trelmik -m=philosophers -u=philosophers philosophers.ll_net"
    [progcast]="progcast exchange.b -p=exchange.hl_net -z=exchange.bpn2_hl_ref"
    [flatnet]="flatnet exchange.hl_net"
    [statecast]="statecast request.if"
    [autocast]="autocast turns.prj -o turns.hl_net -r turns.pfa_hl_ref"
    [tulc]="tulc semaphore"
)
for name in trelmik progcast flatnet statecast autocast tulc; do
    read -r -a cmd <<<"${command[$name]}"
    prepare "$name" -- "${cmd[@]}" || continue
    for sig in INT TERM HUP; do
        interrupt "$name" "$sig" $((128 + ${signum[$sig]})) "" -- "${cmd[@]}"
    done
done
# trelmik's own handler of a fatal signal prints its banner, removes the
# staged files and exits with 1.
read -r -a cmd <<<"${command[trelmik]}"
interrupt trelmik ILL 1 "An illegal instruction error has occurred." -- "${cmd[@]}"
finish "interrupted-run"
