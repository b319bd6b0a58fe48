#include "tests/gtk_smoke/loopback_http.hpp"

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <istream>
#include <memory>
#include <sstream>

namespace velmora::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

LoopbackHttp::LoopbackHttp(std::map<std::string, std::string> pages, std::function<void()> on_request)
    : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
      pages_(std::move(pages)),
      on_request_(std::move(on_request)) {
  accept();
  thread_ = std::thread([this] { io_.run(); });
}

LoopbackHttp::~LoopbackHttp() {
  io_.stop();
  thread_.join();
}

unsigned short LoopbackHttp::port() const { return acceptor_.local_endpoint().port(); }

std::string LoopbackHttp::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> LoopbackHttp::request_lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void LoopbackHttp::accept() {
  acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
    if (error) return;
    auto peer = std::make_shared<tcp::socket>(std::move(socket));
    auto head = std::make_shared<asio::streambuf>();
    asio::async_read_until(*peer, *head, "\r\n\r\n", [this, peer, head](boost::system::error_code error, std::size_t) {
      if (error) return;
      std::istream in(head.get());
      std::string line;
      std::getline(in, line);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
      }
      if (on_request_) on_request_();
      std::istringstream words(line);
      std::string method, target;
      words >> method >> target;
      auto page = pages_.find(target);
      // Otherwise the socket closes with the last reference: the client sees a hang-up.
      if (method != "GET" || page == pages_.end()) return;
      auto bytes = std::make_shared<std::string>(
          "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: " +
          std::to_string(page->second.size()) + "\r\nConnection: close\r\n\r\n" + page->second);
      asio::async_write(*peer, asio::buffer(*bytes), [peer, bytes](boost::system::error_code, std::size_t) {
        boost::system::error_code ignored;
        peer->shutdown(tcp::socket::shutdown_both, ignored);
      });
    });
    accept();
  });
}

}  // namespace velmora::testing
