#pragma once
// The IPC command `launch_info` {locale, path?}, which the local start page calls to learn
// the site origins, the stored origin and the path to open on the site. The permission
// check lets only the local pages call it. Runs wholly on the main thread.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "framework/src/core/app.hpp"
#include "framework/src/core/invoke.hpp"

namespace velmora::shell {

struct AppState;

struct LaunchInfo {
  std::optional<std::string> chosen;
  Json origins;
  std::optional<std::string> remembered;
  std::string path;
};

/// The path to open, first rule that applies: `path` when it starts with "/" and is "/" or
/// does not start with "//"; else the pending path, taken (left none); else "/<region>/<lang>/"
/// where lang is `locale` when it is exactly "zh-CN", "zh-TW", "ja", "ko" or "en" (else
/// "en") and region is "jp" for "ja", "intl" otherwise.
std::string launch_path(AppState& state, const std::optional<std::string>& path, std::string_view locale);

/// {"chosen", "origins", "remembered", "path"}, in that order.
Json launch_info_json(const LaunchInfo& info);

/// Answers the invocation now. Rejections: the framework's not-managed text (argument
/// "state") before setup registered the state, "command launch_info missing required key
/// locale", or the invalid-arguments text for a key of the wrong kind; the pending path is
/// then left alone.
void answer_launch_info(const framework::App& app, framework::Invocation& invocation);

}  // namespace velmora::shell
