#pragma once
// A loopback stand-in for an HTTP proxy: it accepts on 127.0.0.1 (port 0), reads each
// connection's request head, records its first line ("CONNECT host:443 HTTP/1.1") and hangs
// up. Nothing is relayed anywhere.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

class FakeProxy {
 public:
  /// `on_request` runs on the proxy's own thread after each recorded line.
  explicit FakeProxy(std::function<void()> on_request);
  ~FakeProxy();
  FakeProxy(const FakeProxy&) = delete;
  FakeProxy& operator=(const FakeProxy&) = delete;

  /// "http://127.0.0.1:PORT"
  [[nodiscard]] std::string url() const;
  /// First lines of the requests seen so far. Any thread.
  [[nodiscard]] std::vector<std::string> request_lines() const;

 private:
  void accept();

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::function<void()> on_request_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

}  // namespace velmora::testing
