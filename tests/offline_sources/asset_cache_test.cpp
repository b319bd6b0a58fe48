/*
 * Checks fetch_cached_asset against two TLS servers that share one host name: a real nginx for
 * ordinary HTTP caching and ranges, and a scripted server for replies nginx would not give. A
 * table of cases runs through one loop that prepares the cache files, fetches, then compares the
 * outcome, the files left behind and the request the server saw. The state on disk is an object
 * named by its digest, a .json receipt, a .part body and the .etag validator that belongs to it.
 * The nginx process is shared by the whole suite, so tests keep apart by asset path. Two further
 * tests cover a cancel in mid-body and two fetches of one URL.
 */
#include "app/src/offline_sources/asset_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>

#include "app/src/offline_sources/asset_cache_files.hpp"
#include "app/src/offline_sources/asset_receipt.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"
#include "tests/support/nginx_server.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_server.hpp"

namespace velmora::offline {
namespace {

namespace fs = std::filesystem;
using velmora::testing::NginxRequest;
using velmora::testing::NginxServer;
using velmora::testing::run_task;
using velmora::testing::TlsServer;
using velmora::testing::TlsSession;
using Fetched = Result<std::optional<CachedAsset>>;

// Both servers answer for this origin, and client_to picks the port. The URL, and with it the
// cache files, stays the same, so a case can start a download on one server and finish it on the
// other.
constexpr std::string_view kOrigin = "https://site-a.test";

// Repeatable bytes that step through the 26 letters by 7, giving a, h, o, v, c for the default
// salt. Another salt shifts every byte, so content(200, 'b') has the same length as content(200)
// but a different digest.
std::string content(std::size_t size, char salt = 'a') {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(salt + (i * 7) % 26);
  return out;
}

// Turns the three possible outcomes into one text: an error, a success without a value
// ("missing"), or an asset with digest, media type and size. One string comparison then checks all
// of it, and a failure prints both sides in full.
std::string describe(const Fetched& fetched) {
  if (!fetched) return "error " + fetched.error();
  if (!*fetched) return "missing";
  return "asset " + (*fetched)->sha256 + " " + (*fetched)->media_type + " " + std::to_string((*fetched)->bytes);
}

// The connect_to entry sends connections for site-a.test:443 to the local port while the URL keeps
// its name, so the servers' certificates are issued for that name and signed by the test CA given
// here as root.
HttpClient client_to(const velmora::testing::TestCa& ca, std::uint16_t port) {
  OfflineHttpOptions options;
  options.roots_pem = {ca.certificate_pem()};
  options.connect_to = {"site-a.test:443:127.0.0.1:" + std::to_string(port)};
  return offline_http_client(std::move(options)).value();
}

// The strong validator nginx gives a static file: its modification time and length in hex.
std::string nginx_etag(const fs::path& file) {
  struct stat info {};
  // A file that cannot be read gives an empty validator, so call this after the file has been put
  // in place.
  if (::stat(file.c_str(), &info) != 0) return {};
  char text[64];
  // A file of 200 bytes modified at second 0x65000000 gives "65000000-c8", quotes included.
  // Resizing or rewriting the file can change the value, so it has to be computed after the last
  // change.
  std::snprintf(text, sizeof text, "\"%lx-%lx\"", static_cast<unsigned long>(info.st_mtime),
                static_cast<unsigned long>(info.st_size));
  return text;
}

// One served asset's cache and object folders, fresh for every case.
struct Env {
  // The order of these members matters, because they are initialised in the order declared:
  // `objects` and `partials` need `dir`, `url` needs `path`, and `files` needs both `partials` and
  // `url`.
  velmora::testing::TempDir dir;
  fs::path objects = dir.make_dir("objects");
  fs::path partials = dir.make_dir("partial-assets");
  // Carries the byte counters and the cancel flag. A case that counts a second fetch on its own
  // puts a new Transfer here first.
  std::shared_ptr<Transfer> transfer = std::make_shared<Transfer>();
  std::string path;  // on the site
  std::string url;
  // Worked out once from the URL given at construction. Changing `url` later does not move these
  // paths.
  AssetCacheFiles files;

  explicit Env(std::string asset_path)
      : path(std::move(asset_path)), url(std::string(kOrigin) + path), files(AssetCacheFiles::of(partials, url)) {}

