/*
 * Exercises the preferences, one JSON object in preferences.json in the data folder. The tests
 * change the file behind the application's back and expect the next call to see the new content,
 * so a cache between calls would break them.
 */
#include "app/src/shell/preferences.hpp"

#include <thread>

#include "tests/shell/shell_app.hpp"

namespace velmora::shell::testing {
namespace {

class Preferences : public ShellApp {
 protected:
  fs::path file() const { return data_dir() / "preferences.json"; }
};

TEST_F(Preferences, NoFileReadsNullAndTheFirstWriteCreatesTheFolder) {
  start();
  EXPECT_EQ(get_preference(state(), "locale"), Json());
  EXPECT_FALSE(fs::exists(data_dir()));
  set_preference(state(), "locale", Json("ja"));
  EXPECT_EQ(read_text(file()), R"({"locale":"ja"})");
  EXPECT_EQ(get_preference(state(), "locale"), Json("ja"));
}

TEST_F(Preferences, WritesOnlyWhenTheValueChanges) {
  start();
  struct Case {
    const char* label;
    const char* stored;  // file content before; null: no file
    const char* key;
    const char* value;   // JSON text
    bool written;
    const char* after;   // file content after
  };
  // Objects are equal whatever their key order, but numbers keep their text, so 1 replaces 1.0. An
  // absent key reads as null and yet differs from a stored null, so writing null to it does write.
  // Content that is not exactly one JSON object counts as empty, and the next write drops it:
  // {"theme":{}} x ends as {"locale":"en"}.
  const Case cases[] = {
      {"equal object, other key order", R"({"theme":{"dark":true,"colors":{}}})", "theme",
       R"({"colors":{},"dark":true})", false, R"({"theme":{"dark":true,"colors":{}}})"},
      {"equal text", R"({"locale":"ja"})", "locale", R"("ja")", false, R"({"locale":"ja"})"},
      {"null on an absent key", R"({})", "saveImportOwner", "null", true, R"({"saveImportOwner":null})"},
      {"null where null is stored", R"({"saveImportOwner":null})", "saveImportOwner", "null", false,
       R"({"saveImportOwner":null})"},
      {"1 where 1.0 is stored", R"({"n":1.0})", "n", "1", true, R"({"n":1})"},
      {"existing key keeps its place", R"({"theme":{},"locale":"en"})", "locale", R"("ko")", true,
       R"({"theme":{},"locale":"ko"})"},
      {"new key is appended", R"({"theme":{}})", "route", R"("direct")", true, R"({"theme":{},"route":"direct"})"},
      {"object then other text", R"({"theme":{}} x)", "locale", R"("en")", true, R"({"locale":"en"})"},
      {"JSON null file", "null", "route", R"("native")", true, R"({"route":"native"})"},
      {"array file", "[1,2]", "route", R"("native")", true, R"({"route":"native"})"},
  };
  for (const Case& c : cases) {
    write_text(file(), c.stored);
    // The content cannot show whether an equal value was written again, but the inode can, as long
    // as a write puts a new file in place instead of changing the old one.
    const ino_t before = inode_of(file());
    set_preference(state(), c.key, parse_json(c.value).value());
    EXPECT_EQ(inode_of(file()) != before, c.written) << c.label;
    EXPECT_EQ(read_text(file()), c.after) << c.label;
  }
}

TEST_F(Preferences, ReadsTreatEveryBrokenFileAsEmpty) {
  start();
  // The object is one level; 127 arrays inside make 128.
  const std::string too_deep = "{\"k\":" + std::string(127, '[') + std::string(127, ']') + "}";
  // One array fewer makes 127 levels, the deepest nesting that is still read.
  const std::string deep_enough = "{\"k\":" + std::string(126, '[') + std::string(126, ']') + "}";
  struct Case {
    const char* label;
    std::string stored;
    Json expected;
  };
  // Json() is null, the same answer as for an absent key, so a reader cannot tell a broken file
  // from a missing preference. Trailing text costs the whole object, even though "k" stands
  // complete before it.
  const Case cases[] = {
      {"not JSON", "{", Json()},
      {"a text", R"("locale")", Json()},
      {"trailing text", R"({"k":1}x)", Json()},
      {"nested 128 deep", too_deep, Json()},
      {"nested 127 deep", deep_enough, *parse_json(deep_enough).value().find("k")},
      {"a number keeps its text", R"({"k":1.10})", Json::number("1.10")},
  };
  for (const Case& c : cases) {
    write_text(file(), c.stored);
    EXPECT_EQ(get_preference(state(), "k"), c.expected) << c.label;
  }
}

TEST_F(Preferences, ConcurrentWritersOfDifferentKeysKeepEachOther) {
  start();
  // Setting one key rewrites the whole file, so reading, changing and writing must happen as one
  // step. Otherwise two writers could start from the same content and the later one would drop the
  // other's key. Rounds 0 to 4 leave 4 under each of the 16 keys.
  std::vector<std::thread> writers;
  for (int i = 0; i < 16; ++i) {
    writers.emplace_back([this, i] {
      for (int round = 0; round < 5; ++round) set_preference(state(), "key" + std::to_string(i), Json(round));
    });
  }
  for (auto& writer : writers) writer.join();
  Json stored = load_preferences(data_dir());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(*stored.find("key" + std::to_string(i)), Json(4)) << i;
}

}  // namespace
}  // namespace velmora::shell::testing
