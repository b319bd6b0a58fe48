#pragma once
// The program-wide error convention: an operation returns its value or the short error
// text that reaches the page unchanged ("save_not_found", "offline_busy", or a library's
// display text). No exception crosses a subsystem.
#include <expected>
#include <string>
#include <utility>

namespace velmora {

using Error = std::string;

template <class T = void>
using Result = std::expected<T, Error>;

/// `return fail("offline_busy");` in any function returning `Result<T>`.
inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(std::move(text));
}

}  // namespace velmora