  // Runs one fetch to its end. Without a pin the digest is not known beforehand; with one, the
  // URL, digest and size are fixed by the caller.
  Fetched fetch(const HttpClient& client, std::optional<Pin> pin = std::nullopt) {
    return run_task(fetch_cached_asset(client, transfer, objects, partials, url, std::move(pin)));
  }
  void write(const fs::path& file, std::string_view bytes) const {
    // Records a failure without stopping the case, so the checks that follow still run and may
    // fail as well.
    if (!write_file_atomic(file, bytes)) ADD_FAILURE() << "cannot write " << file;
  }
  /// Stores `bytes` as an object and a receipt for it with `etag`.
  void store_receipt(std::string_view bytes, std::string etag, std::string sha256 = {}) {
    // The object is stored under its true digest in every case. A non-empty `sha256` changes just
    // what the receipt claims, which lets a case pair a sound object with a receipt that must be
    // refused.
    const std::string digest = sha256_hex(bytes);
    write(objects / digest, bytes);
    write(files.json, receipt_document({std::move(etag), sha256.empty() ? digest : sha256, bytes.size(), "image/png"}));
  }
  [[nodiscard]] bool has(const fs::path& file) const { return fs::exists(file); }
  // The placeholder makes an absent file differ from an empty one in a comparison.
  [[nodiscard]] std::string read(const fs::path& file) const { return read_file(file).value_or("<absent>"); }
};

CachedAsset asset_of(std::string_view bytes, std::string media_type) {
  return CachedAsset{sha256_hex(bytes), std::move(media_type), bytes.size()};
}

// A scripted reply for the answers nginx never gives: the head and body exactly as written,
// then the connection closes.
std::string reply(std::string status, std::vector<std::string> headers, std::string_view body) {
  // No Content-Length is added, so a case has to list it among the headers. That makes it possible
  // to declare 200 bytes and send 120, or to declare nothing and let the closing connection end
  // the body.
  std::string out = "HTTP/1.1 " + std::move(status) + "\r\n";
  for (const std::string& header : headers) out += header + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

class AssetCache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The CA comes first because nginx gets its certificate from it. Both live for the whole
    // suite, so the server is started once and not once per test.
    ca_ = new velmora::testing::TestCa;
    nginx_ = new NginxServer(*ca_, {"site-a.test"});
  }
  static void TearDownTestSuite() {
    // Goes in the reverse order of creation, since the server was built from the CA.
    delete nginx_;
    delete ca_;
  }

  /// The requests nginx logged for `path`, after those already seen before the case.
  static std::vector<NginxRequest> nginx_requests(const std::string& path, std::size_t at_least) {
    std::vector<NginxRequest> out;
    // A request can show up in nginx's log a moment after the client has its reply, so the log is
    // read again until enough entries are there or 10 seconds have passed. On a timeout the
    // shorter list is returned, and the caller's size check or .at() reports it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      // Each pass reads the whole log again, so matches from the pass before must go or they would
      // be counted twice.
      out.clear();
      for (const NginxRequest& request : nginx_->requests()) {
        if (request.uri == path) out.push_back(request);
      }
    } while (out.size() < at_least && std::chrono::steady_clock::now() < deadline);
    return out;
  }

  static inline velmora::testing::TestCa* ca_ = nullptr;
  static inline NginxServer* nginx_ = nullptr;
  // Built anew for each test object, after SetUpTestSuite has filled both pointers.
  HttpClient nginx_client_ = client_to(*ca_, nginx_->port());
};

// What one case does: prepare the cache and the servers, fetch, and look at what the fetch
// sent, gave and left. `nginx` and `scripted` are the clients of the two servers.
struct Case {
  const char* label;
  std::function<void(Env&, NginxServer&)> arrange;
  // The scripted server's answer; empty: the case talks to nginx alone.
  std::function<std::string(Env&, NginxServer&)> script;
  // `server` is null and `scripted` is a default-made client when the case has no script, so such
  // a case must use `nginx` alone.
  std::function<void(Env&, NginxServer&, const HttpClient& nginx, const HttpClient& scripted, TlsServer* server)>
      act_and_check;
  // Ends up in the asset's path, from which the media type can follow: ".png" gives image/png even
  // when the reply has no Content-Type.
  std::string_view extension = ".png";
};

