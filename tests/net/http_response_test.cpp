#include "core/src/net/http_response.hpp"

#include <gtest/gtest.h>

namespace velmora::net {
namespace {

TEST(DecodeChunked, Table) {
  struct Row {
    const char* label;
    std::string input;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world"},
      {"extension ignored", "5;name=x\r\nhello\r\n0\r\n\r\n", "hello"},
      {"upper-case hex and plus", "+A\r\n0123456789\r\n0\r\n", "0123456789"},
      {"trailers ignored", "1\r\nx\r\n0\r\nTrailer: y\r\n\r\n", "x"},
      {"no zero chunk", "5\r\nhello\r\n", std::nullopt},
      {"short chunk", "5\r\nhel", std::nullopt},
      {"no line end", "5", std::nullopt},
      {"bad digit", "g\r\nx\r\n0\r\n", std::nullopt},
      {"lone sign", "+\r\n0\r\n", std::nullopt},
      {"empty size", "\r\n0\r\n", std::nullopt},
      {"beyond 64 bits", "10000000000000000\r\n", std::nullopt},
      {"missing chunk end", "1\r\nx", std::nullopt},
      {"chunk end bytes not examined", "1\r\nxAB0\r\n", "x"},
      {"invalid UTF-8 size line", "1\xff\r\nx\r\n0\r\n", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(decode_chunked(row.input), row.expected) << row.label;
}

TEST(HeaderValue, FirstMatchIgnoringCase) {
  std::string head = "HTTP/1.1 200 OK\r\nLocation: skipped-status-line\r\nX-A: 1\r\nno colon\r\n  location :  /next \r\nLocation: /second";
  EXPECT_EQ(header_value("location: /in-status-line\r\nX: y", "location"), std::nullopt);
  EXPECT_EQ(header_value(head, "LOCATION"), "skipped-status-line");
  EXPECT_EQ(header_value(head, "x-a"), "1");
  EXPECT_EQ(header_value(head, "missing"), std::nullopt);
  EXPECT_TRUE(is_chunked(std::string("ChUnKeD")));
  EXPECT_FALSE(is_chunked(std::string("gzip, chunked")));
  EXPECT_FALSE(is_chunked(std::nullopt));
}

TEST(InterpretResponse, Table) {
  struct Row {
    const char* label;
    std::string raw;
    std::size_t limit;
    Result<HttpOutcome> expected;
  };
  auto response = [](std::uint16_t status, std::string body) -> Result<HttpOutcome> {
    return HttpOutcome(HttpResponse{status, std::move(body)});
  };
  auto redirect = [](std::string to) -> Result<HttpOutcome> { return HttpOutcome(HttpRedirect{std::move(to)}); };
  const Row rows[] = {
      {"content-length ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcdef", 100, response(200, "abcdef")},
      {"404 is a response", "HTTP/1.1 404 Not Found\r\n\r\ngone", 100, response(404, "gone")},
      {"status is second word", "XYZ +201\r\n\r\n", 100, response(201, "")},
      {"relative location", "HTTP/1.1 302 Found\r\nLocation: /p?q=1\r\n\r\nbody", 100, redirect("https://h.test/p?q=1")},
      {"location appended as is", "HTTP/1.1 302 Found\r\nLocation: x\r\n\r\n", 100, redirect("https://h.testx")},
      {"absolute location", "HTTP/1.1 301 Moved\r\nlocation: https://o.test/a\r\n\r\n", 100, redirect("https://o.test/a")},
      {"3xx without location", "HTTP/1.1 301 Moved\r\n\r\n", 100, fail("redirect")},
      {"chunked any case", "HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n\r\n2\r\nab\r\n1\r\nc\r\n0\r\n\r\n", 100, response(200, "abc")},
      {"broken chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n", 100, fail("chunked")},
      {"body at limit", "HTTP/1.1 200 OK\r\n\r\n12345", 5, response(200, "12345")},
      {"body over limit", "HTTP/1.1 200 OK\r\n\r\n123456", 5, fail("size")},
      {"decoded body counts", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n123456\r\n0\r\n\r\n", 5, fail("size")},
      {"no blank line", "HTTP/1.1 200 OK\r\nX: y\r\n", 100, fail("response")},
      {"under four bytes", "HT", 100, fail("response")},
      {"status unreadable", "HTTP/1.1 2OO OK\r\n\r\n", 100, fail("response")},
      {"status too large", "HTTP/1.1 65536 OK\r\n\r\n", 100, fail("response")},
      {"status missing", "HTTP/1.1\r\n\r\n", 100, fail("response")},
  };
  for (const auto& row : rows) {
    auto got = interpret_response(row.raw, "h.test", row.limit);
    ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.label;
    if (!got) {
      EXPECT_EQ(got.error(), row.expected.error()) << row.label;
    } else if (auto* r = std::get_if<HttpResponse>(&*got)) {
      auto& want = std::get<HttpResponse>(*row.expected);
      EXPECT_EQ(r->status, want.status) << row.label;
      EXPECT_EQ(r->body, want.body) << row.label;
    } else {
      EXPECT_EQ(std::get<HttpRedirect>(*got).location, std::get<HttpRedirect>(*row.expected).location) << row.label;
    }
  }
}

}  // namespace
}  // namespace velmora::net
