#pragma once
// A loopback HTTP peer on 127.0.0.1 (port 0) for the real engine: it reads each
// connection's request head and records its first line ("GET /frame.html HTTP/1.1",
// "CONNECT host:443 HTTP/1.1"). A GET of a target in its page table is answered with that
// page ("Connection: close"); any other request is hung up on, so as a proxy it relays
// nothing anywhere.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

class LoopbackHttp {
 public:
  /// `pages`: request target ("/frame.html?late") to an HTML body. `on_request` runs on the
  /// peer's own thread after each recorded line.
  explicit LoopbackHttp(std::map<std::string, std::string> pages = {}, std::function<void()> on_request = {});
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  [[nodiscard]] unsigned short port() const;
  /// "http://127.0.0.1:PORT"
  [[nodiscard]] std::string url() const;
  /// First lines of the requests seen so far. Any thread.
  [[nodiscard]] std::vector<std::string> request_lines() const;

 private:
  void accept();

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  const std::map<std::string, std::string> pages_;
  std::function<void()> on_request_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

}  // namespace velmora::testing
