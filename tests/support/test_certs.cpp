/*
 * Makes a certificate authority for tests and the server certificates it signs, and gives them out
 * as PEM text. Roots and leaves take the same path: `new_certificate` fills the common fields,
 * `add_extension` adds the rest, and signing comes last because the signature covers everything
 * set before it. The root's key and certificate live in `Keys`, either generated by the public
 * constructor or read in by `load`. Failures caught by `check` surface as exceptions.
 */
#include "tests/support/test_certs.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace velmora::testing {
namespace {

// These deleters let a `check` that throws midway still free the OpenSSL objects made so far.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Test set-up failures are programming errors of the test: throw so the test fails loudly.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr new_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EC key generation");
  return key;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // `data` points into the BIO's own buffer and need not end in a zero byte, so it is copied by
  // length while the BIO is alive.
  return std::string(data, static_cast<std::size_t>(size));
}

std::string cert_pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM certificate");
  return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key is written unencrypted and a server can load it without a
  // passphrase.
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM key");
  return bio_text(bio.get());
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // "hash" is computed from the subject's public key and "keyid" is taken from the issuer, so both
  // certificates go into the context and the subject's key must already be set.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  // Stores a copy, which is why the original is freed right after; -1 appends it at the end.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Not limited by the root's own lifetime, so a leaf can outlast a short-lived root.
constexpr std::chrono::seconds kLeafLifetime = std::chrono::hours(48);

// A certificate with a random serial, the given subject and key, valid from an hour ago for
// `lifetime`; the issuer name is taken from `issuer` (or the certificate itself).
CertPtr new_certificate(const std::string& common_name, EVP_PKEY* key, X509* issuer,
                        std::chrono::seconds lifetime) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "X509_new");
  // Versions count from zero: 2 means X.509 v3, the version that has extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  // Clears the sign bit, so a first byte of 0xC3 becomes 0x43: the serial stays positive and fits
  // in 16 bytes when encoded.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // Counted from now and not from the start above, so a lifetime of 48 hours gives a window of 49.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(lifetime.count()));
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  // Copies the name as it is now, so for a root the subject must be filled in before this.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer != nullptr ? issuer : cert.get()));
  X509_set_pubkey(cert.get(), key);
  return cert;
}

}  // namespace

struct TestCa::Keys {
  KeyPtr key;
  CertPtr cert;
};

TestCa::TestCa(const std::string& common_name, std::chrono::seconds lifetime)
    : keys_(std::make_unique<Keys>()) {
  keys_->key = new_key();
  keys_->cert = new_certificate(common_name, keys_->key.get(), nullptr, lifetime);
  X509* cert = keys_->cert.get();
  add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // Must precede the authority identifier, which a root, being its own issuer, takes from this
  // extension.
  add_extension(cert, cert, NID_subject_key_identifier, "hash");
  add_extension(cert, cert, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert, keys_->key.get(), EVP_sha256()) > 0, "sign root");
  certificate_pem_ = cert_pem(cert);
}

TestCa::TestCa(std::unique_ptr<Keys> keys, std::string certificate_pem)
    : keys_(std::move(keys)), certificate_pem_(std::move(certificate_pem)) {}

TestCa TestCa::load(const std::string& certificate_pem, const std::string& private_key_pem) {
  auto keys = std::make_unique<Keys>();
  BioPtr cert_bio(BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size())));
  keys->cert.reset(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  check(keys->cert != nullptr, "read root certificate");
  BioPtr key_bio(BIO_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size())));
  keys->key.reset(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  check(keys->key != nullptr, "read root key");
  check(X509_check_private_key(keys->cert.get(), keys->key.get()) == 1, "root key matches its certificate");
  // Must run before `keys` is moved from. The text is encoded anew from the parsed certificate, so
  // anything else in the input is left out.
  std::string pem = cert_pem(keys->cert.get());
  return TestCa(std::move(keys), std::move(pem));
}

std::string TestCa::private_key_pem() const { return key_pem(keys_->key.get()); }

// Defaulted here, where `Keys` is complete, because unique_ptr needs the full type to delete it. A
// moved-from object has no keys and cannot issue.
TestCa::~TestCa() = default;
TestCa::TestCa(TestCa&&) noexcept = default;
TestCa& TestCa::operator=(TestCa&&) noexcept = default;

TestCertificate TestCa::issue(const CertificateNames& names) const {
  check(!names.dns.empty() || !names.ips.empty(), "a leaf needs at least one name");
  const std::string& common_name = names.dns.empty() ? names.ips.front() : names.dns.front();
  std::string alt_names;
  for (const auto& dns : names.dns) alt_names += (alt_names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const auto& ip : names.ips) alt_names += (alt_names.empty() ? "IP:" : ",IP:") + ip;
  return issue_leaf(common_name, alt_names);
}

TestCertificate TestCa::issue_common_name_only(const std::string& common_name) const {
  // The empty list makes `issue_leaf` leave out the alternative names, so the name stands in the
  // subject alone.
  return issue_leaf(common_name, {});
}

// Each leaf gets a key of its own, and the root's key only signs. The returned PEM holds the leaf
// without the root, which clients have to be given separately.
TestCertificate TestCa::issue_leaf(const std::string& common_name, const std::string& alt_names) const {
  KeyPtr key = new_key();
  CertPtr cert = new_certificate(common_name, key.get(), keys_->cert.get(), kLeafLifetime);
  X509* issuer = keys_->cert.get();
  add_extension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
  add_extension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), issuer, NID_subject_key_identifier, "hash");
  add_extension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
  if (!alt_names.empty()) add_extension(cert.get(), issuer, NID_subject_alt_name, alt_names);
  check(X509_sign(cert.get(), keys_->key.get(), EVP_sha256()) > 0, "sign leaf");
  return TestCertificate{cert_pem(cert.get()), key_pem(key.get())};
}

}  // namespace velmora::testing
