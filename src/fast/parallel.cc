#include "fast/parallel.h"

#include <time.h>

#if defined(__linux__)
#include <sched.h>
#endif

namespace qen {
namespace {

using std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// How long a worker spins for the next task before it sleeps, and the
// caller for the last part.
constexpr nanoseconds kWorkerSpin = std::chrono::microseconds{200};
constexpr nanoseconds kCallerSpin = std::chrono::microseconds{2000};
// A spinning thread looks at the clock every 32 pauses, a microsecond or
// two apart while it runs; when more than this passed between two looks,
// it did not have the processor in between: it was descheduled.
constexpr nanoseconds kDescheduled = std::chrono::microseconds{50};
// The caller's wait for the workers' shares beyond which they count as
// descheduled: kLate times its own share, plus kDescheduled (shares are of
// about one size, so a worker that runs is not that far behind).
constexpr int kLate = 4;
// The width is weighed again every kWindow of the caller's time: one
// thread less when the caller waited late for the workers' shares for more
// than 1/kNarrow of it, or had the processor for less than 3/4 of the time
// it was not asleep (the cores are taken: the workers are as likely to be
// descheduled, and a share they hold keeps it waiting); one more when it
// waited late for less than 1/kWiden and ran for more than 7/8, from the
// kCalm-th such window in a row on (so that a load that comes and goes
// keeps it narrow most of the time).
constexpr nanoseconds kWindow = std::chrono::milliseconds{20};
constexpr int kNarrow = 8;
constexpr int kWiden = 64;
constexpr int kCalm = 4;

enum class Spun { kDone, kOver, kAway };

// Spins until done() or for about `budget`; stops early when the thread
// finds it was descheduled. It never yields.
template <typename Done>
Spun Spin(Done done, nanoseconds budget) {
  if (done()) return Spun::kDone;
  Clock::time_point last = Clock::now();
  const Clock::time_point until = last + budget;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      Pause();
      if (done()) return Spun::kDone;
    }
    const Clock::time_point now = Clock::now();
    if (now - last > kDescheduled) return done() ? Spun::kDone : Spun::kAway;
    if (now >= until) return done() ? Spun::kDone : Spun::kOver;
    last = now;
  }
}

// The processor time of the calling thread (zero where unknown).
nanoseconds Thread_time() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0) {
    return std::chrono::seconds{now.tv_sec} + nanoseconds{now.tv_nsec};
  }
#endif
  return nanoseconds::zero();
}

// The processors this process may run on (all of them where unknown).
int Cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

Thread_team::Thread_team(int threads, const Starter& start, int cores)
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
  most_ = std::clamp(cores > 0 ? cores : Cores(), 1, size());
  width_.store(most_, std::memory_order_relaxed);
}

Thread_team::~Thread_team() {
  task_.store(kStop);
  for (Bell& bell : bells_) {
    bell.ring.fetch_add(1);
    bell.ring.notify_one();
  }
  for (std::thread& worker : workers_) worker.join();
}

int Thread_team::Width() {
  Weigh(Clock::now());
  return width();
}

void Thread_team::Weigh(Clock::time_point now) {
  const nanoseconds spent = now - window_;
  if (spent < kWindow) return;
  const nanoseconds ran = Thread_time();
  const std::thread::id caller = std::this_thread::get_id();
  if (caller == caller_) {
    const nanoseconds awake = spent - slept_;
    const nanoseconds had = ran - ran_;
    // Where the processor time is unknown, the caller counts as running.
    const bool timed = ran > nanoseconds::zero();
    const int width = width_.load(std::memory_order_relaxed);
    if (late_ * kNarrow > spent || (timed && 4 * had < 3 * awake)) {
      calm_ = 0;
      if (width > 1) width_.store(width - 1, std::memory_order_relaxed);
    } else if (late_ * kWiden < spent && (!timed || 8 * had > 7 * awake)) {
      if (++calm_ >= kCalm && width < most_) {
        width_.store(width + 1, std::memory_order_relaxed);
      }
    } else {
      calm_ = 0;
    }
  }
  caller_ = caller;
  window_ = now;
  ran_ = ran;
  late_ = slept_ = nanoseconds::zero();
}

void Thread_team::Start(int parts, Call call, void* work, bool pooled) {
  started_ = Clock::now();
  Weigh(started_);
  const int width = pooled ? most_ : width_.load(std::memory_order_relaxed);
  call_ = call;
  work_ = work;
  pending_.store(parts - 1, std::memory_order_relaxed);
  const std::uint64_t old = task_.load(std::memory_order_relaxed);
  const std::uint64_t sequence = (old >> kPartBits) + 1;
  // Sequentially consistent, as the load of `sleeping` below and the
  // workers' store of it before they look at the task again: either the
  // worker sees the task or this thread sees it sleeping and rings.
  task_.store((sequence << kPartBits) | static_cast<std::uint64_t>(parts));
  // Only the workers of the parts within the width are woken (of a pooled
  // task, within all the cores); one that spins sees the task by itself.
  const int woken = std::min({parts, width, size()}) - 1;
  for (int worker = 1; worker <= woken; ++worker) {
    Bell& bell = bells_[static_cast<std::size_t>(worker - 1)];
    if (bell.sleeping.load()) {
      bell.ring.fetch_add(1);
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
    pending_.notify_one();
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
  const Clock::time_point own_end = Clock::now();
  const nanoseconds late = kLate * (own_end - started_) + kDescheduled;
  const Spun spun = Spin(done, std::min(kCallerSpin, late));
  if (spun != Spun::kDone) {
    const Clock::time_point asleep = Clock::now();
    caller_sleeping_.store(true);
    for (int left = pending_.load(); left != 0; left = pending_.load()) {
      pending_.wait(left);
    }
    caller_sleeping_.store(false, std::memory_order_relaxed);
    const Clock::time_point woken = Clock::now();
    slept_ += woken - asleep;
    // A wait that ran past `late`, or in which this thread itself was
    // descheduled, is time this thread could have done the shares in.
    if (spun == Spun::kAway || late <= kCallerSpin) {
      late_ += woken - own_end;
    }
  }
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
  if (worker < width()) {
    // It sleeps when it was descheduled while it spun.
    Spin([&] { return changed() || worker >= width(); }, kWorkerSpin);
    if (task != seen) return task;
  }
  Bell& bell = bells_[static_cast<std::size_t>(worker - 1)];
  for (;;) {
    const std::uint32_t ring = bell.ring.load(std::memory_order_acquire);
    bell.sleeping.store(true);
    if ((task = task_.load()) != seen) break;
    bell.ring.wait(ring, std::memory_order_acquire);
    if ((task = task_.load(std::memory_order_acquire)) != seen) break;
  }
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
    if (worker < parts && Claim(worker, sequence)) Do(worker);
    // Then the parts of the workers not woken, from the last one down, up
    // to the first that another thread has claimed (the caller claims
    // every one left, from the first one up).
    for (int part = parts - 1; part >= 1; --part) {
      if (part != worker && !Claim(part, sequence)) break;
      if (part != worker) Do(part);
    }
  }
}

}  // namespace qen
