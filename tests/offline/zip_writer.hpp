#pragma once
// Writes ZIP archives byte by byte, so a test can make every field lie: sizes and CRC-32s
// that differ from the data, any name bytes, host and Unix modes, flags, and DEFLATE data
// that expands far past what the directory declares.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::offline::testing_support {

struct ZipEntry {
  std::string name;
  std::string data;  // uncompressed
  std::uint16_t method = 0;  // 0 stored, 8 DEFLATE, anything else as given
  std::optional<std::uint32_t> declared_size;  // the uncompressed size written, when it lies
  std::optional<std::uint32_t> crc;            // the CRC-32 written, when it lies
  std::uint8_t host = 3;                       // upper byte of "version made by"
  std::uint32_t external_attributes = 0100644u << 16;
  std::uint16_t flags = 0x0800;  // names in UTF-8
};

inline std::string deflate_raw(const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

class ZipWriter {
 public:
  ZipWriter& add(ZipEntry entry) {
    entries_.push_back(std::move(entry));
    return *this;
  }
  /// A stored file entry with honest fields.
  ZipWriter& file(std::string name, std::string data) { return add({std::move(name), std::move(data)}); }
  /// A folder entry.
  ZipWriter& folder(std::string name) { return add({std::move(name), {}, 0, {}, {}, 3, 040755u << 16}); }
  /// The three files every player needs.
  ZipWriter& player_files() {
    return file("index.html", "<!doctype html>").file("player.js", "play()").file("player.css", "body{}");
  }

  [[nodiscard]] std::string bytes() const {
    std::string out;
    std::string directory;
    for (const ZipEntry& entry : entries_) {
      const std::string stored = entry.method == 8 ? deflate_raw(entry.data) : entry.data;
      const auto crc = entry.crc.value_or(
          static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                           static_cast<uInt>(entry.data.size()))));
      const auto size = entry.declared_size.value_or(static_cast<std::uint32_t>(entry.data.size()));
      const auto offset = static_cast<std::uint32_t>(out.size());
      // Local header.
      put32(out, 0x04034b50);
      put16(out, 20);
      put16(out, entry.flags);
      put16(out, entry.method);
      put16(out, 0);
      put16(out, 0);
      put32(out, crc);
      put32(out, static_cast<std::uint32_t>(stored.size()));
      put32(out, size);
      put16(out, static_cast<std::uint16_t>(entry.name.size()));
      put16(out, 0);
      out += entry.name;
      out += stored;
      // Central directory record.
      put32(directory, 0x02014b50);
      put16(directory, static_cast<std::uint16_t>(entry.host << 8 | 20));
      put16(directory, 20);
      put16(directory, entry.flags);
      put16(directory, entry.method);
      put16(directory, 0);
      put16(directory, 0);
      put32(directory, crc);
      put32(directory, static_cast<std::uint32_t>(stored.size()));
      put32(directory, size);
      put16(directory, static_cast<std::uint16_t>(entry.name.size()));
      put16(directory, 0);
      put16(directory, 0);
      put16(directory, 0);
      put16(directory, 0);
      put32(directory, entry.external_attributes);
      put32(directory, offset);
      directory += entry.name;
    }
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(entries_.size()));
    put16(out, static_cast<std::uint16_t>(entries_.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
  }

 private:
  static void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
  }
  static void put32(std::string& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value & 0xffff));
    put16(out, static_cast<std::uint16_t>(value >> 16));
  }

  std::vector<ZipEntry> entries_;
};

}  // namespace velmora::offline::testing_support
