/*
 * Checks how one object is fetched into a file: bytes gather in a .part file beside the
 * destination, which takes the final name only after size and digest agree. Each test arranges the
 * files on disk and one fake route, calls download, then looks at the result, the two files, the
 * request headers and the Transfer counters. The fixture reads its members at the time of the
 * call, so changes to body or transfer must come first. Failures differ in what they leave: a
 * short body keeps the partial file for resuming, a wrong digest deletes it.
 */
#include "app/src/offline/object_download.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "tests/offline/fake_site.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora::offline {
namespace {

using namespace testing_support;
using velmora::testing::run_task;

// Letters that step by 7 modulo 26, starting a, h, o, v, c, so neighbouring bytes differ and a
// shifted or repeated piece changes the digest. Each byte depends on its index alone, so
// content(4999) is the first 4999 bytes of content(5000).
std::string content(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7) % 26);
  return out;
}

// One object of 5000 bytes with its URL, destination and partial file. The transfer is held by
// shared pointer so that a test can put a new one in place with its counters at zero.
class ObjectDownload : public ::testing::Test {
 protected:
  // An empty digest means the true digest of body; the size passed is body's in either case. The
  // result is true when the file is in place, false when the object is missing and may be, and an
  // error text otherwise.
  Result<bool> download(bool may_be_missing = false, std::string digest = {}) {
    return run_task(download_object(client, transfer, url, dest, digest.empty() ? sha256_hex(body) : digest,
                                    body.size(), may_be_missing));
  }
  std::string read(const std::filesystem::path& path) { return read_file(path).value(); }
  // Looks at the latest request only, and is false when none was made.
  bool has_range_header() const {
    const auto heads = site.requests();
    return !heads.empty() && heads.back().find("Range: ") != std::string::npos;
  }
  // Every route goes to the same path, so a second call replaces the answer for the next download.
  void serve(FakeRoute route) { site.route("/o/obj", std::move(route)); }

  FakeSite site;
  HttpClient client = site.client();
  velmora::testing::TempDir dir;
  std::shared_ptr<Transfer> transfer = std::make_shared<Transfer>();
  std::string body = content(5000);
  std::string url = std::string(kSiteOrigin) + "/o/obj";
  std::filesystem::path dest = dir / "obj";
  std::filesystem::path partial = dir / "obj.part";
};

// The extension is replaced, not added to: abc.zip becomes abc.part. A name that only begins with
// a dot has no extension for std::filesystem, so .hidden keeps its name and gains .part.
TEST(ObjectPaths, PartialFileNames) {
  EXPECT_EQ(partial_path("/x/objects/abc"), "/x/objects/abc.part");
  EXPECT_EQ(partial_path("/x/players/abc.zip"), "/x/players/abc.part");
  EXPECT_EQ(partial_path("/x/.hidden"), "/x/.hidden.part");
}

TEST_F(ObjectDownload, FreshDownloadVerifiesAndRenames) {
  serve({200, "OK", {}, body, {}, 700});
  ASSERT_EQ(download(), Result<bool>(true));
  EXPECT_EQ(read(dest), body);
  EXPECT_FALSE(std::filesystem::exists(partial));
  // The counter must reach the object's full size, since progress is reported from it.
  EXPECT_EQ(transfer->bytes, 5000u);
  // Identity encoding keeps the body equal to the object byte for byte, which the size check and
  // byte ranges depend on.
  EXPECT_NE(site.requests().at(0).find("Accept-Encoding: identity"), std::string::npos);
  EXPECT_FALSE(has_range_header());
}

// A destination with the right digest is accepted before the cancel flag is looked at. Its 5000
// bytes still count as transferred, so progress adds up when some objects were there already.
TEST_F(ObjectDownload, VerifiedDestinationCostsNoRequestEvenWhenCancelled) {
  dir.write("obj", body);
  transfer->cancelled = true;
  ASSERT_EQ(download(), Result<bool>(true));
  EXPECT_TRUE(site.requests().empty());
  EXPECT_EQ(transfer->bytes, 5000u);
}

