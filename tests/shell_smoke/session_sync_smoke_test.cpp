// Session sync on WebKitGTK's own cookie store: the site's cookies are host-only, and a sync
// must overwrite and delete those very cookies on the other origin, never a copy beside them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/src/pages/site_origins.hpp"
#include "app/src/shell/session_sync.hpp"
#include "base/runtime.hpp"
#include "tests/gtk_smoke/demo_app.hpp"
#include "tests/gtk_smoke/loop_waiter.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora::shell::testing {
namespace {

namespace fw = velmora::framework;

const std::string kSite1(SITE_ORIGINS[0]);  // https://velmora.app
const std::string kSite2(SITE_ORIGINS[1]);  // https://cn.velmora.app

/// One listed cookie, reduced to what a sync may change.
struct Seen {
  std::string value;
  bool host_only;
  friend bool operator==(const Seen&, const Seen&) = default;
};
/// Every cookie the store sends to an origin's root, by name, in listing order.
using Listing = std::map<std::string, std::vector<Seen>>;

void PrintTo(const Seen& seen, std::ostream* out) { *out << seen.value << (seen.host_only ? " host-only" : " domain"); }

/// A cookie as the site sets it with Set-Cookie and no Domain attribute.
fw::Cookie site_cookie(const std::string& origin, std::string name, std::string value) {
  fw::Cookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  cookie.domain = origin.substr(origin.find("://") + 3);
  cookie.host_only = true;
  cookie.secure = true;
  cookie.http_only = true;
  cookie.max_age = 3600;
  return cookie;
}

class SessionSyncSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
      GTEST_SKIP() << "no display: run the smoke suite through scripts/test (xvfb-run)";
    }
    velmora::testing::DemoOptions options;
    options.root = dir_.path();
    options.start_url = "about:blank";
    auto app = velmora::testing::build_demo(std::move(options));
    ASSERT_TRUE(app.has_value()) << app.error();
    app_ = *app;
    waiter_.emplace(*app_);
    view_ = app_->webview("main");
    ASSERT_TRUE(view_.has_value());
  }

  /// Runs `task` on the runtime while the main loop serves its cookie requests.
  void run(Task<void> task) {
    auto finished = std::make_shared<bool>(false);
    asio::co_spawn(runtime_executor(), std::move(task), [finished, waiter = &*waiter_](std::exception_ptr) {
      *finished = true;  // read on the main thread after the notify below
      waiter->notify();
    });
    ASSERT_TRUE(waiter_->run_until([&] { return *finished; }, std::chrono::seconds(60)))
        << "the cookie store did not answer in time";
  }

  void set(const fw::Cookie& cookie) {
    std::optional<Result<void>> added;
    run([](fw::WebViewRef view, fw::Cookie record, std::optional<Result<void>>* out) -> Task<void> {
      *out = co_await view.set_cookie(std::move(record));
    }(*view_, cookie, &added));
    ASSERT_TRUE(added.has_value() && added->has_value());
  }
  void remove(const fw::Cookie& cookie) {
    std::optional<Result<void>> removed;
    run([](fw::WebViewRef view, fw::Cookie record, std::optional<Result<void>>* out) -> Task<void> {
      *out = co_await view.delete_cookie(std::move(record));
    }(*view_, cookie, &removed));
    ASSERT_TRUE(removed.has_value() && removed->has_value());
  }
  Listing listing(const std::string& origin) {
    std::optional<Result<std::vector<fw::Cookie>>> listed;
    run([](fw::WebViewRef view, std::string url, std::optional<Result<std::vector<fw::Cookie>>>* out) -> Task<void> {
      *out = co_await view.cookies(std::move(url));
    }(*view_, origin + "/", &listed));
    Listing out;
    EXPECT_TRUE(listed.has_value() && listed->has_value());
    if (listed && *listed) {
      for (const fw::Cookie& cookie : **listed) out[cookie.name].push_back({cookie.value, cookie.host_only});
    }
    return out;
  }
  /// What a finished site page of `origin` starts.
  void sync_from(const std::string& origin) { run(sync_session(app_->weak(), origin)); }

  velmora::testing::TempDir dir_;
  std::optional<fw::App> app_;
  std::optional<velmora::testing::LoopWaiter> waiter_;
  std::optional<fw::WebViewRef> view_;
};

TEST_F(SessionSyncSmoke, OverwritesReadsBackAndDeletesTheSitesOwnCookies) {
  set(site_cookie(kSite1, "velmora.session", "s1"));
  set(site_cookie(kSite1, "velmora.new", "n1"));
  set(site_cookie(kSite2, "velmora.session", "old"));
  set(site_cookie(kSite2, "velmora.gone", "x"));
  set(site_cookie(kSite2, "lang", "ja"));

  // Overwrite: the other origin's own cookie takes the value, no second one beside it; a
  // cookie it lacked arrives host-only as well; one the loaded origin lacks is gone.
  sync_from(kSite1);
  const Listing after_copy = {{"lang", {{"ja", true}}},
                              {"velmora.new", {{"n1", true}}},
                              {"velmora.session", {{"s1", true}}}};
  EXPECT_EQ(listing(kSite2), after_copy);

  // Read back: the site renews the session on the other origin; syncing from there brings
  // the fresh value home, and nothing stale on either origin can win a later sync.
  set(site_cookie(kSite2, "velmora.session", "fresh"));
  sync_from(kSite2);
  const Listing home = {{"velmora.new", {{"n1", true}}}, {"velmora.session", {{"fresh", true}}}};
  EXPECT_EQ(listing(kSite1), home);
  sync_from(kSite1);
  EXPECT_EQ(listing(kSite2).at("velmora.session"), (std::vector<Seen>{{"fresh", true}}));

  // Delete: a sign-out on one origin reaches the other.
  remove(site_cookie(kSite1, "velmora.session", ""));
  remove(site_cookie(kSite1, "velmora.new", ""));
  sync_from(kSite1);
  EXPECT_EQ(listing(kSite2), (Listing{{"lang", {{"ja", true}}}}));
  EXPECT_EQ(listing(kSite1), Listing{});
}

}  // namespace
}  // namespace velmora::shell::testing
