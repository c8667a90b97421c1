#!/bin/bash
# Where a frame's CPU goes, thread by thread, and what one core more buys: the host with an
# engine on the motion page at a size and rate, for each CPU set given (taskset), prints the
# frames written per second, the CPU per written frame of the host and every process below it,
# and the threads that used most of it (process and thread name, share of one core). A thread
# near 100% of a core bounds the rate however many cores there are; the rest spreads. Run from
# the source tree after a build; prints figures, no pass or fail.
#   bench/cadence/thread_cpu.sh ENGINE WIDTH HEIGHT FPS SECONDS CPUSET...   (e.g. webkit 1920 1080
#   50 15 0 0,1)
set -u
engine=$1 width=$2 height=$3 fps=$4 seconds=$5
shift 5
bin=$PWD/build/bin
page=file://$PWD/tests/fixtures/pages/motion.html
hz=$(getconf CLK_TCK)

tree_of() {  # the pid and all its descendants
  local all=$1 frontier=$1 next p
  while [ -n "$frontier" ]; do
    next=""
    for p in $frontier; do next="$next $(cat /proc/$p/task/*/children 2>/dev/null)"; done
    frontier=$(echo $next)
    all="$all $frontier"
  done
  echo $all
}

snapshot() {  # "pid/tid process thread ticks" for every thread of the tree
  local p t
  for p in $(tree_of "$1"); do
    for t in /proc/$p/task/*; do
      [ -r "$t/stat" ] || continue
      # utime and stime are fields 14 and 15, counted after the ")" that ends the name.
      echo "$p/${t##*/} $(tr ' ' '_' < /proc/$p/comm) $(tr ' ' '_' < $t/comm) $(sed 's/.*) //' $t/stat | awk '{print $12 + $13}')"
    done
  done
}

for cpus in "$@"; do
  tmp=$(mktemp -d)
  fifo=$tmp/frames
  mkfifo "$fifo"
  # taskset and env replace themselves with the host: $! is the host.
  taskset -c "$cpus" env QV_HTML_ENGINE="$bin/libqv-engine-$engine.so" QV_HTML_URL="$page" \
    QV_HTML_SIZE="${width}x${height}" QV_HTML_FPS="$fps" TMPDIR="$tmp" \
    "$bin/qv-html-host" < <(sleep $((seconds + 6))) > "$fifo" 2>/dev/null &
  host=$!
  reader_out=$tmp/count
  python3 -c '
import sys, time
total = 0
with open(sys.argv[1], "rb") as f:
    while True:
        chunk = f.read1(1 << 20)
        if not chunk: break
        total += len(chunk)
        open(sys.argv[2], "w").write("%d %f" % (total, time.monotonic()))
' "$fifo" "$reader_out" &
  reader=$!
  sleep 4  # start-up and page load
  record=$((12 + width * height * 4))
  before_bytes=$(cut -d' ' -f1 "$reader_out")
  snapshot "$host" | sort > "$tmp/before"
  sleep "$seconds"
  snapshot "$host" | sort > "$tmp/after"
  after_bytes=$(cut -d' ' -f1 "$reader_out")
  frames=$(( (after_bytes - before_bytes) / record ))
  join "$tmp/before" "$tmp/after" | awk -v hz="$hz" -v s="$seconds" -v frames="$frames" -v cpus="$cpus" \
    -v engine="$engine" -v size="${width}x${height}@$fps" '
    { used = ($6 - $4) / hz; total += used; if (used > 0) line[n++] = sprintf("%6.1f%%  %s / %s", 100 * used / s, $2, $3) }
    END {
      printf "%s %s on cpus %s: %.1f fps, %.1f ms CPU per frame, %.0f%% of a core in all\n",
             engine, size, cpus, frames / s, frames ? 1000 * total / frames : 0, 100 * total / s
      cmd = "sort -rn | head -8"
      for (i = 0; i < n; i++) print "   " line[i] | cmd
      close(cmd)
    }'
  wait
  rm -rf "$tmp"
done
