/*
 * Tests the requests that read and change the download queue, with no worker running: parsing
 * targets, enqueueing, status, and the pause, resume, retry and remove actions. JSON text is
 * parsed into targets or passed on as arguments, the request works on the library inside
 * OfflineState, and the tests compare the reply with the queue in memory and the library file on
 * disk. A change must reach the disk or be undone, and a request that changes nothing must not
 * write. Saves are made to fail by putting a plain file where the root folder belongs.
 */
#include "app/src/offline_queue/queue_requests.hpp"

#include <gtest/gtest.h>

#include "app/src/offline_queue/offline_targets.hpp"
#include "app/src/offline_queue/queue_model.hpp"
#include "tests/offline_queue/queue_fixture.hpp"

namespace velmora::offline {
namespace {

using namespace testing_support;

// Community targets need a chapter id in UUID form; the jp and intl rows below get by with short
// free names.
constexpr std::string_view kUuid = "123e4567-e89b-12d3-a456-426614174000";

// Sets only the server and package id, which the map keys such as jp/e1 are made from; the other
// fields keep their defaults.
Chapter installed(std::string server, std::string id) {
  Chapter chapter;
  chapter.server = std::move(server);
  chapter.package.id = std::move(id);
  return chapter;
}

// For a community story an episode equal to the chapter means the same as none, so both forms must
// normalize to one value or the same story could be queued twice. A jp episode stays as given.
TEST(QueueModel, NormalFormAndSavedTest) {
  EXPECT_EQ(normalize_request_item({"community", std::string(kUuid), std::string(kUuid)}),
            normalize_request_item({"community", std::string(kUuid), std::nullopt}));
  EXPECT_EQ(normalize_request_item({"jp", "c1", "e1"}).episode, "e1");

  ChapterMap chapters;
  chapters.emplace("jp/c1", installed("jp", "c1"));
  // A target with an episode is looked up by that episode. The entry jp/c1 therefore does not make
  // episode e1 of chapter c1 saved; the entry jp/e1 does.
  EXPECT_FALSE(is_saved({"jp", "c1", "e1"}, chapters));
  chapters.emplace("jp/e1", installed("jp", "e1"));
  EXPECT_TRUE(is_saved({"jp", "c1", "e1"}, chapters));
  EXPECT_TRUE(is_saved({"jp", "c1", std::nullopt}, chapters));
}

// The caller takes the snapshot under the library lock, edits, and saves while still holding it,
// so nobody else sees a change that may be undone.
TEST(QueueModel, ChangeRuleWritesOnlyChangesAndUndoesAFailedSave) {
  QueueRoot root;
  {
    auto library = root.state->library.lock();
    library->queue = {job("jp", "c1", "e1")};
    const QueueSnapshot before = take_queue_snapshot(*library);
    // job() uses the episode as title, so this assignment leaves the queue equal to the snapshot.
    // The call succeeds without creating a file.
    library->queue[0].title = "e1";  // the same value again
    ASSERT_TRUE(save_queue_change(*root.state, *library, before));
  }
  EXPECT_FALSE(root.library_file_exists());

  // Works because nothing has been saved so far, which leaves the root folder's place free for the
  // plain file.
  root.break_saves();
  auto library = root.state->library.lock();
  const QueueSnapshot before = take_queue_snapshot(*library);
  library->queue_paused = true;
  library->queue.push_back(job("jp", "c2", "e2"));
  EXPECT_FALSE(save_queue_change(*root.state, *library, before));
  // Both the queue and its paused flag come back from the snapshot. They are read through the lock
  // already held here.
  EXPECT_EQ(library->queue, before.queue);
  EXPECT_FALSE(library->queue_paused);
}

TEST(OfflineTargets, Limits) {
  // 238 + 2 bytes make 240, though only 239 characters. One more letter gives 240 characters but
  // 241 bytes and is refused, so the limit counts bytes.
  const std::string two_byte_239 = std::string(238, 'a') + "\xC3\xA9";  // 240 bytes
  struct Row {
    const char* label;
    Json items;
    bool accepted;
  };
  // The episode is "e" unless given; nullopt leaves the field out of the object altogether, which
  // the community rows need.
  auto item = [](std::string server, std::string chapter, std::optional<std::string> episode = std::string("e")) {
    Json value = Json::object();
    value.as_object().set("server", Json(std::move(server)));
    value.as_object().set("chapter", Json(std::move(chapter)));
    if (episode) value.as_object().set("episode", Json(std::move(*episode)));
    return value;
  };
  // Names may not hold slashes, backslashes or control characters, U+0085 among them, while
  // spaces, full stops and U+00A0 pass. Server names must match in case. A community id must be a
  // UUID, and its episode, if given, must equal the chapter.
  const Row rows[] = {
      {"240 bytes", Json(JsonArray{item("jp", std::string(240, 'a'))}), true},
      {"241 bytes", Json(JsonArray{item("jp", std::string(241, 'a'))}), false},
      {"two-byte character counts 2", Json(JsonArray{item("jp", two_byte_239)}), true},
      {"two-byte character over", Json(JsonArray{item("jp", two_byte_239 + "a")}), false},
      {"slash", Json(JsonArray{item("jp", "a/b")}), false},
      {"backslash", Json(JsonArray{item("jp", "a\\b")}), false},
      {"tab", Json(JsonArray{item("jp", "a\tb")}), false},
      {"U+0085", Json(JsonArray{item("jp", "a\xC2\x85")}), false},
      {"space, full stop, U+00A0", Json(JsonArray{item("jp", "a b.\xC2\xA0")}), true},
      {"episode slash", Json(JsonArray{item("intl", "c", std::string("e/1"))}), false},
      {"server case", Json(JsonArray{item("JP", "c")}), false},
      {"unknown server", Json(JsonArray{item("kr", "c")}), false},
      {"provider valid id", Json(JsonArray{item("community", std::string(kUuid), std::nullopt)}), true},
      {"provider invalid id", Json(JsonArray{item("community", "not-a-uuid", std::nullopt)}), false},
      {"provider episode differs", Json(JsonArray{item("community", std::string(kUuid), std::string("x"))}), false},
      {"provider episode equals", Json(JsonArray{item("community", std::string(kUuid), std::string(kUuid))}), true},
  };
  for (const Row& row : rows) {
    Json value = Json::object();
    value.as_object().set("items", row.items);
    auto read = parse_offline_targets(value);
    EXPECT_EQ(read.has_value(), row.accepted) << row.label;
    // error() may be read only when parsing failed, so a row wrongly accepted is reported by the
    // check above and skipped here.
    if (!row.accepted && !read) {
      EXPECT_EQ(read.error(), "offline_targets") << row.label;
    }
  }
}

// Two kinds of error are kept apart: broken limits give offline_targets, while JSON of the wrong
// shape gives the reader's own text.
TEST(OfflineTargets, CountAndShape) {
  JsonArray many;
  for (int i = 0; i < 20000; ++i) many.push_back(args(R"({"server":"jp","chapter":"c","episode":"e"})"));
  Json value = Json::object();
  value.as_object().set("items", Json(many));
  EXPECT_TRUE(parse_offline_targets(value));
  // 20000 items are still accepted and item 20001 refuses the list, even though it only repeats
  // the first one.
  many.push_back(many.front());
  value.as_object().set("items", Json(many));
  EXPECT_EQ(parse_offline_targets(value).error(), "offline_targets");

  // A missing items field reads as null, and so does looking for it in something that is not an
  // object, hence the same text twice.
  EXPECT_EQ(parse_offline_targets(args("{}")).error(), "invalid type: null, expected a sequence");
  EXPECT_EQ(parse_offline_targets(args("[1]")).error(), "invalid type: null, expected a sequence")
      << "args not an object";
  EXPECT_EQ(parse_offline_targets(args(R"({"items":[{"chapter":"c"}]})")).error(), "missing field `server`");
  // The number 3 is not an object, so the reader refuses it with its own text before any limit is
  // applied.
  EXPECT_NE(parse_offline_targets(args(R"({"items":[{"server":"jp","chapter":"c"}, 3]})")).error(), "offline_targets");
  // The reader's texts come first: a bad item before a malformed one is not looked at.
  EXPECT_EQ(parse_offline_targets(args(R"({"items":[{"server":"moon","chapter":"c"},{"server":"jp"}]})")).error(),
            "missing field `chapter`");
  auto one = parse_offline_targets(args(R"({"items":[{"server":"intl","chapter":"c","episode":"e","title":"T"}]})"));
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_EQ(one->at(0), (OfflineTarget{"intl", "c", "e", "T"})) << "read as it stands";
}

// Runs requests on a fresh root. There is no worker here, so a queued job stays queued until a
// request changes it.
class QueueRequests : public ::testing::Test {
 protected:
  // A parse error comes back through the same Result as an enqueue error, so tests can compare
  // either one as text.
  Result<Json> enqueue(std::string_view text, bool update = false) {
    auto items = parse_offline_targets(args(text));
    if (!items) return fail(items.error());
    return enqueue_offline_items(*root.state, *items, update);
  }
  // The counts are compared as written JSON, which also pins the names and order of the reply's
  // fields.
  std::string counts(const Result<Json>& reply) { return reply ? write_json(*reply) : "error: " + reply.error(); }
  // One state word per item, in the order the items were asked for. A failed reply would make
  // value() fail, so it suits valid requests only.
  std::vector<std::string> states(std::string_view text) {
    auto reply = offline_status(*root.state, args(text));
    std::vector<std::string> out;
    for (const Json& item : reply.value().find("items")->as_array()) out.push_back(item.find("state")->as_string());
    return out;
  }
  QueueRoot root;
};

// An empty request succeeds with zeros and writes no file. Of two equal items in one request the
// first is queued and the second counts as already queued, because each is checked against the
// queue as it stands by then.
TEST_F(QueueRequests, EnqueueCounts) {
  EXPECT_EQ(counts(enqueue(R"({"items":[]})")), R"({"queued":0,"alreadySaved":0,"alreadyQueued":0})");
  EXPECT_FALSE(root.library_file_exists());

  EXPECT_EQ(counts(enqueue(R"({"items":[{"server":"jp","chapter":"c","episode":"e"},
                                         {"server":"jp","chapter":"c","episode":"e"}]})")),
            R"({"queued":1,"alreadySaved":0,"alreadyQueued":1})");
  EXPECT_TRUE(root.library_file_exists());
  // Loads the file again, which shows that the saved queue and the one in memory are the same.
  EXPECT_EQ(load_library(root.state->root).queue, root.library().queue);
}

// The first item is valid, yet nothing is queued: one jp item without an episode refuses the
// request as a whole. The error is the same one the worker gives a job of that kind.
TEST_F(QueueRequests, MissingEpisodeRefusesTheWholeRequest) {
  EXPECT_EQ(counts(enqueue(R"({"items":[{"server":"jp","chapter":"c","episode":"e"},{"server":"jp","chapter":"c"}]})")),
            "error: story_episode");
  EXPECT_TRUE(root.library().queue.empty());
}

// A failed job does not count as already queued. Asking for it again reuses the job: the state
// becomes queued, the error is cleared and the old title stays, while the update flag is taken
// from the new request.
TEST_F(QueueRequests, FailedJobIsQueuedAgainWithItsTitle) {
  DownloadJob failed = job("jp", "c", "e", DownloadState::failed, "object_size");
  failed.title = "Old title";
  root.set_queue({failed});
  EXPECT_EQ(counts(enqueue(R"({"items":[{"server":"jp","chapter":"c","episode":"e","title":"New"}]})", true)),
            R"({"queued":1,"alreadySaved":0,"alreadyQueued":0})");
  const DownloadJob again = root.library().queue.at(0);
  EXPECT_EQ(again.state, DownloadState::queued);
  EXPECT_EQ(again.error, std::nullopt);
  EXPECT_EQ(again.title, "Old title");
  EXPECT_TRUE(again.update);
}

// A saved episode counts as already saved and stays out of the queue. With update set that check
// no longer stops it, and the job carries the flag so the worker can tell it from a first
// download.
TEST_F(QueueRequests, InstalledTargetSkippedUnlessUpdate) {
  root.state->library.lock()->chapters.emplace("jp/e", installed("jp", "e"));
  const std::string item = R"({"items":[{"server":"jp","chapter":"c","episode":"e"}]})";
  EXPECT_EQ(counts(enqueue(item)), R"({"queued":0,"alreadySaved":1,"alreadyQueued":0})");
  EXPECT_EQ(counts(enqueue(item, true)), R"({"queued":1,"alreadySaved":0,"alreadyQueued":0})");
  EXPECT_TRUE(root.library().queue.at(0).update);
}

// An empty title falls back to the episode and a null one to the chapter when there is no episode.
// The long title has 301 characters of 3 bytes, 903 in all, and is cut to 300 characters or 900
// bytes, never inside a character.
TEST_F(QueueRequests, Titles) {
  std::string long_title;
  for (int i = 0; i < 301; ++i) long_title += "\xE3\x81\x82";  // 301 characters of 3 bytes
  Json request = args(R"({"items":[{"server":"jp","chapter":"c","episode":"e1","title":""},
                                   {"server":"community","chapter":"123e4567-e89b-12d3-a456-426614174000","title":null}]})");
  // Built apart from the raw text above, so that the long title is set as a value and needs no
  // escaping.
  Json third = args(R"({"server":"jp","chapter":"c","episode":"e3"})");
  third.as_object().set("title", Json(long_title));
  request.as_object().find("items")->as_array().push_back(third);
  ASSERT_TRUE(enqueue_offline_items(*root.state, parse_offline_targets(request).value(), false));
  const auto queue = root.library().queue;
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[0].title, "e1");
  EXPECT_EQ(queue[1].title, kUuid);
  EXPECT_EQ(queue[2].title, long_title.substr(0, 900));
}

