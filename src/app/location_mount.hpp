// Network locations (smb://, sftp://, dav://…) as the folder or the pictures to show. A
// location is mounted through GIO, as the desktop's file manager mounts it, with the
// desktop's password dialog and keyring, and is then read through the local path that GVfs
// gives the mount (/run/user/UID/gvfs/… while gvfsd-fuse runs): past this point the show,
// its folder watch and its confined decoders read plain files.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.hpp"

namespace vitrine {

// Whether `argument`, as a command line gives it, names a location rather than a file: a
// URI whose file GIO does not take as a local one. Plain paths, absolute or relative, and
// file: URIs are not locations.
bool is_location(std::string_view argument);

// Why a location gives no local path, in one line that names it (any password left out),
// such as "sftp://host/dir: cannot be mounted: Connection refused".
struct UnmountedLocation {
  std::string line;
};

// The local path of an argument, or why it has none.
using MountedPath = Expected<std::string, UnmountedLocation>;

// What a location that cannot be mounted means for the others still to be mounted.
enum class WhenOneFails {
  give_up_all,     // none is tried: each gives its line (a start, which fails whole)
  give_up_server,  // those on its server give its line, the others are tried (a drop)
};

// Turns `arguments` into local paths, in their order: a location becomes the local path
// of its mount, mounted first when it is not yet (a mount that is there already counts as
// made); any other argument stays as it is. The user is asked for what a mount needs
// through the desktop's dialogs, on top of `parent` when it is not null. A location that
// cannot be mounted, or whose mount has no local path, gets the line that says why, and so
// do the locations `when_one_fails` gives up with it, which are not tried. `done` is
// called once, on the event loop, after this call has returned: the loop never waits for
// a mount or for GVfs. An `application` without windows yet is held until then, so that a
// first start that waits for its location goes on running; one whose windows all close
// meanwhile ends, and `done` is not called.
void mount_locations(GtkApplication* application, GtkWindow* parent,
                     std::vector<std::string> arguments, WhenOneFails when_one_fails,
                     std::function<void(std::vector<MountedPath>)> done);

// The local paths among `mounted`, in their order. Why the others have none is written on
// the standard error stream, each line once.
std::vector<std::string> paths_telling_the_rest(std::vector<MountedPath> mounted);

// The same for one argument.
void mount_location(GtkApplication* application, GtkWindow* parent, std::string argument,
                    std::function<void(MountedPath)> done);

}  // namespace vitrine
