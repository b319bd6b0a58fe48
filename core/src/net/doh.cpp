#include "core/src/net/doh.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "base/timeout.hpp"

namespace velmora::net {

std::vector<asio::ip::address_v4> parse_doh_answer(std::string_view body) {
  std::vector<asio::ip::address_v4> addresses;
  auto document = parse_json(body);
  if (!document) return addresses;
  const Json* answer = document->find("Answer");
  if (answer == nullptr || !answer->is_array()) return addresses;
  for (const Json& record : answer->as_array()) {
    if (!record.is_object()) continue;
    const Json* type = record.find("type");
    if (type == nullptr || !type->is_number() || !is_ascii_digits(type->number_text())) continue;
    if (auto value = parse_u64(type->number_text()); !value || *value != 1) continue;
    const Json* data = record.find("data");
    if (data == nullptr || !data->is_string()) continue;
    boost::system::error_code error;
    auto address = asio::ip::make_address_v4(data->as_string(), error);
    if (error) continue;
    addresses.push_back(address);
  }
  return addresses;
}

DohResolver::DohResolver(DohOptions options) : options_(std::move(options)), client_(options_.client) {}

Task<std::vector<asio::ip::tcp::endpoint>> DohResolver::resolve(std::string host) const {
  for (const auto& resolver : options_.resolvers) {
    std::string url = "https://" + resolver + "/resolve?name=" + host + "&type=A";
    auto body = co_await with_timeout(client_.get(std::move(url), kDocumentBodyLimit),
                                      options_.per_resolver_limit, *client_.options().clock);
    if (!body || !*body) continue;
    std::vector<asio::ip::tcp::endpoint> found;
    for (const auto& address : parse_doh_answer(**body)) found.emplace_back(address, 443);
    if (!found.empty()) co_return found;
  }
  co_return std::vector<asio::ip::tcp::endpoint>{};
}

Task<std::vector<asio::ip::tcp::endpoint>> doh_resolve(std::string host) {
  static const DohResolver resolver;
  co_return co_await resolver.resolve(std::move(host));
}

}  // namespace velmora::net
