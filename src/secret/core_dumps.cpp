/*
 * Sets two independent process-wide switches; a failure of either is ignored.
 */
#include "secret/core_dumps.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace secret {

void DisableCoreDumps() {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace secret
