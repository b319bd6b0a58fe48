#pragma once
// The demo wiring the framework's suites share: window "main" on a local page whose script
// invokes "greet" and renders the reply (or the bare rejection text) into the page. The
// real-backend smoke suite shows the same wiring under Xvfb.
#include <string>

#include "framework/src/core/app.hpp"

namespace velmora::framework::demo {

/// The local page: renders `#reply` from `invoke("greet", {name: "demo"})`.
std::string demo_page();

/// Registers the page table, the "greet" handler and a permission check that lets only
/// local pages of window "main" call "greet".
void add_demo(Builder& builder);

/// Opens window "main" on the demo page. Main thread.
Result<WindowRef> open_demo_window(const App& app);

}  // namespace velmora::framework::demo