TEST_F(AssetCache, EdgeCases) {
  const std::string body200 = content(200);
  // The path starts with a slash. Dropping it gives the name relative to nginx's root; joined with
  // the slash, it would be an absolute path and leave that folder.
  const auto put = [&](Env& env, NginxServer& nginx, std::string_view bytes) { return nginx.put(env.path.substr(1), bytes); };

  // 100 bytes of the asset received from a reply with the validator "v1".
  const auto partial_v1 = [&](Env& env, NginxServer&) {
    // A resume needs both files: the length of .part gives the offset, and .etag names the version
    // those bytes came from.
    env.write(env.files.part, body200.substr(0, 100));
    env.write(env.files.etag, "\"v1\"");
  };

  // A 206 of the scripted server to a fetch that resumes `partial_v1`; the partial body stays.
  // "<path>" in `expected` stands for the case's asset path.
  const auto resume_reply = [&](const char* label, std::vector<std::string> headers, std::string expected) {
    headers.push_back("Content-Length: 100");
    const std::string answer = reply("206 Partial Content", headers, body200.substr(100));
    // `answer` and `expected` are copied because the Case runs long after resume_reply has
    // returned. `body200` may be held by reference, as it lives in the test body.
    return Case{label, partial_v1, [answer](Env&, NginxServer&) { return answer; },
                [&, expected](Env& env, NginxServer&, const HttpClient&, const HttpClient& scripted, TlsServer*) {
                  std::string want = expected;
                  // The path is not known when the table is built, since the loop numbers the
                  // cases, so the placeholder is replaced when the case runs. The 6 is the length
                  // of "<path>".
                  if (const auto at = want.find("<path>"); at != std::string::npos) want.replace(at, 6, env.path);
                  EXPECT_EQ(describe(env.fetch(scripted)), want);
                  // A refused 206 says nothing against the bytes already held, so they must
                  // survive for a later attempt.
                  EXPECT_EQ(env.read(env.files.part), body200.substr(0, 100));
                }};
  };

  const Case cases[] = {
      {"fresh 200 over HTTP/2: object by digest, receipt with nginx's ETag, no .etag left",
       [&](Env& env, NginxServer& nginx) { put(env, nginx, body200); }, {},
       [&](Env& env, NginxServer& nginx, const HttpClient& client, const HttpClient&, TlsServer*) {
         const std::string etag = nginx_etag(nginx.root() / env.path.substr(1));
         EXPECT_EQ(describe(env.fetch(client)), describe(asset_of(body200, "image/png")));
         EXPECT_EQ(env.read(env.objects / sha256_hex(body200)), body200);
         // The receipt is compared as a whole document, so a change in its fields or their layout
         // shows up here.
         EXPECT_EQ(env.read(env.files.json), receipt_document({etag, sha256_hex(body200), 200, "image/png"}));
         EXPECT_FALSE(env.has(env.files.etag));
         EXPECT_FALSE(env.has(env.files.part));
         EXPECT_EQ(env.transfer->bytes, 200u);
         EXPECT_EQ(env.transfer->total, 200u);
         const auto sent = nginx_requests(env.path, 1);
         ASSERT_EQ(sent.size(), 1u);
         EXPECT_EQ(sent[0].protocol, "HTTP/2.0");
         EXPECT_EQ(sent[0].if_none_match, "");
       }},
      {"second fetch sends If-None-Match, nginx answers 304, the object is re-read not re-sent",
       [&](Env& env, NginxServer& nginx) { put(env, nginx, body200); }, {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         ASSERT_TRUE(env.fetch(client).has_value());
         // Starts the counters at zero, so the 200 bytes checked below belong to the second fetch.
         env.transfer = std::make_shared<Transfer>();
         EXPECT_EQ(describe(env.fetch(client)), describe(asset_of(body200, "image/png")));
         // The reply carried no body, yet the progress still reaches 200 of 200, because the
         // stored object is read again and counted.
         EXPECT_EQ(env.transfer->bytes, 200u);
         EXPECT_EQ(env.transfer->total, 200u);
         const auto sent = nginx_requests(env.path, 2);
         ASSERT_EQ(sent.size(), 2u);
         EXPECT_EQ(sent[1].status, 304);
         EXPECT_NE(sent[1].if_none_match, "");
         EXPECT_EQ(sent[1].body_bytes, 0u);
       }},
      {"receipt digest with an uppercase letter is ignored: no If-None-Match",
       [&](Env& env, NginxServer& nginx) {
         put(env, nginx, body200);
         std::string upper = sha256_hex(body200);
         upper[0] = 'A';
         // The receipt holds nginx's current ETag, so if it were accepted the log would show an
         // If-None-Match. The empty field below therefore proves that the receipt was ignored.
         env.store_receipt(body200, nginx_etag(nginx.root() / env.path.substr(1)), upper);
       },
       {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(client)), describe(asset_of(body200, "image/png")));
         EXPECT_EQ(nginx_requests(env.path, 1).at(0).if_none_match, "");
       }},
      {"receipt whose object is missing is ignored",
       [&](Env& env, NginxServer& nginx) {
         put(env, nginx, body200);
         env.store_receipt(body200, nginx_etag(nginx.root() / env.path.substr(1)));
         // A conditional request would be answered with 304 here, and there would be no object
         // left to return. The receipt counts only together with its object.
         fs::remove(env.objects / sha256_hex(body200));
       },
       {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(client)), describe(asset_of(body200, "image/png")));
         EXPECT_EQ(nginx_requests(env.path, 1).at(0).if_none_match, "");
       }},
      {"receipt whose object has another length is ignored",
       [&](Env& env, NginxServer& nginx) {
         put(env, nginx, body200);
         env.store_receipt(body200, nginx_etag(nginx.root() / env.path.substr(1)));
         // The object now has 201 bytes against the 200 in the receipt, so the mismatch is seen
         // from the length before a request is made.
         env.write(env.objects / sha256_hex(body200), body200 + "x");
       },
       {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(client)), describe(asset_of(body200, "image/png")));
         EXPECT_EQ(nginx_requests(env.path, 1).at(0).if_none_match, "");
       }},
      {"304 without an accepted receipt: story_asset_cache",
       {}, [&](Env&, NginxServer&) { return reply("304 Not Modified", {"ETag: \"v1\""}, ""); },
       [&](Env& env, NginxServer&, const HttpClient&, const HttpClient& scripted, TlsServer*) {
         // Nothing was cached, so the request was unconditional and a 304 has nothing to refer to.
         // It must become an error and not an empty success.
         EXPECT_EQ(describe(env.fetch(scripted)), "error story_asset_cache");
       }},
      {"304 for an altered object (same length): receipt dropped, object_digest; the next fetch is unconditional",
       [&](Env& env, NginxServer& nginx) { put(env, nginx, body200); }, {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         ASSERT_TRUE(env.fetch(client).has_value());
         // With the length unchanged, the receipt is still accepted and the conditional request is
         // sent. The change comes to light when the object is hashed after the 304.
         env.write(env.objects / sha256_hex(body200), content(200, 'b'));
         EXPECT_EQ(describe(env.fetch(client)), "error object_digest");
         EXPECT_FALSE(env.has(env.files.json));
         // Dropping the receipt is what makes recovery possible. If it stayed, the same ETag would
         // bring another 304 and the same error on each later fetch.
         EXPECT_EQ(describe(env.fetch(client)), describe(asset_of(body200, "image/png")));
         EXPECT_EQ(env.read(env.objects / sha256_hex(body200)), body200);
         const auto sent = nginx_requests(env.path, 3);
         ASSERT_EQ(sent.size(), 3u);
         EXPECT_EQ(sent[1].status, 304);
         EXPECT_EQ(sent[2].if_none_match, "");
         EXPECT_EQ(sent[2].status, 200);
       }},
      {"weak validator file: the request starts at byte 0 without Range",
       [&](Env& env, NginxServer& nginx) {
         put(env, nginx, body200);
         env.write(env.files.part, body200.substr(0, 100));
         // If-Range needs a strong validator, and the W/ prefix marks a weak one. The 100 bytes
         // could not be tied to an exact version, so the fetch takes the whole file.
         env.write(env.files.etag, "W/" + nginx_etag(nginx.root() / env.path.substr(1)));
       },
       {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(client)), describe(asset_of(body200, "image/png")));
         EXPECT_EQ(nginx_requests(env.path, 1).at(0).range, "");
       }},
      {"empty validator file: no Range",
       [&](Env& env, NginxServer& nginx) {
         put(env, nginx, body200);
         env.write(env.files.part, body200.substr(0, 100));
         // The file exists but names no version, which has to count the same as having no
         // validator.
         env.write(env.files.etag, "");
       },
       {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(client)), describe(asset_of(body200, "image/png")));
         EXPECT_EQ(nginx_requests(env.path, 1).at(0).range, "");
       }},
      {"validator of 257 bytes: no Range",
       [&](Env& env, NginxServer& nginx) {
         put(env, nginx, body200);
         env.write(env.files.part, body200.substr(0, 100));
         // 255 letters and two quotes make 257 bytes, which is too long to be used as a validator.
         env.write(env.files.etag, "\"" + std::string(255, 'e') + "\"");
       },
       {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(client)), describe(asset_of(body200, "image/png")));
         EXPECT_EQ(nginx_requests(env.path, 1).at(0).range, "");
       }},
      {"offset 100 resumes with Range and If-Range; nginx's 206 bytes 100-199/200 is accepted",
       [&](Env& env, NginxServer& nginx) {
         put(env, nginx, body200);
         env.write(env.files.part, body200.substr(0, 100));
         env.write(env.files.etag, nginx_etag(nginx.root() / env.path.substr(1)));
       },
       {},
       [&](Env& env, NginxServer& nginx, const HttpClient& client, const HttpClient&, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(client)), describe(asset_of(body200, "image/png")));
         const auto sent = nginx_requests(env.path, 1);
         EXPECT_EQ(sent.at(0).range, "bytes=100-");
         EXPECT_EQ(sent.at(0).if_range, nginx_etag(nginx.root() / env.path.substr(1)));
         EXPECT_EQ(sent.at(0).status, 206);
         // nginx sent the second 100 bytes only, while the transfer below counts 200: the bytes
         // already on disk are part of the progress.
         EXPECT_EQ(sent.at(0).body_bytes, 100u);
         EXPECT_EQ(env.transfer->bytes, 200u);
         EXPECT_EQ(env.transfer->total, 200u);
       }},
      {"the file changed since the partial body: nginx ignores the range (If-Range) and the 200 starts over",
       [&](Env& env, NginxServer& nginx) {
         put(env, nginx, body200);
         // Filler that is not in the asset. Had any of it been kept, the digest in the result
         // would be wrong, so the expected asset shows that the 200 replaced the partial body from
         // byte 0.
         env.write(env.files.part, std::string(100, '?'));
         env.write(env.files.etag, "\"old-version\"");
       },
       {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(client)), describe(asset_of(body200, "image/png")));
         EXPECT_EQ(nginx_requests(env.path, 1).at(0).status, 200);
       }},
      {"complete partial body with its validator: nginx answers 416, the partial goes, the next fetch starts at 0",
       [&](Env& env, NginxServer& nginx) {
         put(env, nginx, body200);
         // The offset becomes 200, but the last byte of a 200-byte file is 199. The range cannot
         // be met, so nginx answers 416 although the partial body is in fact complete.
         env.write(env.files.part, body200);
         env.write(env.files.etag, nginx_etag(nginx.root() / env.path.substr(1)));
       },
       {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(client)), "error object_range");
         // Leaving the file would repeat the same offset and the same 416 on the next fetch.
         EXPECT_FALSE(env.has(env.files.part));
         EXPECT_EQ(describe(env.fetch(client)), describe(asset_of(body200, "image/png")));
         const auto sent = nginx_requests(env.path, 2);
         EXPECT_EQ(sent.at(0).status, 416);
         EXPECT_EQ(sent.at(1).range, "");
       }},
      {"416 from the scripted server removes the partial body",
       partial_v1,
       [&](Env&, NginxServer&) { return reply("416 Range Not Satisfiable", {"Content-Range: bytes */100"}, ""); },
       [&](Env& env, NginxServer&, const HttpClient&, const HttpClient& scripted, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(scripted)), "error object_range");
         EXPECT_FALSE(env.has(env.files.part));
       }},
      {"Content-Range ending at byte 198: object_range, partial kept",
       partial_v1,
       [&](Env&, NginxServer&) {
         // The reply agrees with itself, since bytes 100 to 198 are 99 bytes. It is refused
         // because a total of 200 means the rest has to run to byte 199.
         return reply("206 Partial Content", {"ETag: \"v1\"", "Content-Range: bytes 100-198/200", "Content-Length: 99"},
                      body200.substr(100, 99));
       },
       [&](Env& env, NginxServer&, const HttpClient&, const HttpClient& scripted, TlsServer* server) {
         EXPECT_EQ(describe(env.fetch(scripted)), "error object_range");
         EXPECT_EQ(env.read(env.files.part), body200.substr(0, 100));
         // Waits until the server has recorded the connection before its request text is read.
         ASSERT_TRUE(server->wait_for(1));
         const std::string head = server->connections().at(0).request;
         // The line end in the pattern matters: it shows that the range is open-ended and has no
         // last byte after the dash.
         EXPECT_NE(head.find("Range: bytes=100-\r\n"), std::string::npos) << head;
         EXPECT_NE(head.find("If-Range: \"v1\"\r\n"), std::string::npos) << head;
       }},
      resume_reply("Content-Range with a total of 100 (not past the offset): object_range",
                   {"ETag: \"v1\"", "Content-Range: bytes 100-199/100"}, "error object_range"),
      resume_reply("Content-Range total '*': the integer parse error", {"ETag: \"v1\"", "Content-Range: bytes 100-199/*"},
                   "error invalid digit found in string"),
      resume_reply("Content-Range with a capital B: object_range", {"ETag: \"v1\"", "Content-Range: Bytes 100-199/200"},
                   "error object_range"),
      resume_reply("206 of another representation (validator differs): the status error",
                   {"ETag: \"v2\"", "Content-Range: bytes 100-199/200"},
                   "error story_asset_status 206 Partial Content <path>"),
      resume_reply("206 without an ETag when resuming: the status error", {"Content-Range: bytes 100-199/200"},
                   "error story_asset_status 206 Partial Content <path>"),
      {"206 nobody asked for: the status error",
       {},
       [&](Env&, NginxServer&) {
         return reply("206 Partial Content", {"ETag: \"v1\"", "Content-Range: bytes 0-199/200", "Content-Length: 200"}, body200);
       },
       [&](Env& env, NginxServer&, const HttpClient&, const HttpClient& scripted, TlsServer*) {
         // No partial body exists, so no Range was sent. The reply covers all 200 bytes and is
         // still refused, because a 206 is accepted only as the answer to a resume.
         EXPECT_EQ(describe(env.fetch(scripted)), "error story_asset_status 206 Partial Content " + env.path);
       }},
      {"a reply without validators: .etag removed, completes, an older receipt is left untouched",
       [&](Env& env, NginxServer&) {
         env.write(env.files.etag, "\"stale\"");
         // Not a usable receipt, so the request stays unconditional, but its text makes any
         // rewrite visible. Without a validator in the reply there is nothing to revalidate with
         // later, and the file is left as it was.
         env.write(env.files.json, "{\"older\":true}");
       },
       [&](Env&, NginxServer&) { return reply("200 OK", {"Content-Length: 200"}, body200); },
       [&](Env& env, NginxServer&, const HttpClient&, const HttpClient& scripted, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(scripted)), describe(asset_of(body200, "image/png")));
         EXPECT_FALSE(env.has(env.files.etag));
         EXPECT_EQ(env.read(env.files.json), "{\"older\":true}");
       }},
      {"a body shorter than its Content-Length: story_asset_size, partial and validator kept; nginx sends the rest",
       [&](Env& env, NginxServer& nginx) { put(env, nginx, body200); },
       [&](Env& env, NginxServer& nginx) {
         // Sends 120 of the 200 declared bytes under nginx's own ETag for the file. That match
         // lets nginx accept the If-Range when the second fetch asks it for the rest.
         return reply("200 OK", {"ETag: " + nginx_etag(nginx.root() / env.path.substr(1)), "Content-Length: 200"},
                      body200.substr(0, 120));
       },
       [&](Env& env, NginxServer& nginx, const HttpClient& client, const HttpClient& scripted, TlsServer*) {
         const std::string etag = nginx_etag(nginx.root() / env.path.substr(1));
         EXPECT_EQ(describe(env.fetch(scripted)), "error story_asset_size");
         // The short body is an error for this fetch, but its bytes and validator stay so that the
         // next one can go on at offset 120.
         EXPECT_EQ(env.read(env.files.part), body200.substr(0, 120));
         EXPECT_EQ(env.read(env.files.etag), etag);
         EXPECT_EQ(describe(env.fetch(client)), describe(asset_of(body200, "image/png")));
         const auto sent = nginx_requests(env.path, 1);
         EXPECT_EQ(sent.at(0).range, "bytes=120-");
         EXPECT_EQ(sent.at(0).if_range, etag);
         EXPECT_EQ(sent.at(0).status, 206);
       }},
      {"a 200 with an empty body: story_asset_size",
       [&](Env& env, NginxServer& nginx) { put(env, nginx, ""); }, {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         // Zero bytes count as a wrong size even though the reply is complete and consistent.
         EXPECT_EQ(describe(env.fetch(client)), "error story_asset_size");
       }},
      {"Content-Length 134217729: story_asset_size before the partial file is opened",
       {}, [&](Env&, NginxServer&) { return reply("200 OK", {"ETag: \"v1\"", "Content-Length: 134217729"}, "abc"); },
       [&](Env& env, NginxServer&, const HttpClient&, const HttpClient& scripted, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(scripted)), "error story_asset_size");
         // The header alone settles it: 134217729 is one byte over 128 MiB. Neither file may
         // appear, although the reply did carry a validator and a few bytes.
         EXPECT_FALSE(env.has(env.files.part));
         EXPECT_FALSE(env.has(env.files.etag));
       }},
      {"a body growing past 128 MiB without a declared length: story_asset_size",
       {},
       [&](Env&, NginxServer&) {
         // With no Content-Length, the size becomes known only by counting while the body arrives,
         // so the limit has to be checked chunk by chunk.
         return reply("200 OK", {}, std::string(kMaxAssetBytes + 1, 'z'));
       },
       [&](Env& env, NginxServer&, const HttpClient&, const HttpClient& scripted, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(scripted)), "error story_asset_size");
         // The chunk that would cross the limit is not written.
         EXPECT_LE(fs::file_size(env.files.part), kMaxAssetBytes);
       }},
      {"partial body of 134217727 bytes with its validator resumes at 134217727 (a 128 MiB file from nginx)",
       [&](Env& env, NginxServer& nginx) {
         const fs::path file = put(env, nginx, "");
         // Growing an empty file fills it with zero bytes, which gives a 128 MiB asset without
         // building it in memory. The partial body is grown in the same way, so its zeros match
         // the start of the asset.
         fs::resize_file(file, kMaxAssetBytes);
         env.write(env.files.part, "");
         fs::resize_file(env.files.part, kMaxAssetBytes - 1);
         // Taken after the resize, because the length is part of nginx's validator.
         env.write(env.files.etag, nginx_etag(file));
       },
       {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         const Fetched fetched = env.fetch(client);
         ASSERT_TRUE(fetched && *fetched) << describe(fetched);
         EXPECT_EQ((*fetched)->bytes, kMaxAssetBytes);
         const auto sent = nginx_requests(env.path, 1);
         EXPECT_EQ(sent.at(0).range, "bytes=134217727-");
         // Offset 134217727 is the last byte of the file, so one byte completes it. This is the
         // largest partial body that still resumes.
         EXPECT_EQ(sent.at(0).body_bytes, 1u);
       }},
      {"partial body of 134217728 bytes restarts at 0; a Content-Length of 134217728 is accepted",
       [&](Env& env, NginxServer& nginx) {
         const fs::path file = put(env, nginx, "");
         fs::resize_file(file, kMaxAssetBytes);
         env.write(env.files.part, "");
         // A partial body already at the limit has no room for another byte, so no Range is sent.
         // This differs from the complete 200-byte body above, which does ask for a range and gets
         // a 416.
         fs::resize_file(env.files.part, kMaxAssetBytes);
         env.write(env.files.etag, nginx_etag(file));
       },
       {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         const Fetched fetched = env.fetch(client);
         ASSERT_TRUE(fetched && *fetched) << describe(fetched);
         EXPECT_EQ((*fetched)->bytes, kMaxAssetBytes);
         const auto sent = nginx_requests(env.path, 1);
         EXPECT_EQ(sent.at(0).range, "");
         EXPECT_EQ(sent.at(0).status, 200);
       }},
      {"404 from nginx: .part and .etag removed, .json kept, missing",
       [&](Env& env, NginxServer&) {
         env.write(env.files.part, "abc");
         env.write(env.files.etag, "\"v1\"");
         env.write(env.files.json, "{}");
       },
       {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         // An absent asset is a success without a value, so callers can tell it from a failed
         // fetch.
         EXPECT_EQ(describe(env.fetch(client)), "missing");
         EXPECT_FALSE(env.has(env.files.part));
         EXPECT_FALSE(env.has(env.files.etag));
         EXPECT_TRUE(env.has(env.files.json));
       }},
      {"410: missing", {}, [&](Env&, NginxServer&) { return reply("410 Gone", {"Content-Length: 0"}, ""); },
       [&](Env& env, NginxServer&, const HttpClient&, const HttpClient& scripted, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(scripted)), "missing");
       }},
      {"a redirect from nginx (a folder without its slash) is a status error naming the path",
       [&](Env& env, NginxServer& nginx) { fs::create_directories(nginx.root() / env.path.substr(1)); },
       {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(client)), "error story_asset_status 301 Moved Permanently " + env.path);
       }},
      {"500 with a query: the status error names the path without the query",
       {},
       [&](Env&, NginxServer&) { return reply("500 Internal Server Error", {"Content-Length: 0"}, ""); },
       [&](Env& env, NginxServer&, const HttpClient&, const HttpClient& scripted, TlsServer*) {
         // Alters the URL after `files` was worked out, which does no harm here because this case
         // looks at the error text alone.
         env.url += "?v=2";
         EXPECT_EQ(describe(env.fetch(scripted)), "error story_asset_status 500 Internal Server Error " + env.path);
       }},
      {"uppercase extension: octet-stream unless the reply says image/ (nginx does; with a parameter too)",
       [&](Env& env, NginxServer& nginx) { put(env, nginx, body200); },
       [&](Env&, NginxServer&) { return reply("200 OK", {"Content-Type: text/plain", "Content-Length: 200"}, body200); },
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient& scripted, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(scripted)), describe(asset_of(body200, "application/octet-stream")));
         // Has the same path but its own temporary folder, so nginx is asked with an empty cache
         // and not with what the scripted reply left behind.
         Env other(env.path);
         EXPECT_EQ(describe(other.fetch(client)), describe(asset_of(body200, "image/png")));
       },
       ".PNG"},
      {"pinned webp: download_object, media type from the extension whatever the reply says",
       {}, [&](Env&, NginxServer&) { return reply("200 OK", {"Content-Type: text/plain", "Content-Length: 200"}, body200); },
       [&](Env& env, NginxServer&, const HttpClient&, const HttpClient& scripted, TlsServer*) {
         // The pin holds the URL, the digest and the size. The digest is known in advance, so no
         // receipt is needed to trust the object later, and none is written.
         EXPECT_EQ(describe(env.fetch(scripted, Pin{env.url, sha256_hex(body200), 200})),
                   describe(asset_of(body200, "image/webp")));
         EXPECT_EQ(env.transfer->total, 200u);
         EXPECT_FALSE(env.has(env.files.json));
       },
       ".webp"},
      {"pinned asset that nginx does not have: missing, its size taken back off the total",
       {}, {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         EXPECT_EQ(describe(env.fetch(client, Pin{env.url, sha256_hex(body200), 200})), "missing");
         // A pinned size can be counted before the request is sent. When the asset turns out to be
         // absent, those 200 bytes have to come off again or the progress could never reach its
         // total.
         EXPECT_EQ(env.transfer->total, 0u);
       }},
      {"pinned digest that is not 64 lowercase hex digits never becomes a file name",
       {}, {},
       [&](Env& env, NginxServer&, const HttpClient& client, const HttpClient&, TlsServer*) {
         // Used as a file name under the objects folder, this text would lead out of it. It is
         // refused before a request goes out, so the log has no entry for the path.
         EXPECT_EQ(describe(env.fetch(client, Pin{env.url, "../../library", 200})), "error story_asset_pin");
         EXPECT_TRUE(nginx_requests(env.path, 0).empty());
       }},
  };

  std::size_t index = 0;
  // An ASSERT inside a case's function leaves that function only, so the loop goes on to the next
  // row.
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    ++index;
    // The number gives each case a URL and log entries of its own. Two cases with one path would
    // see each other's requests in nginx_requests.
    Env env("/assets/case" + std::to_string(index) + std::string(row.extension));
    if (row.arrange) row.arrange(env, *nginx_);
    std::unique_ptr<TlsServer> server;
    HttpClient scripted;
    if (row.script) {
      // Calls `script` after `arrange`, because some scripts read the ETag of a file that
      // `arrange` has just put on nginx. Each scripted server has its own port, so it needs a
      // client of its own.
      server = std::make_unique<TlsServer>(ca_->issue({"site-a.test"}), TlsServer::scripted(row.script(env, *nginx_)));
      scripted = client_to(*ca_, server->port());
    }
    row.act_and_check(env, *nginx_, nginx_client_, scripted, server.get());
  }
}

