#pragma once
// The fast path of parse_json: simdjson's on-demand parser feeding our value type.
//
// It answers only for input it is sure of: a document that is an array or an object and
// that the RapidJSON reader of parse_json would accept with the same value. Anything else
// (every error, a scalar document, a number of unusual shape, a repeated key that must be
// refused, nesting past the cap) gives none, and parse_json runs the reader, which stays the
// one authority for what is accepted and for every error text.
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace velmora::json_detail {

std::optional<Json> parse_json_fast(std::string_view text, const ParseOptions& options);

/// The RapidJSON path alone: what parse_json gives for every text the fast path declines.
/// Tests hold the two paths equal with it.
Result<Json> parse_json_with_reader(std::string_view text, const ParseOptions& options);

/// True when `s` holds the bytes ED A0..BF: a UTF-16 surrogate written as UTF-8, which is
/// what a lone "\udc00" escape decodes to and which no valid UTF-8 text contains.
bool has_encoded_surrogate(const char* s, std::size_t n) noexcept;

}  // namespace velmora::json_detail
