// Where the system offers no confinement that the program knows: nothing is applied.
#include "picture/confined/confinement.hpp"

namespace vitrine {

Confinement confine_this_process(ConfinedRole) {
  return {};
}

void try_forbidden_call(ForbiddenCall) {}

}  // namespace vitrine
