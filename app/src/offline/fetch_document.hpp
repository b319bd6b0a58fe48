#pragma once
// One JSON document of the product site into memory: bounded in size and, when the caller
// knows it by digest, checked against its SHA-256.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/offline/offline_http_client.hpp"
#include "base/error.hpp"
#include "base/runtime.hpp"

namespace velmora::offline {

/// The largest document body accepted (16 MiB); one byte more is refused.
inline constexpr std::size_t kMaxDocumentBytes = 16777216;

/// GETs `url` and returns the body. A status from 400 to 599 fails with
/// `http_status_error`; every other status (redirects included) has its body read. Errors
/// besides the client's: "manifest_size" as soon as the body would pass 16 MiB,
/// "manifest_digest" when `expected_sha256` is given and the body's lowercase hexadecimal
/// SHA-256 differs from it byte for byte, and "paused" when `stop` is given and set to stop
/// (a caller abandons a fetch whose result it no longer needs).
Task<Result<std::string>> fetch_document(HttpClient client, std::string url,
                                         std::optional<std::string> expected_sha256,
                                         std::shared_ptr<const Transfer> stop = nullptr);

}  // namespace velmora::offline
