#include "core/src/net/tls_config.hpp"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <cstring>

#include "core/src/net/built_in_roots.hpp"

namespace velmora::net {
namespace {

std::string alpn_wire(const std::vector<std::string>& protocols) {
  std::string wire;
  for (const auto& p : protocols) {
    wire.push_back(static_cast<char>(p.size()));
    wire += p;
  }
  return wire;
}

// Adds every certificate of one PEM text to `store`; the number added, or none when the
// text holds none or a broken one.
std::optional<std::size_t> add_pem_roots(X509_STORE* store, std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return std::nullopt;
  std::size_t added = 0;
  bool broken = false;
  for (;;) {
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (cert == nullptr) {
      // The end of the text reads as "no start line"; anything else is a broken certificate.
      unsigned long error = ERR_peek_last_error();
      broken = !(ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE);
      ERR_clear_error();
      break;
    }
    // A root listed twice is harmless; X509_STORE_add_cert ignores the duplicate.
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
    ++added;
  }
  BIO_free(bio);
  if (broken || added == 0) return std::nullopt;
  return added;
}

bool is_dns_label_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

Result<TlsConfigPtr> TlsConfig::make(std::span<const std::string_view> roots_pem, std::vector<std::string> alpn) {
  auto config = std::shared_ptr<TlsConfig>(new TlsConfig());
  config->context_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX* ctx = config->context_->native_handle();
  // Set explicitly so that the system's openssl.cnf does not decide.
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
  // Our clients read "until the server closes" (Connection: close); many servers drop TCP
  // without close_notify, which would otherwise turn every such read into an error. (Asio
  // still reports that close as "stream truncated"; the readers accept it.)
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // Web-PKI name rules: a DNS name must be among the certificate's subject alternative names.
  // OpenSSL would otherwise accept the subject's common name of a certificate without any.
  // Each connection inherits these flags with the host it sets.
  X509_VERIFY_PARAM_set_hostflags(SSL_CTX_get0_param(ctx), X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  // A fresh context has an empty store: the system's certificate folders are never loaded.
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (auto pem : roots_pem) {
    auto added = add_pem_roots(store, pem);
    if (!added) return fail("tls_roots");
    config->root_count_ += *added;
  }
  if (!alpn.empty()) {
    auto wire = alpn_wire(alpn);
    SSL_CTX_set_alpn_protos(ctx, reinterpret_cast<const unsigned char*>(wire.data()),
                            static_cast<unsigned>(wire.size()));
  }
  config->alpn_ = std::move(alpn);
  return TlsConfigPtr(std::move(config));
}

TlsConfigPtr make_tls_config(const std::vector<std::string>& roots_pem, std::vector<std::string> alpn) {
  std::vector<std::string_view> views(roots_pem.begin(), roots_pem.end());
  auto config = TlsConfig::make(views, std::move(alpn));
  if (!config) std::abort();
  return *config;
}

namespace {
TlsConfigPtr build_built_in(std::vector<std::string> alpn) {
  auto config = TlsConfig::make(built_in_roots(), std::move(alpn));
  // The table is generated from files the build checked; failing here is a broken build.
  if (!config) std::abort();
  return *config;
}
}  // namespace

TlsConfigPtr grpc_tls_config() {
  static const TlsConfigPtr config = build_built_in({"h2"});
  return config;
}

TlsConfigPtr https_tls_config() {
  static const TlsConfigPtr config = build_built_in({});
  return config;
}

bool is_valid_server_name(std::string_view host) {
  boost::system::error_code error;
  (void)asio::ip::make_address(std::string(host), error);
  if (!error) return true;
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = host.find('.', start);
    std::string_view label = host.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!is_dns_label_byte(c)) return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

Task<Result<TlsStream>> tls_connect(asio::ip::tcp::socket socket, const TlsConfig& config, std::string host,
                                    std::optional<std::vector<std::string>> alpn) {
  if (!is_valid_server_name(host)) co_return fail("host");
  TlsStream stream(std::move(socket), config.context());
  SSL* ssl = stream.native_handle();
  boost::system::error_code not_ip;
  (void)asio::ip::make_address(host, not_ip);
  if (!not_ip) {
    // IP names are checked against the certificate's IP entries; no SNI for addresses.
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) co_return fail("host");
  } else {
    std::string name = host;
    if (name.back() == '.') name.pop_back();
    if (SSL_set_tlsext_host_name(ssl, name.c_str()) != 1 || SSL_set1_host(ssl, name.c_str()) != 1) {
      co_return fail("host");
    }
  }
  if (alpn) {
    auto wire = alpn_wire(*alpn);
    SSL_set_alpn_protos(ssl, reinterpret_cast<const unsigned char*>(wire.data()), static_cast<unsigned>(wire.size()));
  }
  auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
  if (error) co_return fail("tls");
  co_return std::move(stream);
}

}  // namespace velmora::net
