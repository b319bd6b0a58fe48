#pragma once
// The receipt of an asset the cache downloaded completely: the validator of the reply that
// delivered it and the object it became, so that a later install can ask the site
// "If-None-Match" instead of downloading the asset again.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velmora::offline {

struct Receipt {
  std::string etag;
  std::string sha256;  // the object's file name in the objects folder
  std::uint64_t bytes = 0;
  std::string media_type;

  friend bool operator==(const Receipt&, const Receipt&) = default;
};

/// Reads a receipt document: an object with the four keys in any order (unknown keys
/// skipped, a missing or repeated key failing) or an array of the four values in order,
/// nothing but white space after it. Errors: the JSON reader's messages.
Result<Receipt> parse_receipt(std::string_view text);

/// The compact document {"etag","sha256","bytes","media_type"}, keys in this order.
std::string receipt_document(const Receipt& receipt);

}  // namespace velmora::offline
