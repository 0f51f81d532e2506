// The live progress line: while the evaluations run, one line on a
// terminal shows the current evaluation, its split, the elapsed time and an
// estimate of the time left, redrawn in place a few times a second and
// erased at the end. It is drawn only on a terminal, never into a file or a
// pipe, so nothing of it reaches the console output, the result file or a
// redirected standard error.
#ifndef QEN_PROGRESS_H_
#define QEN_PROGRESS_H_

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace qen {

class Progress {
 public:
  // Whether to draw on `terminal_fd`: it must be a terminal, and when the
  // console output is on and goes to the same terminal, its own progress
  // marks are shown there instead (the two would overwrite each other).
  static bool Wanted(int terminal_fd, int console_fd, bool console_on);

  // Draws on `terminal`, which must be unbuffered or is flushed after every
  // drawing; `total_splits` is the number of splits of the whole run.
  Progress(std::FILE* terminal, long total_splits);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // An evaluation of `splits` splits begins; `label` names it.
  void Begin(std::string label, long splits);
  // One split of the current evaluation is done.
  void Split_done();
  // Erases the line and stops redrawing; later calls draw nothing.
  void Finish();

  // The line's text: "<label>: podzial <split>/<splits>, <elapsed>,
  // pozostalo ok. <left>" ("pozostalo ?" while nothing is done yet, `left`
  // < 0), at most `width` - 1 characters so that it never wraps: the label
  // is shortened first.
  static std::string Line(const std::string& label, long split, long splits,
                          double elapsed, double left, int width);
  // Seconds as "m:ss", or "h:mm:ss" from one hour on.
  static std::string Duration(double seconds);

 private:
  using Clock = std::chrono::steady_clock;
  void Draw();  // with mutex_ held
  void Tick();

  std::FILE* terminal_;
  long total_splits_;
  long done_splits_ = 0;  // of the whole run
  std::string label_;
  long split_ = 0;  // splits done in the current evaluation
  long splits_ = 0;
  bool finished_ = false;
  bool drawn_ = false;
  Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread ticker_;
};

}  // namespace qen

#endif  // QEN_PROGRESS_H_
