/*
 * Runs a real nginx as a child process for the life of one object and reads its traffic back from
 * the access log. The constructor writes a fresh certificate, its key and a generated
 * configuration into a temporary prefix, then tries up to five ports until the child accepts
 * connections. From then on `put` adds files to the folder nginx serves, and `requests` parses the
 * log in the field order that `config` laid down. The destructor ends the child before the prefix
 * is deleted.
 */
#include "tests/support/nginx_server.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_dir.hpp"

namespace velmora::testing {

namespace fs = std::filesystem;
namespace bp = boost::process::v2;
using boost::asio::ip::tcp;

namespace {

constexpr char kSeparator = '\x1f';  // never in a logged header (nginx escapes controls)

// A file that cannot be opened gives an empty string, so `requests` finds nothing when logging is
// off and no log exists.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // A stream that failed to open is still in its failed state here, so this one check covers
  // opening and writing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A port that was free a moment ago. nginx binds it next; a clash is retried by the caller.
std::uint16_t free_port() {
  boost::asio::io_context io;
  // Port 0 makes the system pick a number; the acceptor closes on return, which leaves the port
  // for nginx to bind.
  tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// Connects and hangs up without sending a request, so the probe adds no request to the log. It
// still uses up a connection, so compare connection numbers with one another and not with fixed
// values.
bool accepts(std::uint16_t port) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), error);
  return !error;
}

std::string config(const fs::path& prefix, std::uint16_t port, const std::vector<std::string>& names,
                   const NginxOptions& options) {
  const std::string p = prefix.string();
  std::string names_line;
  // Each name brings its own leading space: "a.test" and "b.test" end up as "server_name a.test
  // b.test;".
  for (const std::string& name : names) names_line += " " + name;
  std::string out;
  out += "daemon off;\n";
  // One process that the fixture owns outright: stopping it leaves no workers behind, and
  // nothing switches to another user that could not read the prefix.
  out += "master_process off;\n";
  out += "pid " + p + "/nginx.pid;\n";
  out += "error_log " + p + "/error.log warn;\n";
  out += "events { worker_connections 1024; }\n";
  out += "http {\n";
  out += "  types { image/png png; image/jpeg jpg; image/webp webp; application/json json; audio/mpeg mp3; }\n";
  out += "  default_type application/octet-stream;\n";
  out += "  sendfile on;\n";
  // nginx creates these folders at start even when nothing is proxied, and its built-in locations
  // may not be writable for a plain user.
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    out += "  " + std::string(temp) + "_temp_path " + p + "/tmp/" + temp + ";\n";
  }
  const std::string sep(1, kSeparator);
  // Eight fields, which `requests` reads by position. Adding or moving one here means changing the
  // count and the indexes there.
  out += "  log_format probe escape=none '$request_uri" + sep + "$status" + sep + "$http_range" + sep +
         "$http_if_range" + sep + "$http_if_none_match" + sep + "$body_bytes_sent" + sep + "$server_protocol" + sep + "$connection';\n";
  out += options.access_log ? "  access_log " + p + "/access.log probe;\n" : "  access_log off;\n";
  out += "  server {\n";
  out += "    listen 127.0.0.1:" + std::to_string(port) + (options.http2 ? " ssl http2;\n" : " ssl;\n");
  out += "    server_name" + names_line + ";\n";
  out += "    ssl_certificate " + p + "/leaf.pem;\n";
  out += "    ssl_certificate_key " + p + "/leaf.key;\n";
  // nginx closes a connection after a set number of requests; the high limit keeps a long test on
  // one connection.
  out += "    keepalive_requests 100000;\n";
  out += "    http2_max_requests 100000;\n";
  out += "    root " + p + "/www;\n";
  // Inserted as it stands, inside the server block and after `root`; a second `root` at this level
  // would make nginx reject the configuration.
  out += options.server_config;
  out += "  }\n}\n";
  return out;
}

}  // namespace

// Members are destroyed in reverse order: the child handle, then the io_context it was made on,
// and the prefix last. `www` is computed from `prefix`, so `prefix` must stay declared before it.
struct NginxServer::Process {
  TempDir prefix;
  fs::path www = prefix / "www";
  std::uint16_t port = 0;
  boost::asio::io_context io;
  std::optional<bp::process> child;
};

fs::path NginxServer::program() {
  // Debian installs it in sbin, which is not on every user's PATH.
  std::string dirs = "/usr/sbin:/usr/local/sbin";
  // Folders from PATH are searched first, so an nginx found there wins over one in sbin. An empty
  // result means none was found, and the constructor turns that into an exception.
  if (const char* path = std::getenv("PATH")) dirs = std::string(path) + ":" + dirs;
  std::istringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');) {
    if (!dir.empty() && ::access((fs::path(dir) / "nginx").c_str(), X_OK) == 0) return fs::path(dir) / "nginx";
  }
  return {};
}

