#!/bin/bash
# Where a frame's CPU goes, thread by thread, and what one core more buys: the host with an
# engine on the motion page at a size and rate, for each CPU set given (taskset), prints the
# frames written per second, the CPU per written frame of the host and every process below it,
# and the threads that used most of it (process and thread name, share of one core). A thread
# near 100% of a core bounds the rate however many cores there are; the rest spreads. Run from
# the source tree after a build; prints figures, no pass or fail.
#   bench/cadence/thread_cpu.sh ENGINE WIDTH HEIGHT FPS SECONDS CPUSET...   (e.g. webkit 1920 1080
#   50 15 0 0,1; ENGINE is chromium, webkit, or an engine library's path)
set -u
engine=$1 width=$2 height=$3 fps=$4 seconds=$5
shift 5
bin=$PWD/build/bin
library=$bin/libqv-engine-$engine.so
case $engine in */*) library=$engine ;; esac  # a library's path
page=file://$PWD/tests/fixtures/pages/motion.html
hz=$(getconf CLK_TCK)

. "$(dirname "$0")/../common/proc_tree.sh"

snapshot() {  # "pid/tid process thread ticks" for every thread of the tree, read at once
  local p
  for p in $(tree_of "$1"); do
    awk -v p="$p" -v proc="$(tr ' ' '_' < /proc/$p/comm 2>/dev/null)" '
      { o = index($0, "("); c = match($0, /\) [A-Z] /)
        name = substr($0, o + 1, c - o - 1); gsub(/ /, "_", name)
        split(substr($0, c + 2), f, " ")
        # utime and stime: the 12th and 13th fields after the name.
        print p "/" $1, proc, name, f[12] + f[13] }' /proc/$p/task/*/stat 2>/dev/null
  done
}

for cpus in "$@"; do
  tmp=$(mktemp -d)
  fifo=$tmp/frames
  mkfifo "$fifo"
  mkfifo "$tmp/commands"
  # taskset and env replace themselves with the host: $! is the host. Its input stays open
  # until descriptor 4 is closed.
  taskset -c "$cpus" env QV_HTML_ENGINE="$library" QV_HTML_URL="$page" \
    QV_HTML_SIZE="${width}x${height}" QV_HTML_FPS="$fps" TMPDIR="$tmp" \
    "$bin/qv-html-host" < "$tmp/commands" > "$fifo" 2>/dev/null &
  host=$!
  exec 4> "$tmp/commands"
  reader_out=$tmp/count
  python3 -c '
import os, sys, time
total, last = 0, 0.0
buf = bytearray(1 << 22)
with open(sys.argv[1], "rb", buffering=0) as f:
    while True:
        n = f.readinto(buf)
        if not n: break
        total += n
        now = time.monotonic()
        if now - last > 0.1:
            # Replaced whole, so that a reader never sees half a number.
            open(sys.argv[2] + ".new", "w").write(str(total))
            os.replace(sys.argv[2] + ".new", sys.argv[2])
            last = now
' "$fifo" "$reader_out" 4>&- &
  reader=$!
  sleep 4  # start-up and page load
  record=$((12 + width * height * 4))
  before_bytes=$(cut -d' ' -f1 "$reader_out")
  snapshot "$host" | sort > "$tmp/before"
  sleep "$seconds"
  snapshot "$host" | sort > "$tmp/after"
  after_bytes=$(cut -d' ' -f1 "$reader_out")
  frames=$(( (after_bytes - before_bytes) / record ))
  exec 4>&-
  join "$tmp/before" "$tmp/after" | awk -v hz="$hz" -v s="$seconds" -v frames="$frames" -v cpus="$cpus" \
    -v engine="$engine" -v size="${width}x${height}@$fps" '
    { used = ($7 - $4) / hz; total += used; if (used > 0) line[n++] = sprintf("%6.1f%%  %s / %s", 100 * used / s, $2, $3) }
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
