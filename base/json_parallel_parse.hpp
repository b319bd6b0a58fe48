#pragma once
// Large documents parsed in parts on several threads, for parse_json's fast path.
//
// The document's structure is walked once, without building anything, down the chain of
// containers that hold most of its text (a library is one object whose "chapters" member is
// nearly all of it). The elements beside that chain are cut into runs of whole elements;
// each run is parsed on its own, as the array or object it was part of, and the pieces are
// joined in their order. The cuts are checked against the text itself, so a run is always
// a whole number of elements, and every byte of the document lies in exactly one run or in
// the brackets, commas and keys checked here.
#include <string_view>

#include "base/json.hpp"
#include "base/json_fast_parse.hpp"

namespace velmora::json_detail {

enum class PartsOutcome {
  parsed,   // `out` holds the document
  whole,    // not worth cutting: parse it in one piece
  refused,  // a part was declined: let the reader answer
};

/// `text` is an array or object document, perhaps surrounded by white space.
PartsOutcome parse_in_parts(std::string_view text, const ParseOptions& options, const PartsPolicy& policy,
                            bool may_hold_escapes, Json& out);

}  // namespace velmora::json_detail
