// The saved-account and page-script methods end to end on the headless backend: real store
// files, scripted dialogs, the calling web view's event log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/files.hpp"
#include "core/src/accounts/account_summary.hpp"
#include "core/src/saves/export_document.hpp"
#include "tests/bridge/bridge_app.hpp"
#include "tests/saves/save_fixtures.hpp"

namespace velmora::bridge::testing {
namespace {

using velmora::testing::account_with;
using velmora::testing::at_ms;

constexpr std::string_view kAccountsEvent = "dispatchEvent(new Event('velmora-app-accounts'))";

class AccountMethodsTest : public BridgeApp {
 protected:
  void SetUp() override {
    build([this](BridgeEnv& e) {
      e.take_pending = [this](PendingValue which) -> std::optional<Json> {
        std::lock_guard lock(pending_mutex);
        auto found = pending.find(which);
        if (found == pending.end()) return std::nullopt;
        Json value = std::move(found->second);
        pending.erase(found);
        return value;
      };
    });
    auto saved = save_account(*env->accounts, account_with("51234567890", "Rin", 100, 200));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    account = *saved;
  }

  Json key_args() const { return parse_json(R"({"key":"jp-51234567890"})").value(); }
  long accounts_events() {
    const auto& log = main_view().eval_log;
    return std::count(log.begin(), log.end(), std::string(kAccountsEvent));
  }

