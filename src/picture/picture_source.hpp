// Where the show gets its pictures from: a path and the sizes it will be shown at go in,
// the picture comes back on the program's event loop, at once or once it is decoded. Whoever
// waits for a picture holds the fetch's handle, and dropping the handle cancels the fetch.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "picture/load_result.hpp"
#include "picture/picture.hpp"
#include "support/picture_formats.hpp"

namespace vitrine {

// Receives the picture asked for, or why the file gives none.
using Delivery = std::function<void(LoadResult loaded)>;

// A fetch whose picture is still to come, held by whoever waits for it. Dropping the handle
// (destroying it, resetting it, or moving another into it) cancels the fetch: its delivery
// never runs from then on, and the source is told, so that it may spare the work. It may be
// dropped anywhere on the event loop, also from inside its own delivery or another one.
// Move-only; used on the event loop only. Once its delivery has run, or when the source
// delivered before fetch returned, it holds nothing, and dropping it does nothing.
class [[nodiscard]] PendingFetch {
 public:
  // A handle and the delivery the source calls in place of the one it was given: that one
  // runs only while the handle is held, and at most once.
  struct Tracked;

  // Holds nothing.
  PendingFetch() = default;
  ~PendingFetch() { reset(); }
  PendingFetch(PendingFetch&& other) noexcept = default;
  PendingFetch& operator=(PendingFetch&& other) noexcept {
    if (this != &other) {
      reset();
      m_ticket = std::move(other.m_ticket);
    }
    return *this;
  }
  PendingFetch(const PendingFetch&) = delete;
  PendingFetch& operator=(const PendingFetch&) = delete;

  // Whether the delivery is still to come.
  bool waiting() const { return m_ticket && m_ticket->deliver; }

  // Cancels the fetch if its delivery is still to come. Holds nothing afterwards.
  void reset() {
    const std::shared_ptr<Ticket> ticket = std::move(m_ticket);
    if (!ticket || !ticket->deliver) return;
    ticket->deliver = nullptr;
    if (const std::function<void()> cancel = std::exchange(ticket->cancel, nullptr)) cancel();
  }

  // For a source: wraps `deliver` for one fetch. The source calls the tracked delivery,
  // on the event loop, never `deliver` itself, and returns the handle.
  static Tracked track(Delivery deliver);

  // For a source: `cancel` runs on the event loop when the handle is dropped while its
  // delivery is still to come (the source may have it on its way to the loop by then). It
  // runs at most once, and never after the delivery. A source whose handles may outlive it
  // makes `cancel` safe to run once it is gone.
  void on_cancel(std::function<void()> cancel) {
    if (waiting()) m_ticket->cancel = std::move(cancel);
  }

 private:
  // What the handle and its tracked delivery share: the delivery, until it runs or the
  // handle is dropped. Only the handle owns it; the tracked delivery only looks.
  struct Ticket {
    Delivery deliver;
    std::function<void()> cancel;
  };

  explicit PendingFetch(std::shared_ptr<Ticket> ticket) : m_ticket(std::move(ticket)) {}

  std::shared_ptr<Ticket> m_ticket;
};

struct PendingFetch::Tracked {
  PendingFetch handle;
  Delivery deliver;
};

inline PendingFetch::Tracked PendingFetch::track(Delivery deliver) {
  auto ticket = std::make_shared<Ticket>(Ticket{std::move(deliver), nullptr});
  Delivery tracked = [held = std::weak_ptr<Ticket>(ticket)](LoadResult loaded) {
    // Kept here while the delivery runs, which may drop the handle.
    const std::shared_ptr<Ticket> ticket = held.lock();
    if (!ticket || !ticket->deliver) return;
    const Delivery deliver = std::exchange(ticket->deliver, nullptr);
    ticket->cancel = nullptr;
    deliver(std::move(loaded));
  };
  return Tracked{PendingFetch(std::move(ticket)), std::move(tracked)};
}

class PictureSource {
 public:
  virtual ~PictureSource() = default;

  // Asks for the upright picture of `path`, prepared for `shown_sizes`. `deliver` is
  // called exactly once, on the event loop, possibly before fetch returns, unless the
  // returned handle is dropped first or the source is destroyed first. Pictures asked for
  // in one order may arrive in another. Called on the event loop.
  virtual PendingFetch fetch(const std::string& path, ShownSizes shown_sizes, Delivery deliver) = 0;

  // Says that `path` will soon be fetched with `shown_sizes`; a source may start on it.
  // May be called on any thread.
  virtual void preload(const std::string& path, ShownSizes shown_sizes) {
    (void)path;
    (void)shown_sizes;
  }

  // The formats the source may decode from now on, told by their content: JPEG and PNG
  // are always read, the others only when they are allowed. May be called on any thread.
  virtual void allow_formats(FormatSet formats) { (void)formats; }

  // Whether the file at `path` is, by its header, a picture of `formats`, for a file that
  // arrives in a followed folder. May be called on any thread, and may take as long as the
  // file system does.
  virtual bool reads_as_picture(const std::string& path, FormatSet formats) = 0;
};

}  // namespace vitrine
