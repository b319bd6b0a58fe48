/*
 * Pins how a file on disk becomes a scheme response, and how a cover request finds a stored object
 * by its digest. The file tests write into a temporary directory, call send_file_response and
 * compare status, headers and body; read_through first gathers a streamed body into the response.
 * The cover tests list one object in two chapters of the library, then ask serve_cover_request for
 * it. Header lists are compared in order, so a header that moves fails as surely as one with a
 * wrong value.
 */
#include "app/src/offline/cover_scheme.hpp"

#include <gtest/gtest.h>

#include "app/src/offline/file_response.hpp"
#include "tests/offline/offline_fixture.hpp"

namespace velmora::offline {
namespace {

using framework::HeaderList;
using framework::SchemeResponse;
using namespace testing_support;

// The order here is part of the check. Callers append Content-Range first, if there is one, and
// then Content-Length. plain_response uses another order and has no Accept-Ranges, so this list
// does not fit its answers.
HeaderList security_headers_after(std::string type) {
  return {{"Content-Type", std::move(type)},
          {"X-Content-Type-Options", "nosniff"},
          {"Content-Security-Policy", std::string(kStoryContentSecurityPolicy)},
          {"Accept-Ranges", "bytes"},
          {"Cache-Control", "no-store"}};
}

TEST(FileResponse, PolicyIsTheFixedText) {
  // An edit that changes the policy's length needs a new count here.
  EXPECT_EQ(kStoryContentSecurityPolicy.size(), 301u);
  EXPECT_TRUE(kStoryContentSecurityPolicy.starts_with("default-src 'self'; script-src 'self' 'wasm-unsafe-eval';"));
  EXPECT_TRUE(kStoryContentSecurityPolicy.ends_with("form-action 'none'; frame-ancestors 'none'"));
}

TEST(FileResponse, PlainResponseHeaderOrder) {
  const SchemeResponse response = plain_response(404, "text/plain", {});
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.headers, (HeaderList{{"Content-Type", "text/plain"},
                                          {"Cache-Control", "no-store"},
                                          {"X-Content-Type-Options", "nosniff"},
                                          {"Content-Security-Policy", std::string(kStoryContentSecurityPolicy)}}));
  EXPECT_TRUE(response.body.empty());
}

// Each byte of the file is the digit of its own offset, so a body shows which offsets were read:
// "789" can only be offsets 7 to 9.
class TenByteFile : public ::testing::Test {
 protected:
  velmora::testing::TempDir dir;
  // Members are initialised in the order they are declared, so dir must stay above file.
  std::filesystem::path file = dir.write("ten.bin", "0123456789");

