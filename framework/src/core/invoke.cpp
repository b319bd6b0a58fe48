/*
 * Makes the invoke key, carries the single answer of an invocation through `Resolver`, and builds
 * the error texts, argument checks and reply envelope around it. `resolve`, `reject`, the
 * destructor and move assignment all end in `answer`, which empties the sink before calling it; an
 * empty sink is the only mark of an answered resolver. `required_string_arg` builds on
 * `optional_string_arg`, so both report a wrong kind with the same text.
 */
#include "framework/src/core/invoke.hpp"

#include "base/crypto.hpp"
#include "framework/src/core/z85.hpp"

namespace velmora::framework {

std::string make_invoke_key() {
  // 16 bytes always encode (a multiple of 4), so the value is there.
  return z85_encode(random_bytes(16)).value();
}

Resolver::Resolver(Sink sink) : sink_(std::move(sink)) {}

// A moved-from std::function is left in an unspecified state, so it is cleared by hand. Otherwise
// the source's destructor could reject an invocation that now belongs to this resolver.
Resolver::Resolver(Resolver&& other) noexcept : sink_(std::move(other.sink_)) { other.sink_ = nullptr; }

Resolver& Resolver::operator=(Resolver&& other) noexcept {
  if (this != &other) {
    if (sink_) reject(std::string(kResolverDropped));
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
  }
  return *this;
}

Resolver::~Resolver() {
  if (sink_) reject(std::string(kResolverDropped));
}

void Resolver::answer(Result<Json> outcome) {
  // The check and the clearing below take no lock: a resolver may change threads, but two threads
  // must not answer it at the same time.
  if (!sink_) return;
  // Taken out first: the sink may destroy the resolver's owner.
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  try {
    sink(std::move(outcome));
  } catch (...) {
    // The page's reply path failed; nothing else can be told.
  }
}

void Resolver::resolve(Json value) { answer(std::move(value)); }
void Resolver::reject(std::string error) { answer(fail(std::move(error))); }

std::string acl_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}
std::string command_not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }
std::string missing_key_error(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}
std::string invalid_args_error(std::string_view command, std::string_view key, std::string_view error) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(error);
}
std::string not_managed_error(std::string_view command, std::string_view argument) {
  return "state not managed for argument `" + std::string(argument) + "` of command `" + std::string(command) + "`";
}

namespace {
std::string kind_name(const Json& value) {
  switch (value.kind()) {
    case Json::Kind::null: return "null";
    case Json::Kind::boolean: return "boolean";
    case Json::Kind::number: return "number";
    case Json::Kind::string: return "string";
    case Json::Kind::array: return "array";
    case Json::Kind::object: return "map";
  }
  return "value";
}
}  // namespace

// Two layers of result: an error means the wrong kind, a success holding none means absent or
// null. A payload {"id": 5} read with key `id` fails with "invalid type: number, expected a
// string" inside the invalid-args text.
Result<std::optional<std::string>> optional_string_arg(const Invocation& invocation, std::string_view key) {
  const Json* value = invocation.payload.find(key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (const std::string* text = value->if_string()) return std::optional<std::string>(*text);
  return fail(invalid_args_error(invocation.command, key,
                                 "invalid type: " + kind_name(*value) + ", expected a string"));
}

Result<std::string> required_string_arg(const Invocation& invocation, std::string_view key) {
  auto value = optional_string_arg(invocation, key);
  if (!value) return fail(value.error());
  if (!*value) return fail(missing_key_error(invocation.command, key));
  // The first star opens the Result, the second the optional; both were checked above.
  return std::move(**value);
}

std::string reply_envelope(const Result<Json>& outcome) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  if (outcome) {
    writer.member("ok", true).member("value", *outcome);
  } else {
    writer.member("ok", false).member("error", outcome.error());
  }
  writer.end_object();
  return out;
}

}  // namespace velmora::framework
