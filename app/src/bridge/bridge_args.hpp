#pragma once
// Reading the members of a bridge call's "args" value. A missing required text argument
// rejects with the argument's own name ("key", "serial", "path", ...).
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/src/saves/release.hpp"

namespace velmora::bridge {

/// The member `name` when `args` is an object and the member is a JSON text of at least one
/// character; none otherwise (an empty text counts as absent).
std::optional<std::string> arg_str(const Json& args, std::string_view name);

/// `arg_str`, failing with `name` itself when it gives none.
Result<std::string> require_str(const Json& args, std::string_view name);

/// The member `name` when it is a JSON boolean; none otherwise.
std::optional<bool> arg_bool(const Json& args, std::string_view name);

/// The optional "release": a text naming a release by its short name ("intlOfficial",
/// "intlStore", "jp") or its package id; none when absent, not a text, or unknown.
std::optional<Release> arg_release(const Json& args);

}  // namespace velmora::bridge
