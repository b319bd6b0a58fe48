#pragma once
// The fast path of parse_json: simdjson's on-demand parser feeding our value type, a large
// document in parts on several threads (json_parallel_parse.hpp).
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

/// Each thread keeps a parser and a buffer for documents up to this size.
inline constexpr std::size_t kReusedScratchBytes = 1u << 20;

/// When and how wide a large document is parsed in parts on several threads
/// (json_parallel_parse.cpp).
struct PartsPolicy {
  /// Documents, and containers worth descending into, from this size on.
  std::size_t min_document = 256u << 10;
  /// The least text one part is given.
  std::size_t min_part = 32u << 10;
  /// The least text one thread reads when finding the document's shape.
  std::size_t min_block = 64u << 10;
  /// Threads parsing at once, the calling one included; 1 parses everything in one piece.
  unsigned threads = 1;
};

/// The policy parse_json uses: a thread per core, at most sixteen.
const PartsPolicy& default_parts_policy();

std::optional<Json> parse_json_fast(std::string_view text, const ParseOptions& options,
                                    const PartsPolicy& parts = default_parts_policy());

/// One part of a document: the elements or members `inner` of an array or object (as `open`
/// says) that stood `depth` levels deep. None when the fast builder declines it.
std::optional<Json> parse_part_fast(char open, std::string_view inner, std::size_t depth,
                                    const ParseOptions& options, bool may_hold_escapes);

/// The RapidJSON path alone: what parse_json gives for every text the fast path declines.
/// Tests hold the two paths equal with it.
Result<Json> parse_json_with_reader(std::string_view text, const ParseOptions& options);

/// True when `s` holds the bytes ED A0..BF: a UTF-16 surrogate written as UTF-8, which is
/// what a lone "\udc00" escape decodes to and which no valid UTF-8 text contains.
bool has_encoded_surrogate(const char* s, std::size_t n) noexcept;

}  // namespace velmora::json_detail
