#include "plugins/device/src/device_plugin.hpp"

#include <gtest/gtest.h>

#include "plugins/device/src/save_tasks.hpp"
#include "tests/saves/save_fixtures.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora {
namespace {

using testing::TempDir;

TEST(DevicePlugin, EveryCommandIsUnsupported) {
  for (const char* command : {"shizukuStatus", "shizukuRequest", "openShizuku", "shizukuRead", "grantGameFolder",
                              "grantedFolders", "readFolder", "releaseRead"}) {
    EXPECT_EQ(testing::run_task(device_plugin_call(command, Json::object())).error(), "unsupported") << command;
  }
  EXPECT_EQ(device_plugin().name, "velmora-device");
}

TEST(DevicePlugin, ReadViaPlugin) {
  TempDir dir;
  AccountStore store(dir / "accounts");
  int events = 0;
  const auto persist = dir.write("phone/persist", testing::persist_json("51234567890"));
  const auto plain = dir.write("phone/plain", "{\"x\":1}");
  std::vector<GrantedRead> reads{
      {"g1",
       {{"p/persist", "p", "com.bushiroad.sirius", persist.string(), 0},
        {"p/missing", "p", "com.bushiroad.sirius", (dir / "nothing").string(), 1},
        {"p/plain", "p", "com.unknown", plain.string(), 1}}},
  };
  auto reply = testing::run_task(read_via_device_plugin({store, [&] { ++events; }}, std::move(reads)));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(write_json(*reply), R"({"keys":["jp-51234567890"],"unreadable":1})");
  EXPECT_EQ(events, 1);

  auto empty = testing::run_task(read_via_device_plugin({store, [&] { ++events; }}, {}));
  EXPECT_EQ(write_json(empty.value()), R"({"keys":[],"unreadable":0})");
  EXPECT_EQ(events, 2);
}

TEST(SaveTasks, FoldersFilesAndBlobs) {
  TempDir dir;
  dir.write("picked/save/persist", testing::persist_json("51234567890"));
  dir.write("picked/save/other", "{\"x\":1}");
  EXPECT_EQ(testing::run_task(scan_saves_task(dir / "picked", std::nullopt)).accounts.size(), 1u);
  EXPECT_EQ(testing::run_task(scan_saves_task(dir / "picked/save/other", std::nullopt)).unreadable, 1u);
  const auto gone = testing::run_task(scan_saves_task(dir / "gone", Release::jp));
  EXPECT_TRUE(gone.accounts.empty());
  EXPECT_EQ(gone.unreadable, 0u);

  const auto text = testing::persist_json("51234567890");
  std::vector<PickedFile> files{{Bytes(text.begin(), text.end()), "persist"}, {Bytes{'{', '}'}, "empty"}};
  const auto scan = testing::run_task(zip_import_task(std::move(files), std::nullopt));
  EXPECT_EQ(scan.accounts.size(), 1u);
  EXPECT_EQ(scan.unreadable, 1u);
}

}  // namespace
}  // namespace velmora
