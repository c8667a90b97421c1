#!/bin/bash
# What WebKit's sandbox costs: the host with the WebKit engine on the demo page at 1280x720 and
# 25 fps, once as it runs here and once with WebKit's Docker check hidden (the browser test's
# shim), so that its web process runs in bubblewrap. For each: frames written in the window, the
# CPU time of the host and every process below it (from /proc, as the sandboxed web process is
# reaped by bubblewrap, not by the host), and the proportional memory of them all. Run from the
# source tree after a build; prints figures, no pass or fail.
#   bench/webkit/sandbox_cost.sh [seconds]   (default 20; each variant runs twice, alternating)
set -u
seconds=${1:-20}
bin=$PWD/build/bin
page=file://$PWD/tools/demo/page.html

. "$(dirname "$0")/../common/proc_tree.sh"

count_bytes() {  # reads standard input to its end, keeping the running byte count in $1
  python3 -c '
import sys, time
total, last = 0, 0.0
while True:
    chunk = sys.stdin.buffer.read1(1 << 20)
    if not chunk: break
    total += len(chunk)
    now = time.monotonic()
    if now - last > 0.2:
        open(sys.argv[1], "w").write(str(total)); last = now
open(sys.argv[1], "w").write(str(total))
' "$1"
}

frames_in() {  # whole 1280x720 records (a 12-byte head, then BGRA) counted so far
  echo $(( $(cat "$1" 2>/dev/null || echo 0) / (12 + 1280 * 720 * 4) ))
}

measure() {  # label, extra environment
  local label=$1; shift
  local fifo out
  fifo=$(mktemp -u); mkfifo "$fifo"; out=$(mktemp)
  env "$@" QV_HTML_ENGINE=$bin/libqv-engine-webkit.so QV_HTML_URL=$page QV_HTML_SIZE=1280x720 \
    QV_HTML_FPS=25 $bin/qv-html-host < "$fifo" 2>/dev/null | count_bytes "$out" &
  exec 7>"$fifo"
  sleep 3  # start-up left out
  local host; host=$(pgrep -n -f "^$bin/qv-html-host")
  local tick; tick=$(getconf CLK_TCK)
  local cpu0=0 p
  for p in $(tree_of $host); do cpu0=$((cpu0 + $(awk '{print $14+$15}' /proc/$p/stat 2>/dev/null || echo 0))); done
  local frames0; frames0=$(frames_in "$out")
  sleep "$seconds"
  local cpu1=0 pss=0 sandboxed=no
  for p in $(tree_of $host); do
    cpu1=$((cpu1 + $(awk '{print $14+$15}' /proc/$p/stat 2>/dev/null || echo 0)))
    pss=$((pss + $(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup 2>/dev/null || echo 0)))
    [ "$(cat /proc/$p/comm 2>/dev/null)" = bwrap ] && sandboxed=yes
  done
  local frames1; frames1=$(frames_in "$out")
  exec 7>&-
  wait
  local frames=$((frames1 - frames0))
  awk -v l="$label" -v s="$sandboxed" -v f="$frames" -v t="$seconds" -v c=$((cpu1 - cpu0)) \
      -v k="$tick" -v m="$pss" 'BEGIN {
    printf "%-10s sandboxed %-3s  %5.1f fps  CPU %5.1f ms/frame  %5.2f cores  PSS %4d MB\n",
           l, s, f / t, 1000 * c / k / (f > 0 ? f : 1), c / k / t, m / 1024 }'
  rm -f "$fifo" "$out"
}

for round in 1 2; do
  measure as-is
  measure sandbox LD_PRELOAD=$bin/libqv-outside-container-shim.so
done
