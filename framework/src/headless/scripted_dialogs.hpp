#pragma once
// Dialogs answered from a script: each call takes the next queued answer of its kind, or
// answers as cancelled when none is queued. Every shown dialog is logged.
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "framework/src/services/dialogs.hpp"

namespace velmora::framework {

class ScriptedDialogs final : public Dialogs {
 public:
  struct Shown {
    std::string kind;  // "files", "folder", "save", "message"
    std::string title;
    std::string text;  // message text, or the suggested file name
  };

  void push_files(std::vector<std::filesystem::path> files) { files_.push_back(std::move(files)); }
  void push_folder(std::optional<std::filesystem::path> folder) { folders_.push_back(std::move(folder)); }
  void push_save(std::optional<std::filesystem::path> target) { saves_.push_back(std::move(target)); }
  void push_message(bool ok) { messages_.push_back(ok); }
  [[nodiscard]] const std::vector<Shown>& shown() const noexcept { return shown_; }

  void pick_files(FileDialogOptions options, std::function<void(std::vector<std::filesystem::path>)> done) override;
  void pick_folder(FileDialogOptions options, std::function<void(std::optional<std::filesystem::path>)> done) override;
  void save_file(FileDialogOptions options, std::function<void(std::optional<std::filesystem::path>)> done) override;
  void message(MessageDialogOptions options, std::function<void(bool)> done) override;

 private:
  std::deque<std::vector<std::filesystem::path>> files_;
  std::deque<std::optional<std::filesystem::path>> folders_;
  std::deque<std::optional<std::filesystem::path>> saves_;
  std::deque<bool> messages_;
  std::vector<Shown> shown_;
};

}  // namespace velmora::framework
