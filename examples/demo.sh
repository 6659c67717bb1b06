#!/bin/bash
# The main road on an example net: trelmik computes the finite complete prefix
# of three dining philosophers, dlbacktrack checks it for a deadlock.  Then
# the modelling road: a B(PN)2 program, an IF system or an automata project
# to a verdict.
#
#   demo.sh [bin directory [program.b | system.if | automata.prj]]
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
program=${2:-$here/exchange.b}
# The model's language by its suffix, before anything runs.
file=$(basename "$program")
case $file in
*.b) name=${file%.b}; kind=program ;;
*.if) name=${file%.if}; kind=system ;;
*.prj) name=${file%.prj}; kind=automata ;;
*)
  echo "demo.sh: $file: the model must be a B(PN)2 program (.b), an IF system (.if) or an automata project (.prj)" >&2
  exit 2 ;;
esac
program=$(cd "$(dirname "$program")" && pwd)/$file
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/philosophers.ll_net" "$work/"
cd "$work"

echo "== trelmik -t -m=philosophers -u=philosophers philosophers.ll_net"
"$bin/trelmik" -t -m=philosophers -u=philosophers philosophers.ll_net
echo
echo "== dlbacktrack philosophers.mci"
set +e
"$bin/dlbacktrack" philosophers.mci | tee verdict.txt
code=${PIPESTATUS[0]}
set -e
echo "(dlbacktrack exit code $code)"
echo
# The verdict in plain words.
case $(head -n 1 verdict.txt) in
TRUE) echo "TRUE: no deadlock is reachable." ;;
"FALSE - EVERY") echo "FALSE - EVERY: every run of the net ends in a deadlock." ;;
FALSE) printf '%s\n' "FALSE: the net can deadlock.  Firing the events listed above (their transitions" \
              "in parentheses) reaches a marking that enables no transition: here every" \
              "philosopher holds the left fork and waits for the right one." ;;
*) echo "dlbacktrack gave no verdict." ;;
esac

# The modelling road: a B(PN)2 program (progcast), an IF system (statecast)
# or an automata project (autocast) through flatnet, trelmik and two
# checkers.  A model can stop in two ways: at its end (only the exit places
# of the expanded net are marked) or stuck before it.  velcheck finds any
# marking that enables nothing, the end included, and says when every run
# stops (the prefix has no cut-off event); vorga -d, given the expanded net,
# counts the end as no deadlock.  Together they tell the cases apart.  The model is the second
# argument (default examples/exchange.b).
export VOSHOME="${VOSHOME:-$here/../frontends/templates}"
cp "$program" "$work/$file"
echo
case $kind in
system)
  echo "== statecast $file"
  "$bin/statecast" "$file" ;;
automata)
  # A project names its automaton files relative to the directory autocast
  # runs in: that of the project, the outputs going to the work directory.
  echo "== autocast $file -o $name.hl_net -r $name.pfa_hl_ref"
  (cd "$(dirname "$program")" &&
    "$bin/autocast" "$file" -o "$work/$name.hl_net" -r "$work/$name.pfa_hl_ref") | sed "s|$work/||" ;;
*)
  echo "== progcast $file -p=$name.hl_net -z=$name.bpn2_hl_ref"
  "$bin/progcast" "$file" -p="$name.hl_net" -z="$name.bpn2_hl_ref" ;;
esac
echo "== flatnet $name.hl_net"
"$bin/flatnet" "$name.hl_net"
echo "== trelmik -m=$name $name.ll_net"
"$bin/trelmik" -m="$name" "$name.ll_net" > /dev/null
echo "== velcheck $name.mci"
set +e
dead=$("$bin/velcheck" "$name.mci")
dead_code=$?
set -e
echo "$dead"
echo "== vorga -d $name.ll_net $name.mci"
set +e
stuck=$("$bin/vorga" -d "$name.ll_net" "$name.mci")
stuck_code=$?
set -e
echo "$stuck"
if [ "$dead_code" -ne 0 ] || [ "$stuck_code" -ne 0 ]; then
  echo "Verdict: none; a checker failed (velcheck exit code $dead_code, vorga exit code $stuck_code)."
  exit 1
fi
# velcheck: TRUE no reachable marking is dead; FALSE some is; "FALSE - EVERY"
# the prefix has no cut-off, so every run is finite and ends in a dead
# marking.
# vorga -d: "has a deadlock" a dead marking other than the end is reachable.
case $(head -n 1 <<<"$dead") in
TRUE) dead=none ;;
"FALSE - EVERY") dead=every ;;
FALSE) dead=some ;;
*) echo "Verdict: none; velcheck gave no verdict."; exit 1 ;;
esac
if grep -q "the system has a deadlock" <<<"$stuck"; then
  stuck=yes
elif grep -q "the system is deadlock-free" <<<"$stuck"; then
  stuck=no
else
  echo "Verdict: none; vorga gave no verdict."; exit 1
fi
case $stuck/$dead in
yes/none) echo "Verdict: none; the checkers disagree."; exit 1 ;;
yes/*) echo "Verdict: $file can get stuck: a run stops before the end of the $kind." ;;
no/every) echo "Verdict: every run of $file ends: the $kind cannot get stuck and cannot run forever." ;;
no/some) echo "Verdict: $file cannot get stuck: a run either ends or goes on forever." ;;
no/none) echo "Verdict: $file runs forever without getting stuck." ;;
esac
