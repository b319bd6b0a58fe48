#pragma once
// Sets or clears one environment variable for a scope, putting the old value back.
#include <cstdlib>
#include <optional>
#include <string>

namespace velmora::testing {

class EnvVariable {
 public:
  /// `value` null clears the variable.
  EnvVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  EnvVariable(const EnvVariable&) = delete;
  EnvVariable& operator=(const EnvVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace velmora::testing
