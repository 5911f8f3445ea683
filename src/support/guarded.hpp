// Data shared between threads that can only be reached with its mutex held: the rule "take
// the lock first" written as types instead of comments.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

namespace vitrine {

// Access to data of type T while its mutex is held; the mutex is released when the handle
// goes. Made by Guarded<T>::lock. Movable, not copyable; use it on the thread that made it.
// T may be incomplete where the type is only named, so that a function can ask for a held
// lock as proof that it runs under it.
template <typename T>
class Locked {
 public:
  Locked(std::mutex& mutex, T& data) : m_lock(mutex), m_data(&data) {}

  T& operator*() const { return *m_data; }
  T* operator->() const { return m_data; }

  // Releases the mutex and waits on `condition` until `done(data)` holds, checked each
  // time the condition is notified, with the mutex held again. `condition` must be used
  // with this mutex only.
  template <typename Predicate>
  void wait(std::condition_variable& condition, Predicate done) {
    condition.wait(m_lock, [&] { return done(*m_data); });
  }

 private:
  std::unique_lock<std::mutex> m_lock;
  T* m_data;
};

// A T and the mutex that guards it. The T is reached only through lock(), so nothing can
// read or change it without holding the mutex. Neither copyable nor movable.
template <typename T>
class Guarded {
 public:
  template <typename... Args>
  explicit Guarded(Args&&... args) : m_data(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Waits for the mutex and gives access to the data for as long as the handle lives.
  // Not reentrant: a thread holding a handle must not ask for another.
  Locked<T> lock() { return Locked<T>(m_mutex, m_data); }

 private:
  std::mutex m_mutex;
  T m_data;
};

}  // namespace vitrine
