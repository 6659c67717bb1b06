#!/bin/bash
# IF systems that end and systems that get stuck, on the whole road: the
# demo's plain-words verdict, and the README's recipe (vorga -d with the
# expanded net, vorga -r with its exit places) give each its own answer.
set -u
source "$(dirname "$0")/cli_common.sh"

# One process whose start state stops at once.
cat > one.if <<'IF'
system One;
  process P(1);
    state s #start;
      stop;
    endstate;
  endprocess;
endsystem;
IF

# A request and its acknowledgement over two routes; both stop after the
# exchange.
cat > reqack.if <<'IF'
system ReqAck;
  signal req();
  signal ack();
  signalroute up(1) from A to B with req;
  signalroute down(1) from B to A with ack;
  process A(1);
    state s0 #start;
      output req() via {up}0 to {B}0;
      nextstate s1;
    endstate;
    state s1;
      input ack();
      stop;
    endstate;
  endprocess;
  process B(1);
    state t0 #start;
      input req();
      output ack() via {down}0 to {A}0;
      stop;
    endstate;
  endprocess;
endsystem;
IF

# The same over a delayed unicast route and a delayed peer route, with a
# system variable and a process parameter.
sed -e 's/signalroute up(1) from/signalroute up(1) #delay[1,2] #unicast from/' \
    -e 's/signalroute down(1) from/signalroute down(1) #delay[1,2] from/' \
    -e 's/  signal ack();/  signal ack();\n  type t = range 0 .. 1;\n  var n t;/' \
    -e 's/  process B(1);/  process B(1);\n    fpar k t;/' \
    -e 's/      input req();/      input req();\n      task n := k;/' reqack.if > delayed.if

# A client and a server that replies once and stops; outputs straight into
# the receiver's queue.
cat > server.if <<'IF'
system ClientServer;
  signal request();
  signal reply();
  process Client(1);
    state ask #start;
      output request() to {Server}0;
      nextstate wait;
    endstate;
    state wait;
      input reply();
      stop;
    endstate;
  endprocess;
  process Server(1);
    state serve #start;
      input request();
      output reply() to {Client}0;
      stop;
    endstate;
  endprocess;
endsystem;
IF

# The server stops without replying: the client waits for ever.
grep -v 'output reply()' server.if > stuck.if

# A server that may reply or stop without replying: it can end and it can
# get stuck.
awk '{ print } /output reply\(\) to/ { r = 1 } r && /stop;/ { print "      input request();\n      stop;"; r = 0 }' \
    server.if > either.if

# The demo's verdict sentence.
verdict() {
    local out code last
    out=$(bash "$VOS_SRC/examples/demo.sh" "$VOS_BIN" "$1" 2>&1)
    code=$?
    last=$(tail -n 1 <<<"$out")
    if [ "$code" -ne 0 ] || [ "$last" != "$2" ]; then
        fail "demo on $1: exit $code, last line '$last', expected '$2'"
        tail -n 20 <<<"$out"
    fi
}
verdict one.if "Verdict: every run of one.if ends: the system cannot get stuck and cannot run forever."
verdict reqack.if "Verdict: every run of reqack.if ends: the system cannot get stuck and cannot run forever."
verdict server.if "Verdict: every run of server.if ends: the system cannot get stuck and cannot run forever."
verdict stuck.if "Verdict: stuck.if can get stuck: a run stops before the end of the system."
verdict "$VOS_SRC/examples/request.if" \
    "Verdict: every run of request.if ends: the system cannot get stuck and cannot run forever."
verdict "$VOS_SRC/examples/pingpong.if" "Verdict: pingpong.if can get stuck: a run stops before the end of the system."

# The README's recipe: the expanded net's exit places, then vorga -d (is a
# dead marking other than the end reachable?) and vorga -r (is the end
# reachable?).
recipe() {
    local name=$1 stuck=$2 ends=$3
    statecast "$name.if" >/dev/null && flatnet "$name.hl_net" && trelmik -m="$name" "$name.ll_net" >/dev/null ||
        { fail "$name: the road failed"; return; }
    sed -n 's/^"\(P[0-9]*\)"[0-9]*@[0-9]*x.*/\1/p' "$name.ll_net" | paste -sd, - > "$name.end"
    [ -s "$name.end" ] || fail "$name: no exit places"
    check "$name: vorga -d" 0 "" -- vorga -d "$name.ll_net" "$name.mci"
    grep -qx "$stuck" out.txt || fail "$name: vorga -d: $(tail -n 1 out.txt), expected '$stuck'"
    check "$name: vorga -r" 0 "" -- vorga -r "$name.end" "$name.mci"
    grep -qx "$ends" out.txt || fail "$name: vorga -r: $(tail -n 1 out.txt), expected '$ends'"
}
recipe one "the system is deadlock-free" "the marking is reachable"
recipe reqack "the system is deadlock-free" "the marking is reachable"
recipe delayed "the system is deadlock-free" "the marking is reachable"
recipe stuck "the system has a deadlock" "the marking is unreachable"
recipe either "the system has a deadlock" "the marking is reachable"

finish "IF end"
