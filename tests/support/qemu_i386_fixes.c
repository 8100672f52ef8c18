// Preloaded into 32-bit Wine when it runs under qemu-i386 (cmake/wine-run.sh, on kernels that run
// 64-bit code only). It covers two faults of qemu 7.2's user-mode emulation that break Wine, and
// nothing else: every call it does not need passes straight to the C library.
//
// Built by the host gcc with -m32 -ffreestanding -nostdlib, so it needs no 32-bit C library
// headers: the few i386 Linux layouts it touches are spelt out below. Its undefined symbols
// (dlsym, munmap, __errno_location) bind to the process's own C library at load time.
// No stack protector and no thread-local data: the signal trampoline runs inside Wine's signal
// path, where the segment registers may still be the Windows code's.

typedef unsigned int size_t;  // i386
typedef long long off64_t;
typedef long off_t;

#define EXPORT __attribute__((visibility("default")))
#define RTLD_NEXT ((void*)-1)
#define MAP_FAILED ((void*)-1)
#define MAP_FIXED_NOREPLACE 0x100000
#define EEXIST 17

void* dlsym(void* handle, const char* name);
int munmap(void* addr, size_t length);
int* __errno_location(void);

// Fault 1: qemu 7.2 takes MAP_FIXED_NOREPLACE as a mere hint and maps wherever it finds room.
// Wine reserves its address ranges with that flag and trusts a success to be at the address it
// asked for; given another address it keeps searching (about 45 s) and finally gives up with
// "failed to map the shared user data: c0000018". Here the flag means again what the kernel
// makes it mean: a mapping lands at the address asked for, or the call fails with EEXIST.
static void* mapped_as_asked(void* asked, void* got, size_t length, int flags) {
  if (!(flags & MAP_FIXED_NOREPLACE) || got == MAP_FAILED || got == asked) return got;
  munmap(got, length);
  *__errno_location() = EEXIST;
  return MAP_FAILED;
}

EXPORT void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) {
  static void* (*real)(void*, size_t, int, int, int, off64_t);
  if (!real) real = (void* (*)(void*, size_t, int, int, int, off64_t))dlsym(RTLD_NEXT, "mmap64");
  return mapped_as_asked(addr, real(addr, length, prot, flags, fd, offset), length, flags);
}

EXPORT void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  static void* (*real)(void*, size_t, int, int, int, off_t);
  if (!real) real = (void* (*)(void*, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
  return mapped_as_asked(addr, real(addr, length, prot, flags, fd, offset), length, flags);
}

// Fault 2: qemu 7.2 delivers every CPU fault with trapno -1 in the signal context, where the
// kernel puts the x86 exception vector. Wine's handlers choose the Windows exception by that
// number, so every access violation became an illegal instruction, no handler in the program
// saw what it expects, and exit codes were lost. The trampoline below puts back the vector the
// kernel would have given, from the signal and its si_code, before Wine's handler runs; a
// number qemu did fill in is left alone.
enum { SIGILL = 4, SIGTRAP = 5, SIGBUS = 7, SIGFPE = 8, SIGSEGV = 11, SIGNALS = 65 };
enum { SA_SIGINFO = 4, SI_KERNEL = 0x80, FPE_INTDIV = 1, TRAP_TRACE = 2, ANY_CODE = -1000 };

// x86 vectors: divide error, debug, breakpoint, invalid opcode, general protection, page fault,
// x87 floating-point error.
static const struct {
  int signal;
  int code;  // ANY_CODE: the signal's fallback row, listed after its specific codes
  int trapno;
} kTraps[] = {
    {SIGSEGV, SI_KERNEL, 13}, {SIGSEGV, ANY_CODE, 14}, {SIGBUS, ANY_CODE, 14},
    {SIGILL, ANY_CODE, 6},    {SIGFPE, FPE_INTDIV, 0}, {SIGFPE, ANY_CODE, 16},
    {SIGTRAP, TRAP_TRACE, 1}, {SIGTRAP, ANY_CODE, 3},
};

static int traps_fixed(int signal) {
  for (unsigned i = 0; i < sizeof kTraps / sizeof kTraps[0]; ++i) {
    if (kTraps[i].signal == signal) return 1;
  }
  return 0;
}

// i386 layouts: siginfo_t opens with si_signo, si_errno, si_code; ucontext_t holds uc_flags,
// uc_link and a 12-byte stack_t before mcontext_t's gregs, of which REG_TRAPNO is index 12.
struct siginfo_head {
  int si_signo, si_errno, si_code;
};
enum { UC_GREGS_OFFSET = 20, REG_TRAPNO = 12 };

typedef void (*info_handler)(int, struct siginfo_head*, void*);
#define SIG_DFL ((info_handler)0)
#define SIG_IGN ((info_handler)1)
struct i386_sigaction {  // glibc's struct sigaction on i386
  info_handler handler;
  unsigned long mask[32];
  int flags;
  void (*restorer)(void);
};

static info_handler volatile wine_handlers[SIGNALS];

static void trampoline(int signal, struct siginfo_head* info, void* context) {
  int* trapno = (int*)((char*)context + UC_GREGS_OFFSET) + REG_TRAPNO;
  if (*trapno == -1) {
    for (unsigned i = 0; i < sizeof kTraps / sizeof kTraps[0]; ++i) {
      if (kTraps[i].signal == signal &&
          (kTraps[i].code == ANY_CODE || kTraps[i].code == info->si_code)) {
        *trapno = kTraps[i].trapno;
        break;
      }
    }
  }
  wine_handlers[signal](signal, info, context);
}

EXPORT int sigaction(int signal, const struct i386_sigaction* act, struct i386_sigaction* old) {
  static int (*real)(int, const struct i386_sigaction*, struct i386_sigaction*);
  if (!real) {
    real = (int (*)(int, const struct i386_sigaction*, struct i386_sigaction*))dlsym(RTLD_NEXT,
                                                                                     "sigaction");
  }
  if (signal <= 0 || signal >= SIGNALS || !traps_fixed(signal)) return real(signal, act, old);

  // Only a handler gets the trampoline in front: SIG_DFL and SIG_IGN are carried out by the
  // kernel, SA_SIGINFO or not, and the trampoline would call them as functions at 0 and 1.
  // They leave wine_handlers alone: until the call below returns, the trampoline may still be in
  // place and run, and once it is gone the entry is not used until a handler is wrapped again,
  // which sets it first.
  info_handler previous = wine_handlers[signal];
  struct i386_sigaction wrapped;
  if (act && (act->flags & SA_SIGINFO) && act->handler != SIG_DFL && act->handler != SIG_IGN) {
    wrapped = *act;
    wrapped.handler = trampoline;
    wine_handlers[signal] = act->handler;  // set first: the signal may come as soon as it is in
    act = &wrapped;
  }
  int result = real(signal, act, old);
  if (result != 0) wine_handlers[signal] = previous;
  if (old && old->handler == trampoline) old->handler = previous;
  return result;
}
