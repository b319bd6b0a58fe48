#include "tests/gtk_smoke/fake_proxy.hpp"

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <istream>
#include <memory>

namespace velmora::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

FakeProxy::FakeProxy(std::function<void()> on_request)
    : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), on_request_(std::move(on_request)) {
  accept();
  thread_ = std::thread([this] { io_.run(); });
}

FakeProxy::~FakeProxy() {
  io_.stop();
  thread_.join();
}

std::string FakeProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
}

std::vector<std::string> FakeProxy::request_lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void FakeProxy::accept() {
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
      // The socket closes with the last reference: the client sees the proxy hang up.
    });
    accept();
  });
}

}  // namespace velmora::testing
