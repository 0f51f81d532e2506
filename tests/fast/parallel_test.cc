// The thread team: every part of a task is done once, also when the system
// starts fewer workers than asked for, when fewer threads than the team
// are woken (a narrow width) and when the threads outnumber the cores, and
// an exception of a part reaches the caller once all parts have ended.
#include "fast/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using qen::Run_tasks;
using qen::Thread_team;

// Starts `started` threads, then fails as std::thread does when the system
// has no room for another.
Thread_team::Starter Failing_after(int started) {
  return [started, count = 0](std::function<void()> body) mutable {
    if (count == started) {
      throw std::system_error(EAGAIN, std::generic_category());
    }
    ++count;
    return std::thread(std::move(body));
  };
}

TEST(ParallelTest, TeamGoesOnWithTheThreadsThatStarted) {
  struct Case {
    int threads;
    int started;  // workers the starter lets start
    int size;
  };
  for (const Case c : {Case{4, 1, 2}, Case{4, 0, 1}, Case{3, 5, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.threads << " " << c.started);
    Thread_team team(c.threads, Failing_after(c.started));
    EXPECT_EQ(team.size(), c.size);
    EXPECT_EQ(team.wanted(), c.threads);
    EXPECT_EQ(team.start_error().value(), c.size < c.threads ? EAGAIN : 0);
    // The shares of the workers that are missing are done on this thread.
    for (int round = 0; round < 3; ++round) {
      std::vector<int> done(static_cast<std::size_t>(c.threads));
      auto work = [&](int part) { ++done[static_cast<std::size_t>(part)]; };
      team.Run(c.threads, work);
      EXPECT_EQ(done, std::vector<int>(done.size(), 1));
    }
    std::vector<int> tasks(100);
    Run_tasks(&team, tasks.size(),
              [&](std::size_t task, int) { ++tasks[task]; });
    EXPECT_EQ(tasks, std::vector<int>(tasks.size(), 1));
  }
}

// Gaps between tasks and parts of lengths on both sides of the spins, so
// that workers and the caller go to sleep and are woken: every part of
// every task is done exactly once, whichever thread claims it, and no
// task hangs.
TEST(ParallelTest, EveryPartIsDoneOnceWhetherTheThreadsSpinOrSleep) {
  using std::chrono::microseconds;
  struct Case {
    microseconds gap;   // between two tasks
    microseconds slow;  // how long the last part of a task takes
  };
  Thread_team team(4);
  for (const Case c : {Case{microseconds{0}, microseconds{0}},
                       Case{microseconds{30}, microseconds{0}},
                       Case{microseconds{400}, microseconds{0}},
                       Case{microseconds{3000}, microseconds{0}},
                       Case{microseconds{0}, microseconds{1500}},
                       Case{microseconds{400}, microseconds{1500}}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.gap.count() << " " << c.slow.count());
    for (int round = 0; round < 30; ++round) {
      const int parts = 2 + round % 3;
      std::vector<std::atomic<int>> done(4);
      auto work = [&](int part) {
        if (part == parts - 1 && c.slow.count() > 0)
          std::this_thread::sleep_for(c.slow);
        done[static_cast<std::size_t>(part)].fetch_add(1);
      };
      team.Run(parts, work);
      for (int part = 0; part < 4; ++part)
        EXPECT_EQ(done[static_cast<std::size_t>(part)].load(),
                  part < parts ? 1 : 0);
      if (c.gap.count() > 0) std::this_thread::sleep_for(c.gap);
    }
  }
}

// Teams whose width is below their size (few cores for many threads, as
// under a load): the shares of the workers not woken are claimed by the
// threads that run, pooled tasks wake every worker, tasks come back to
// back and one team's parts run tasks on another; each part is done once.
TEST(ParallelTest, PartsOfWorkersNotWokenAreDoneOnceByTheOthers) {
  struct Case {
    int threads;
    int cores;  // the bound of the width
    int parts;
  };
  for (const Case c : {Case{4, 1, 4}, Case{4, 2, 4}, Case{8, 2, 3},
                       Case{15, 2, 15}, Case{3, 8, 3}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.threads << " " << c.cores << " " << c.parts);
    Thread_team team(c.threads, {}, c.cores);
    EXPECT_EQ(team.Width(), std::min(c.threads, c.cores));
    std::vector<std::atomic<int>> done(static_cast<std::size_t>(c.parts));
    for (int round = 0; round < 200; ++round) {
      auto work = [&](int part) {
        done[static_cast<std::size_t>(part)].fetch_add(1);
      };
      team.Run(c.parts, work);
    }
    for (const std::atomic<int>& d : done) EXPECT_EQ(d.load(), 200);
    EXPECT_GE(team.Width(), 1);
    EXPECT_LE(team.Width(), std::min(c.threads, c.cores));
    std::vector<int> tasks(1000);
    for (int round = 0; round < 3; ++round) {
      Run_tasks(&team, tasks.size(),
                [&](std::size_t task, int) { ++tasks[task]; });
    }
    EXPECT_EQ(tasks, std::vector<int>(tasks.size(), 3));
  }
  // Each part of the outer team runs a task on an inner team of its own.
  Thread_team outer(3, {}, 2);
  std::vector<std::vector<int>> inner_done(3, std::vector<int>(4));
  std::vector<std::unique_ptr<Thread_team>> inner;
  for (int p = 0; p < 3; ++p) inner.push_back(std::make_unique<Thread_team>(4));
  auto outer_work = [&](int part) {
    std::vector<int>& d = inner_done[static_cast<std::size_t>(part)];
    std::vector<std::atomic<int>> counted(4);
    auto inner_work = [&](int q) {
      counted[static_cast<std::size_t>(q)].fetch_add(1);
    };
    inner[static_cast<std::size_t>(part)]->Run(4, inner_work);
    for (int q = 0; q < 4; ++q)
      d[static_cast<std::size_t>(q)] += counted[static_cast<std::size_t>(q)];
  };
  for (int round = 0; round < 20; ++round) outer.Run(3, outer_work);
  for (const std::vector<int>& d : inner_done)
    EXPECT_EQ(d, std::vector<int>(4, 20));
}

// More threads than the cores they may run on: every share still done
// once, whether its worker was descheduled before it claimed the share or
// while it did it.
TEST(ParallelTest, ThreadsThatOutnumberTheCoresDoEveryPartOnce) {
  Thread_team team(12);
  std::vector<std::atomic<int>> done(12);
  for (int round = 0; round < 300; ++round) {
    const int parts = 2 + round % 11;
    auto work = [&](int part) {
      // Some parts long enough to be descheduled in.
      if (round % 7 == 0 && part == parts - 1)
        std::this_thread::sleep_for(std::chrono::microseconds{300});
      done[static_cast<std::size_t>(part)].fetch_add(1);
    };
    team.Run(parts, work);
  }
  for (int part = 0; part < 12; ++part) {
    int expected = 0;
    for (int round = 0; round < 300; ++round)
      expected += part < 2 + round % 11 ? 1 : 0;
    EXPECT_EQ(done[static_cast<std::size_t>(part)].load(), expected);
  }
}

TEST(ParallelTest, ExceptionOfAPartReachesTheCallerAfterEveryPart) {
  for (const int failing : {0, 2}) {
    SCOPED_TRACE(failing);
    Thread_team team(3);
    std::vector<int> done(3);
    auto work = [&](int part) {
      ++done[static_cast<std::size_t>(part)];
      if (part == failing) throw std::bad_alloc();
    };
    EXPECT_THROW(team.Run(3, work), std::bad_alloc);
    EXPECT_EQ(done, std::vector<int>(3, 1));
    // The team serves the next task as before.
    auto count = [&](int part) { ++done[static_cast<std::size_t>(part)]; };
    team.Run(3, count);
    EXPECT_EQ(done, std::vector<int>(3, 2));
  }
}

}  // namespace
