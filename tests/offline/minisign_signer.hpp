#pragma once
// Signs documents as the publisher's minisign would, with a fresh Ed25519 key: the key in
// its published 56-character form and signature files in minisign's text form, prehashed
// (BLAKE2b-512) by default, legacy on request.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/crypto.hpp"

namespace velmora::offline::testing_support {

class MinisignSigner {
 public:
  explicit MinisignSigner(std::uint8_t id) : key_id_(key_id(id)) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen(ctx.get(), &key);
    key_.reset(key);
  }
  /// The signer with key id `id` whose secret key `secret_key_pem()` wrote before.
  MinisignSigner(std::uint8_t id, std::string_view secret_key_pem) : key_id_(key_id(id)) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(secret_key_pem.data(), static_cast<int>(secret_key_pem.size())), BIO_free);
    key_.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key_ || EVP_PKEY_get_id(key_.get()) != EVP_PKEY_ED25519) {
      throw std::runtime_error("minisign signer: not an Ed25519 key");
    }
  }

  /// The secret key in PEM (PKCS #8), for a signer kept on disk (see the constructor above).
  [[nodiscard]] std::string secret_key_pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
  }

  /// "Ed", key id, Ed25519 key, in base64: the form the application is built with.
  [[nodiscard]] std::string public_key() const {
    Bytes raw = {'E', 'd'};
    raw.insert(raw.end(), key_id_.begin(), key_id_.end());
    std::array<std::uint8_t, 32> key{};
    std::size_t length = key.size();
    EVP_PKEY_get_raw_public_key(key_.get(), key.data(), &length);
    raw.insert(raw.end(), key.begin(), key.end());
    return base64_encode(raw);
  }

  /// The signature file over `data`.
  [[nodiscard]] std::string sign(std::string_view data, bool prehash = true,
                                 std::string_view comment = "timestamp:1700000000") const {
    Bytes message(data.begin(), data.end());
    if (prehash) {
      message.assign(64, 0);
      unsigned int length = 0;
      EVP_Digest(data.data(), data.size(), message.data(), &length, EVP_blake2b512(), nullptr);
    }
    const Bytes signature = raw_sign(message);
    Bytes line = {'E', static_cast<std::uint8_t>(prehash ? 'D' : 'd')};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), signature.begin(), signature.end());
    Bytes global = signature;
    global.insert(global.end(), comment.begin(), comment.end());
    return "untrusted comment: signature from minisign secret key\n" + base64_encode(line) +
           "\ntrusted comment: " + std::string(comment) + "\n" + base64_encode(raw_sign(global)) + "\n";
  }

 private:
  static std::array<std::uint8_t, 8> key_id(std::uint8_t id) {
    return {id, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  }
  [[nodiscard]] Bytes raw_sign(const Bytes& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    Bytes signature(64);
    std::size_t length = signature.size();
    EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size());
    return signature;
  }

  struct KeyFree {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
  };
  std::array<std::uint8_t, 8> key_id_;
  std::unique_ptr<EVP_PKEY, KeyFree> key_;
};

}  // namespace velmora::offline::testing_support
