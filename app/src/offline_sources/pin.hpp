#pragma once
// One asset that a portable story pins in advance: where it is fetched, and the size and
// SHA-256 it must have. The story's reading rules fill it; the install checks its values
// before any fetch.
#include <cstdint>
#include <string>

namespace velmora::offline {

struct Pin {
  std::string url;
  std::string sha256;  // as the site gives it; a stored digest is 64 lowercase hex digits
  std::uint64_t bytes = 0;

  friend bool operator==(const Pin&, const Pin&) = default;
};

}  // namespace velmora::offline
