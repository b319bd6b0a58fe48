#pragma once
// Cryptographic building blocks on OpenSSL 3.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velmora {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view as_text(ByteView bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteView data);
inline Sha256Digest sha256(std::string_view data) { return sha256(as_bytes(data)); }
/// Lower-case hexadecimal SHA-256 of the bytes (64 characters).
std::string sha256_hex(std::string_view data);
std::string sha256_hex(ByteView data);

/// Incremental SHA-256 for large inputs (streamed files).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(ByteView data);
  void update(std::string_view data) { update(as_bytes(data)); }
  Sha256Digest finish();
  std::string finish_hex();

 private:
  void* ctx_;
};

std::string hex_lower(ByteView bytes);
/// True when `text` is exactly 64 characters of 0-9 and a-f (a stored digest).
bool is_sha256_hex(std::string_view text) noexcept;

enum class Digest { sha1, sha256, sha512 };

Bytes hmac(Digest digest, ByteView key, ByteView data);
/// PBKDF2 through EVP_KDF, which takes 64-bit iteration counts.
Result<Bytes> pbkdf2(Digest digest, ByteView password, ByteView salt, std::uint64_t iterations,
                     std::size_t length);

/// AES-128/192/256 decryption of one 16-byte block (ECB of a single block).
Result<Bytes> aes_decrypt_block(ByteView key, ByteView block);
/// AES-CBC decryption; `pkcs7` strips and checks the padding. Errors: "aes_key", "aes_length",
/// "aes_padding".
Result<Bytes> aes_cbc_decrypt(ByteView key, ByteView iv, ByteView data, bool pkcs7);
/// AES key unwrap (RFC 3394). "aes_unwrap" when the integrity check fails.
Result<Bytes> aes_key_unwrap(ByteView kek, ByteView wrapped);

std::string base64_encode(ByteView data);
std::string base64_url_encode(ByteView data, bool pad = false);
/// Standard alphabet with "=" padding required. Error "base64".
Result<Bytes> base64_decode(std::string_view text);
/// URL-safe alphabet; padding optional. Error "base64".
Result<Bytes> base64_url_decode(std::string_view text);

/// Bytes from the operating system's secure random source.
Bytes random_bytes(std::size_t count);
bool constant_time_equal(ByteView a, ByteView b) noexcept;
inline bool constant_time_equal(std::string_view a, std::string_view b) noexcept {
  return constant_time_equal(as_bytes(a), as_bytes(b));
}

}  // namespace velmora
