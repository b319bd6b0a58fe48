#pragma once
// Sets or clears one environment variable for the life of the guard and puts back what the
// process had before. The environment is process-wide: use it only where no other thread of
// the test reads or writes variables meanwhile.
//
//   ScopedEnv proxy("HTTPS_PROXY", "http://127.0.0.1:3128");
//   ScopedEnv no_bypass("NO_PROXY", std::nullopt);
#include <cstdlib>
#include <optional>
#include <string>

namespace velmora::testing {

class ScopedEnv {
 public:
  /// `value` null clears the variable.
  ScopedEnv(std::string name, const char* value)
      : ScopedEnv(std::move(name), value ? std::optional<std::string>(value) : std::nullopt) {}
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace velmora::testing
