#pragma once
// A proxy lookup that may block for long, with a bound on how long its callers wait. A
// desktop's resolver answers from its settings at once, but one set to configure itself runs
// a proxy auto-config script first, which it may have to fetch; start-up reads the system
// proxy on the main thread, which must not wait on that.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/src/net/system_proxy.hpp"

namespace velmora::net {

class ProxyLookup {
 public:
  using Lookup = std::function<std::optional<ProxyAddress>()>;

  /// `lookup` runs on the blocking pool, each caller waiting at most `limit` for it.
  ProxyLookup(Lookup lookup, std::chrono::milliseconds limit);

  /// The answer of a lookup run for this call, or none when it has not answered within the
  /// limit (it then runs on and its answer is dropped; a lookup that throws answers none).
  /// At most one lookup runs at a time: a call made while one is still running waits for
  /// that one's answer instead of starting another, so a resolver that hangs holds one pool
  /// thread, not one per call. Any thread.
  std::optional<ProxyAddress> operator()() const;

 private:
  struct Run {  // one lookup, shared with its job on the pool
    std::mutex mutex;
    std::condition_variable answered;
    std::atomic<bool> done{false};
    std::optional<ProxyAddress> answer;
  };

  Lookup lookup_;
  std::chrono::milliseconds limit_;
  mutable std::mutex mutex_;  // guards `running_`; never held while waiting
  mutable std::shared_ptr<Run> running_;
};

}  // namespace velmora::net
