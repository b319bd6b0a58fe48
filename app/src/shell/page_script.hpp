#pragma once
// The script injected at document start into the main window's site pages, with its four
// placeholders filled: "__ORIGINS__" (the two site origins as one compact JSON array),
// "__VERSION__", "__PLATFORM__" and "__LOCAL__" (the local pages' base URL, ending in "/").
#include <string>
#include <string_view>

namespace velmora::shell {

/// `script` with each placeholder replaced at every occurrence, in the order above.
std::string fill_page_script(std::string_view script);

/// The site page script's text before filling (page_script_source.cpp). It stops at once in
/// a sub-frame, on any origin but the two site origins, and when `window.velmoraApp` exists.
std::string_view page_script_source();

}  // namespace velmora::shell
