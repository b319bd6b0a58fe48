// A loopback HTTP server for the browser tests of the local pages: it answers every GET from
// the real page table with the real content types and page policies, so the browser enforces
// exactly what the application sends. Prints its port on the first line of stdout and serves
// until stdin closes.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <iostream>
#include <thread>

#include "app/src/pages/page_serving.hpp"
#include "app/src/pages/security_policy.hpp"
#include "app/src/pages/site_origins.hpp"

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

void serve(tcp::socket socket, const std::string& policy) {
  boost::beast::flat_buffer buffer;
  boost::system::error_code error;
  for (;;) {
    http::request<http::string_body> request;
    http::read(socket, buffer, request, error);
    if (error) return;
    const auto answer = velmora::pages::answer_page_request(velmora::pages::embedded_page_table(),
                                                            policy, request.target());
    http::response<http::string_body> response{static_cast<http::status>(answer.status),
                                               request.version()};
    for (const auto& [name, value] : answer.headers) response.set(name, value);
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    response.body() = request.method() == http::verb::head ? std::string() : answer.body;
    response.prepare_payload();
    http::write(socket, response, error);
    if (error || !response.keep_alive()) return;
  }
}

}  // namespace

int main() {
  asio::io_context context;
  tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::cout << acceptor.local_endpoint().port() << std::endl;
  const std::string policy = velmora::pages::configured_security_policy(velmora::SITE_ORIGINS);
  std::thread([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    std::exit(0);
  }).detach();
  for (;;) {
    tcp::socket socket(context);
    boost::system::error_code error;
    acceptor.accept(socket, error);
    if (error) continue;
    std::thread(serve, std::move(socket), std::cref(policy)).detach();
  }
}
