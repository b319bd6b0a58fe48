/*
 * Runs blocking TCP servers for tests, each on a port the system picks, and offers blocking reads
 * for a connected socket. The accept thread hands every new connection to a thread of its own,
 * which runs the handler, closes the socket and then counts the connection as finished. Both
 * counters are guarded by one mutex, and each change wakes the waiting calls. Destruction ends the
 * accept loop before it joins the connection threads.
 */
#include "tests/net/tcp_fixture.hpp"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace velmora::net {

namespace ip = boost::asio::ip;

BlockingTcpServer::BlockingTcpServer(Handler handler, const std::string& address)
    : acceptor_(io_, ip::tcp::endpoint(ip::make_address(address), 0)), handler_(std::move(handler)) {
  // Port 0 was bound, so the port that clients must dial is known only by asking the socket.
  endpoint_ = acceptor_.local_endpoint();
  accept_thread_ = std::thread([this] {
    for (;;) {
      boost::system::error_code error;
      BlockingSocket socket(io_);
      acceptor_.accept(socket, error);
      if (error) return;
      // Held until the thread is in the list, so a handler that returns at once still cannot be
      // counted as finished before its connection's thread is stored.
      std::lock_guard lock(mutex_);
      ++accepted_;
      changed_.notify_all();
      threads_.emplace_back([this, s = std::move(socket)]() mutable {
        try {
          handler_(s);
        } catch (const std::exception&) {
        }
        // Closed before it is counted: once wait_finished returns, the sockets of the counted
        // connections are closed too.
        boost::system::error_code ignored;
        s.close(ignored);
        {
          std::lock_guard lock(mutex_);
          ++finished_;
        }
        changed_.notify_all();
      });
    }
  });
}

BlockingTcpServer::~BlockingTcpServer() {
  // Shutting the listening socket down ends the blocked accept; the acceptor is closed only
  // once its thread is gone, as closing it under a running accept would race on its state
  // and could hand the descriptor to another socket while accept still waits on it.
  ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
  accept_thread_.join();
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  // The list can no longer grow here, so it is read without the lock. A handler still waiting for
  // its peer holds up the destructor.
  for (auto& t : threads_) t.join();
}

std::size_t BlockingTcpServer::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

std::size_t BlockingTcpServer::accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

bool BlockingTcpServer::wait_finished(std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return finished_ >= count; });
}

bool BlockingTcpServer::wait_accepted(std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return accepted_ >= count; });
}

void BlockingTcpServer::echo(BlockingSocket& socket) {
  char buffer[16384];
  for (;;) {
    boost::system::error_code error;
    std::size_t n = socket.read_some(boost::asio::buffer(buffer), error);
    if (error) return;
    boost::asio::write(socket, boost::asio::buffer(buffer, n), error);
    if (error) return;
  }
}

std::string BlockingTcpServer::read_all(BlockingSocket& socket) { return read_until_close(socket); }

std::string read_until_close(BlockingSocket& socket) {
  std::string out;
  char buffer[16384];
  for (;;) {
    boost::system::error_code error;
    std::size_t n = socket.read_some(boost::asio::buffer(buffer), error);
    // A failed read gives n = 0 and adds nothing. Any error ends the loop, so a reset connection
    // also returns what came before it.
    out.append(buffer, n);
    if (error) return out;
  }
}

std::string read_exactly(BlockingSocket& socket, std::size_t n) {
  std::string out(n, '\0');
  boost::system::error_code error;
  std::size_t got = boost::asio::read(socket, boost::asio::buffer(out), error);
  out.resize(got);
  return out;
}

}  // namespace velmora::net
