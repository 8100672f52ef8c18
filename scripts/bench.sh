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
export GLIBC_TUNABLES=${GLIBC_TUNABLES-glibc.malloc.hugetlb=1}

if [ "$timing" = 1 ]; then
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 --target vellio_render_timing
  echo
  echo "=== native build, 1 thread"
  native=$(build/native/bench/vellio_render_timing --threads 1)
  echo "$native"
  # One thread: Wine's thread starts (some 20 ms for an 8-thread pass here, against 1 ms
  # natively) are not those of Windows, so only the single-threaded figures compare the builds.
  echo
  echo "=== Windows build under Wine, 1 thread"
  windows=$(cmake/wine-run.sh "$PWD/build/win64/wineprefix" 64 \
    build/win64/bench/vellio_render_timing.exe --threads 1 | tr -d '\r')
  echo "$windows"
  echo
  echo "=== native build, 8 threads"
  eight=$(build/native/bench/vellio_render_timing --threads 8 --only lightAngle/sample640x400)
  echo "$eight"
  echo
  echo "=== medians, 1 thread (ms)"
  # Rows are joined by measure name; the median is the fourth column.
  awk 'FNR == 1 { file++; next }
       file == 1 { windows[$1] = $4; next }
       { printf "%-24s  windows %9.3f  native %9.3f  ratio %5.2fx\n", $1, windows[$1], $4,
                windows[$1] / $4 }' \
    <(echo "$windows") <(echo "$native")
  echo
  awk 'FNR == 1 { file++; next }
       file == 1 && $1 == "lightAngle/sample640x400" { one = $4; next }
       $1 == "lightAngle/sample640x400" {
         printf "lightAngle/sample640x400, native: 8 threads %.3f ms / 1 thread %.3f ms = %.2fx\n",
                $4, one, $4 / one }' \
    <(echo "$native") <(echo "$eight")
fi

if [ "$stages" = 1 ]; then
  echo
  build/native/bench/vellio_bench "$@"
fi
