// A window whose web process dies: the page comes back once by itself; when the process
// dies again right away the user is told, and their reload brings it back.
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/src/gtk/web_process_recovery.hpp"
#include "tests/gtk_smoke/smoke_fixture.hpp"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// The parent's pid from /proc/<pid>/stat: the field after the command, which is in
// parentheses and may hold spaces.
pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return 0;
  // ") S 1234 ..."
  const auto begin = stat.find(' ', close + 2);
  pid_t parent = 0;
  if (begin == std::string::npos) return 0;
  std::from_chars(stat.data() + begin + 1, stat.data() + stat.size(), parent);
  return parent;
}

std::string command_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Kills, as a crash would end them, the web processes this test process started (through
// the sandbox's launcher, so at any depth). Returns how many.
int kill_web_processes() {
  std::vector<pid_t> mine;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    pid_t pid = 0;
    const std::string name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc() || pid <= 0) continue;
    if (command_of(pid).rfind("WebKitWebProces", 0) != 0) continue;  // the name is cut at 15 bytes
    for (pid_t up = parent_of(pid); up > 1; up = parent_of(up)) {
      if (up == ::getpid()) {
        mine.push_back(pid);
        break;
      }
    }
  }
  for (pid_t pid : mine) ::kill(pid, SIGKILL);
  return static_cast<int>(mine.size());
}

// The open message about the stopped page, if any.
GtkDialog* stopped_message() {
  GtkDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_visible(widget)) continue;
    gchar* text = nullptr;
    g_object_get(widget, "text", &text, nullptr);
    if (text && std::string_view(text) == framework::gtk::kStoppedTitle) found = GTK_DIALOG(widget);
    g_free(text);
  }
  g_list_free(windows);
  return found;
}

class WebProcessSmoke : public GtkSmoke {
 protected:
  void SetUp() override {
    GtkSmoke::SetUp();
    if (IsSkipped()) return;
    on_report_ = [this](const std::string& name) { renders_ += name == "rendered" ? 1 : 0; };
    start();
    // A window shown on the screen is what the message waits for.
    map_hook_ = g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0,
                                           +[](GSignalInvocationHint*, guint, const GValue*, gpointer data) -> gboolean {
                                             static_cast<LoopWaiter*>(data)->notify();
                                             return TRUE;
                                           },
                                           &*waiter_, nullptr);
  }
  void TearDown() override {
    if (map_hook_) g_signal_remove_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), map_hook_);
  }
  bool renders(int count) {
    return waiter_->run_until([&] { return renders_ >= count; }, kSmokeDeadline) && renders_ == count;
  }

  int renders_ = 0;
  gulong map_hook_ = 0;
};

TEST_F(WebProcessSmoke, TheDeadPageReloadsOnceAndThenTheUserIsTold) {
  ASSERT_TRUE(renders(1)) << "the page never rendered";

  ASSERT_EQ(kill_web_processes(), 1);
  ASSERT_TRUE(renders(2)) << "the page did not come back after its web process died";
  EXPECT_EQ(stopped_message(), nullptr);

  // Again right after the reload: no reload loop, a message instead.
  ASSERT_EQ(kill_web_processes(), 1);
  ASSERT_TRUE(waiter_->run_until([] { return stopped_message() != nullptr; }, kSmokeDeadline))
      << "nobody was told that the page stopped again";
  EXPECT_EQ(renders_, 2) << "the page was reloaded without the user";

  gtk_dialog_response(stopped_message(), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(stopped_message(), nullptr);
  EXPECT_TRUE(renders(3)) << "the user's reload did not bring the page back";
}

}  // namespace
}  // namespace velmora::testing