// The file on disk has the right length, 4999 + 1 bytes, and only its last byte is wrong. A size
// check alone would accept it.
TEST_F(ObjectDownload, WrongDestinationIsDownloadedAgain) {
  dir.write("obj", content(4999) + "!");
  serve({200, "OK", {}, body});
  ASSERT_EQ(download(), Result<bool>(true));
  EXPECT_EQ(read(dest), body);
}

// A size of zero is known to be complete without asking the site, but the empty file must still be
// created at the destination.
TEST_F(ObjectDownload, EmptyObjectNeedsNoRequest) {
  body.clear();
  ASSERT_EQ(download(), Result<bool>(true));
  EXPECT_TRUE(site.requests().empty());
  EXPECT_EQ(read(dest), "");
}

// A partial file of full length only has to be checked: it is renamed if the digest agrees. If
// not, it is deleted and the call fails, so the next call does not meet the same bad bytes.
TEST_F(ObjectDownload, CompletePartialFile) {
  dir.write("obj.part", body);
  ASSERT_EQ(download(), Result<bool>(true));
  EXPECT_TRUE(site.requests().empty());

  // With the finished file still there, the next call would succeed on it and never look at the
  // partial file.
  std::filesystem::remove(dest);
  dir.write("obj.part", content(4999) + "!");
  EXPECT_EQ(download().error(), "object_digest");
  EXPECT_FALSE(std::filesystem::exists(partial));
}

// A partial file of 5005 bytes cannot be the start of an object of 5000, so the request asks for
// the whole object without a range.
TEST_F(ObjectDownload, LongerPartialIsDroppedBeforeTheRequest) {
  dir.write("obj.part", body + "extra");
  serve({200, "OK", {}, body});
  ASSERT_EQ(download(), Result<bool>(true));
  EXPECT_FALSE(has_range_header());
}

// With 1000 bytes kept, the request starts at offset 1000 and the site sends the other 4000. The
// counter ends at 5000 because the kept bytes are included.
TEST_F(ObjectDownload, ResumesWithRange) {
  dir.write("obj.part", body.substr(0, 1000));
  serve({206, "Partial Content", {"Content-Range: bytes 1000-4999/5000"}, body.substr(1000)});
  ASSERT_EQ(download(), Result<bool>(true));
  EXPECT_NE(site.requests().at(0).find("Range: bytes=1000-"), std::string::npos);
  EXPECT_EQ(read(dest), body);
  EXPECT_EQ(transfer->bytes, 5000u);
}

// A 200 reply carries the object from byte 0, so the 8 kept bytes must be dropped and not appended
// to. The counter starts again too: 5000, not 5008.
TEST_F(ObjectDownload, FullReplyToARangeStartsOver) {
  dir.write("obj.part", "garbage!");
  serve({200, "OK", {}, body});
  ASSERT_EQ(download(), Result<bool>(true));
  EXPECT_EQ(read(dest), body);
  EXPECT_EQ(transfer->bytes, 5000u);
}

