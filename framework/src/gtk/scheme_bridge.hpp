#pragma once
// Copies a custom-scheme request off the engine and finishes it with the handler's answer.
// Main thread only: WebKit objects are not thread-safe.
#include <webkit2/webkit2.h>

#include "framework/src/core/scheme.hpp"

namespace velmora::framework::gtk {

/// Method, URI, headers and the whole body (read from the request's body stream now, so the
/// handler on the blocking pool never touches the engine).
SchemeRequest copy_scheme_request(WebKitURISchemeRequest* request);

/// Finishes `request` with `response`: status, every header in order (Content-Type also as
/// the response's content type) and the body, a streamed one read as the engine asks for it.
void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response);

}  // namespace velmora::framework::gtk
