#pragma once
// Starting a helper program of the desktop (xdg-open, gdbus, xdg-mime) without a shell.
#include <string>
#include <vector>

#include "base/error.hpp"

namespace velmora::framework {

/// Runs `argv[0]` (looked up on PATH) with `argv`, standard input from /dev/null, output
/// discarded, in a process group of its own, and waits for it. Returns its exit status
/// (0 for success). Error: the display text when it cannot be started.
Result<int> run_program(const std::vector<std::string>& argv);

}  // namespace velmora::framework
