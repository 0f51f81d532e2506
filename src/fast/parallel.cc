#include "fast/parallel.h"

namespace qen {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until done() or for about `budget`; returns done(). It never
// yields: on a machine where other work holds the cores, a thread that
// gives its core away is gone for a whole time slice.
template <typename Done>
bool Spin(Done done, nanoseconds budget) {
  if (done()) return true;
  if (budget <= nanoseconds::zero()) return false;
  const Clock::time_point until = Clock::now() + budget;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      Pause();
      if (done()) return true;
    }
    if (Clock::now() >= until) return done();
  }
}

// The most a worker spins for the next task, and the caller for the last
// part; each spins about twice the recent gap between tasks (the caller:
// twice its own share) plus kSlack, within these.
constexpr nanoseconds kWorkerSpin = std::chrono::microseconds{100};
constexpr nanoseconds kCallerSpin = std::chrono::microseconds{500};
constexpr nanoseconds kSlack = std::chrono::microseconds{20};

}  // namespace

Thread_team::Thread_team(int threads, const Starter& start)
    : claims_(static_cast<std::size_t>(std::clamp(threads, 1, 1 << kPartBits))),
      bells_(claims_.size() - 1) {
  const int workers = static_cast<int>(claims_.size()) - 1;
  workers_.reserve(static_cast<std::size_t>(workers));
  for (int worker = 1; worker <= workers; ++worker) {
    auto serve = [this, worker] { Serve(worker); };
    try {
      workers_.push_back(start ? start(serve) : std::thread(serve));
    } catch (const std::system_error& error) {
      start_error_ = error.code();
      break;
    }
  }
}

Thread_team::~Thread_team() {
  task_.store(kStop);
  for (Bell& bell : bells_) {
    const std::lock_guard lock(bell.mutex);
    bell.ring.notify_one();
  }
  for (std::thread& worker : workers_) worker.join();
}

void Thread_team::Start(int parts, Call call, void* work) {
  started_ = Clock::now();
  if (finished_ != Clock::time_point{}) {
    // A quarter of the new gap into the estimate.
    const std::int64_t gap = (started_ - finished_).count();
    const std::int64_t old = gap_.load(std::memory_order_relaxed);
    gap_.store(old + (gap - old) / 4, std::memory_order_relaxed);
  }
  call_ = call;
  work_ = work;
  pending_.store(parts - 1, std::memory_order_relaxed);
  const std::uint64_t old = task_.load(std::memory_order_relaxed);
  const std::uint64_t sequence = (old >> kPartBits) + 1;
  task_.store((sequence << kPartBits) | static_cast<std::uint64_t>(parts));
  // Only the workers of the parts are woken; one that spins sees the task
  // by itself.
  const int woken = std::min(parts - 1, static_cast<int>(workers_.size()));
  for (int worker = 1; worker <= woken; ++worker) {
    Bell& bell = bells_[static_cast<std::size_t>(worker - 1)];
    if (bell.sleeping.load()) {
      const std::lock_guard lock(bell.mutex);
      bell.ring.notify_one();
    }
  }
}

bool Thread_team::Claim(int part, std::uint64_t sequence) {
  std::atomic<std::uint64_t>& claim =
      claims_[static_cast<std::size_t>(part)].sequence;
  std::uint64_t last = claim.load(std::memory_order_relaxed);
  while (last < sequence) {
    if (claim.compare_exchange_weak(last, sequence,
                                    std::memory_order_acquire)) {
      return true;
    }
  }
  return false;
}

void Thread_team::Do(int part) {
  try {
    call_(work_, part);
  } catch (...) {
    const std::lock_guard lock(failure_mutex_);
    if (!failure_) failure_ = std::current_exception();
  }
  // The caller's own share of the work, number 0, is not counted as
  // pending.
  if (part != 0 && pending_.fetch_sub(1) == 1 && caller_sleeping_.load()) {
    const std::lock_guard lock(done_mutex_);
    done_.notify_one();
  }
}

void Thread_team::Finish() {
  const std::uint64_t task = task_.load(std::memory_order_relaxed);
  const int parts =
      static_cast<int>(task & ((std::uint64_t{1} << kPartBits) - 1));
  for (int part = 1; part < parts; ++part) {
    if (Claim(part, task >> kPartBits)) Do(part);
  }
  const auto done = [this] {
    return pending_.load(std::memory_order_acquire) == 0;
  };
  const nanoseconds own = Clock::now() - started_;
  if (!Spin(done, std::min(kCallerSpin, 2 * own + kSlack))) {
    std::unique_lock lock(done_mutex_);
    caller_sleeping_.store(true);
    while (pending_.load() != 0) done_.wait(lock);
    caller_sleeping_.store(false, std::memory_order_relaxed);
  }
  finished_ = Clock::now();
  std::exception_ptr failure;
  {
    const std::lock_guard lock(failure_mutex_);
    failure.swap(failure_);
  }
  if (failure) std::rethrow_exception(failure);
}

std::uint64_t Thread_team::Next_task(int worker, std::uint64_t seen) {
  std::uint64_t task = seen;
  const auto changed = [&] {
    task = task_.load(std::memory_order_acquire);
    return task != seen;
  };
  const nanoseconds gap{gap_.load(std::memory_order_relaxed)};
  if (Spin(changed, std::min(kWorkerSpin, 2 * gap + kSlack))) return task;
  Bell& bell = bells_[static_cast<std::size_t>(worker - 1)];
  std::unique_lock lock(bell.mutex);
  bell.sleeping.store(true);
  while ((task = task_.load()) == seen) bell.ring.wait(lock);
  bell.sleeping.store(false, std::memory_order_relaxed);
  return task;
}

void Thread_team::Serve(int worker) {
  std::uint64_t seen = 0;
  for (;;) {
    seen = Next_task(worker, seen);
    if (seen == kStop) return;
    const int parts =
        static_cast<int>(seen & ((std::uint64_t{1} << kPartBits) - 1));
    const std::uint64_t sequence = seen >> kPartBits;
    // Its own part first, then the others' from the last one down (the
    // caller takes them from the first one up).
    if (worker < parts && Claim(worker, sequence)) Do(worker);
    for (int part = parts - 1; part >= 1; --part) {
      if (part != worker && Claim(part, sequence)) Do(part);
    }
  }
}

}  // namespace qen
