// Owning handles for GLib and GObject resources.
//
// GRef<T> holds one reference to a reference-counted GLib type: any GObject, and GSource,
// GMainContext, GVariant and GBytes. It names every transfer where it happens: adopt()
// takes over a reference the caller was given, retain() adds a reference of its own. Both
// sink a floating reference (a GtkWidget not yet in a container, a GVariant just built),
// which then belongs to the GRef. GUniquePtr covers plain GLib allocations with their
// matching free function.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace vitrine {

// How GRef counts references of a T: GObjects by default.
template <typename T>
struct GRefTraits {
  static void ref(T* ptr) { g_object_ref(ptr); }
  static void unref(T* ptr) { g_object_unref(ptr); }
  // Makes a reference the caller owns, floating or not, a normal one.
  static void sink_owned(T* ptr) {
    if (g_object_is_floating(ptr)) g_object_ref_sink(ptr);
  }
  // Adds a reference, or takes over a floating one.
  static void ref_sink(T* ptr) { g_object_ref_sink(ptr); }
};

template <>
struct GRefTraits<GSource> {
  static void ref(GSource* ptr) { g_source_ref(ptr); }
  static void unref(GSource* ptr) { g_source_unref(ptr); }
  static void sink_owned(GSource*) {}
  static void ref_sink(GSource* ptr) { g_source_ref(ptr); }
};

template <>
struct GRefTraits<GMainContext> {
  static void ref(GMainContext* ptr) { g_main_context_ref(ptr); }
  static void unref(GMainContext* ptr) { g_main_context_unref(ptr); }
  static void sink_owned(GMainContext*) {}
  static void ref_sink(GMainContext* ptr) { g_main_context_ref(ptr); }
};

template <>
struct GRefTraits<GVariant> {
  static void ref(GVariant* ptr) { g_variant_ref(ptr); }
  static void unref(GVariant* ptr) { g_variant_unref(ptr); }
  static void sink_owned(GVariant* ptr) { g_variant_take_ref(ptr); }
  static void ref_sink(GVariant* ptr) { g_variant_ref_sink(ptr); }
};

template <>
struct GRefTraits<GBytes> {
  static void ref(GBytes* ptr) { g_bytes_ref(ptr); }
  static void unref(GBytes* ptr) { g_bytes_unref(ptr); }
  static void sink_owned(GBytes*) {}
  static void ref_sink(GBytes* ptr) { g_bytes_ref(ptr); }
};

template <>
struct GRefTraits<GDateTime> {
  static void ref(GDateTime* ptr) { g_date_time_ref(ptr); }
  static void unref(GDateTime* ptr) { g_date_time_unref(ptr); }
  static void sink_owned(GDateTime*) {}
  static void ref_sink(GDateTime* ptr) { g_date_time_ref(ptr); }
};

template <>
struct GRefTraits<GTimeZone> {
  static void ref(GTimeZone* ptr) { g_time_zone_ref(ptr); }
  static void unref(GTimeZone* ptr) { g_time_zone_unref(ptr); }
  static void sink_owned(GTimeZone*) {}
  static void ref_sink(GTimeZone* ptr) { g_time_zone_ref(ptr); }
};

template <typename T>
class GRef {
 public:
  GRef() = default;
  GRef(std::nullptr_t) {}
  ~GRef() { reset(); }

  GRef(const GRef& other) : m_ptr(other.m_ptr) {
    if (m_ptr) GRefTraits<T>::ref(m_ptr);
  }
  GRef(GRef&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(m_ptr, other.m_ptr);
    return *this;
  }

  // Takes over a reference the caller owns; a floating reference becomes a normal one.
  static GRef adopt(T* ptr) {
    GRef ref;
    if (ptr) GRefTraits<T>::sink_owned(ptr);
    ref.m_ptr = ptr;
    return ref;
  }

  // Adds a reference of its own to an object owned elsewhere; an object whose only
  // reference is floating is sunk instead, so that the GRef holds that reference.
  static GRef retain(T* ptr) {
    GRef ref;
    if (ptr) {
      GRefTraits<T>::ref_sink(ptr);
      ref.m_ptr = ptr;
    }
    return ref;
  }

  T* get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

  void reset() {
    if (T* ptr = std::exchange(m_ptr, nullptr)) GRefTraits<T>::unref(ptr);
  }

  friend bool operator==(const GRef& a, const GRef& b) { return a.m_ptr == b.m_ptr; }

 private:
  T* m_ptr = nullptr;
};

// A source attached to a main context, destroyed (detached) and let go of with its holder.
struct AttachedSourceDeleter {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using AttachedSource = std::unique_ptr<GSource, AttachedSourceDeleter>;

struct GFreeDeleter {
  void operator()(void* ptr) const { g_free(ptr); }
};
struct GStrvDeleter {
  void operator()(char** strv) const { g_strfreev(strv); }
};
struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GDirDeleter {
  void operator()(GDir* dir) const { g_dir_close(dir); }
};

using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GStrvPtr = std::unique_ptr<char*, GStrvDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GDirPtr = std::unique_ptr<GDir, GDirDeleter>;

}  // namespace vitrine
