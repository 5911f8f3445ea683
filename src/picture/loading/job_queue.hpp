// The loading service's queue of files to decode: those asked for, first come first served,
// ahead of those only expected (preloaded), and for each path the job pending for it,
// queued or being decoded, so that a picture asked for twice is decoded once. Holds jobs,
// not their progress, which the service keeps. Not thread-safe: the service keeps it behind
// its lock.
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace vitrine {

template <typename Job>
class JobQueue {
 public:
  using JobRef = std::shared_ptr<Job>;

  // The job pending for `path`, queued or taken; null when there is none.
  JobRef pending(const std::string& path) const {
    const auto found = m_pending.find(path);
    return found == m_pending.end() ? nullptr : found->second;
  }
  // Queues `job` for `path` as asked for, or as only expected; it is the path's pending job
  // from now on.
  void add_wanted(const std::string& path, JobRef job) {
    m_pending.insert_or_assign(path, job);
    m_wanted.push_back(std::move(job));
  }
  void add_expected(const std::string& path, JobRef job) {
    m_pending.insert_or_assign(path, job);
    m_expected.push_back(std::move(job));
  }
  // An expected job is now asked for: it goes behind those asked for, ahead of the others.
  void promote(const JobRef& job) {
    std::erase(m_expected, job);
    m_wanted.push_back(job);
  }
  // A job asked for is no longer: it goes back among the expected ones, or, `dropped`,
  // leaves the queue and stops being its path's pending job.
  enum class Withdrawn { expected, dropped };
  void withdraw(const std::string& path, const JobRef& job, Withdrawn becomes) {
    std::erase(m_wanted, job);
    if (becomes == Withdrawn::expected) {
      m_expected.push_back(job);
    } else {
      forget(path, job);
    }
  }
  // The next job for a worker, those asked for first; it stays its path's pending job until
  // forgotten. Null when none is queued.
  JobRef take() {
    std::deque<JobRef>& queue = m_wanted.empty() ? m_expected : m_wanted;
    if (queue.empty()) return nullptr;
    JobRef job = std::move(queue.front());
    queue.pop_front();
    return job;
  }
  bool has_queued() const { return !m_wanted.empty() || !m_expected.empty(); }
  // `path`'s pending job is no longer `job`, unless a newer one has taken its place.
  void forget(const std::string& path, const JobRef& job) {
    const auto found = m_pending.find(path);
    if (found != m_pending.end() && found->second == job) m_pending.erase(found);
  }

 private:
  std::deque<JobRef> m_wanted;
  std::deque<JobRef> m_expected;
  std::map<std::string, JobRef> m_pending;
};

}  // namespace vitrine
