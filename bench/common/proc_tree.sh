# Shell pieces the benchmark scripts share; sourced, not run.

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
