# Plots an endurance CSV (see endurance.cpp for its columns) into a PNG: frames per second and
# the longest gap between frames above, memory (proportional set size, and the anonymous memory
# of all the processes together) below.
# With `procs` (the per-process CSV) a third panel shows each browser process's memory by kind.
#   gnuplot -e "csv='endurance.csv'; procs='endurance_procs.csv'; png='endurance.png'" plot.gp
per_process = exists("procs")
set terminal pngcairo size 1000,(per_process ? 1000 : 700) font "sans,10"
set output png
set datafile separator ","
set key autotitle columnhead bottom right opaque box
set grid
set multiplot layout (per_process ? 3 : 2),1 title "qv-html-host endurance: ".csv noenhanced

set ylabel "frames per second"
set y2label "longest gap (ms)"
set ytics nomirror
set y2tics
set yrange [0:*]
set y2range [0:*]
set xlabel ""
plot csv using ($1/60):3 with lines lw 2 title "fps", \
     csv using ($1/60):4 axes x1y2 with lines lc rgb "#c04040" title "longest gap (ms)"

set ylabel "browser and all, PSS (MB)"
set y2label "host, PSS (MB)"
set xlabel "minutes"
plot csv using ($1/60):($7/1024) with lines lw 2 title "browser processes (sum)", \
     csv using ($1/60):(($5+$6+$7)/1024) with lines lw 2 title "all (host, keeper, browser)", \
     csv using ($1/60):($12/1024) with lines lw 2 dt 2 title "all, anonymous (unshared)", \
     csv using ($1/60):($5/1024) axes x1y2 with lines lw 2 title "host (right axis)"

if (per_process) {
  unset y2label
  unset y2tics
  set ylabel "each browser process, PSS (MB)"
  kinds = "WPEWebProcess WPENetworkProce browser zygote renderer gpu-process utility"
  plot for [k in kinds] procs using ($1/60):(strcol(3) eq k ? $4/1024 : NaN) \
       with points pt 7 ps 0.4 title k
}
unset multiplot
