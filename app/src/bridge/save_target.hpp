#pragma once
// Writing bytes to a file the user chose in a save dialog. The page never names a path: it
// may only suggest a file name, which is cut down to a plain name first, so a suggestion
// such as "../../.profile" cannot steer the dialog out of the folder it shows.
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/runtime.hpp"
#include "framework/src/core/app.hpp"
#include "framework/src/services/dialogs.hpp"

namespace velmora::bridge {

/// The suggestion the save dialog gets for `name`: what follows its last "/" or "\\", with
/// control characters (U+0000 to U+001F, U+007F) dropped; "download" when nothing is left or
/// only "." or "..". Pure.
std::string suggested_file_name(std::string_view name);

/// Shows the save dialog (`options.file_name` passed through `suggested_file_name`) and
/// writes `bytes` to the chosen file, replacing it whole, on the blocking pool. True when
/// written, false when the dialog was dismissed; error: the write's input/output text.
/// Any thread.
Task<Result<bool>> save_to_chosen_file(framework::App app, framework::FileDialogOptions options, std::string bytes);

}  // namespace velmora::bridge
