#pragma once
// Application events: named events with a text payload, heard by listeners on the main
// thread. The deep-link service emits "deep-link://new-url" with a JSON array of URLs.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::framework {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

class EventBus {
 public:
  using Listener = std::function<void(const std::string& payload)>;
  using Poster = std::function<void(std::function<void()>)>;

  /// `post` runs a job on the main thread; `on_main` tells whether the caller is on it.
  EventBus(Poster post, std::function<bool()> on_main);
  ~EventBus();
  EventBus(const EventBus&) = delete;
  EventBus& operator=(const EventBus&) = delete;

  /// Any thread. Returns an id for `unlisten`.
  std::uint64_t listen(std::string name, Listener listener);
  /// Any thread; a listener already posted may still run once.
  void unlisten(std::uint64_t id);
  /// Any thread. On the main thread the listeners of `name` run before `emit` returns, in
  /// the order they were added; from another thread they are posted there, in that order.
  void emit(std::string_view name, std::string payload);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace velmora::framework
