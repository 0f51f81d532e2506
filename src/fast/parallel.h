// Running independent pieces of work on several threads. The pieces are
// numbered; each is done exactly once, by any thread, and the caller merges
// their results in number order, so what the program writes does not depend
// on the number of threads.
#ifndef QEN_PARALLEL_H_
#define QEN_PARALLEL_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace qen {

// Calls work(piece, thread) for every piece 0..pieces-1 on up to `threads`
// threads (the calling thread is one of them) and returns when all are
// done.
template <typename Work>
void Parallel_for(std::size_t pieces, int threads, Work work) {
  const std::size_t count = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(threads, 1)), pieces);
  if (count <= 1) {
    for (std::size_t piece = 0; piece < pieces; ++piece) work(piece, 0);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto run = [&](int thread) {
    for (std::size_t piece; (piece = next.fetch_add(1)) < pieces;) {
      work(piece, thread);
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(count - 1);
  for (std::size_t t = 1; t < count; ++t) {
    // A helper the system cannot start leaves its pieces to the others.
    try {
      helpers.emplace_back(run, static_cast<int>(t));
    } catch (const std::system_error&) {
      break;
    }
  }
  run(0);
  for (std::thread& helper : helpers) helper.join();
}

// Threads that stay for as long as the team lives, for work that is split
// into a few parts many thousand times a second: a task costs a store (and
// a wake-up of the workers that sleep) instead of starting threads. Share p
// of a task is worker p's, so that it reads the same data task after task,
// but any thread of the team may claim a share nobody has claimed yet: the
// calling thread, done with its own, takes the others from the first one
// up, and a worker, done with its own, from the last one down; so a task
// never waits for a worker that is not running to start its share.
//
// Only the first Width() threads of the team are woken for a task (for a
// task of Run_tasks, whose parts take pieces from one pool, every one the
// cores hold), and the callers split their work into that many shares.
// The width starts at the processors the process may run on (its CPU
// affinity) and follows the load, weighed by the calling thread every
// 20 ms: one thread less when it had its processor for less than 3/4 of
// the time it did not sleep (the cores are taken, and the workers are as
// likely to be descheduled with a share it must wait for), or when it
// waited for shares long after it had done its own for more than 1/8 of
// the time; one thread more after a few windows of neither.
// Between tasks a worker of the width spins for a while, so that the
// short tasks of a learner that come one after the other find it running,
// and then sleeps; a worker outside the width sleeps at once. No thread
// yields: on a machine where other work holds the cores a thread that
// gives its core away is gone for a whole time slice. A spinning thread
// that finds it was descheduled (much more time passed between two looks
// at the clock than the looks take) sleeps at once instead.
class Thread_team {
 public:
  // Starts a thread that runs `body`, or throws std::system_error as
  // std::thread does when the system cannot start one.
  using Starter = std::function<std::thread(std::function<void()> body)>;

  // A team of `threads` threads: the calling thread and threads - 1
  // workers, started by `start` (std::thread when empty). When a worker
  // cannot be started, the team keeps those that were, and the parts of
  // the missing ones are done by the others; start_error() tells why.
  // `cores` bounds the width (0: the CPUs this process may run on).
  explicit Thread_team(int threads, const Starter& start = {}, int cores = 0);
  ~Thread_team();
  Thread_team(const Thread_team&) = delete;
  Thread_team& operator=(const Thread_team&) = delete;

  int size() const { return static_cast<int>(workers_.size()) + 1; }
  // The threads asked for, and why not all of them started (no error when
  // they did).
  int wanted() const { return static_cast<int>(claims_.size()); }
  std::error_code start_error() const { return start_error_; }
  // The threads woken for a task now (1 to size()), weighed again when a
  // window has passed; for the thread that runs the tasks, which splits
  // its work into as many shares.
  int Width();

  // Calls work(part) for every part 0..parts-1 (at most wanted()), part 0
  // on the calling thread and part p on worker p, or on whichever thread
  // of the team claims it first, and returns when all are done. An
  // exception of a part (std::bad_alloc) is thrown here once every part
  // has ended.
  //
  // `pooled` tells that the parts take their work from one pool, a piece
  // at a time (Run_tasks): a descheduled thread then holds back one piece,
  // not a share, so the workers of such a task are woken within all the
  // cores, not only within the width.
  template <typename Work>
  void Run(int parts, Work& work, bool pooled = false) {
    if (parts <= 1) {
      work(0);
      return;
    }
    Start(
        parts, [](void* w, int part) { (*static_cast<Work*>(w))(part); }, &work,
        pooled);
    Do(0);
    Finish();
  }

 private:
  using Call = void (*)(void*, int);
  using Clock = std::chrono::steady_clock;
  void Start(int parts, Call call, void* work, bool pooled);
  // Weighs the width again at the end of a window (the caller's).
  void Weigh(Clock::time_point now);
  int width() const { return width_.load(std::memory_order_relaxed); }
  void Finish();
  void Serve(int worker);
  // Waits for a task after `seen` and returns it (kStop at the end).
  std::uint64_t Next_task(int worker, std::uint64_t seen);

  // Claims part p of task `sequence`: true for the one thread that gets it.
  bool Claim(int part, std::uint64_t sequence);
  void Do(int part);

  // The task word: a sequence number above kPartBits, the number of parts
  // below; kStop ends the workers.
  static constexpr int kPartBits = 16;
  static constexpr std::uint64_t kStop = ~std::uint64_t{0};
  std::atomic<std::uint64_t> task_{0};
  std::atomic<int> pending_{0};  // parts of the task not yet done
  Call call_ = nullptr;
  void* work_ = nullptr;
  // The last task sequence whose part p was claimed, one cache line each.
  struct alignas(64) Claim_word {
    std::atomic<std::uint64_t> sequence{0};
  };
  std::vector<Claim_word> claims_;
  // Where worker p (p - 1 here) sleeps: it waits for `ring` to change,
  // having set `sleeping`.
  struct alignas(64) Bell {
    std::atomic<std::uint32_t> ring{0};
    std::atomic<bool> sleeping{false};
  };
  std::vector<Bell> bells_;
  // Whether the caller sleeps until pending_ is 0.
  std::atomic<bool> caller_sleeping_{false};
  // The threads woken for a task, and the most it may be.
  std::atomic<int> width_{1};
  int most_ = 1;
  // The caller's: the start of the current task; the window the width is
  // weighed over: its start, the caller and its processor time then, and
  // how long the caller waited late for the workers in it and slept.
  Clock::time_point started_{};
  Clock::time_point window_{};
  std::thread::id caller_{};
  std::chrono::nanoseconds ran_{};
  std::chrono::nanoseconds late_{};
  std::chrono::nanoseconds slept_{};
  int calm_ = 0;  // windows in a row that would widen
  std::vector<std::thread> workers_;
  std::error_code start_error_;
  // The first exception of a part of the current task.
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
};

// Calls work(task, part) for every task 0..tasks-1 on the team (each part,
// one thread at a time, takes the next task left), or on this thread as
// part 0 when there is no team.
template <typename Work>
void Run_tasks(Thread_team* team, std::size_t tasks, Work work) {
  if (team == nullptr || team->size() <= 1 || tasks <= 1) {
    for (std::size_t task = 0; task < tasks; ++task) work(task, 0);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto part = [&](int p) {
    for (std::size_t task; (task = next.fetch_add(1)) < tasks;) work(task, p);
  };
  team->Run(static_cast<int>(std::min<std::size_t>(
                tasks, static_cast<std::size_t>(team->size()))),
            part, true);
}

}  // namespace qen

#endif  // QEN_PARALLEL_H_