NginxServer::NginxServer(const TestCa& ca, std::vector<std::string> names, NginxOptions options)
    : process_(std::make_unique<Process>()) {
  const fs::path nginx = program();
  if (nginx.empty()) throw std::runtime_error("nginx not found (scripts/install-deps installs it)");
  Process& p = *process_;
  const TestCertificate leaf = ca.issue(names);
  write_text(p.prefix / "leaf.pem", leaf.certificate_pem);
  write_text(p.prefix / "leaf.key", leaf.private_key_pem);
  fs::create_directories(p.www);
  // nginx makes the folders inside "tmp" itself but not "tmp", so it has to exist before the
  // start.
  fs::create_directories(p.prefix / "tmp");

  constexpr int kAttempts = 5;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    p.port = free_port();
    write_text(p.prefix / "nginx.conf", config(p.prefix.path(), p.port, names, options));
    // A clash logged in an earlier round would otherwise be found again below and turn a different
    // failure into one more retry.
    fs::remove(p.prefix / "error.log");
    // "-e" keeps nginx from opening the system's error log before it reads the configuration.
    const std::vector<std::string> args{"-p", p.prefix.path().string(), "-c", (p.prefix / "nginx.conf").string(),
                                        "-e", (p.prefix / "error.log").string()};
    p.child.emplace(p.io, nginx.string(), args, bp::process_stdio{nullptr, nullptr, nullptr});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (p.child->running() && !accepts(p.port) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked again because the loop also ends on a dead child or at the deadline. An answer on the
    // port is not enough, as it could come from another process.
    if (p.child->running() && accepts(p.port)) return;
    const std::string log = read_text(p.prefix / "error.log");
    if (p.child->running()) p.child->terminate();
    // The child is ended and reaped before any throw below: when a constructor throws, the
    // destructor that would stop nginx does not run.
    p.child->wait();
    p.child.reset();
    // Only a port clash leads to another round. Any other failure, or a clash in the fifth round,
    // is reported with the log.
    if (log.find("Address already in use") == std::string::npos || attempt + 1 == kAttempts) {
      throw std::runtime_error("nginx did not start: " + log);
    }
  }
}

NginxServer::~NginxServer() {
  if (process_->child && process_->child->running()) {
    boost::system::error_code ignored;
    process_->child->request_exit(ignored);  // SIGTERM: fast shutdown
    // Bounded: a server that does not end on SIGTERM (seen once at the end of a suite on a
    // loaded machine) must not hold the test past its own end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (process_->child->running(ignored) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (process_->child->running(ignored)) process_->child->terminate(ignored);  // SIGKILL
    // Reaps the child before `process_` is destroyed, so nginx is not still writing into the
    // prefix while it is removed.
    process_->child->wait(ignored);
  }
}

std::uint16_t NginxServer::port() const noexcept { return process_->port; }

const fs::path& NginxServer::root() const noexcept { return process_->www; }

fs::path NginxServer::put(const fs::path& relative, std::string_view bytes) const {
  // `relative` must not be absolute: the / operator would then drop `www` and write outside the
  // served folder.
  const fs::path path = process_->www / relative;
  write_text(path, bytes);
  return path;
}

std::vector<NginxRequest> NginxServer::requests() const {
  std::vector<NginxRequest> out;
  std::istringstream lines(read_text(process_->prefix / "access.log"));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // For "/x", separator, "200" the loop finds the separator at 2, pushes "/x" and moves `start`
    // to 3; the push after the loop adds "200".
    for (std::size_t at; (at = line.find(kSeparator, start)) != std::string::npos; start = at + 1) {
      fields.push_back(line.substr(start, at - start));
    }
    fields.push_back(line.substr(start));
    // Skips a line without all eight fields, such as one read before it was complete, which also
    // keeps the indexes below in range.
    if (fields.size() != 8) continue;
    // nginx logs an absent header as "-".
    for (std::size_t i : {2, 3, 4}) {
      if (fields[i] == "-") fields[i].clear();
    }
    out.push_back(NginxRequest{fields[0], std::stoi(fields[1]), fields[2], fields[3], fields[4],
                               std::stoull(fields[5]), fields[6], std::stoull(fields[7])});
  }
  return out;
}

std::vector<NginxRequest> NginxServer::wait_for_requests(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<NginxRequest> seen = requests();
  while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    seen = requests();
  }
  // After the deadline this may hold fewer than `count` entries, so callers need to check the
  // size. With the access log off, a nonzero `count` waits the full ten seconds.
  return seen;
}

}  // namespace velmora::testing
