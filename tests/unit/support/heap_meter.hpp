// Measures how many heap bytes a piece of work holds at its peak, counting every
// allocation of the process (the program's, GdkPixbuf's, libjpeg's, libspng's) as it
// happens. Under AddressSanitizer or ThreadSanitizer it listens to the sanitizer's
// allocation hooks; with the GNU C library it stands between the process and its malloc;
// elsewhere it counts nothing.
#pragma once

#include <cstddef>

namespace vitrine::testing {

// Starts measuring when made. One measure at a time: making another restarts the peak.
class HeapPeak {
 public:
  HeapPeak();
  // The most bytes held at once since the start, beyond those held at the start. Counts
  // every thread's allocations.
  std::size_t bytes() const;

 private:
  long long m_start;
};

}  // namespace vitrine::testing
