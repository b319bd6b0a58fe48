#include "core/src/net/proxy_lookup.hpp"

#include "base/runtime.hpp"

namespace velmora::net {

ProxyLookup::ProxyLookup(Lookup lookup, std::chrono::milliseconds limit) : lookup_(std::move(lookup)), limit_(limit) {}

std::optional<ProxyAddress> ProxyLookup::operator()() const {
  std::shared_ptr<Run> run;
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    if (!running_ || running_->done.load()) {
      running_ = std::make_shared<Run>();
      start = true;
    }
    run = running_;
  }
  if (start) {
    // The job holds its own copies: it may outlive this object and every caller.
    post_blocking([run, lookup = lookup_] {
      std::optional<ProxyAddress> answer;
      try {
        answer = lookup();
      } catch (...) {
      }
      {
        std::lock_guard lock(run->mutex);
        run->answer = std::move(answer);
        run->done.store(true);
      }
      run->answered.notify_all();
    });
  }
  std::unique_lock lock(run->mutex);
  if (!run->answered.wait_for(lock, limit_, [&] { return run->done.load(); })) return std::nullopt;
  return run->answer;
}

}  // namespace velmora::net
