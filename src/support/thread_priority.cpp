// The platform's scheduling calls live here and nowhere else.
#include "support/thread_priority.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace vitrine {

void lower_this_thread_priority() {
#ifdef _WIN32
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
  // On Linux a thread's nice value is its own: this leaves the rest of the process as it is.
  setpriority(PRIO_PROCESS, 0, 10);
#endif
}

}  // namespace vitrine
