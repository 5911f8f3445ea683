/*
 * Keeps a running total of live heap bytes for the whole process, and the highest value it has
 * reached. The figures come from sanitizer hooks or from replacements of the C library's
 * allocation functions, chosen at compile time. A HeapPeak notes the total when made and pulls the
 * shared peak down to it, so its result is the later peak minus that start.
 */
#include "heap_meter.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>  // defines __GLIBC__ where it applies

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::atomic<long long> current_bytes{0};
std::atomic<long long> peak_bytes{0};

[[maybe_unused]] void count_in(std::size_t bytes) {
  const long long now =
      current_bytes.fetch_add(static_cast<long long>(bytes)) + static_cast<long long>(bytes);
  long long peak = peak_bytes.load(std::memory_order_relaxed);
  // A failed exchange reloads `peak`, so the loop also ends when another thread has stored a
  // higher value: with a total of 500, a peak raised meanwhile from 400 to 600 is left alone.
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

[[maybe_unused]] void count_out(std::size_t bytes) {
  current_bytes.fetch_sub(static_cast<long long>(bytes));
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// The sanitizer's runtime tells of every allocation and release; the hooks are installed
// before main runs.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);

namespace {

void on_malloc(const volatile void*, std::size_t size) {
  count_in(size);
}

void on_free(const volatile void* pointer) {
  count_out(__sanitizer_get_allocated_size(pointer));
}

[[maybe_unused]] const int hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);

}  // namespace

#elif defined(__GLIBC__)

// The C library's allocator under its internal names; the definitions below take the
// place of the public ones for the whole process, shared libraries included.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* pointer);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

// Counts the usable size, not the requested one, because free gets only a pointer and must
// subtract the same amount.
void* counted(void* pointer) {
  if (pointer) count_in(malloc_usable_size(pointer));
  return pointer;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  return counted(__libc_malloc(size));
}

void free(void* pointer) {
  // The size has to be read while the block still exists.
  if (pointer) count_out(malloc_usable_size(pointer));
  __libc_free(pointer);
}

void* calloc(std::size_t count, std::size_t size) {
  return counted(__libc_calloc(count, size));
}

void* realloc(void* pointer, std::size_t size) {
  const std::size_t old = pointer ? malloc_usable_size(pointer) : 0;
  void* moved = __libc_realloc(pointer, size);
  // A failed realloc leaves the old block alive, so it stays counted; with size 0 glibc frees it
  // and returns null, so it must be taken off.
  if (moved || size == 0) count_out(old);
  return counted(moved);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  // 24 is a multiple of 8, but 24 & 23 is 16, so it is refused as no power of two.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  void* pointer = counted(__libc_memalign(alignment, size));
  if (!pointer) return 12;  // ENOMEM
  *result = pointer;
  return 0;
}

void* valloc(std::size_t size) {
  return counted(__libc_valloc(size));
}

void* pvalloc(std::size_t size) {
  return counted(__libc_pvalloc(size));
}

}  // extern "C"

#endif  // elsewhere nothing is counted, and every peak is 0

namespace vitrine::testing {

HeapPeak::HeapPeak() : m_start(current_bytes.load()) {
  peak_bytes.store(m_start);
}

std::size_t HeapPeak::bytes() const {
  const long long extra = peak_bytes.load() - m_start;
  // A later HeapPeak made at a lower total can pull the shared peak below this start; the result
  // is then 0 instead of a wrapped, huge number.
  return extra > 0 ? static_cast<std::size_t>(extra) : 0;
}

}  // namespace vitrine::testing