TEST_F(AssetCache, CancelDuringTheBodyPausesAndTheNextFetchResumesWhereThePartialEnds) {
  Env env("/assets/cancelled.png");
  const std::string body = content(2000);
  const fs::path file = nginx_->put(env.path.substr(1), body);
  // The scripted server hands out nginx's validator, so the partial body it leaves can be resumed
  // from nginx.
  const std::string etag = nginx_etag(file);
  // The scripted server sends half of the body, waits until the client has written it and
  // sets the cancel flag, then sends the rest: the client sees the flag at that chunk.
  const std::shared_ptr<Transfer> transfer = env.transfer;
  TlsServer server(ca_->issue({"site-a.test"}), [&](TlsSession& session) -> Task<void> {
    co_await session.read_head();
    const std::string first_half = "HTTP/1.1 200 OK\r\nETag: " + etag + "\r\nContent-Length: 2000\r\n\r\n" + body.substr(0, 1000);
    co_await session.write(first_half);
    while (transfer->bytes.load() < 1000) co_await session.pause(std::chrono::milliseconds(1));
    // Set only after the client has counted 1000 bytes. An earlier flag could stop the fetch with
    // less on disk, and the offset checked below would not be certain.
    transfer->cancelled = true;
    co_await session.write(std::string_view(body).substr(1000));
    co_await session.close();
  });
  EXPECT_EQ(describe(env.fetch(client_to(*ca_, server.port()))), "error paused");
  // The second half was sent but must not be written once the flag is set, so the file ends at
  // exactly 1000 bytes.
  EXPECT_EQ(env.read(env.files.part), body.substr(0, 1000));
  EXPECT_EQ(env.read(env.files.etag), etag);

  // The old transfer is still marked as cancelled and would pause the next fetch too.
  env.transfer = std::make_shared<Transfer>();
  EXPECT_EQ(describe(env.fetch(nginx_client_)), describe(asset_of(body, "image/png")));
  const auto sent = nginx_requests(env.path, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].range, "bytes=1000-");
  EXPECT_EQ(sent[0].if_range, etag);
  EXPECT_EQ(sent[0].status, 206);
}

