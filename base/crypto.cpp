/*
 * Hashes, authenticates, derives keys, decrypts AES and draws random bytes through OpenSSL's EVP
 * layer. Work that depends on outside input (pbkdf2 and the AES functions) returns a short error
 * code in a Result, while hashing, hmac and random_bytes abort the process on failure, so their
 * callers have no error to check. The AES functions share one path: key length selects a cipher,
 * input lengths are checked, then a common helper decrypts with a fresh context. State outlives a
 * call only in the incremental hasher, which takes updates until it is finished and then starts
 * over.
 */
#include "base/crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace velmora {
namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// The switch has no default, so a compiler can warn when an enumerator is added. The abort is
// reached only by a value cast from outside the enum. digest_name must gain the same case, since
// hmac uses this function and pbkdf2 uses that one.
const EVP_MD* digest_md(Digest digest) noexcept {
  switch (digest) {
    case Digest::sha1:
      return EVP_sha1();
    case Digest::sha256:
      return EVP_sha256();
    case Digest::sha512:
      return EVP_sha512();
  }
  std::abort();
}

const char* digest_name(Digest digest) noexcept {
  switch (digest) {
    case Digest::sha1:
      return "SHA1";
    case Digest::sha256:
      return "SHA256";
    case Digest::sha512:
      return "SHA512";
  }
  std::abort();
}

/// OpenSSL refuses a null pointer even for empty input; empty spans may carry one.
const unsigned char* data_or_empty(ByteView bytes) noexcept {
  static const unsigned char empty = 0;
  return bytes.data() != nullptr ? bytes.data() : &empty;
}

/// Decrypts with padding off; the caller checks lengths and any padding itself.
bool decrypt(const EVP_CIPHER* cipher, ByteView key, const unsigned char* iv, ByteView data,
             Bytes& out, bool wrap) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  // Wrap ciphers are opt-in in OpenSSL, so the flag has to be on the context before init is given
  // the cipher.
  if (wrap) EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), iv) != 1) return false;
  if (!wrap) EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // Room for the input plus one block, more than any of these modes writes; the size is cut to the
  // real length at the end. Unwrapping 24 bytes, for example, starts with a 40-byte buffer and
  // leaves 16. After a failure `out` may hold partial data, so callers must drop it.
  out.resize(data.size() + 16);
  int written = 0;
  if (EVP_DecryptUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) != 1) {
    return false;
  }
  int tail = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &tail) != 1) return false;
  out.resize(static_cast<std::size_t>(written + tail));
  return true;
}

// OpenSSL reads as many key bytes as the cipher needs and never sees the span's size. Choosing the
// cipher by that size, with null for any other length, keeps it from reading past the key.
const EVP_CIPHER* aes_ecb(std::size_t key_size) noexcept {
  switch (key_size) {
    case 16:
      return EVP_aes_128_ecb();
    case 24:
      return EVP_aes_192_ecb();
    case 32:
      return EVP_aes_256_ecb();
    default:
      return nullptr;
  }
}

const EVP_CIPHER* aes_cbc(std::size_t key_size) noexcept {
  switch (key_size) {
    case 16:
      return EVP_aes_128_cbc();
    case 24:
      return EVP_aes_192_cbc();
    case 32:
      return EVP_aes_256_cbc();
    default:
      return nullptr;
  }
}

const EVP_CIPHER* aes_wrap(std::size_t key_size) noexcept {
  switch (key_size) {
    case 16:
      return EVP_aes_128_wrap();
    case 24:
      return EVP_aes_192_wrap();
    case 32:
      return EVP_aes_256_wrap();
    default:
      return nullptr;
  }
}

}  // namespace

Sha256Digest sha256(ByteView data) {
  Sha256Digest digest{};
  if (EVP_Digest(data_or_empty(data), data.size(), digest.data(), nullptr, EVP_sha256(), nullptr) != 1) {
    std::abort();  // only fails when the library cannot allocate
  }
  return digest;
}

std::string sha256_hex(std::string_view data) { return hex_lower(sha256(as_bytes(data))); }
std::string sha256_hex(ByteView data) { return hex_lower(sha256(data)); }

// Initialising here makes update valid at once, and finish on a fresh object yields the digest of
// empty input.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1) {
    std::abort();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::update(ByteView data) {
  if (data.empty()) return;
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size()) != 1) std::abort();
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  auto* ctx = static_cast<EVP_MD_CTX*>(ctx_);
  // Restarted afterwards, so one object can hash several inputs in turn.
  if (EVP_DigestFinal_ex(ctx, digest.data(), nullptr) != 1 ||
      EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    std::abort();
  }
  return digest;
}

std::string Sha256::finish_hex() { return hex_lower(finish()); }

std::string hex_lower(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High half first: 0xaf gives 10 then 15, so "af".
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0f]);
  }
  return text;
}

