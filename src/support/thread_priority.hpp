// Letting background threads yield to the one that answers the user.
#pragma once

namespace vitrine {

// Lowers the calling thread's scheduling priority a little, so that on a machine with few
// cores the event loop gets a core as soon as it has something to do. Best effort: where
// the platform does not allow it, nothing changes.
void lower_this_thread_priority();

}  // namespace vitrine
