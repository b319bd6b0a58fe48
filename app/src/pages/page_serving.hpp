#pragma once
// Answers the requests that a web view makes to the application's own page origin from the
// embedded page table.
#include <string_view>

#include "app/src/pages/page_table.hpp"
#include "framework/src/core/scheme.hpp"

namespace velmora::pages {

/// The answer to one request URL (absolute, or a path with optional query and fragment).
/// Always status 200: a name that is not in the table is answered with "index.html", so a
/// broken link shows the start page. The lookup ignores query and fragment, strips one
/// trailing "/", percent-decodes, and tries "/"+name, "/"+name+".html",
/// "/"+name+"/index.html", then "/index.html". The "Content-Type" follows the requested
/// name's extension ("text/html" when it names no known kind); an HTML file found also gets
/// a "Content-Security-Policy" built from `configured_policy` and the table's hashes. The
/// body is decompressed afresh for every call. Thread-safe: reads only constant data.
framework::SchemeResponse answer_page_request(const PageTable& table,
                                              std::string_view configured_policy,
                                              std::string_view url);

/// The content type for a requested file name, by the text after its last ".".
std::string_view page_content_type(std::string_view name) noexcept;

}  // namespace velmora::pages
