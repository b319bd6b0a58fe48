/*
 * Answers each dialog from a JSON file, ignoring the dialog's options and calling `done` before
 * the method returns. Every method gets its value through read, which turns each failure into no
 * value, and then accepts only the JSON type it expects. Anything else becomes the cancelled
 * answer: no paths, no path or false.
 */
#include "framework/src/gtk/answered_dialogs.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/json.hpp"

namespace velmora::framework::gtk {

namespace {

using Paths = std::vector<std::filesystem::path>;

class AnsweredDialogs final : public Dialogs {
 public:
  explicit AnsweredDialogs(std::filesystem::path answers) : answers_(std::move(answers)) {}

  void pick_files(FileDialogOptions, std::function<void(Paths)> done) override {
    Paths paths;
    if (auto answer = read("pick_files"); answer && answer->is_array()) {
      for (const auto& item : answer->as_array()) {
        // Items of another type are skipped, not treated as a failure: ["/t/a.zip", 5] gives one
        // path.
        if (item.is_string()) paths.emplace_back(item.as_string());
      }
    }
    done(std::move(paths));
  }
  void pick_folder(FileDialogOptions, std::function<void(std::optional<std::filesystem::path>)> done) override {
    done(path_answer("pick_folder"));
  }
  void save_file(FileDialogOptions, std::function<void(std::optional<std::filesystem::path>)> done) override {
    done(path_answer("save_file"));
  }
  void message(MessageDialogOptions, std::function<void(bool)> done) override {
    auto answer = read("message");
    // Only a JSON true confirms; the string "true" or the number 1 counts as a refusal.
    done(answer && answer->is_bool() && answer->as_bool());
  }

 private:
  std::optional<Json> read(std::string_view key) const {
    auto text = read_file(answers_);
    if (!text) return std::nullopt;
    auto parsed = parse_json(*text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json* answer = parsed->find(key);
    if (!answer) return std::nullopt;
    // Returns a copy because `answer` points into `parsed`, which is destroyed on return.
    return *answer;
  }
  std::optional<std::filesystem::path> path_answer(std::string_view key) const {
    auto answer = read(key);
    if (!answer || !answer->is_string()) return std::nullopt;
    return std::filesystem::path(answer->as_string());
  }

  std::filesystem::path answers_;
};

}  // namespace

std::shared_ptr<Dialogs> make_answered_dialogs(std::filesystem::path answers) {
  return std::make_shared<AnsweredDialogs>(std::move(answers));
}

}  // namespace velmora::framework::gtk
