// One thread that runs jobs in the order they come, for the wall's work that may wait on
// the file system or the network: the event loop hands it over and goes on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vitrine::wall {

class SerialWorker {
 public:
  SerialWorker() : m_thread([this] { run(); }) {}
  // Drops the jobs not started yet and waits for the one running.
  ~SerialWorker() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
      m_jobs.clear();
    }
    m_wake.notify_all();
    m_thread.join();
  }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Safe on any thread. A job that would find `limit` jobs or more waiting is dropped, and
  // false returned.
  bool post(std::function<void()> job, std::size_t limit = SIZE_MAX) {
    {
      std::lock_guard lock(m_mutex);
      if (m_jobs.size() >= limit) return false;
      m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping) return;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      job();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace vitrine::wall