  // No range sends no header at all, while an empty string sends a header with an empty value; the
  // table expects 200 for the first and 416 for the second. The name is in lower case here and
  // "Range" in later tests, so both spellings must be found.
  SchemeResponse get(std::optional<std::string> range, std::string method = "GET") {
    HeaderList headers;
    if (range) headers.emplace_back("range", *range);
    auto response = send_file_response(request(std::move(method), "x://h/ten.bin", headers), file, "image/png");
    // ASSERT_TRUE returns without a value and cannot be used in this function. The check records
    // the error and value_or then supplies a default response, so a failed call never reads a
    // missing value.
    EXPECT_TRUE(response) << response.error();
    return read_through(response.value_or(SchemeResponse{}));
  }
};

TEST_F(TenByteFile, RangeTable) {
  struct Row {
    const char* label;
    std::optional<std::string> range;
    int status;
    std::optional<std::string> content_range;
    std::string body;
  };
  // Ends are inclusive and cut to the file: a suffix of 3 starts at 10 - 3 = 7, a suffix of 20
  // starts at 0, and an end of 100 becomes 9. A range that is malformed, multiple or out of reach
  // gives 416, not the whole file. Only a value with a control byte other than tab, or a byte
  // above 0x7e, counts as no range at all. 18446744073709551616 is 2^64, one more than 64 bits can
  // hold.
  const Row rows[] = {
      {"no range", std::nullopt, 200, std::nullopt, "0123456789"},
      {"open from 0", "bytes=0-", 206, "bytes 0-9/10", "0123456789"},
      {"suffix of 3", "bytes=-3", 206, "bytes 7-9/10", "789"},
      {"suffix of 20", "bytes=-20", 206, "bytes 0-9/10", "0123456789"},
      {"end past the size", "bytes=5-100", 206, "bytes 5-9/10", "56789"},
      {"plus signs", "bytes=+2-+4", 206, "bytes 2-4/10", "234"},
      {"open from 10", "bytes=10-", 416, "bytes */10", ""},
      {"start after end", "bytes=3-2", 416, "bytes */10", ""},
      {"suffix of 0", "bytes=-0", 416, "bytes */10", ""},
      {"dash alone", "bytes=-", 416, "bytes */10", ""},
      {"nothing after the unit", "bytes=", 416, "bytes */10", ""},
      {"two ranges", "bytes=0-1,3-4", 416, "bytes */10", ""},
      {"space after the equals sign", "bytes= 0-1", 416, "bytes */10", ""},
      {"capital unit", "Bytes=0-1", 416, "bytes */10", ""},
      {"empty value", "", 416, "bytes */10", ""},
      {"no dash", "bytes=5", 416, "bytes */10", ""},
      {"sign alone", "bytes=+-", 416, "bytes */10", ""},
      {"above 64 bits", "bytes=18446744073709551616-", 416, "bytes */10", ""},
      {"other unit", "items=0-1", 416, "bytes */10", ""},
      {"byte above 0x7e is ignored", "bytes=0-1\xc3\xa9", 200, std::nullopt, "0123456789"},
      {"control byte is ignored", "bytes=0-1\r", 200, std::nullopt, "0123456789"},
      {"tab is not ignored", "bytes=0-1\t", 416, "bytes */10", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const SchemeResponse response = get(row.range);
    EXPECT_EQ(response.status, row.status);
    HeaderList expected = security_headers_after("image/png");
    if (row.content_range) expected.emplace_back("Content-Range", *row.content_range);
    // The length is that of the part sent, so "bytes=-3" gives 3. A 416 carries no Content-Length.
    if (row.status != 416) expected.emplace_back("Content-Length", std::to_string(row.body.size()));
    EXPECT_EQ(response.headers, expected);
    EXPECT_EQ(response.body, row.body);
  }
}

// With GET the same range would give 206 and two bytes. With HEAD the status stays 200, no
// Content-Range appears, and the length is the full 10 although the body is empty.
TEST_F(TenByteFile, HeadIgnoresTheRangeAndSendsTheWholeLength) {
  const SchemeResponse response = get("bytes=0-1", "HEAD");
  EXPECT_EQ(response.status, 200);
  HeaderList expected = security_headers_after("image/png");
  expected.emplace_back("Content-Length", "10");
  EXPECT_EQ(response.headers, expected);
  EXPECT_TRUE(response.body.empty());
}

TEST(FileResponse, EmptyFile) {
  velmora::testing::TempDir dir;
  const auto file = dir.write("empty", "");
  auto whole = send_file_response(request("GET", "x://h/e"), file, "text/plain");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->headers.back(), (std::pair<std::string, std::string>{"Content-Length", "0"}));
  // An empty file has no offset 0, so even "bytes=0-" cannot be met, though the same request
  // without a range gives 200.
  for (const char* range : {"bytes=0-", "bytes=-1", "bytes=0-0"}) {
    SCOPED_TRACE(range);
    auto response = send_file_response(request("GET", "x://h/e", {{"Range", range}}), file, "text/plain");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 416);
    EXPECT_EQ(response->headers.back(), (std::pair<std::string, std::string>{"Content-Range", "bytes */0"}));
  }
}

TEST(FileResponse, SizeLimitComesBeforeTheMethod) {
  velmora::testing::TempDir dir;
  const auto exact = dir / "exact";
  const auto over = dir / "over";
  // resize_file needs an existing file, so an empty one is written first and then extended; the
  // test never has to build the content in memory.
  std::filesystem::resize_file(dir.write("exact", ""), kMaxServedFileBytes);
  std::filesystem::resize_file(dir.write("over", ""), kMaxServedFileBytes + 1);
  auto served = send_file_response(request("HEAD", "x://h/exact"), exact, "image/png");
  ASSERT_TRUE(served);
  // 134217728 is 128 * 1024 * 1024. A file of exactly the limit is served; one byte more is
  // refused even for HEAD, which sends no body.
  EXPECT_EQ(served->headers.back().second, "134217728");
  EXPECT_EQ(send_file_response(request("HEAD", "x://h/over"), over, "image/png").error(), "story_size");
  // A missing file is an error of the call, not a response with status 404.
  EXPECT_FALSE(send_file_response(request("GET", "x://h/missing"), dir / "missing", "image/png"));
}

TEST(FileResponse, LargeBodiesReadInPartsMatchTheFile) {
  velmora::testing::TempDir dir;
  std::string content(9u << 20, '\0');
  // The value mostly grows by one per byte and sometimes by two: offset 42 holds 5502 >> 7 = 42
  // and offset 43 holds 5633 >> 7 = 44. A body shifted by one byte therefore fails to match, which
  // a constant fill would hide.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 7);
  const auto file = dir.write("big", content);
  auto whole = send_file_response(request("GET", "x://h/big"), file, "video/mp4");
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->body.empty()) << "streamed, not held in memory";
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of content, as EXPECT_EQ
  // would.
  EXPECT_TRUE(read_through(std::move(*whole)).body == content);
  auto tail = send_file_response(request("GET", "x://h/big", {{"Range", "bytes=1-"}}), file, "video/mp4");
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->status, 206);
  EXPECT_TRUE(read_through(std::move(*tail)).body == std::string_view(content).substr(1));
}

