#include "base/crypto.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace velmora {
namespace {

Bytes unhex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string hex(const Result<Bytes>& bytes) { return bytes ? hex_lower(*bytes) : "error " + bytes.error(); }

TEST(Sha256, KnownAnswers) {
  EXPECT_EQ(sha256_hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string_view("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string_view("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, IncrementalMatchesOneShotAndRestarts) {
  Sha256 hasher;
  hasher.update("abcdbcdecdefdefgefgh");
  hasher.update(std::string_view());
  hasher.update("fghighijhijkijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(hasher.finish_hex(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  hasher.update("abc");
  EXPECT_EQ(hasher.finish(), sha256(std::string_view("abc")));
}

TEST(IsSha256Hex, OnlySixtyFourLowercaseDigits) {
  const std::string good(64, 'a');
  struct Row {
    const char* label;
    std::string text;
    bool expected;
  };
  const Row rows[] = {
      {"lowercase digest", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", true},
      {"uppercase digit", "BA7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false},
      {"63 characters", good.substr(1), false},
      {"65 characters", good + "a", false},
      {"letter past f", good.substr(1) + "g", false},
      {"empty", "", false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_sha256_hex(row.text), row.expected) << row.label;
}

TEST(Hmac, KnownAnswers) {
  struct Row {
    const char* label;
    Digest digest;
    Bytes key;
    std::string data;
    const char* expected;
  };
  const Row rows[] = {
      {"RFC 4231 case 1 SHA-256", Digest::sha256, Bytes(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"RFC 4231 case 2 SHA-256", Digest::sha256, unhex("4a656665"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"RFC 4231 case 6 SHA-256, key longer than a block", Digest::sha256, Bytes(131, 0xaa),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"RFC 4231 case 1 SHA-512", Digest::sha512, Bytes(20, 0x0b), "Hi There",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
       "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
      {"RFC 2202 case 1 SHA-1", Digest::sha1, Bytes(20, 0x0b), "Hi There",
       "b617318655057264e28bc0b6fb378c8ef146be00"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(hex_lower(hmac(row.digest, row.key, as_bytes(row.data))), row.expected) << row.label;
  }
}

TEST(Pbkdf2, KnownAnswers) {
  using namespace std::string_literals;
  struct Row {
    const char* label;
    Digest digest;
    std::string password;
    std::string salt;
    std::uint64_t iterations;
    std::size_t length;
    const char* expected;
  };
  const Row rows[] = {
      {"RFC 6070 one iteration", Digest::sha1, "password", "salt", 1, 20,
       "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"RFC 6070 two iterations", Digest::sha1, "password", "salt", 2, 20,
       "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {"RFC 6070 4096 iterations", Digest::sha1, "password", "salt", 4096, 20,
       "4b007901b765489abead49d926f721d065a429c1"},
      {"RFC 6070 long inputs, output over one block", Digest::sha1, "passwordPASSWORDpassword",
       "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25, "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {"RFC 6070 embedded NUL", Digest::sha1, "pass\0word"s, "sa\0lt"s, 4096, 16,
       "56fa6aa75548099dcc37d7f03425e0c3"},
      {"RFC 7914 SHA-256", Digest::sha256, "passwd", "salt", 1, 64,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(hex(pbkdf2(row.digest, as_bytes(row.password), as_bytes(row.salt), row.iterations, row.length)),
              row.expected)
        << row.label;
  }
  EXPECT_EQ(hex(pbkdf2(Digest::sha256, as_bytes("p"), as_bytes("s"), 0, 16)), "error pbkdf2");
  // Counts above 2^31-1 (which PKCS5_PBKDF2_HMAC cannot take) are passed to EVP_KDF as a
  // 64-bit parameter; running one to the end would take minutes, so no vector covers it.
}

TEST(AesDecryptBlock, Fips197Vectors) {
  EXPECT_EQ(hex(aes_decrypt_block(unhex("000102030405060708090a0b0c0d0e0f"),
                                  unhex("69c4e0d86a7b0430d8cdb78070b4c55a"))),
            "00112233445566778899aabbccddeeff");
  EXPECT_EQ(hex(aes_decrypt_block(unhex("000102030405060708090a0b0c0d0e0f1011121314151617"),
                                  unhex("dda97ca4864cdfe06eaf70a0ec0d7191"))),
            "00112233445566778899aabbccddeeff");
  EXPECT_EQ(hex(aes_decrypt_block(unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"),
                                  unhex("8ea2b7ca516745bfeafc49904b496089"))),
            "00112233445566778899aabbccddeeff");
  EXPECT_EQ(hex(aes_decrypt_block(Bytes(15, 0), Bytes(16, 0))), "error aes_key");
  EXPECT_EQ(hex(aes_decrypt_block(Bytes(16, 0), Bytes(32, 0))), "error aes_length");
}

constexpr const char* kSp80038aPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

TEST(AesCbcDecrypt, Sp80038aVectors) {
  const Bytes iv = unhex("000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(hex(aes_cbc_decrypt(unhex("2b7e151628aed2a6abf7158809cf4f3c"), iv,
                                unhex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                                      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"),
                                false)),
            kSp80038aPlain);
  EXPECT_EQ(hex(aes_cbc_decrypt(unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"), iv,
                                unhex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                      "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"),
                                false)),
            kSp80038aPlain);
}

/// AES-128-CBC encryption through OpenSSL directly, to build padded and mis-padded inputs.
Bytes encrypt_cbc(const Bytes& key, const Bytes& iv, std::string_view plain, bool pad) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
  Bytes out(plain.size() + 16);
  int n = 0;
  int tail = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, as_bytes(plain).data(), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

TEST(AesCbcDecrypt, Pkcs7PaddingIsCheckedAndStripped) {
  using namespace std::string_literals;
  const Bytes key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv(16, 7);
  struct Row {
    const char* label;
    Bytes data;
    std::string expected;
  };
  const Row rows[] = {
      {"short text", encrypt_cbc(key, iv, "hello world", true), "hello world"},
      {"whole block adds a padding block", encrypt_cbc(key, iv, "0123456789abcdef", true), "0123456789abcdef"},
      {"empty text", encrypt_cbc(key, iv, "", true), ""},
      {"pad byte zero", encrypt_cbc(key, iv, "0123456789abcde\0"s, false), "error aes_padding"},
      {"pad byte above 16", encrypt_cbc(key, iv, "0123456789abcde\x11", false), "error aes_padding"},
      {"inconsistent pad bytes", encrypt_cbc(key, iv, "0123456789abc\x03\x02\x03", false), "error aes_padding"},
      {"not whole blocks", Bytes(20, 1), "error aes_length"},
      {"nothing to strip", Bytes(), "error aes_length"},
  };
  for (const auto& row : rows) {
    const auto plain = aes_cbc_decrypt(key, iv, row.data, true);
    EXPECT_EQ(plain ? std::string(as_text(*plain)) : "error " + plain.error(), row.expected) << row.label;
  }
  EXPECT_EQ(hex(aes_cbc_decrypt(Bytes(16, 0), Bytes(8, 0), Bytes(16, 0), false)), "error aes_key");
  EXPECT_EQ(hex(aes_cbc_decrypt(Bytes(20, 0), Bytes(16, 0), Bytes(16, 0), false)), "error aes_key");
}

TEST(AesKeyUnwrap, Rfc3394Vectors) {
  const std::string kek = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  struct Row {
    const char* label;
    std::size_t kek_bytes;
    const char* wrapped;
    const char* expected;
  };
  const Row rows[] = {
      {"4.1 128-bit key, 128-bit KEK", 16, "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5",
       "00112233445566778899aabbccddeeff"},
      {"4.2 128-bit key, 192-bit KEK", 24, "96778b25ae6ca435f92b5b97c050aed2468ab8a17ad84e5d",
       "00112233445566778899aabbccddeeff"},
      {"4.3 128-bit key, 256-bit KEK", 32, "64e8c3f9ce0f5ba263e9777905818a2a93c8191e7d6e8ae7",
       "00112233445566778899aabbccddeeff"},
      {"4.6 256-bit key, 256-bit KEK", 32,
       "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21",
       "00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f"},
      {"tampered", 16, "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe6", "error aes_unwrap"},
      {"wrong KEK", 32, "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5", "error aes_unwrap"},
      {"too short", 16, "1fa68b0a8112b447aef34bd8fb5a7b82", "error aes_length"},
      {"not whole words", 16, "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cf", "error aes_length"},
      {"bad KEK size", 10, "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5", "error aes_key"},
  };
  for (const auto& row : rows) {
    const Bytes key = unhex(std::string_view(kek).substr(0, row.kek_bytes * 2));
    EXPECT_EQ(hex(aes_key_unwrap(key, unhex(row.wrapped))), row.expected) << row.label;
  }
}

TEST(Base64, EncodesRfc4648Vectors) {
  struct Row {
    const char* plain;
    const char* standard;
    const char* url;
  };
  const Row rows[] = {
      {"", "", ""},         {"f", "Zg==", "Zg"},          {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"}, {"foob", "Zm9vYg==", "Zm9vYg"}, {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"}, {"\xfb\xff", "+/8=", "-_8"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(base64_encode(as_bytes(row.plain)), row.standard) << row.plain;
    EXPECT_EQ(base64_url_encode(as_bytes(row.plain)), row.url) << row.plain;
    EXPECT_EQ(as_text(base64_decode(row.standard).value()), row.plain) << row.standard;
    EXPECT_EQ(as_text(base64_url_decode(row.url).value()), row.plain) << row.url;
  }
  EXPECT_EQ(base64_url_encode(as_bytes("f"), true), "Zg==");
}

TEST(Base64, DecodeAcceptsOnlyExactEncodings) {
  struct Row {
    const char* label;
    const char* text;
    bool standard_ok;
    bool url_ok;
  };
  const Row rows[] = {
      {"padded", "Zm8=", true, true},
      {"unpadded", "Zm8", false, true},
      {"short padding", "Zg=", false, false},
      {"three pad characters", "Z===", false, false},
      {"only padding", "====", false, false},
      {"padding in the middle", "Zg==Zg==", false, false},
      {"single character left over", "Zm9vY", false, false},
      {"line break", "Zm9v\n", false, false},
      {"space", "Zm 9v", false, false},
      {"URL-safe characters", "-_8=", false, true},
      {"standard-only characters", "+/8=", true, false},
      {"bits set past the last byte of one", "Zh==", false, false},
      {"bits set past the last byte of two", "Zm9=", false, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(base64_decode(row.text).has_value(), row.standard_ok) << row.label;
    EXPECT_EQ(base64_url_decode(row.text).has_value(), row.url_ok) << row.label;
  }
  EXPECT_EQ(base64_decode("Zg").error(), "base64");
}

TEST(RandomBytes, GivesTheCountAndDiffers) {
  EXPECT_TRUE(random_bytes(0).empty());
  const Bytes a = random_bytes(32);
  const Bytes b = random_bytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

TEST(ConstantTimeEqual, ComparesContentAndLength) {
  EXPECT_TRUE(constant_time_equal("token", "token"));
  EXPECT_TRUE(constant_time_equal("", ""));
  EXPECT_FALSE(constant_time_equal("token", "tokem"));
  EXPECT_FALSE(constant_time_equal("token", "token2"));
  EXPECT_FALSE(constant_time_equal("", "x"));
}

}  // namespace
}  // namespace velmora
