// Which navigations the window's navigation hook judges on the real engine: the window's own
// page, never the frames inside it.
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/src/core/scheme.hpp"
#include "tests/gtk_smoke/loopback_http.hpp"
#include "tests/gtk_smoke/smoke_fixture.hpp"

namespace velmora::testing {
namespace {

// The "site" (a page of the test scheme): a frame of a web host while it loads and one more
// inserted after it finished loading; each frame tells the page, which reports it. The web
// host's port comes in the query; with "leave" the page's script, once its last frame has
// loaded, sends the window to the web host (the message of a frame is no user's gesture).
constexpr std::string_view kSitePage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>site</title></head>
<body style="margin:0">
<a id="out" href="/outside-link" style="display:block;width:100vw;height:100vh;background:#1f6feb">outside</a>
<script>
  const ipc = window.__VELMORA_IPC__;
  const query = new URLSearchParams(location.search);
  const outside = 'http://localhost:' + query.get('port');
  document.getElementById('out').href = outside + '/clicked.html';
  addEventListener('message', (event) => {
    ipc.invoke('report', { name: 'frame ' + event.data });
    if (event.data === 'after-load' && query.has('leave')) location.href = outside + '/scripted.html';
  });
  document.write('<iframe src="' + outside + '/frame.html?during-load"></iframe>');
  addEventListener('load', () => setTimeout(() => {
    const late = document.createElement('iframe');
    late.src = outside + '/frame.html?after-load';
    document.body.appendChild(late);
  }, 0));
</script></body></html>
)html";

constexpr std::string_view kFramePage =
    R"html(<!doctype html><p>frame</p><script>parent.postMessage(location.search.slice(1), '*');</script>)html";

// A left click in the middle of `widget`, as the pointer would deliver it: moved there,
// pressed and released.
void click_middle(GtkWidget* widget) {
  GdkWindow* surface = gtk_widget_get_window(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  const double x = gtk_widget_get_allocated_width(widget) / 2.0;
  const double y = gtk_widget_get_allocated_height(widget) / 2.0;
  for (const GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    auto* window = GDK_WINDOW(g_object_ref(surface));
    if (type == GDK_MOTION_NOTIFY) {
      event->motion = {.type = type, .window = window, .time = GDK_CURRENT_TIME, .x = x, .y = y};
    } else {
      event->button = {.type = type, .window = window, .time = GDK_CURRENT_TIME, .x = x, .y = y,
                       .button = GDK_BUTTON_PRIMARY};
    }
    gdk_event_set_device(event, pointer);
    gtk_widget_event(widget, event);
    gdk_event_free(event);
  }
}

class NavigationSmoke : public GtkSmoke {
 protected:
  void SetUp() override {
    GtkSmoke::SetUp();
    if (IsSkipped()) return;
    outside_ = "http://localhost:" + std::to_string(server_.port());
    site_page_ = framework::scheme_base_url(kTestScheme) + "site.html?port=" + std::to_string(server_.port());
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (std::string_view(test->name()).starts_with("TheWindowsOwnPage")) site_page_ += "&leave";
    options_.start_url = site_page_;
    options_.test_scheme = [](framework::SchemeRequest, framework::SchemeResponder responder) {
      const ServedFile page{"text/html; charset=utf-8", std::string(kSitePage), {}};
      responder.respond(serve(&page));
    };
    options_.on_navigation = [this](const framework::NavigationRequest& request) {
      // The "site" and what the framework needs; everything else is cancelled.
      asked_.push_back(request.url);
      framework::NavigationDecision decision;
      decision.allow = framework::is_scheme_url(kTestScheme, request.url) || request.url.starts_with("about:");
      const std::string what = request.url + (request.user_gesture ? " by the user" : "");
      decision.when_cancelled = [this, what] {
        cancelled_.push_back(what);
        waiter_->notify();
      };
      return decision;
    };
    options_.on_page_load = [this](const framework::WebViewRef&, const framework::PageLoadEvent& event) {
      loads_.push_back((event.kind == framework::PageLoadKind::started ? "started " : "finished ") + event.url);
    };
    start();
  }

  /// The page reports `name` once all it had sent before was handled: a sentinel.
  bool page_answers(const std::string& name) {
    (void)app_->backend().eval_script("main", "window.__VELMORA_IPC__.invoke('report', { name: '" + name + "' })");
    return wait_for_report(name) != nullptr;
  }

  // The web host answers the frames and the clicked link; the scripted page's request is hung
  // up on, so that navigation ends before any response.
  LoopbackHttp server_{{{"/frame.html?during-load", std::string(kFramePage)},
                        {"/frame.html?after-load", std::string(kFramePage)},
                        {"/clicked.html", "<!doctype html><p>outside</p>"}}};
  std::string outside_;
  std::string site_page_;
  std::vector<std::string> asked_;
  std::vector<std::string> cancelled_;
  std::vector<std::string> loads_;
};

TEST_F(NavigationSmoke, FramesOfAnotherHostLoadWhileAndAfterThePageLoads) {
  EXPECT_NE(wait_for_report("frame during-load"), nullptr) << "the frame present during the load never loaded";
  EXPECT_NE(wait_for_report("frame after-load"), nullptr) << "the frame inserted after the load never loaded";
  EXPECT_EQ(cancelled_, std::vector<std::string>{}) << "frames were judged as the window's own navigations";
  // They were asked about all the same, as every navigation is.
  EXPECT_NE(std::ranges::find(asked_, outside_ + "/frame.html?after-load"), asked_.end());
  EXPECT_EQ(loads_, (std::vector<std::string>{"started " + site_page_, "finished " + site_page_}));
}

TEST_F(NavigationSmoke, TheWindowsOwnPageLeavesOnlyForTheUserAndNeverLoadsOutside) {
  ASSERT_NE(wait_for_report("frame after-load"), nullptr) << "the page never finished its frames";
  const std::string& outside = outside_;

  // The page's own script: cancelled once the engine tells it is the window's page (here by
  // failing it, with no error page), with no load reported and the page still there.
  ASSERT_TRUE(waiter_->run_until([&] { return !cancelled_.empty(); }, kSmokeDeadline)) << "never cancelled";
  EXPECT_EQ(cancelled_, std::vector<std::string>{outside + "/scripted.html"});
  ASSERT_TRUE(page_answers("after the script"));

  // A click on the link, which fills the window: the user's own navigation, cancelled at its
  // response.
  GtkWidget* window = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    if (gtk_widget_get_mapped(GTK_WIDGET(item->data)) && !GTK_IS_DIALOG(item->data)) window = GTK_WIDGET(item->data);
  }
  g_list_free(toplevels);
  ASSERT_NE(window, nullptr) << "no window on the screen";
  click_middle(gtk_bin_get_child(GTK_BIN(window)));
  ASSERT_TRUE(waiter_->run_until([&] { return cancelled_.size() >= 2; }, kSmokeDeadline)) << "the click was not seen";
  EXPECT_EQ(cancelled_.back(), outside + "/clicked.html by the user");
  ASSERT_TRUE(page_answers("after the click"));

  EXPECT_EQ(loads_, (std::vector<std::string>{"started " + site_page_, "finished " + site_page_}))
      << "a cancelled navigation was reported as a load";
  EXPECT_EQ(app_->backend().current_url("main").value_or(""), site_page_);
}

}  // namespace
}  // namespace velmora::testing
