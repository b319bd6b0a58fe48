// The optional "release" argument: by short name or package id, none for anything else.
#include "app/src/bridge/bridge_args.hpp"

#include <gtest/gtest.h>

namespace velmora::bridge {
namespace {

TEST(ArgReleaseTest, ShortNameOrPackageIdElseNone) {
  struct Row {
    const char* label;
    const char* args;
    std::optional<Release> expected;
  };
  const Row rows[] = {
      {"short name jp", R"({"release":"jp"})", Release::jp},
      {"short name intlOfficial", R"({"release":"intlOfficial"})", Release::intl_official},
      {"package id", R"({"release":"com.bilibili.sirius"})", Release::intl_store},
      {"other letter case", R"({"release":"JP"})", std::nullopt},
      {"unknown package", R"({"release":"com.bilibili.sirius.beta"})", std::nullopt},
      {"empty", R"({"release":""})", std::nullopt},
      {"not a text", R"({"release":2})", std::nullopt},
      {"absent", "{}", std::nullopt},
      {"args not an object", R"(["jp"])", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(arg_release(parse_json(row.args).value()), row.expected) << row.label;
}

}  // namespace
}  // namespace velmora::bridge
