// Following a folder while it is shown: picture files that arrive are reported once they
// are complete, files that go are reported at once, and the folder itself going and
// coming back is noticed. Built on GIO's file monitors, whose news come on the event loop
// of the global default main context: a watch is made and used on the thread that runs
// it, and reports there. Everything that reaches the file system runs on worker threads,
// so a folder whose storage stops answering never holds up that loop; and the watch
// takes in its news a slice of a few milliseconds at a time, so that a hundred thousand
// files arriving at once never hold it up either.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/folder_tree.hpp"
#include "support/gref.hpp"
#include "support/picture_formats.hpp"

typedef struct _GFileMonitor GFileMonitor;

namespace vitrine {

// Tells whether the file at `path` reads as a picture. Called on worker threads.
using HeaderCheck = std::function<bool(const std::string& path)>;
// Tells whether `path` is a folder (following links). Called on worker threads.
using FolderCheck = std::function<bool(const std::string& path)>;

// What a watch reports, each call on the event loop. A watch never calls them after it
// is destroyed.
struct FolderEvents {
  // Picture files that are complete and read as pictures, in the order they settled. A
  // file may be reported again when it is rewritten.
  std::function<void(std::vector<std::string> paths)> arrived;
  // A file or a sub-folder that left; `folder` when it was a watched sub-folder, whose
  // whole content left with it.
  std::function<void(const std::string& path, bool folder)> departed;
  // The watched folder itself is gone; whatever it held has left. When it comes back its
  // pictures arrive again.
  std::function<void()> folder_gone;
};

class FolderWatch {
 public:
  struct Settings {
    // Sub-folders too, and those made later, within the bounds of a recursive read (see
    // FolderTree): nothing a link leads to outside the folder arrives.
    bool recursive = false;
    // The formats whose names are pictures.
    FormatSet formats = FormatSet::standard();
    // A file that was written to is taken as complete after this long without a change,
    // unless the writer said it was done before.
    std::chrono::milliseconds quiet{1000};
    // How often the watch looks at the files waiting to settle and whether the folder is
    // still there.
    std::chrono::milliseconds tick{250};
    // The most files one worker checks in one go, and the most entries that appeared it
    // tells files from folders of.
    std::size_t batch = 256;
    // How the watch asks whether the folder itself is still there, as a folder; one
    // question at a time. Empty: the file system.
    FolderCheck is_folder;
  };

  // The operating system following one folder's changes, ready to be handed to watch().
  // Starting to follow a folder reaches the file system, so whoever is about to read the
  // folder makes one on a worker thread, one without a main context of its own. Movable.
  class Monitor {
   public:
    // Starts following changes in `folder`; empty when it cannot be followed. Never while
    // the calling thread runs an event loop. News that come before it is handed to a
    // watch are lost: the folder is read after that.
    explicit Monitor(const std::string& folder);

   private:
    friend class FolderWatch;
    std::string m_folder;
    // The folder as the file system knows it, so that one reached again through links is
    // followed once.
    std::optional<FolderKey> m_key;
    GRef<GFileMonitor> m_monitor;
  };

  // Watches `folder` until destroyed, reporting to `events`; checks settled files with
  // `check` on worker threads. Whoever reads the folder hands the watch a Monitor of each
  // folder it is about to read (watch()), so that nothing arriving during the read is
  // missed; the watch itself reads only the folders that appear, or come back, later. A
  // folder that is missing now is reported gone, then its pictures arrive when it comes.
  FolderWatch(std::string folder, Settings settings, HeaderCheck check, FolderEvents events);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  const std::string& folder() const;

  // Follows changes inside the folder of `monitor` (the watched folder or one below it)
  // from now on, unless that folder is followed already, by this path or another. On the
  // watch's event loop; reaches no file system.
  void watch(Monitor monitor);

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace vitrine
