// Hand-overs of data between threads through GLib, made visible to ThreadSanitizer. GLib
// is not built with the sanitizer and its locks are not pthread ones, so the sanitizer
// cannot see that attaching a source on one thread happens before its callback runs on
// another, and takes the callback's first look at the data for a race. Outside a
// ThreadSanitizer build these cost nothing.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) && !defined(__SANITIZE_THREAD__)
#define __SANITIZE_THREAD__ 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace vitrine {

// Marks `data` as complete on the calling thread, before it is passed to GLib for another
// thread (a source's callback data, say). Everything written before is seen by the thread
// that calls take_over on the same `data`.
inline void hand_over(const void* data) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(data));
#else
  (void)data;
#endif
}

// Marks `data`, given by GLib, as taken over by the calling thread: call it first, before
// the data is read or freed.
inline void take_over(const void* data) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(data));
#else
  (void)data;
#endif
}

}  // namespace vitrine
