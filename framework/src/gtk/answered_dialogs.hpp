#pragma once
// Dialogs that answer from a file instead of showing themselves: a driven program's native
// choosers are out of the driver's reach, so the test names their answers. Used only with
// the automation switch.
//
// The file is read again at every dialog, so a test may change it between steps. It holds
// one JSON object; each key answers one kind of dialog, and a missing key, null, a missing
// file or one that does not parse answers as cancelled:
//   {"pick_files": ["/t/a.zip"], "pick_folder": "/t/saves", "save_file": "/t/out.json", "message": true}
#include <filesystem>
#include <memory>

#include "framework/src/services/dialogs.hpp"

namespace velmora::framework::gtk {

std::shared_ptr<Dialogs> make_answered_dialogs(std::filesystem::path answers);

}  // namespace velmora::framework::gtk
