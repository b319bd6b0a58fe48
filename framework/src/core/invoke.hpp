#pragma once
// The invoke pipeline: a page calls `invoke(command, payload)` on the injected IPC object;
// the framework checks the per-process invoke key, then the permission check, then hands
// the invocation to the application's handler on the main thread. Every invocation is
// answered exactly once, through its `Resolver`.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace velmora::framework {

class App;

/// Text with which a resolver destroyed unanswered rejects, so no page promise hangs.
inline constexpr std::string_view kResolverDropped = "invoke_dropped";
/// Text for an invocation whose key is not this process's invoke key.
inline constexpr std::string_view kInvalidInvokeKey = "invalid invoke key";
/// Text for an IPC message that is not {"cmd": text, "payload": any, "key": text}.
inline constexpr std::string_view kInvalidIpcMessage = "invalid ipc message";

/// A fresh invoke key: 16 bytes of the system's secure random source as 20 Z85 characters.
/// The builder makes one per process.
std::string make_invoke_key();

/// Answers one invocation, exactly once. Move-only; may be moved to and answered from any
/// thread. The first answer wins; later ones are ignored. One destroyed unanswered rejects
/// with `kResolverDropped`.
class Resolver {
 public:
  /// Receives the answer once, on the thread that answers. The framework's own sink posts
  /// it to the main thread and on to the page.
  using Sink = std::function<void(Result<Json>)>;

  Resolver() = default;
  explicit Resolver(Sink sink);
  Resolver(Resolver&&) noexcept;
  Resolver& operator=(Resolver&&) noexcept;  // rejects a still unanswered target first
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  ~Resolver();

  void resolve(Json value);
  void reject(std::string error);
  void answer(Result<Json> outcome);
  /// True once answered, or for a default-constructed or moved-from resolver.
  [[nodiscard]] bool answered() const noexcept { return !sink_; }

 private:
  Sink sink_;
};

/// One invocation from a page.
struct Invocation {
  std::string command;
  Json payload;
  std::string window_label;
  std::string webview_label;
  /// URL of the document that sent it, as read where page scripts cannot forge it. Trust its
  /// origin; a page can change its path with `history.replaceState`.
  std::string caller_url;
  Resolver resolver;
};

/// The application's command handler, called on the main thread for every invocation that
/// passed the key and permission checks. Returns true when it took the invocation (it then
/// answers through `resolver`, now or later, from any thread); false declines, and the
/// framework rejects with "Command <name> not found". A handler that declines must leave
/// the resolver in place.
using InvokeHandler = std::function<bool(const App&, Invocation&)>;

/// The permission check: may `command` be invoked from the page at `page_url` in the window
/// labelled `window_label`? Called on the main thread before the handler; must not block.
/// Without one, every invocation is refused.
using PermissionCheck =
    std::function<bool(std::string_view command, std::string_view window_label, std::string_view page_url)>;

/// "Command <command> not allowed by ACL"
std::string acl_refusal(std::string_view command);
/// "Command <command> not found"
std::string command_not_found(std::string_view command);
/// "command <command> missing required key <key>"
std::string missing_key_error(std::string_view command, std::string_view key);
/// "invalid args `<key>` for command `<command>`: <error>"
std::string invalid_args_error(std::string_view command, std::string_view key, std::string_view error);
/// "state not managed for argument `<argument>` of command `<command>`"
std::string not_managed_error(std::string_view command, std::string_view argument);

/// Argument helpers for handlers, with the messages above.
/// The payload's member `key` as text; missing or null: missing-key error; another kind:
/// invalid-args error.
Result<std::string> required_string_arg(const Invocation& invocation, std::string_view key);
/// Absent or null: none; text: its value; another kind: invalid-args error.
Result<std::optional<std::string>> optional_string_arg(const Invocation& invocation, std::string_view key);

/// The reply the page-side wrapper receives: {"ok":true,"value":V} or
/// {"ok":false,"error":"text"}. The wrapper resolves with V or rejects with the bare text.
std::string reply_envelope(const Result<Json>& outcome);

}  // namespace velmora::framework
