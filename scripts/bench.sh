#!/usr/bin/env bash
# Builds the optimised native preset and runs the benchmarks. OpenCV, whose blur and distance
# transform appear as peer rows, is installed here only: nothing else depends on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if ! dpkg-query -W -f='${Status}' libopencv-dev 2>/dev/null | grep -q 'install ok installed'; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo=sudo; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends libopencv-dev >/dev/null
fi
cmake --preset native >/dev/null
cmake --build --preset native --target vellio_bench
# This kind of virtual machine takes some 20 us for every first touch of a 4 KiB page, about a
# hundred times a bare machine, so passes that allocate fresh images would mostly measure the
# hypervisor. Large pages for big allocations bring that cost near a real machine's; set
# GLIBC_TUNABLES yourself (even to an empty value) to measure with small pages.
export GLIBC_TUNABLES=${GLIBC_TUNABLES-glibc.malloc.hugetlb=1}
build/native/bench/vellio_bench "$@"