// The cache files of one URL belong to one fetch at a time: a second fetch of the URL waits
// for the first and then revalidates what it stored, instead of writing into the same
// partial body at once.
TEST_F(AssetCache, TwoFetchesOfOneUrlRunOneAfterTheOther) {
  Env env("/assets/shared.png");
  // 4 MiB keep the first fetch busy long enough for the second to start while it is still running.
  const std::string body = content(4 << 20);
  nginx_->put(env.path.substr(1), body);
  auto both = [&]() -> Task<std::pair<Fetched, Fetched>> {
    auto executor = co_await asio::this_coro::executor;
    // An empty value means that the fetch has not finished yet, so these two serve both as results
    // and as the signal the loop below waits for.
    std::optional<Fetched> first;
    std::optional<Fetched> second;
    auto run = [&](std::optional<Fetched>& out) -> Task<void> {
      out = co_await fetch_cached_asset(nginx_client_, env.transfer, env.objects, env.partials, env.url, std::nullopt);
    };
    // Detached coroutines write through references into this coroutine's frame. It must not return
    // before both are done, or they would write to storage that no longer exists.
    asio::co_spawn(executor, run(first), asio::detached);
    asio::co_spawn(executor, run(second), asio::detached);
    asio::steady_timer timer(executor);
    while (!first || !second) {
      timer.expires_after(std::chrono::milliseconds(2));
      // Waiting on the timer gives the executor back to the two fetches. A plain loop would hold
      // its thread and could keep them from running.
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return std::pair{std::move(*first), std::move(*second)};
  };
  const auto [first, second] = run_task(both());
  EXPECT_EQ(describe(first), describe(asset_of(body, "image/png")));
  EXPECT_EQ(describe(second), describe(asset_of(body, "image/png")));
  const auto sent = nginx_requests(env.path, 2);
  ASSERT_EQ(sent.size(), 2u);
  // One full reply followed by a 304 proves the order. Had the two overlapped, the second would
  // have found no receipt and would have asked for the whole body as well.
  EXPECT_EQ(sent[0].status, 200);
  EXPECT_EQ(sent[1].status, 304);
  EXPECT_NE(sent[1].if_none_match, "");
}

}  // namespace
}  // namespace velmora::offline
