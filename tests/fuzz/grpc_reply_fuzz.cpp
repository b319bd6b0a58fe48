// The gRPC reply reader over header fields and a body: "name: value" lines, an empty line,
// then the body bytes. Also the status and message readers on their own.
#include <cstddef>
#include <cstdint>

#include "base/utf8.hpp"
#include "core/src/game/grpc_reply.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora::game;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = velmora::fuzz::as_text(data, size);
  std::vector<std::pair<std::string, std::string>> fields;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty()) break;
    const auto colon = line.find(": ");
    if (colon == std::string_view::npos) {
      fields.emplace_back(std::string(line), std::string());
    } else {
      fields.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
    }
  }
  for (const auto& [name, value] : fields) {
    auto status = parse_grpc_status(value);
    if (status) check(!value.empty());
    check(velmora::is_valid_utf8(decode_grpc_message(value)));
  }
  auto reply = make_grpc_reply(fields, rest);
  if (!reply) return 0;
  if (reply->status != 0u) check(reply->payload.empty());
  check(reply->payload.size() <= kMessageLimit && reply->payload.size() <= rest.size());
  check(velmora::is_valid_utf8(reply->message));
  for (const auto& [name, value] : reply->headers) check(is_plain_header_value(value));
  return 0;
}
