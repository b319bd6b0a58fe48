#include "app/src/offline/fetch_document.hpp"

#include "base/crypto.hpp"

namespace velmora::offline {

Task<Result<std::string>> fetch_document(HttpClient client, std::string url,
                                         std::optional<std::string> expected_sha256,
                                         std::shared_ptr<const Transfer> stop) {
  // The handlers run on the request's thread; `body` is read here only after it finished.
  // Every argument is named: GCC 12 destroys temporaries of a suspending co_await twice.
  std::string body;
  OfflineHttpClient::Request request{std::move(url), {}, std::move(stop)};
  OfflineHttpClient::HeadHandler on_head = [](const HttpHead& head) -> Result<void> {
    if (head.status >= 400 && head.status <= 599) return fail(http_status_error(head.status));
    return {};
  };
  OfflineHttpClient::BodyHandler on_body = [&body](std::string_view chunk) -> Result<void> {
    if (body.size() + chunk.size() > kMaxDocumentBytes) return fail("manifest_size");
    body.append(chunk);
    return {};
  };
  auto finished = co_await client->get(std::move(request), std::move(on_head), std::move(on_body));
  if (!finished) co_return fail(finished.error());
  if (expected_sha256 && sha256_hex(body) != *expected_sha256) co_return fail("manifest_digest");
  co_return body;
}

}  // namespace velmora::offline