// A target found in the queue reports its job's state; otherwise it is saved if its chapter is in
// the library and available if not.
TEST_F(QueueRequests, StatusWords) {
  root.set_queue({job("jp", "c", "q"), job("jp", "c", "d", DownloadState::downloading),
                  job("jp", "c", "p", DownloadState::paused), job("jp", "c", "f", DownloadState::failed, "x")});
  root.state->library.lock()->chapters.emplace("jp/s", installed("jp", "s"));
  const std::string items = R"({"items":[{"server":"jp","chapter":"c","episode":"q"},{"server":"jp","chapter":"c","episode":"d"},
      {"server":"jp","chapter":"c","episode":"p"},{"server":"jp","chapter":"c","episode":"f"},
      {"server":"jp","chapter":"c","episode":"s"},{"server":"jp","chapter":"c","episode":"a"}]})";
  EXPECT_EQ(states(items), (std::vector<std::string>{"queued", "downloading", "paused", "failed", "saved", "available"}));
  root.state->library.lock()->queue_paused = true;
  // While the whole queue is paused, a queued job reports paused although its own state has not
  // changed.
  EXPECT_EQ(states(items).front(), "paused");
  EXPECT_EQ(write_json(offline_status(*root.state, args(R"({"items":[]})")).value()), R"({"items":[]})");

  const std::string provider = R"({"items":[{"server":"community","chapter":"123e4567-e89b-12d3-a456-426614174000",
                                            "episode":"123e4567-e89b-12d3-a456-426614174000"}]})";
  // Unpaused again first, or the job enqueued next would report paused and not queued.
  root.state->library.lock()->queue_paused = false;
  ASSERT_TRUE(enqueue(provider));
  // The request names an episode equal to the chapter and the reply has none: status answers with
  // the normal form of the target.
  EXPECT_EQ(write_json(offline_status(*root.state, args(provider)).value()),
            R"({"items":[{"server":"community","chapter":"123e4567-e89b-12d3-a456-426614174000","state":"queued"}]})");
}

