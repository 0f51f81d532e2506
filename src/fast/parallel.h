// Running independent pieces of work on several threads. The pieces are
// numbered; each is done exactly once, by any thread, and the caller merges
// their results in number order, so what the program writes does not depend
// on the number of threads.
#ifndef QEN_PARALLEL_H_
#define QEN_PARALLEL_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace qen {

// The number of threads to use: QEN_THREADS when it holds a positive
// number, otherwise every core the machine has.
int Thread_count();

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
    helpers.emplace_back(run, static_cast<int>(t));
  }
  run(0);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace qen

#endif  // QEN_PARALLEL_H_
