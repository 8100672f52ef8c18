// Compiles the host records' layout checks on a build that has no filter of its own: the i386
// build, whose pointer width gives the second set of offsets.
#include "filter/host_procs.h"