// Every row starts from the same paused queue: q queued, p paused, f1 and f2 failed. A row lists
// the states left afterwards in queue order, so a removed job makes its list shorter.
TEST_F(QueueRequests, Actions) {
  struct Row {
    const char* label;
    const char* args;
    std::vector<DownloadState> after;
    bool paused_after;
  };
  using S = DownloadState;
  // Resume frees the queue and the paused job but leaves failed ones alone. Retry does the same
  // and also queues failed jobs, the named ones or, with items null, all of them. Remove without
  // items takes nothing away, the opposite of retry, so a missing list cannot empty the queue.
  const Row rows[] = {
      {"resume", R"({"action":"resume"})", {S::queued, S::queued, S::failed, S::failed}, false},
      {"retry one", R"({"action":"retry","items":[{"server":"jp","chapter":"c","episode":"f1"}]})",
       {S::queued, S::queued, S::queued, S::failed}, false},
      {"retry all", R"({"action":"retry","items":null})", {S::queued, S::queued, S::queued, S::queued}, false},
      {"pause", R"({"action":"pause"})", {S::queued, S::paused, S::failed, S::failed}, true},
      {"remove none", R"({"action":"remove"})", {S::queued, S::paused, S::failed, S::failed}, true},
      {"remove one", R"({"action":"remove","items":[{"server":"jp","chapter":"c","episode":"p"}]})",
       {S::queued, S::failed, S::failed}, true},
  };
  for (const Row& row : rows) {
    // Job p carries an old error so that going back to queued can be seen to clear it.
    root.set_queue({job("jp", "c", "q"), job("jp", "c", "p", S::paused, "old"), job("jp", "c", "f1", S::failed, "x"),
                    job("jp", "c", "f2", S::failed, "y")},
                   true);
    ASSERT_TRUE(offline_queue_action(*root.state, args(row.args))) << row.label;
    const Library library = root.library();
    std::vector<DownloadState> after;
    for (const auto& queued : library.queue) {
      after.push_back(queued.state);
      // A queued job must not show the error of an earlier attempt; failed and paused jobs may
      // keep theirs.
      if (queued.state == S::queued) {
        EXPECT_EQ(queued.error, std::nullopt) << row.label;
      }
    }
    EXPECT_EQ(after, row.after) << row.label;
    EXPECT_EQ(library.queue_paused, row.paused_after) << row.label;
  }
  // No action, one that is not a string and an unknown word all give the same error.
  for (const char* bad : {R"({})", R"({"action":3})", R"({"action":"stop"})"}) {
    EXPECT_EQ(offline_queue_action(*root.state, args(bad)).error(), "offline_action") << bad;
  }
}

