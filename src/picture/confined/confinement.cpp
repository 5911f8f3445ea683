/*
 * Turns the record of applied confinements into a readable list of those missing, in a fixed
 * order.
 */
#include "picture/confined/confinement.hpp"

namespace vitrine {

std::string missing_confinements(const Confinement& confinement) {
  std::string missing;
  const auto add = [&missing](bool have, const char* name) {
    if (have) return;
    // The comma goes only between names: "resource limits, seccomp" when those two are missing.
    if (!missing.empty()) missing += ", ";
    missing += name;
  };
  add(confinement.limits, "resource limits");
  add(confinement.no_new_privs, "no new privileges");
  add(confinement.landlock, "landlock");
  add(confinement.seccomp, "seccomp");
  add(confinement.namespaces, "namespaces");
  return missing;
}

}  // namespace vitrine
