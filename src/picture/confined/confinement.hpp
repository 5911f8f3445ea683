// Confining a helper process that reads untrusted files: what it may still do once it
// has started. Each confinement is applied where the system offers it and reported, so
// the caller can say what is missing; none is ever a reason not to work.
#pragma once

#include <string>

namespace vitrine {

// What the confined process is for, which decides what of the file system it keeps.
enum class ConfinedRole {
  // Reads only the descriptors it is given: no path at all can be opened.
  decoder,
  // Opens files by path for the program, to read only; parses nothing of them.
  opener,
};

struct Confinement {
  bool limits = false;        // address space, CPU time, no file may be written or grown
  bool no_new_privs = false;  // no program it could run would gain rights
  bool landlock = false;      // the file system: none at all, or only to read (opener)
  bool seccomp = false;       // no programs, processes, sockets, signals to others, ioctls
  bool namespaces = false;    // a user, network and IPC namespace of its own
};

// Confines the calling process for good, as far as the system allows. Call it while the
// process is single-threaded, after its channel and other descriptors are set up and
// before it reads any input. Whatever the confinement needs of the system's files (the
// number of processors, say) is read before.
Confinement confine_this_process(ConfinedRole role);

// What is missing from `confinement`, e.g. "landlock, seccomp"; empty when nothing is.
std::string missing_confinements(const Confinement& confinement);

// System calls the confined process is refused, for checking the confinement: trying
// one ends the process when seccomp is in place.
enum class ForbiddenCall { execute = 1, open_socket = 2, trace = 3 };
// Makes `call`; returns only when it was not refused.
void try_forbidden_call(ForbiddenCall call);

}  // namespace vitrine
