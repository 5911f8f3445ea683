// Confining a helper process that reads untrusted files: what it may still do once it
// has started. Each confinement is applied where the system offers it and reported, so
// the caller can say what is missing; none is ever a reason not to work.
#pragma once

#include <string>

namespace vitrine {

struct Confinement {
  bool limits = false;        // address space, CPU time, no file may be written or grown
  bool no_new_privs = false;  // no program it could run would gain rights
  bool landlock = false;      // the file system only to read
  bool seccomp = false;       // system calls a decoder never needs end the process
};

// Confines the calling process for good, as far as the system allows. Call it while the
// process is single-threaded, after its channel and other descriptors are set up and
// before it reads any input.
Confinement confine_this_process();

// What is missing from `confinement`, e.g. "landlock, seccomp"; empty when nothing is.
std::string missing_confinements(const Confinement& confinement);

// System calls the confined process is refused, for checking the confinement: trying
// one ends the process when seccomp is in place.
enum class ForbiddenCall { execute = 1, open_socket = 2, trace = 3 };
// Makes `call`; returns only when it was not refused.
void try_forbidden_call(ForbiddenCall call);

}  // namespace vitrine
