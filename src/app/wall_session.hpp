// The program's part in a wall of several computers: the options that put it on one, the
// wall itself once the windows are open, and the way keys and actions on this computer go
// to the one that leads.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "controls/commands.hpp"
#include "placement/show.hpp"
#include "wall/preload_tap.hpp"
#include "wall/wall.hpp"

namespace vitrine {

struct WallOptions {
  wall::WallAddress address;
  std::string password;
  std::string ca_file;
  wall::WallOrigin origin;
};

// Reads the wall's options (--wall, --wall-origin, --wall-password-file, --wall-ca) into
// `wall`, which stays none without --wall. Returns false, with the one line to print in
// `error`, for a value that is refused.
bool read_wall_options(GVariantDict* options, std::optional<WallOptions>& wall, std::string& error);

class WallSession {
 public:
  // Nothing connects until start().
  // `clock` must outlive the show's windows.
  WallSession(WallOptions options, Show& show, PictureSource& source, wall::PreloadTap* tap,
              wall::WallClock& clock);
  ~WallSession();

  // The windows are open: joins the wall, showing `root` (the folder every machine shows).
  // `act` carries out an action here for the machine that leads; `following` is told when
  // this computer starts or stops following another.
  void start(const std::string& root,
             std::function<void(const std::string&, const std::optional<std::string>&,
                                const MonitorSlot*)>
                 act,
             std::function<void(bool following)> following);

  // A monitor window's own surface, made to put changes on screen at the wall's moments.
  std::unique_ptr<Surface> wrap(std::unique_ptr<Surface> surface);
  // Where a monitor at `place` on this computer's display stands in the wall.
  MonitorPlace place(MonitorPlace place) const;
  // For a command of the user here: true when another machine leads and it went there.
  bool forward(Command command, const MonitorSlot* receiving);
  // For a "show" here of `path` (absolute): true when it went to the machine that leads.
  bool forward_show(const std::string& path);
  // This computer's monitors changed.
  void monitors_changed();

 private:
  WallOptions m_options;
  Show& m_show;
  PictureSource& m_source;
  wall::PreloadTap* m_tap;
  wall::WallClock& m_clock;
  std::unique_ptr<wall::Wall> m_wall;
};

// The program's wall session while it has one, for the handlers of keys and actions.
WallSession* wall_session();
void set_wall_session(WallSession* session);

}  // namespace vitrine
