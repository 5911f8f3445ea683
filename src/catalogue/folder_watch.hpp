// Following a folder while it is shown: picture files that arrive are reported once they
// are complete, files that go are reported at once, and the folder itself going and
// coming back is noticed. Built on GIO's file monitors; reports come on the event loop
// of the thread that made the watch.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vitrine {

// Tells whether the file at `path` reads as a picture. Called on worker threads.
using HeaderCheck = std::function<bool(const std::string& path)>;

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
    // Sub-folders too, and those made later.
    bool recursive = false;
    // A file that was written to is taken as complete after this long without a change,
    // unless the writer said it was done before.
    std::chrono::milliseconds quiet{1000};
    // How often the watch looks at the files waiting to settle and whether the folder is
    // still there.
    std::chrono::milliseconds tick{250};
    // The most files one worker checks in one go.
    std::size_t batch = 256;
  };

  // Watches `folder` until destroyed, reporting to `events`; checks settled files with
  // `check` on worker threads. Whoever reads the folder tells the watch of each folder it
  // is about to read (watch()), so that nothing arriving during the read is missed; the
  // watch itself reads only the folders that appear, or come back, later. A folder that
  // is missing now is reported gone, then its pictures arrive when it comes.
  FolderWatch(std::string folder, Settings settings, HeaderCheck check, FolderEvents events);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  const std::string& folder() const;

  // Follows changes inside `folder` (the watched folder or one below it) from now on. On
  // the watch's event loop.
  void watch(const std::string& folder);

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace vitrine
