// Owning handles for GLib and GObject resources.
//
// GRef<T> holds one reference to a GObject and names every transfer where it
// happens: adopt() takes over a reference the caller was given (sinking a
// floating one), retain() adds a reference of its own. GUniquePtr covers plain
// GLib allocations with their matching free function.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace vitrine {

template <typename T>
class GRef {
 public:
  GRef() = default;
  GRef(std::nullptr_t) {}
  ~GRef() { reset(); }

  GRef(const GRef& other) : m_ptr(other.m_ptr) {
    if (m_ptr) g_object_ref(m_ptr);
  }
  GRef(GRef&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(m_ptr, other.m_ptr);
    return *this;
  }

  // Takes over a reference the caller owns; a floating reference becomes a normal one.
  static GRef adopt(T* ptr) {
    GRef ref;
    if (ptr && g_object_is_floating(ptr)) g_object_ref_sink(ptr);
    ref.m_ptr = ptr;
    return ref;
  }

  // Adds a reference of its own to an object owned elsewhere.
  static GRef retain(T* ptr) {
    GRef ref;
    if (ptr) ref.m_ptr = static_cast<T*>(g_object_ref_sink(ptr));
    return ref;
  }

  T* get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

  void reset() {
    if (T* ptr = std::exchange(m_ptr, nullptr)) g_object_unref(ptr);
  }

  friend bool operator==(const GRef& a, const GRef& b) { return a.m_ptr == b.m_ptr; }

 private:
  T* m_ptr = nullptr;
};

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