// No worker runs here, so the test publishes a transfer itself and watches its cancelled flag,
// which is how a request reaches a download in progress.
TEST_F(QueueRequests, PauseAndRemoveStopTheRunningTransfer) {
  root.set_queue({job("jp", "c", "d", DownloadState::downloading)});
  auto transfer = publish_transfer(root.state->transfer);
  ASSERT_TRUE(offline_queue_action(*root.state, args(R"({"action":"pause"})")));
  EXPECT_TRUE(transfer->cancelled);

  // The second pause changes nothing and writes nothing.
  std::filesystem::remove(root.state->root / std::string(kLibraryFileName));
  // The library file was just deleted, so it would be there again if this call had saved.
  ASSERT_TRUE(offline_queue_action(*root.state, args(R"({"action":"pause"})")));
  EXPECT_FALSE(root.library_file_exists());

  // A new transfer is needed because the first one is cancelled already and would prove nothing
  // about remove.
  transfer = publish_transfer(root.state->transfer);
  ASSERT_TRUE(offline_queue_action(*root.state, args(R"({"action":"remove","items":[{"server":"jp","chapter":"c","episode":"d"}]})")));
  EXPECT_TRUE(root.library().queue.empty());
  EXPECT_TRUE(transfer->cancelled);
}

// Both requests would change the library if they could save: resume the paused flag and the job's
// state, enqueue the length of the queue. Comparing the whole library shows that neither left a
// trace in memory.
TEST_F(QueueRequests, FailedSaveLeavesTheQueue) {
  root.set_queue({job("jp", "c", "p", DownloadState::paused)}, true);
  root.break_saves();
  // Copied before the requests, since root.library() returns the library as it is at the time of
  // the call.
  const Library before = root.library();
  EXPECT_FALSE(offline_queue_action(*root.state, args(R"({"action":"resume"})")));
  EXPECT_FALSE(enqueue(R"({"items":[{"server":"jp","chapter":"c","episode":"n"}]})"));
  EXPECT_EQ(root.library(), before);
}

}  // namespace
}  // namespace velmora::offline
