#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/src/gtk/gtk_backend.hpp"

namespace velmora::framework {
namespace {

// The switch is the only way in: without "--automation" no argument turns automation or the
// answered dialogs on, whatever else the command line says.
TEST(AutomationSwitch, OnlyTheExplicitSwitchTurnsAutomationAndAnsweredDialogsOn) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    bool automation;
    std::optional<std::filesystem::path> answers;
  };
  const std::vector<Case> cases = {
      {"no arguments", {}, false, std::nullopt},
      {"a deep link", {"velmora://save/1"}, false, std::nullopt},
      {"answers without the switch", {"--dialog-answers=/t/a.json"}, false, std::nullopt},
      {"a look-alike switch", {"--automation=1", "--Automation", "automation"}, false, std::nullopt},
      {"the switch alone", {"--automation"}, true, std::nullopt},
      {"the switch and answers", {"--dialog-answers=/t/a.json", "--automation"}, true, "/t/a.json"},
      {"an empty answers file name", {"--automation", "--dialog-answers="}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto options = backend_options_from_args(c.args);
    EXPECT_EQ(options.automation, c.automation) << c.label;
    EXPECT_EQ(options.dialog_answers, c.answers) << c.label;
  }
}

}  // namespace
}  // namespace velmora::framework