// Upper-case digits are refused, which matches what hex_lower writes, so accepted digests can be
// compared as plain text.
bool is_sha256_hex(std::string_view text) noexcept {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Bytes hmac(Digest digest, ByteView key, ByteView data) {
  // Sized for the largest digest, then cut to what was written: 20, 32 or 64 bytes.
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (HMAC(digest_md(digest), data_or_empty(key), static_cast<int>(key.size()), data_or_empty(data),
           data.size(), out.data(), &size) == nullptr) {
    std::abort();
  }
  out.resize(size);
  return out;
}

Result<Bytes> pbkdf2(Digest digest, ByteView password, ByteView salt, std::uint64_t iterations,
                     std::size_t length) {
  if (iterations == 0 || length == 0) return fail("pbkdf2");
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "PBKDF2", nullptr),
                                                         &EVP_KDF_free);
  if (!kdf) return fail("pbkdf2");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()),
                                                                 &EVP_KDF_CTX_free);
  if (!ctx) return fail("pbkdf2");
  // The iteration count goes in as a 64-bit parameter: iPhone backups use counts that the
  // int of PKCS5_PBKDF2_HMAC cannot hold.
  int pkcs5_checks_off = 1;  // the formats we read use short salts; no SP 800-132 minimums
  // These entries hold pointers, not copies: the spans, `iterations` and the flag must stay alive
  // until the derive call below. The casts only satisfy the constructors' signatures; the library
  // reads these inputs. A size of 0 for the digest name means it is measured as a C string.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest_name(digest)), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                        const_cast<unsigned char*>(data_or_empty(password)), password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(data_or_empty(salt)),
                                        salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iterations),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5_checks_off),
      OSSL_PARAM_construct_end(),
  };
  Bytes out(length);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) return fail("pbkdf2");
  return out;
}

Result<Bytes> aes_decrypt_block(ByteView key, ByteView block) {
  const EVP_CIPHER* cipher = aes_ecb(key.size());
  if (cipher == nullptr) return fail("aes_key");
  if (block.size() != 16) return fail("aes_length");
  Bytes out;
  if (!decrypt(cipher, key, nullptr, block, out, false)) return fail("aes_key");
  return out;
}

Result<Bytes> aes_cbc_decrypt(ByteView key, ByteView iv, ByteView data, bool pkcs7) {
  const EVP_CIPHER* cipher = aes_cbc(key.size());
  if (cipher == nullptr || iv.size() != 16) return fail("aes_key");
  // Whole blocks only. Empty input is fine without padding and gives empty output, but padded data
  // has at least one block, which also keeps out.back() below valid.
  if (data.size() % 16 != 0 || (pkcs7 && data.empty())) return fail("aes_length");
  Bytes out;
  if (!data.empty() && !decrypt(cipher, key, iv.data(), data, out, false)) return fail("aes_key");
  if (pkcs7) {
    // The last byte gives the padding length, and that many trailing bytes must all equal it. If
    // 32 decrypted bytes end in five 0x05 bytes, 27 remain. A wrong key usually shows up here as
    // "aes_padding", because CBC decryption itself cannot notice it.
    const std::size_t pad = out.back();
    if (pad == 0 || pad > 16) return fail("aes_padding");
    for (std::size_t i = out.size() - pad; i < out.size(); ++i) {
      if (out[i] != pad) return fail("aes_padding");
    }
    out.resize(out.size() - pad);
  }
  return out;
}

Result<Bytes> aes_key_unwrap(ByteView kek, ByteView wrapped) {
  const EVP_CIPHER* cipher = aes_wrap(kek.size());
  if (cipher == nullptr) return fail("aes_key");
  // The wrapped form is the key in 8-byte units plus one 8-byte integrity unit, and the key has at
  // least two units, hence 24. A 32-byte key arrives as 40 bytes. The null IV passed below selects
  // the standard's default initial value, against which integrity is checked.
  if (wrapped.size() < 24 || wrapped.size() % 8 != 0) return fail("aes_length");
  Bytes out;
  if (!decrypt(cipher, kek, nullptr, wrapped, out, true)) return fail("aes_unwrap");
  return out;
}

Bytes random_bytes(std::size_t count) {
  Bytes out(count);
  if (count == 0) return out;
  if (RAND_bytes(out.data(), static_cast<int>(count)) == 1) return out;
  // The library's generator could not seed itself: ask the kernel directly.
  std::size_t filled = 0;
  while (filled < count) {
    // The kernel may return fewer bytes than asked, so the loop continues from `filled`. It starts
    // at 0, replacing anything the failed call left in the buffer.
    const ssize_t n = ::getrandom(out.data() + filled, count - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no secure randomness at all: nothing safe can go on
    }
    filled += static_cast<std::size_t>(n);
  }
  return out;
}

// Only the contents are compared in constant time; differing lengths return at once. Two empty
// views are equal, decided before their possibly null pointers reach the library.
bool constant_time_equal(ByteView a, ByteView b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace velmora
