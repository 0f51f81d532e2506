#include "fast/parallel.h"

#include <chrono>

namespace qen {

namespace {

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Waits until `value` holds something other than `old` and returns it:
// spinning for about `spin`, then sleeping on the value.
template <typename T>
T Await_change(const std::atomic<T>& value, T old,
               std::chrono::microseconds spin) {
  T now = value.load(std::memory_order_acquire);
  if (now != old) return now;
  const auto until = std::chrono::steady_clock::now() + spin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      Pause();
      now = value.load(std::memory_order_acquire);
      if (now != old) return now;
    }
    if (std::chrono::steady_clock::now() >= until) break;
    // On a machine with more threads than cores, let another one run.
    std::this_thread::yield();
  }
  for (;;) {
    value.wait(old, std::memory_order_acquire);
    now = value.load(std::memory_order_acquire);
    if (now != old) return now;
  }
}

// How long a worker spins for the next task before it sleeps, and the
// caller for the last part.
constexpr std::chrono::microseconds kWorkerSpin{200};
constexpr std::chrono::microseconds kCallerSpin{2000};

}  // namespace

Thread_team::Thread_team(int threads, const Starter& start) {
  const int workers = std::clamp(threads, 1, 1 << kPartBits) - 1;
  claims_ = std::vector<Claim_word>(static_cast<std::size_t>(workers) + 1);
  workers_.reserve(static_cast<std::size_t>(workers));
  for (int part = 1; part <= workers; ++part) {
    auto serve = [this, part] { Serve(part); };
    try {
      workers_.push_back(start ? start(serve) : std::thread(serve));
    } catch (const std::system_error& error) {
      start_error_ = error.code();
      break;
    }
  }
}

Thread_team::~Thread_team() {
  task_.store(kStop, std::memory_order_release);
  task_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void Thread_team::Start(int parts, Call call, void* work) {
  call_ = call;
  work_ = work;
  pending_.store(parts - 1, std::memory_order_relaxed);
  const std::uint64_t old = task_.load(std::memory_order_relaxed);
  const std::uint64_t sequence = (old >> kPartBits) + 1;
  task_.store((sequence << kPartBits) | static_cast<std::uint64_t>(parts),
              std::memory_order_release);
  task_.notify_all();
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
  if (part != 0 && pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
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
  for (int left = pending_.load(std::memory_order_acquire); left != 0;
       left = pending_.load(std::memory_order_acquire)) {
    Await_change(pending_, left, kCallerSpin);
  }
  std::exception_ptr failure;
  {
    const std::lock_guard lock(failure_mutex_);
    failure.swap(failure_);
  }
  if (failure) std::rethrow_exception(failure);
}

void Thread_team::Serve(int part) {
  std::uint64_t seen = 0;
  for (;;) {
    seen = Await_change(task_, seen, kWorkerSpin);
    if (seen == kStop) return;
    const int parts =
        static_cast<int>(seen & ((std::uint64_t{1} << kPartBits) - 1));
    if (part < parts && Claim(part, seen >> kPartBits)) Do(part);
  }
}

}  // namespace qen
