#!/usr/bin/env bash
# Installs, with apt-get, whatever the builds and tests need that this machine lacks.
# Safe to run again: when everything is present it changes nothing and asks no mirror.
set -euo pipefail

packages=(
  cmake ninja-build g++ make                 # native build
  googletest libbenchmark-dev libpng-dev     # test framework sources, benchmarks, sample tool
  clang libclang-rt-14-dev                   # libFuzzer targets
  g++-mingw-w64-x86-64-posix                 # Vellio.8bf (x86-64)
  g++-mingw-w64-i686-posix                   # Vellio.Setup.exe (i386)
  wine wine64 wine32:i386                    # runs both Windows builds' tests
  qemu-user gcc                              # i386 Wine on kernels that run 64-bit code only:
                                             # qemu-i386, and gcc -m32 for its fault-fix library
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

added_arch=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  added_arch=1
fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ] || [ $added_arch -eq 1 ]; then
  echo "setup: installing ${missing[*]:-(nothing; new architecture only)}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi
echo "setup: all build and test dependencies present"
