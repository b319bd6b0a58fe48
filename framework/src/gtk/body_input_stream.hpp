#pragma once
// A GInputStream over a `SchemeBodyStream`, for the engine to read a scheme response from.
#include <gio/gio.h>

#include <memory>

#include "framework/src/core/scheme_body.hpp"

namespace velmora::framework::gtk {

/// A new stream (full reference) that gives `body`'s bytes. The engine reads with
/// g_input_stream_read_async in pieces of 8 KiB: the stream reads `body` in pieces of
/// `kSchemeBodyPiece` on GLib's worker threads and answers the small reads from that buffer
/// on the calling thread, so the main loop never waits for the disk and hops threads once
/// per piece, not once per read. A failed read of `body` fails that read with its text
/// (G_IO_ERROR_FAILED); closing the stream drops `body`.
GInputStream* body_input_stream_new(std::shared_ptr<SchemeBodyStream> body);

}  // namespace velmora::framework::gtk