// The answer's length is fixed when the file is opened; bytes lost after that fail the read
// instead of ending the body early under a "Content-Length" it no longer meets.
TEST(FileResponse, AFileCutAfterTheAnswerFailsItsStream) {
  velmora::testing::TempDir dir;
  const auto file = dir.write("cut", std::string(1u << 20, 'x'));
  auto response = send_file_response(request("GET", "x://h/cut"), file, "video/mp4");
  ASSERT_TRUE(response);
  ASSERT_TRUE(response->stream);
  EXPECT_EQ(response->headers.back(), (std::pair<std::string, std::string>{"Content-Length", "1048576"}));
  // The cut must fall between the call that fixes the length at 1048576 and the read of the body,
  // which then finds only 1000 bytes.
  std::filesystem::resize_file(file, 1000);
  EXPECT_EQ(framework::read_body(*response).error(), "scheme_body_short");
}

// Parameters after the semicolon are ignored, but nothing is trimmed or case-folded: a space at
// either end or a capital letter makes the type unknown.
TEST(CoverImageType, Table) {
  EXPECT_TRUE(is_cover_image_type("image/png"));
  EXPECT_TRUE(is_cover_image_type("image/jpeg"));
  EXPECT_TRUE(is_cover_image_type("image/webp;q=1"));
  EXPECT_FALSE(is_cover_image_type("image/gif"));
  EXPECT_FALSE(is_cover_image_type("image/png "));
  EXPECT_FALSE(is_cover_image_type("Image/PNG"));
  EXPECT_FALSE(is_cover_image_type(" image/png"));
}

// Both chapters list the same digest, first as text and then as an image, so a lookup that stops
// at the first listing would fail. The size 7 is the length of "PNGDATA".
class CoverScheme : public ::testing::Test {
 protected:
  OfflineRoot root;
  std::string digest = store_object(root.dir, "PNGDATA");

  void SetUp() override {
    Chapter first = make_chapter();
    first.objects[digest] = Object{7, "text/plain"};
    Chapter second = make_chapter();
    second.package.id = "2002";
    second.objects[digest] = Object{7, "image/webp; x=1"};
    auto library = root.state->library.lock();
    library->chapters.emplace("jp/1001", first);
    library->chapters.emplace("jp/2002", second);
  }

  SchemeResponse get(const std::string& path, std::string method = "GET") {
    return read_through(serve_cover_request(*root.state, request(std::move(method), url_on(kCoverSchemeName, path))));
  }
};

TEST_F(CoverScheme, ServesTheFirstChapterThatListsTheDigestAsAnImage) {
  const SchemeResponse response = get("/" + digest);
  EXPECT_EQ(response.status, 200);
  // The type is the listing's own text, parameter included, and comes from jp/2002 because jp/1001
  // calls the object plain text.
  EXPECT_EQ(response.headers.at(0), (std::pair<std::string, std::string>{"Content-Type", "image/webp; x=1"}));
  EXPECT_EQ(response.body, "PNGDATA");
  EXPECT_EQ(cover_object_url(digest), framework::scheme_base_url(kCoverSchemeName) + digest);
}

TEST_F(CoverScheme, LookupTable) {
  std::string upper = digest;
  // toupper is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Row {
    const char* label;
    std::string path;
    std::string method;
    int status;
  };
  // Extra leading slashes and the query do not count, but the digest must match exactly in length
  // and case. A wrong method also gives 404, not 405.
  const Row rows[] = {
      {"two slashes", "//" + digest, "GET", 200},
      {"with a query", "/" + digest + "?v=2", "GET", 200},
      {"head", "/" + digest, "HEAD", 200},
      {"upper case", "/" + upper, "GET", 404},
      {"63 digits", "/" + digest.substr(1), "GET", 404},
      {"65 digits", "/" + digest + "0", "GET", 404},
      {"percent-encoded digit", "/%3" + digest.substr(1), "GET", 404},
      {"post", "/" + digest, "POST", 404},
      {"not listed", "/" + std::string(64, '0'), "GET", 404},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const SchemeResponse response = get(row.path, row.method);
    EXPECT_EQ(response.status, row.status);
    if (row.status == 404) {
      // Refusals share one header list, whether the path is malformed, the method is wrong or the
      // digest is not listed.
      EXPECT_EQ(response.headers, plain_response(404, "text/plain", {}).headers);
    }
  }
}

TEST_F(CoverScheme, NonImageOrMissingFileGives404) {
  {
    // The inner scope gives up the lock before get asks for a response from the same library.
    auto library = root.state->library.lock();
    library->chapters.at("jp/2002").objects.at(digest).media_type = "image/gif";
  }
  EXPECT_EQ(get("/" + digest).status, 404);
  {
    auto library = root.state->library.lock();
    // The listing is made an image again so that the second 404 can come only from the removed
    // file.
    library->chapters.at("jp/2002").objects.at(digest).media_type = "image/png";
  }
  std::filesystem::remove(root.root() / "objects" / digest);
  EXPECT_EQ(get("/" + digest).status, 404);
}

}  // namespace
}  // namespace velmora::offline
