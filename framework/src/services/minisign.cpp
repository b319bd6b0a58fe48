/*
 * Parses minisign key and signature files and checks both signatures a signature file carries.
 * Either input is first reduced to plain text and split into views over that text, then the
 * fixed-size Base64 fields are decoded and cut by offset. `verify_minisign` checks layout,
 * algorithm and key id before it does any cryptography, then the data's signature, then the one
 * over the trusted comment, and returns the comment only when both hold.
 */
#include "framework/src/services/minisign.hpp"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace velmora::framework {
namespace {

// The views point into `text`, so the caller's string must outlive them. A final newline adds no
// empty line: `a\r\nb\n` gives `a` and `b`.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

/// The file text itself, or the text its Base64 form decodes to.
std::string file_text(std::string_view text) {
  if (text.starts_with("untrusted comment:")) return std::string(text);
  auto decoded = base64_decode(text);
  // Undecodable input becomes empty text, which has no lines and so fails the callers' line-count
  // checks.
  if (!decoded) return {};
  return std::string(as_text(*decoded));
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, ByteView signature, ByteView message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so no digest is named, and OpenSSL takes the message in one
  // call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Failure can be zero or negative, so only 1 counts as verified.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

Bytes blake2b512(ByteView data) {
  Bytes digest(64);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1) return {};
  digest.resize(length);
  return digest;
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  const std::string whole = file_text(text);
  auto file = lines(whole);
  if (file.size() < 2 || !file[0].starts_with("untrusted comment:")) return fail("minisign_key");
  auto raw = base64_decode(file[1]);
  // 2 tag bytes, 8 of key id and 32 of key make 42; the size test comes first so the indexing and
  // the copies below stay in range.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return fail("minisign_key");
  MinisignKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Result<std::string> verify_minisign(ByteView data, std::string_view signature, const MinisignKey& key,
                                    MinisignAlgorithms accepted) {
  const std::string whole = file_text(signature);
  auto file = lines(whole);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (file.size() < 4 || !file[0].starts_with("untrusted comment:") || !file[2].starts_with(kTrusted)) {
    return fail("minisign_signature");
  }
  auto raw = base64_decode(file[1]);
  auto global = base64_decode(file[3]);
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return fail("minisign_signature");
  bool prehashed = (*raw)[0] == 'E' && (*raw)[1] == 'D';
  bool plain = (*raw)[0] == 'E' && (*raw)[1] == 'd';
  if (!prehashed && !plain) return fail("minisign_signature");
  if (plain && accepted == MinisignAlgorithms::prehashed_only) return fail("minisign_algorithm");
  if (!std::equal(key.key_id.begin(), key.key_id.end(), raw->begin() + 2)) return fail("minisign_key_id");

  // Skips the tag and key id, 2 + 8 bytes, leaving 64 of the 74.
  ByteView sig(raw->data() + 10, 64);
  // Declared outside the branch because `message` becomes a view of it and is read after the
  // branch ends.
  Bytes digest;
  ByteView message = data;
  if (prehashed) {
    digest = blake2b512(data);
    message = digest;
  }
  if (!ed25519_verify(key.key, sig, message)) return fail("minisign_invalid");

  // The trusted comment is signed too, together with the signature it belongs to.
  std::string_view comment = file[2].substr(kTrusted.size());
  // The 64 raw signature bytes come first, then the comment without its prefix: a 20-byte comment
  // gives an 84-byte message.
  Bytes signed_comment(sig.begin(), sig.end());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!ed25519_verify(key.key, *global, signed_comment)) return fail("minisign_invalid");
  return std::string(comment);
}

}  // namespace velmora::framework
