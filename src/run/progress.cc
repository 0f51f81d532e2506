/*
 * Keeps one status line current on a terminal from two sides: callers report work through Begin
 * and Split_done, and a ticker thread redraws in between so that the elapsed time keeps moving.
 * Both sides draw under mutex_, which Draw expects to be held already. Once Finish has set
 * finished_, neither side draws again.
 */
#include "run/progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "core/text.h"

namespace qen {

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(250);

int Terminal_width(std::FILE* terminal) {
  winsize size{};
  if (ioctl(fileno(terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

}  // namespace

bool Progress::Wanted(int terminal_fd, int console_fd, bool console_on) {
  if (isatty(terminal_fd) != 1) return false;
  if (!console_on || isatty(console_fd) != 1) return true;
  struct stat terminal {
  }, console{};
  if (fstat(terminal_fd, &terminal) != 0 || fstat(console_fd, &console) != 0) {
    return false;
  }
  return terminal.st_rdev != console.st_rdev;
}

// ticker_ is declared last in the class, so its thread starts only after the members that Tick
// uses, mutex_ and wake_ among them, are built.
Progress::Progress(std::FILE* terminal, long total_splits)
    : terminal_(terminal),
      total_splits_(total_splits),
      start_(Clock::now()),
      ticker_([this] { Tick(); }) {}

Progress::~Progress() {
  Finish();
  // Joins with mutex_ free, because Tick must take it again to leave its wait and see finished_.
  ticker_.join();
}

void Progress::Begin(std::string label, long splits) {
  std::lock_guard lock(mutex_);
  label_ = std::move(label);
  split_ = 0;
  splits_ = splits;
  Draw();
}

void Progress::Split_done() {
  std::lock_guard lock(mutex_);
  ++split_;
  ++done_splits_;
  Draw();
}

void Progress::Finish() {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  finished_ = true;
  if (drawn_) {
    std::fputs("\r\033[K", terminal_);
    std::fflush(terminal_);
  }
  wake_.notify_all();
}

void Progress::Tick() {
  std::unique_lock lock(mutex_);
  while (!finished_) {
    // No predicate is needed: finished_ is tested under the lock on both sides of the wait, and a
    // spurious wake-up costs only an extra drawing.
    wake_.wait_for(lock, kRedraw);
    if (!finished_) Draw();
  }
}

void Progress::Draw() {
  if (finished_ || label_.empty()) return;
  const double elapsed =
      std::chrono::duration<double>(Clock::now() - start_).count();
  double left = -1;
  if (done_splits_ > 0) {
    // Mean time per finished split times the splits left: 3 of 12 done in 30 s gives 30 / 3 * 9 =
    // 90 s.
    left = elapsed / static_cast<double>(done_splits_) *
           static_cast<double>(std::max(total_splits_ - done_splits_, 0L));
  }
  std::string line(1, '\r');
  line += Line(label_, std::min(split_ + 1, splits_), splits_, elapsed, left,
               Terminal_width(terminal_));
  line += "\033[K";
  std::fputs(line.c_str(), terminal_);
  std::fflush(terminal_);
  drawn_ = true;
}

std::string Progress::Duration(double seconds) {
  // Rounding comes before the choice of form, so 3599.6 gives "1:00:00", not "60:00".
  const long s = std::lround(std::max(seconds, 0.0));
  if (s >= 3600) {
    return Format("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  }
  return Format("%ld:%02ld", s / 60, s % 60);
}

std::string Progress::Line(const std::string& label, long split, long splits,
                           double elapsed, double left, int width) {
  const std::string tail =
      ": podzial " + std::to_string(split) + "/" + std::to_string(splits) +
      ", " + Duration(elapsed) + ", pozostalo " +
      (left < 0 ? std::string("?") : "ok. " + Duration(left));
  // The label gives way first, so that the counts and times stay visible.
  const std::size_t limit = static_cast<std::size_t>(std::max(width - 1, 1));
  // At width 60 the limit is 59, so a tail of 40 characters leaves 19 for the label.
  std::string line =
      label.substr(0, limit > tail.size() ? limit - tail.size() : 0);
  line += tail;
  if (line.size() > limit) line.resize(limit);
  return line;
}

}  // namespace qen
