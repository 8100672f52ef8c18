#!/bin/sh
# Emulator for the Windows builds' tests:  wine-run.sh PREFIX BITS PROGRAM [ARGS...]
# Runs PROGRAM under Wine inside the build tree's own prefix, so no test touches ~/.wine and
# every build starts clean. BITS (64 or 32) picks Wine's loader.
# Exit code 77 (a skipped test) when the machine cannot run the 32-bit loader at all: some
# kernels run 64-bit user code only, and then no i386 program can start, under Wine or not.
prefix=$1
bits=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names Unix files in the locale's character set; without a UTF-8 locale (a bare CI root
# has none set) file names outside ASCII cannot be created at all.
export LC_ALL=C.UTF-8
if [ "$bits" = 64 ]; then
  loader=/usr/lib/wine/wine64
else
  loader=/usr/lib/wine/wine
  if ! "$loader" --version >/dev/null 2>&1; then
    echo "skipped: this machine cannot execute i386 code (IA-32 emulation is off), so wine32 cannot start"
    exit 77
  fi
fi
export WINELOADER="$loader"
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  # Tests start in parallel; only one of them may create the prefix.
  flock "$prefix.lock" sh -c '[ -f "$1/system.reg" ] || { "$2" wineboot -i >/dev/null 2>&1; wineserver -w; }' \
    sh "$prefix" "$loader"
fi
exec "$loader" "$@"
