// Child processes dump no core while a value of this type lives, so the text
// of a crash signal has no " (core dumped)" and no core file is left behind.
#pragma once

#include <sys/resource.h>

namespace testing_support {

class NoCoreDumps {
 public:
  NoCoreDumps() {
    getrlimit(RLIMIT_CORE, &old_);
    rlimit none = old_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &none);
  }
  NoCoreDumps(const NoCoreDumps&) = delete;
  NoCoreDumps& operator=(const NoCoreDumps&) = delete;
  ~NoCoreDumps() { setrlimit(RLIMIT_CORE, &old_); }

 private:
  rlimit old_{};
};

}  // namespace testing_support