// Each row gives one reply and what must remain of the partial file. Refused replies leave it as
// it was, so a bad answer does not cost the bytes already fetched.
TEST_F(ObjectDownload, ReplyRules) {
  struct Row {
    const char* label;
    std::size_t partial;  // bytes already on disk
    FakeRoute route;
    bool may_be_missing;
    Result<bool> expected;
    // Bytes in the partial file after the call; 0 also stands for no file.
    std::size_t partial_after;
  };
  const std::string rest = body.substr(1000);
  // Content-Range must match the expected text exactly, down to case, spaces and total. A 206 is
  // refused when no range was asked for. A body of 3000 bytes stays for resuming, and one of 7000
  // leaves just 5000 on disk.
  const Row rows[] = {
      {"range total as asterisk", 1000, {206, "Partial", {"Content-Range: bytes 1000-4999/*"}, rest}, false,
       fail("object_range"), 1000},
      {"shorter range", 1000, {206, "Partial", {"Content-Range: bytes 1000-4998/5000"}, rest}, false,
       fail("object_range"), 1000},
      {"capital unit", 1000, {206, "Partial", {"Content-Range: Bytes 1000-4999/5000"}, rest}, false,
       fail("object_range"), 1000},
      {"extra spaces", 1000, {206, "Partial", {"Content-Range: bytes  1000-4999/5000"}, rest}, false,
       fail("object_range"), 1000},
      {"no content range", 1000, {206, "Partial", {}, rest}, false, fail("object_range"), 1000},
      {"206 without range", 0, {206, "Partial", {"Content-Range: bytes 0-4999/5000"}, body}, false,
       fail("object_status"), 0},
      {"304", 0, {304, "Not Modified", {}, ""}, false, fail("object_status"), 0},
      {"204", 0, {204, "No Content", {}, ""}, false, fail("object_status"), 0},
      {"404 required", 1000, {404, "Not Found", {}, ""}, false, fail(http_status_error(404)), 1000},
      {"416 keeps partial", 1000, {416, "Range Not Satisfiable", {}, ""}, false, fail(http_status_error(416)), 1000},
      {"404 may be missing", 1000, {404, "Not Found", {}, ""}, true, Result<bool>(false), 1000},
      {"410 may be missing", 0, {410, "Gone", {}, ""}, true, Result<bool>(false), 0},
      {"short body", 0, {200, "OK", {}, body.substr(0, 3000)}, false, fail("object_size"), 3000},
      {"long body", 0, {200, "OK", {}, body + std::string(2000, 'x'), {}, 1000}, false, fail("object_size"), 5000},
  };
  for (const Row& row : rows) {
    // Both files go before each row, as a destination or partial file from an earlier row would
    // change the request.
    std::filesystem::remove(dest);
    std::filesystem::remove(partial);
    if (row.partial > 0) dir.write("obj.part", body.substr(0, row.partial));
    transfer = std::make_shared<Transfer>();
    transfer->total = 5000;
    serve(row.route);
    EXPECT_EQ(download(row.may_be_missing), row.expected) << row.label;
    const bool partial_exists = std::filesystem::exists(partial);
    EXPECT_EQ(partial_exists ? std::filesystem::file_size(partial) : 0u, row.partial_after) << row.label;
    EXPECT_FALSE(std::filesystem::exists(dest)) << row.label;
    if (row.expected == Result<bool>(false)) {
      // An object that may be missing no longer belongs to the work: its 5000 bytes come off the
      // total, 5000 - 5000 = 0. Kept partial bytes are not counted either, although the file
      // stays.
      EXPECT_EQ(transfer->total, 0u) << row.label;
      EXPECT_EQ(transfer->bytes, 0u) << row.label;
    }
  }
}

