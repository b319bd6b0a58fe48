#pragma once
// Plain TCP servers for the proxy tests. Servers are blocking: one thread accepts and each
// connection gets a thread running the test's handler. The running local proxy itself lives
// in tests/support, since clients of other folders are tested through it too.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "core/src/net/connect_proxy.hpp"
#include "tests/support/running_proxy.hpp"

namespace velmora::net {

using BlockingSocket = boost::asio::ip::tcp::socket;

class BlockingTcpServer {
 public:
  using Handler = std::function<void(BlockingSocket&)>;
  explicit BlockingTcpServer(Handler handler, const std::string& address = "127.0.0.1");
  ~BlockingTcpServer();
  [[nodiscard]] boost::asio::ip::tcp::endpoint endpoint() const { return endpoint_; }
  /// Connections whose handler returned.
  [[nodiscard]] std::size_t finished() const;
  [[nodiscard]] std::size_t accepted() const;
  bool wait_finished(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
  /// The kernel completes a connection before this server's thread accepts it, so a peer can
  /// already have been answered through it while `accepted()` still reads the old count.
  bool wait_accepted(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

  /// Echoes everything until the peer ends its stream.
  static void echo(BlockingSocket& socket);
  /// Reads until the peer ends its stream; the bytes read.
  static std::string read_all(BlockingSocket& socket);

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::endpoint endpoint_;
  Handler handler_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t accepted_ = 0, finished_ = 0;
  std::list<std::thread> threads_;
  std::thread accept_thread_;
};

using testing::RunningProxy;

/// Everything the peer sends until it closes, read with a blocking socket.
std::string read_until_close(BlockingSocket& socket);
/// Reads exactly `n` bytes (fewer when the peer closes first).
std::string read_exactly(BlockingSocket& socket, std::size_t n);

}  // namespace velmora::net