  GameAccount account;
  std::mutex pending_mutex;
  std::map<PendingValue, Json> pending;
};

TEST_F(AccountMethodsTest, LocalPageReadsTheSaveDetailOfItsKey) {
  EXPECT_EQ(call(local_page("save.html?key=jp-51234567890"), "saveDetail", key_args()), save_detail_document(account));
  auto list = call(local_page("saves.html"), "gameAccounts");
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(*list, Json(JsonArray{account_summary(account)}));
  EXPECT_EQ(call(local_page("save.html"), "saveDetail", parse_json(R"({"key":"jp-0"})").value()),
            fail("save_not_found"));
}

TEST_F(AccountMethodsTest, DeleteRemovesTheAccountAndTellsTheCallingPage) {
  EXPECT_EQ(accounts_events(), 0);
  EXPECT_EQ(call(local_page("save.html"), "deleteGameAccount", key_args()), Json(nullptr));
  ASSERT_TRUE(backend->run_until([&] { return accounts_events() == 1; }));
  EXPECT_EQ(call(local_page("saves.html"), "gameAccounts"), Json(JsonArray{}));
  EXPECT_EQ(call(local_page("save.html"), "deleteGameAccount", key_args()), fail("save_not_found"));
  backend->pump();
  EXPECT_EQ(accounts_events(), 1) << "a failed removal raises nothing";
}

TEST_F(AccountMethodsTest, RequiredTextArgumentsRejectWithTheirName) {
  const char* methods[] = {"saveDetail", "teamPackage", "exportGameAccount", "deleteGameAccount",
                           "playerLink", "linkPlayer",  "unlinkPlayer"};
  struct Variant {
    const char* label;
    const char* args;
  };
  const Variant variants[] = {
      {"absent", "{}"}, {"empty", R"({"key":""})"}, {"number", R"({"key":5})"}, {"null", R"({"key":null})"},
      {"args not an object", "[\"jp-51234567890\"]"},
  };
  for (const char* method : methods) {
    for (const Variant& variant : variants) {
      EXPECT_EQ(call(local_page("save.html"), method, parse_json(variant.args).value()), fail("key"))
          << method << ", " << variant.label;
    }
  }
  EXPECT_TRUE(backend->scripted_dialogs().shown().empty()) << "no dialog before the arguments are read";
}

TEST_F(AccountMethodsTest, ExportWritesTheChosenFileAndDismissalIsFalse) {
  const auto target = dir / "chosen.json";
  backend->scripted_dialogs().push_save(target);
  EXPECT_EQ(call(local_page("save.html"), "exportGameAccount", key_args()), Json(true));
  auto written = read_file(target);
  ASSERT_TRUE(written.has_value());
  auto document = parse_json(*written);
  ASSERT_TRUE(document.has_value());
  ASSERT_NE(document->find("schema"), nullptr);
  EXPECT_EQ(*document->find("schema"), Json("velmora-game-save-v1"));
  ASSERT_FALSE(backend->scripted_dialogs().shown().empty());
  EXPECT_EQ(backend->scripted_dialogs().shown().back().text, "velmora-save-51234567890.json");

  EXPECT_EQ(call(local_page("save.html"), "exportGameAccount", key_args()), Json(false));
}

TEST_F(AccountMethodsTest, ReadFilesImportsWhatWasPickedAndRaisesTheEvent) {
  const auto file = dir.write("picked/export.json", write_json(export_document(account, at_ms(5000))));
  ASSERT_TRUE(env->accounts->remove("jp-51234567890").has_value());
  backend->scripted_dialogs().push_files({file});
  EXPECT_EQ(call(local_page("import.html"), "readFiles"),
            parse_json(R"({"keys":["jp-51234567890"],"unreadable":0})"));
  ASSERT_TRUE(backend->run_until([&] { return accounts_events() == 1; }));
  EXPECT_EQ(call(local_page("import.html"), "readFiles"), Json(nullptr)) << "dismissed picker";
  EXPECT_EQ(call(local_page("import.html"), "readFiles", parse_json(R"({"folder":true})").value()), Json(nullptr));
  backend->scripted_dialogs().push_folder(dir / "picked");
  EXPECT_EQ(call(local_page("import.html"), "readFiles", parse_json(R"({"folder":true,"release":"jp"})").value()),
            parse_json(R"({"keys":["jp-51234567890"],"unreadable":0})"));
}

TEST_F(AccountMethodsTest, SaveSourcesAndTeamPackage) {
  EXPECT_EQ(call(local_page("import.html"), "saveSources"),
            parse_json(R"({"sources":["files","folder","adb","iosBackup"],)"
                       R"("releases":["com.bilibili.sirius.official","com.bilibili.sirius","com.bushiroad.sirius"]})"));
  auto package = call(local_page("save.html"), "teamPackage", key_args());
  ASSERT_TRUE(package.has_value()) << package.error();
  ASSERT_TRUE(package->is_string());
  EXPECT_TRUE(package->as_string().starts_with("ONPKG1:"));
}

TEST_F(AccountMethodsTest, PageScriptMethods) {
  const std::string site = "https://velmora.app/jp/ja/";
  EXPECT_EQ(call(site, "fullscreen", parse_json(R"({"active":true})").value()), Json(nullptr));
  EXPECT_TRUE(main_view().fullscreen);
  EXPECT_EQ(call(site, "fullscreen", parse_json(R"({"active":"yes"})").value()), Json(nullptr));
  EXPECT_FALSE(main_view().fullscreen) << "not a bool counts as false";
  EXPECT_EQ(call(site, "orientation", parse_json(R"({"orientation":"any"})").value()), Json(nullptr));
  EXPECT_EQ(call(site, "systemBars", parse_json(R"({"color":"#000000","dark":true})").value()), Json(nullptr));

  const auto target = dir / "saved.bin";
  backend->scripted_dialogs().push_save(target);
  EXPECT_EQ(call(site, "download", parse_json(R"({"data":"aGk=","type":"text/plain"})").value()), Json(true));
  EXPECT_EQ(read_file(target), Result<std::string>("hi"));
  EXPECT_EQ(backend->scripted_dialogs().shown().back().text, "download");
  EXPECT_EQ(call(site, "download", parse_json(R"({"data":"*not base64*","name":"a.txt"})").value()), fail("base64"));
  EXPECT_EQ(call(site, "download", parse_json(R"({"name":"a.txt"})").value()), Json(false));
  EXPECT_EQ(backend->scripted_dialogs().shown().back().text, "a.txt");
  // The page suggests a name, never a folder: the user's chosen file is the only target.
  const auto chosen = dir / "chosen.bin";
  backend->scripted_dialogs().push_save(chosen);
  EXPECT_EQ(call(site, "download", parse_json(R"({"data":"eA==","name":"../../.profile"})").value()), Json(true));
  EXPECT_EQ(backend->scripted_dialogs().shown().back().text, ".profile");
  EXPECT_EQ(read_file(chosen), Result<std::string>("x"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".profile"));

  {
    std::lock_guard lock(pending_mutex);
    pending[PendingValue::box_import] = parse_json(R"({"server":"jp","key":"k","text":"ONPKG1:"})").value();
  }
  EXPECT_EQ(call(site, "pendingBoxImport"), parse_json(R"({"server":"jp","key":"k","text":"ONPKG1:"})"));
  EXPECT_EQ(call(site, "pendingBoxImport"), Json(nullptr)) << "taken once";
  EXPECT_EQ(call(site, "pendingGachaHistory"), Json(nullptr));
  EXPECT_EQ(call(local_page("index.html"), "siteRoute", parse_json(R"({"direct":true})").value()),
            parse_json(R"({"direct":false,"available":false})"));
}

}  // namespace
}  // namespace velmora::bridge::testing
