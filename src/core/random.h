// The run's one pseudo-random source: a 32-bit linear congruential
// generator that starts from state 1 and is never reseeded. The random
// draws of training examples and the random choice of a neighbour both draw
// from it in the order the run makes them, so the order of draws shows in
// the output: pass it by reference, never copy it.
#ifndef QEN_RANDOM_H_
#define QEN_RANDOM_H_

#include <cstdint>

namespace qen {

class Random {
 public:
  Random() = default;
  Random(const Random&) = delete;
  Random& operator=(const Random&) = delete;

  // Returns bits 16..30 of the next state, a number from 0 to 32767.
  int Next() {
    state_ = state_ * 22695477u + 1u;  // wraps modulo 2^32
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }

  // A draw modulo `range` (at least 1). Up to 32768 one draw does it;
  // above, one draw cannot reach every value, so two consecutive draws
  // d1, d2 give (d1 * 32768 + d2) mod range.
  long Next_below(long range) {
    if (range <= 32768) return Next() % range;
    const long d1 = Next();
    const long d2 = Next();
    return (d1 * 32768 + d2) % range;
  }

 private:
  std::uint32_t state_ = 1;
};

}  // namespace qen

#endif  // QEN_RANDOM_H_
