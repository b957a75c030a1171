/*
 * Constructors here save the old setting before they change it, and destructors put it back, so
 * nested values must die in reverse order.
 */
#include "testing/scoped.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace testing_support {

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    hadValue_ = true;
    oldValue_ = old;
  }
  if (value != nullptr) {
    setenv(name_.c_str(), value, 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (hadValue_) {
    setenv(name_.c_str(), oldValue_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
  // The variable changes first, since tzset() reads TZ from the environment; the destructor keeps
  // that order too.
  tz_.emplace("TZ", zone);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  tz_.reset();
  tzset();
}

ScopedCwd::ScopedCwd(const std::string& dir) : saved_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
}

ScopedCwd::~ScopedCwd() {
  if (fchdir(saved_) != 0) ADD_FAILURE() << "fchdir back";
  close(saved_);
}

// The copy gets number 3 or higher, so it can't take a closed standard descriptor's place.
ScopedFd::ScopedFd(int target, int replacement) : target_(target), saved_(fcntl(target, F_DUPFD_CLOEXEC, 3)) {
  dup2(replacement, target);
}

ScopedFd::~ScopedFd() {
  dup2(saved_, target_);
  close(saved_);
}

}  // namespace testing_support
