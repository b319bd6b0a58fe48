#pragma once
// One pinned asset of a portable story: where it is fetched and the size and SHA-256 that
// the site gives for it. The values are kept as read; the install checks them before any
// fetch.
#include <cstdint>
#include <string>

namespace velmora::offline {

struct Pin {
  std::string url;     // resolved against the story document's URL by the install
  std::string sha256;  // expected digest, as the site writes it
  std::uint64_t bytes = 0;

  friend bool operator==(const Pin&, const Pin&) = default;
};

}  // namespace velmora::offline
