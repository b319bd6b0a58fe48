#pragma once
// Certificates made fresh for every test run: a root certification authority and leaf
// certificates it signs, all on EC P-256 keys. Network code under test trusts the root
// only because the test hands `TestCa::certificate_pem()` to it through a constructor
// parameter (see core/src/net/tls_config.hpp `make_tls_config`); nothing in production
// reads these.
//
//   velmora::testing::TestCa ca;
//   auto leaf = ca.issue({"site.velmora.test"}, {"127.0.0.1"});
//   velmora::testing::TlsServer server(leaf, TlsServer::scripted("HTTP/1.1 200 OK\r\n\r\n"));
//   auto tls = velmora::net::make_tls_config({ca.certificate_pem()}, {});
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace velmora::testing {

/// A certificate and its private key, both PEM text.
struct TestCertificate {
  std::string certificate_pem;
  std::string private_key_pem;
};

/// The names a leaf certificate is valid for (its subject alternative names).
struct CertificateNames {
  std::vector<std::string> dns;  // "site.velmora.test", "*.velmora.test"
  std::vector<std::string> ips;  // "127.0.0.1", "223.5.5.5", "::1"
};

/// A root certification authority with a new key, valid from one hour ago for `lifetime`
/// (two days unless a root outlives the run, such as the end-to-end program's). Its leaves
/// are valid from one hour ago for two days. Thread-compatible: issue from one thread at a time.
class TestCa {
 public:
  explicit TestCa(const std::string& common_name = "Velmora Test Root",
                  std::chrono::seconds lifetime = std::chrono::hours(48));
  /// The root written before as `certificate_pem()` and `private_key_pem()`.
  static TestCa load(const std::string& certificate_pem, const std::string& private_key_pem);
  ~TestCa();
  TestCa(TestCa&&) noexcept;
  TestCa& operator=(TestCa&&) noexcept;

  /// The root certificate, for the trust configuration of the code under test.
  [[nodiscard]] const std::string& certificate_pem() const { return certificate_pem_; }
  /// The root's private key, for a root kept on disk to issue from later (see `load`).
  [[nodiscard]] std::string private_key_pem() const;

  /// A server certificate (serverAuth, not a CA) for `names`, signed by this root. The
  /// common name is the first DNS name, or the first IP address when there is none.
  [[nodiscard]] TestCertificate issue(const CertificateNames& names) const;
  [[nodiscard]] TestCertificate issue(std::vector<std::string> dns, std::vector<std::string> ips = {}) const {
    return issue(CertificateNames{std::move(dns), std::move(ips)});
  }
  /// A server certificate that names its host only in the subject's common name and has no
  /// subject alternative names at all, as certificates did before web-PKI rules required them.
  [[nodiscard]] TestCertificate issue_common_name_only(const std::string& common_name) const;

 private:
  struct Keys;
  TestCa(std::unique_ptr<Keys> keys, std::string certificate_pem);
  // A leaf of this root; `alt_names` in OpenSSL's configuration form, none when empty.
  [[nodiscard]] TestCertificate issue_leaf(const std::string& common_name, const std::string& alt_names) const;
  std::unique_ptr<Keys> keys_;
  std::string certificate_pem_;
};

}  // namespace velmora::testing
