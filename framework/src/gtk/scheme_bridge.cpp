/*
 * Turns WebKit's request object into plain strings and a header list, and later wraps a handler's
 * answer in the GLib, libsoup and WebKit objects the engine expects. The copy holds no pointer
 * into the engine, so the caller needs the original request object again to finish it.
 */
#include "framework/src/gtk/scheme_bridge.hpp"

#include <libsoup/soup.h>

#include <array>
#include <cstring>
#include <string>

#include "base/text.hpp"
#include "framework/src/gtk/body_input_stream.hpp"

namespace velmora::framework::gtk {

namespace {

// Blocks the calling thread until the stream ends or fails, and collects the body in memory with
// no upper limit.
std::string read_all(GInputStream* stream) {
  std::string body;
  std::array<char, 16384> chunk{};
  for (;;) {
    GError* error = nullptr;
    auto got = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, &error);
    // Zero is the end of the stream, with no error set; a negative count is a failure.
    if (got <= 0) {
      // A body that cannot be read in full is handed over as far as it was read; the
      // handler validates what it needs.
      if (error) g_error_free(error);
      break;
    }
    body.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return body;
}

}  // namespace

SchemeRequest copy_scheme_request(WebKitURISchemeRequest* request) {
  SchemeRequest copy;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) copy.method = method;
  if (copy.method.empty()) copy.method = "GET";
  if (const char* uri = webkit_uri_scheme_request_get_uri(request)) copy.uri = uri;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) copy.headers.emplace_back(name, value);
  }
  // This getter hands over a reference, released below once the body is read; the strings and
  // headers above stay the request's own.
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    copy.body = read_all(body);
    g_object_unref(body);
  }
  return copy;
}

void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response) {
  GInputStream* stream = nullptr;
  gint64 length = 0;
  if (response.stream) {
    // A streamed body is not read here: only its size is taken, as the length announced to the
    // engine.
    stream = body_input_stream_new(response.stream);
    length = static_cast<gint64>(response.stream->size());
  } else {
    // `g_bytes_new` copies the body, so `response` may go away while the engine is still reading.
    // The memory stream holds its own reference to the bytes.
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    length = static_cast<gint64>(response.body.size());
  }
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  // A null reason phrase leaves the engine to use the standard one for the status.
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // Header names are case-insensitive, so "Content-Type" and "content-type" both match here; the
    // header is still appended with its original spelling.
    if (ascii_lower(name) == "content-type") webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
}

}  // namespace velmora::framework::gtk
