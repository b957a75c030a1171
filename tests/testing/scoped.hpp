// Process-wide settings changed for one test and put back when the value
// dies: an environment variable, the time zone, the working directory, a
// descriptor.
#pragma once

#include <optional>
#include <string>

namespace testing_support {

// Sets (or, with nullptr, removes) an environment variable of this process.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);
  ScopedEnv(std::string name, const std::optional<std::string>& value)
      : ScopedEnv(std::move(name), value ? value->c_str() : nullptr) {}
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  bool hadValue_ = false;
  std::string oldValue_;
};

// Sets TZ and makes the C library read it again, for local times.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  ~ScopedTimeZone();

 private:
  std::optional<ScopedEnv> tz_;
};

// Works inside `dir`; a failure to change there or back fails the test.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;
  ~ScopedCwd();

 private:
  int saved_;
};

// Makes descriptor `target` (standard input, output or error, say) a
// duplicate of `replacement`.
class ScopedFd {
 public:
  ScopedFd(int target, int replacement);
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd();

 private:
  int target_;
  int saved_;
};

}  // namespace testing_support
