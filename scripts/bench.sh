#!/usr/bin/env bash
# Builds and runs the benchmarks, in two parts:
#  1. the render timing (bench/render_timing.cpp) of the native build and of the Windows build
#     (the win64 preset, the module's renderer, run under Wine) on 1 thread, side by side with
#     their ratio per row, and the 640 x 400 sample's light-angle re-render at 8 threads against
#     1 natively;
#  2. the Google Benchmark stages of the native build; the arguments are passed to them
#     (--benchmark_filter=REGEX keeps a run short).
# --timing-only or --stages-only, given first, runs one part. OpenCV, whose blur and distance
# transform appear as peer rows of the stages, is installed here only: nothing else depends on it.
set -euo pipefail
cd "$(dirname "$0")/.."
timing=1
stages=1
case "${1-}" in
  --timing-only) stages=0; shift ;;
  --stages-only) timing=0; shift ;;
esac
scripts/setup.sh
if [ "$stages" = 1 ] &&
    ! dpkg-query -W -f='${Status}' libopencv-dev 2>/dev/null | grep -q 'install ok installed'; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo=sudo; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends libopencv-dev >/dev/null
fi
cmake --preset native >/dev/null
cmake --build --preset native --target vellio_bench vellio_render_timing
# This kind of virtual machine takes some 20 us for every first touch of a 4 KiB page, about a
# hundred times a bare machine, so passes that allocate fresh images would mostly measure the
# hypervisor. Large pages for big allocations bring that cost near a real machine's; set
# GLIBC_TUNABLES yourself (even to an empty value) to measure with small pages. (The renders of
# the timing allocate nothing once their cache is kept, so the Windows build, whose heap the
# setting does not reach, is not put at a disadvantage there.)
# The same first-touch cost falls on thread stacks: glibc keeps 40 MiB of freed stacks for reuse,
# which holds only four of the default 8 MiB ones, so every pass on 8 threads mapped and touched
# fresh stacks, and a 640 x 400 re-render took 1.5-2.0 ms on 8 threads against 0.8 ms with the
# stacks kept (1.8 ms on 1). A larger stack cache keeps them, as a bare machine's cheap page
# faults make no matter.
export GLIBC_TUNABLES=${GLIBC_TUNABLES-glibc.malloc.hugetlb=1:glibc.pthread.stack_cache_size=268435456}

if [ "$timing" = 1 ]; then
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 --target vellio_render_timing
  # The machine's load drifts between runs, so the builds take turns, VELLIO_TIMING_ROUNDS times
  # (3 unless set), and each figure below is the median of its rounds' medians, with the lowest
  # and highest of them as its spread. Every line of every round goes to build/render-timing.txt.
  rounds=${VELLIO_TIMING_ROUNDS:-3}
  log=build/render-timing.txt
  : >"$log"
  native=build/native/bench/vellio_render_timing
  for ((round = 1; round <= rounds; round++)); do
    echo "render timing: round $round of $rounds"
    "$native" --threads 1 | sed 's/^/native /' >>"$log"
    # One thread: Wine's thread starts (some 20 ms for an 8-thread pass here, against 1 ms
    # natively) are not those of Windows, so only the single-threaded figures compare the builds.
    cmake/wine-run.sh "$PWD/build/win64/wineprefix" 64 \
      build/win64/bench/vellio_render_timing.exe --threads 1 | tr -d '\r' | sed 's/^/windows /' >>"$log"
    # The small scene's re-render at 8 threads and at 1, one right after the other.
    for threads in 8 1; do
      "$native" --threads "$threads" --only lightAngle/sample640x400 |
        sed "s/^/threads$threads /" >>"$log"
    done
  done
  echo
  awk '$2 == "measure" { next }
       { key = $1 " " $2; n[key]++; v[key, n[key]] = $5; if (!($2 in seen)) { seen[$2] = 1; order[++m] = $2 } }
       function median(key,   i, j, t, c) {
         c = n[key]
         for (i = 1; i <= c; i++) a[i] = v[key, i]
         for (i = 2; i <= c; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
         lo = a[1]; hi = a[c]
         return c % 2 ? a[(c + 1) / 2] : (a[c / 2] + a[c / 2 + 1]) / 2
       }
       END {
         printf "medians of %d rounds, ms (lowest-highest round)\n", n["native " order[1]]
         printf "%-26s %-28s %-28s %s\n", "1 thread", "Windows build (Wine)", "native build", "Windows / native"
         for (i = 1; i <= m; i++) {
           w = median("windows " order[i]); wlo = lo; whi = hi
           x = median("native " order[i]); xlo = lo; xhi = hi
           printf "%-26s %9.3f (%8.3f-%8.3f) %9.3f (%8.3f-%8.3f) %6.2fx\n", order[i], w, wlo, whi, x, xlo, xhi, w / x
         }
         k = "lightAngle/sample640x400"
         e = median("threads8 " k); elo = lo; ehi = hi
         o = median("threads1 " k); olo = lo; ohi = hi
         printf "\nnative, %s: 8 threads %.3f (%.3f-%.3f) / 1 thread %.3f (%.3f-%.3f) = %.2fx\n", k, e, elo, ehi, o, olo, ohi, e / o
       }' "$log"
fi

if [ "$stages" = 1 ]; then
  echo
  build/native/bench/vellio_bench "$@"
fi
