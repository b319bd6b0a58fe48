#include "core/src/saves/team_package.hpp"

#include <zlib.h>

#include <cstdlib>

#include "base/crypto.hpp"
#include "core/src/saves/player_object.hpp"

namespace velmora {
namespace {

constexpr std::string_view kPackageLists[] = {"_memberCards", "_supportCards", "_characters", "_bandItems"};

// gzip with zlib's default header (no name, time 0), so the same save gives the same text.
Bytes gzip(std::string_view data) {
  z_stream stream{};
  // 15 window bits + 16 asks zlib for the gzip wrapper.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    std::abort();  // only fails when out of memory
  }
  Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&stream, Z_FINISH);
  if (status != Z_STREAM_END) std::abort();  // the buffer is sized by deflateBound
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

Json team_package_content(const DocumentMap& documents) {
  JsonObject content;
  for (std::string_view key : kPackageLists) {
    JsonArray rows;
    for (const JsonObject* row : player_object_list(documents, key)) rows.emplace_back(*row);
    content.set(std::string(key), std::move(rows));
  }
  return content;
}

std::string team_package(const DocumentMap& documents) {
  std::string text(kTeamPackagePrefix);
  text += base64_encode(gzip(write_json(team_package_content(documents))));
  return text;
}

}  // namespace velmora
