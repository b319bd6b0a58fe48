#pragma once
// Data handed to the GLib main loop from another thread (the user data of an idle source)
// is ordered by the main context's lock: everything the poster wrote before adding the
// source happens before the callback runs. GLib is not built with ThreadSanitizer, so under
// it that order is invisible and the main thread's first touch of the data is reported as a
// race with the poster. These two calls state the order GLib keeps, on the data's address;
// in any other build they are nothing.
#if defined(__SANITIZE_THREAD__)
#define VELMORA_LOOP_HANDOFF_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_LOOP_HANDOFF_TSAN 1
#endif
#endif

#ifdef VELMORA_LOOP_HANDOFF_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace velmora::framework::gtk {

/// Any thread, just before `data` goes to the main loop (g_idle_add_full and friends).
inline void release_to_loop([[maybe_unused]] void* data) noexcept {
#ifdef VELMORA_LOOP_HANDOFF_TSAN
  __tsan_release(data);
#endif
}

/// Main thread, first thing in a callback (or destroy notify) that received `data`.
inline void acquire_from_loop([[maybe_unused]] void* data) noexcept {
#ifdef VELMORA_LOOP_HANDOFF_TSAN
  __tsan_acquire(data);
#endif
}

}  // namespace velmora::framework::gtk