// The digest of a resumed download covers the bytes the partial file holds when the reply is
// appended, not the ones it held when its length was read, nor the ones that were meant.
TEST_F(ObjectDownload, ResumedFileFailsItsDigestWhenItsBytesAreNotTheObject) {
  struct Row {
    const char* label;
    // In every row this is 1000 bytes long, so each request asks for bytes=1000-.
    std::string kept;                     // the partial file before the call
    std::function<void()> before_answer;  // what happens to it while the request is out
    std::string rest;                     // what the site sends from byte 1000
  };
  std::string corrupt = body.substr(0, 1000);
  // Flipping one bit changes the byte and keeps the length, so only the digest can notice.
  corrupt[10] ^= 1;
  std::string wrong_rest = body.substr(1000);
  // Byte 2500 of the rest is byte 3500 of the object.
  wrong_rest[2500] ^= 1;
  // The bytes are captured by copy because the function runs later, while the request is being
  // answered.
  const auto change_partial = [this](std::string bytes) {
    return [this, bytes] { dir.write("obj.part", bytes); };
  };
  // In the grown and shrunk rows the file would end at 1001 + 4000 = 5001 or 999 + 4000 = 4999
  // bytes, yet the error is still object_digest, not object_size.
  const Row rows[] = {
      {"corrupt kept bytes", corrupt, nullptr, body.substr(1000)},
      {"kept bytes corrupted after their length was read", body.substr(0, 1000), change_partial(corrupt),
       body.substr(1000)},
      {"partial file grew after its length was read", body.substr(0, 1000), change_partial(body.substr(0, 1001)),
       body.substr(1000)},
      {"partial file shrank after its length was read", body.substr(0, 1000), change_partial(body.substr(0, 999)),
       body.substr(1000)},
      {"corrupt rest", body.substr(0, 1000), nullptr, wrong_rest},
  };
  for (const Row& row : rows) {
    std::filesystem::remove(dest);
    dir.write("obj.part", row.kept);
    transfer = std::make_shared<Transfer>();
    FakeRoute route{206, "Partial", {"Content-Range: bytes 1000-4999/5000"}, row.rest};
    route.on_request = row.before_answer;
    serve(route);
    EXPECT_EQ(download().error(), "object_digest") << row.label;
    EXPECT_NE(site.requests().back().find("Range: bytes=1000-"), std::string::npos) << row.label;
    EXPECT_FALSE(std::filesystem::exists(partial)) << row.label;
    EXPECT_FALSE(std::filesystem::exists(dest)) << row.label;
    // Progress goes by the length read at the start plus the bytes received, 1000 + 4000, whatever
    // happened to the file in between.
    EXPECT_EQ(transfer->bytes, 5000u) << row.label;
  }

  // The next call starts from nothing and brings the object.
  serve({200, "OK", {}, body});
  ASSERT_EQ(download(), Result<bool>(true));
  EXPECT_EQ(read(dest), body);
}

// The first call ends 3000 bytes short and keeps its 2000. The second route answers only for a
// range from 2000, so success shows that the kept bytes were used.
TEST_F(ObjectDownload, ShortBodyResumesOnTheNextCall) {
  serve({200, "OK", {}, body.substr(0, 2000)});
  EXPECT_EQ(download().error(), "object_size");
  serve({206, "Partial", {"Content-Range: bytes 2000-4999/5000"}, body.substr(2000)});
  ASSERT_EQ(download(), Result<bool>(true));
  EXPECT_EQ(read(dest), body);
}

// Digests are compared as text and sha256_hex writes lowercase, so the same value in capitals is a
// mismatch. The download is then treated as corrupt and its partial file removed.
TEST_F(ObjectDownload, UppercaseDigestNeverVerifies) {
  serve({200, "OK", {}, body});
  std::string upper = sha256_hex(body);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(download(false, upper).error(), "object_digest");
  EXPECT_FALSE(std::filesystem::exists(partial));
}

// No route is set and no file exists; the flag alone must end the call, before a request goes out.
TEST_F(ObjectDownload, CancelledBeforeTheRequest) {
  transfer->cancelled = true;
  EXPECT_EQ(download().error(), "paused");
  EXPECT_TRUE(site.requests().empty());
}

// Cancelling in the middle of a body gives paused, not a size error, and leaves the partial file
// for a later resume.
TEST_F(ObjectDownload, CancelWhileTheBodyArrivesKeepsWhatWasWritten) {
  // A stalled body: the first part arrives, then the server waits far longer than the test.
  FakeRoute stalled{200, "OK", {}, body, {}, 1000, std::chrono::milliseconds(300)};
  serve(stalled);
  // download blocks this thread, so a second one sets the flag. It waits for the first 1000 bytes,
  // with a limit of 10 seconds so that the join below returns even if none arrive.
  std::thread canceller([this] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (transfer->bytes.load() < 1000 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    transfer->cancelled = true;
  });
  EXPECT_EQ(download().error(), "paused");
  // Joined before any ASSERT can leave the test, because destroying a thread that is still
  // joinable ends the program.
  canceller.join();
  ASSERT_TRUE(std::filesystem::exists(partial));
  const auto kept = std::filesystem::file_size(partial);
  EXPECT_GE(kept, 1000u);
  EXPECT_LT(kept, 5000u);
  // The body comes in pieces of 1000 bytes, so a multiple of 1000 shows that no received piece was
  // written in part.
  EXPECT_EQ(kept % 1000, 0u);
}

}  // namespace
}  // namespace velmora::offline
