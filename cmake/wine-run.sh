#!/bin/sh
# Emulator for the Windows builds' tests:  wine-run.sh PREFIX BITS PROGRAM [ARGS...]
# Runs PROGRAM under Wine inside the build tree's own prefix, so no test touches ~/.wine and
# every build starts clean. BITS (64 or 32) picks Wine's loader.
#
# Where the kernel runs 64-bit code only (IA-32 emulation off), the 32-bit loader cannot start by
# itself; it then runs under qemu-i386, which this script registers for i386 ELF files in a
# binfmt_misc table of a private user and mount namespace (kernel 6.7 and later), so nothing
# outside the test run sees the entry. A small preloaded library (tests/support/qemu_i386_fixes.c)
# covers two faults of qemu 7.2 that break Wine. The prefix is then 64-bit and made by the 64-bit
# loader, so Wine's own services run natively and only the test program runs emulated.
# Every test process gets a namespace of its own; they still share one wineserver, found through
# its socket under /tmp/.wine-UID, which is the same file and the same uid in every namespace
# (root maps to the caller).
# Exit code 77 (a skipped test) only when neither way can run i386 code: no qemu-i386, user
# namespaces refused, no private binfmt_misc, or one that refuses qemu-i386's entry.
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "skipped: this machine cannot execute i386 code (IA-32 emulation is off) and $1," \
    "so wine32 cannot start"
  exit 77
}

in_namespace=0
if [ "$1" = --in-namespace ]; then
  in_namespace=1
  fixes_link=$2
  shift 2
fi
prefix=$1
bits=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names Unix files in the locale's character set; without a UTF-8 locale (a bare CI root
# has none set) file names outside ASCII cannot be created at all.
export LC_ALL=C.UTF-8

# The fault library's two builds: the i386 one, and an empty x86-64 twin. LD_PRELOAD names them
# through ld.so's $LIB (lib/i386-linux-gnu or lib/x86_64-linux-gnu), so the 64-bit children of
# 32-bit Wine (wine64, wineserver, qemu itself) inherit the variable and quietly load nothing.
fixes=$prefix.qemu-i386
fixes_name=qemu_i386_fixes.so

build_fixes() {
  source=$here/../tests/support/qemu_i386_fixes.c
  i386=$fixes/lib/i386-linux-gnu/$fixes_name
  [ -f "$i386" ] && [ -z "$(find "$source" -newer "$i386")" ] && return 0
  mkdir -p "${i386%/*}" "$fixes/lib/x86_64-linux-gnu"
  gcc -m32 -ffreestanding -nostdlib -shared -fPIC -O2 -fno-stack-protector -fvisibility=hidden \
    -Wall -Wextra -Werror -o "$i386.tmp" "$source" &&
    printf '' | gcc -x c -shared -nostdlib -o "$fixes/lib/x86_64-linux-gnu/$fixes_name" - &&
    mv "$i386.tmp" "$i386"
}

# ld.so splits LD_PRELOAD at spaces and colons and qemu splits QEMU_SET_ENV at commas, neither
# with a way to quote, so a build tree under such a path would preload pieces of a file name.
# The library is named instead through a link in a folder of this user's under /tmp, the link
# called after the build tree's own path so that build trees never share one.
fixes_home=/tmp/vellio-qemu-fixes-$(id -u)

link_fixes() {
  mkdir -p -m 700 "$fixes_home" 2>/dev/null
  # /tmp is everyone's: a folder another user made there could hand this run their library.
  if [ ! -d "$fixes_home" ] || [ -h "$fixes_home" ] || [ ! -O "$fixes_home" ] ||
    [ -n "$(find "$fixes_home" -maxdepth 0 -perm /022)" ]; then
    echo "wine-run.sh: $fixes_home is not a folder of this user's alone" >&2
    return 1
  fi
  [ "$(readlink "$fixes_link")" = "$fixes" ] && return 0
  # Renamed into place: a test already running reads the old link or the new one, never none.
  ln -sfn "$fixes" "$fixes_link.$$" && mv -T "$fixes_link.$$" "$fixes_link"
}

loader=/usr/lib/wine/wine64
if [ "$bits" = 32 ]; then
  loader=/usr/lib/wine/wine
  if [ $in_namespace = 1 ]; then
    table=/proc/sys/fs/binfmt_misc
    mount -t binfmt_misc binfmt_misc "$table" 2>/dev/null ||
      skip "this kernel gives a user namespace no binfmt_misc of its own (6.7 and later do)"
    # An i386 ELF executable or shared object; flag F opens qemu now, whatever the mounts later.
    magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    # The kernel checks the entry as it is written (for flag F it opens qemu-i386 there and then),
    # so a refusal is a failed write.
    refusal=$({ printf '%s\n' ":vellio-i386:M::$magic:$mask:$(command -v qemu-i386):F" \
      >"$table/register"; } 2>&1) ||
      skip "a user namespace's binfmt_misc refused the qemu-i386 entry (${refusal##*: })"
    # Set in the emulated process alone, not in qemu, which is a 64-bit program.
    export QEMU_SET_ENV="LD_PRELOAD=$fixes_link/\$LIB/$fixes_name"
    prefix_loader=/usr/lib/wine/wine64
  elif ! "$loader" --version >/dev/null 2>&1; then
    command -v qemu-i386 >/dev/null || skip "qemu-i386 is not installed"
    unshare --user --map-root-user --mount true 2>/dev/null ||
      skip "user namespaces are refused (qemu-i386 is registered in one)"
    # Inside the namespace this user is root, so the link's path is worked out here.
    fixes_link=$fixes_home/$(printf '%s' "$fixes" | sha256sum | cut -c1-16)
    (flock 9 && build_fixes && link_fixes) 9>"$prefix.lock" || exit 1
    exec unshare --user --map-root-user --mount "$0" --in-namespace "$fixes_link" "$prefix" \
      "$bits" "$@"
  fi
fi
export WINELOADER="$loader"
prefix_loader=${prefix_loader:-$loader}
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  # Tests start in parallel; only one of them may create the prefix.
  (
    flock 9
    [ -f "$prefix/system.reg" ] || { "$prefix_loader" wineboot -i >/dev/null 2>&1; wineserver -w; }
  ) 9>"$prefix.lock"
fi
if [ $in_namespace = 1 ]; then
  # The first program of a server session starts Wine's lasting processes (services, the
  # desktop), and they inherit its output: CTest then waits for them to end before it takes the
  # test as finished (here the first test stayed open for the whole run). Started here by a
  # native wineboot, they hold no test's output.
  "$prefix_loader" wineboot </dev/null >/dev/null 2>&1
fi
exec "$loader" "$@"
