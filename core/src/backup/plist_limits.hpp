#pragma once
// Bounds on a property list from outside, checked on its bytes before libplist builds the
// tree: libplist's binary reader and its release of a tree recurse once per nesting level,
// so a deep list exhausts the stack; and the binary reader copies an object for every place
// that names it, so a few hundred bytes whose containers each name the next one twice would
// build billions of nodes.
#include <cstddef>

#include "base/crypto.hpp"  // ByteView

namespace velmora {

/// Containers (arrays, sets, dictionaries) within containers, the outermost included.
inline constexpr std::size_t kMaxPlistDepth = 512;
/// Nodes of the tree libplist would build from a binary list, every copy counted.
inline constexpr std::size_t kMaxPlistNodes = 1'000'000;

/// True when the list in `bytes` stays within both bounds. A binary list ("bplist00") is
/// walked through its object table; a binary list whose table or references lie outside its
/// bytes, or whose objects name themselves, is false (libplist refuses those too). Any other
/// text is measured as XML by its "array" and "dict" elements, with comments, CDATA sections,
/// processing instructions and the document type passed over; a document type with an
/// internal subset is false.
bool plist_within_limits(ByteView bytes);

}  // namespace velmora
