// A value, or the error that stands in its place: the shape of C++23's std::expected, for
// the program's functions that say why they give nothing.
#pragma once

#include <utility>
#include <variant>

namespace vitrine {

// Holds either a T or an E, never both and never neither. T and E must be different types
// that do not convert into each other. Copyable and movable as T is.
template <typename T, typename E>
class Expected {
 public:
  Expected(T value) : m_held(std::in_place_index<0>, std::move(value)) {}
  Expected(E error) : m_held(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return m_held.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // The value; only when there is one.
  T& operator*() & { return std::get<0>(m_held); }
  const T& operator*() const& { return std::get<0>(m_held); }
  T&& operator*() && { return std::get<0>(std::move(m_held)); }
  T* operator->() { return &std::get<0>(m_held); }
  const T* operator->() const { return &std::get<0>(m_held); }

  // The error; only when there is no value.
  const E& error() const { return std::get<1>(m_held); }

 private:
  std::variant<T, E> m_held;
};

}  // namespace vitrine
