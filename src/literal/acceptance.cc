/*
 * Judges stored CD examples by comparing two Wilson intervals, one for the example's own record
 * and one for how common its class is. The counters supply the class side, and both sides go
 * through the same rounding in Terms. During learning, Update_accuracy_records changes the
 * records, has poor examples marked and then removes them; Stay_acceptable makes a last marking
 * pass once learning is over. Examples are addressed by 1-based list position, so removal, which
 * renumbers them, has to come after the work that uses positions.
 */
#include "literal/acceptance.h"

#include <cmath>

#include "core/data_file.h"
#include "core/text.h"

namespace qen {
namespace {

struct Wilson {
  float A;  // p + z^2 / 2n
  float B;  // z sqrt(p(1 - p)/n + z^2 / 4n^2)
  float D;  // 1 + z^2 / n
};

// n must not be 0, since p is y / n. Worked case y = 1, n = 1, z = 1.645: A is about 2.353, B
// 1.353 and D 3.706, so the bounds are 0.270 and 1. The rounding after each step is part of the
// result; merging steps can shift a bound and flip a close comparison.
Wilson Terms(double y_in, double n_in, double z_in) {
  const double y = F(y_in);
  const double n = F(n_in);
  const double z = F(z_in);
  const double p = F(y / n);
  const double z2 = F(z * z);
  const double n2 = F(n * n);
  Wilson w;
  w.A = F(p + z2 / (2.0 * n));
  w.B = F(z * std::sqrt(p * (1.0 - p) / n + z2 / (4.0 * n2)));
  w.D = F(1.0 + z2 / n);
  return w;
}

TTExample_Group& At_position(TExample_Base& EB, long number) {
  return EB.CD[List_index(static_cast<std::size_t>(number), EB.CD.size())];
}

}  // namespace

Counter_list Make_decision_list(const TExample_Base& EB) {
  Counter_list counters;
  for (const std::string& value : Find_decision_attrib(EB).Value_head) {
    TTCounter counter;
    counter.decision = value;
    // Each later class goes in right behind the first, so declared classes a, b, c, d end up as a,
    // d, c, b.
    if (counters.empty()) {
      counters.push_back(std::move(counter));
    } else {
      counters.insert(counters.begin() + 1, std::move(counter));
    }
  }
  return counters;
}

void Update_decision_list(Counter_list& counters, const std::string& decision) {
  for (TTCounter& counter : counters) {
    if (counter.decision == decision) {
      ++counter.count;
      return;
    }
  }
  counters.push_back(TTCounter{1, decision});
}

long Get_class_frequency(const Counter_list& counters,
                         const std::string& decision) {
  for (const TTCounter& counter : counters) {
    if (counter.decision == decision) return counter.count;
  }
  return 0;
}

long Get_all_training_examples(const Counter_list& counters) {
  long all = 0;
  for (const TTCounter& counter : counters) all += counter.count;
  return all;
}

float High_confidence_interval(double y, double n, double z) {
  const Wilson w = Terms(y, n, z);
  return F((static_cast<double>(w.A) + static_cast<double>(w.B)) /
           static_cast<double>(w.D));
}

float Low_confidence_interval(double y, double n, double z) {
  const Wilson w = Terms(y, n, z);
  return F((static_cast<double>(w.A) - static_cast<double>(w.B)) /
           static_cast<double>(w.D));
}

float Significance_level(long v) {
  switch (v) {
    case 55:
      return 0.125f;
    case 60:
      return 0.255f;
    case 67:
      return 0.44f;
    case 70:
      return 0.525f;
    case 75:
      return 0.675f;
    case 80:
      return 0.843f;
    case 85:
      return 1.037f;
    case 90:
      return 1.285f;
    case 95:
      return 1.645f;
    case 97:
      return 1.881f;
    case 99:
      return 2.325f;
    default:
      return -1.0f;
  }
}

// Example at accept 1.645: a record of 1 correct and 0 incorrect has low 0.270, and a class seen
// 10 times in 100 has high 0.160, so the result is 1.
int Acceptable(const TTExample_Group& ex, long Number_all_examples,
               long Number_class_examples, float accept) {
  const float low =
      Low_confidence_interval(ex.correct, ex.correct + ex.incorrect, accept);
  const float high = High_confidence_interval(
      static_cast<double>(Number_class_examples),
      static_cast<double>(Number_all_examples), accept);
  return low >= high ? 1 : 0;
}

void Update_example_record(TExample_Base& EB, long number, int param) {
  TTExample_Group& ex = At_position(EB, number);
  if (param == 1) {
    ++ex.correct;
  } else {
    ++ex.incorrect;
  }
}

int Set_dropping(TExample_Base& EB, long number, const Counter_list& counters,
                 float drop) {
  TTExample_Group& ex = At_position(EB, number);
  const float hi =
      High_confidence_interval(ex.correct, ex.correct + ex.incorrect, drop);
  const float lo = Low_confidence_interval(
      static_cast<double>(
          Get_class_frequency(counters, Get_decision_value(EB, ex))),
      static_cast<double>(Get_all_training_examples(counters)), drop);
  // At drop 0.675, 1 correct and 9 incorrect give hi 0.182, and a class with 50 of 100 gives lo
  // 0.466, so the example is marked. The mark alone removes nothing.
  if (hi > lo) return 0;
  ex.drop = 1;
  return 1;
}

void Drop_examples(TExample_Base& EB) {
  // Walk the list in order and relink the kept ones head-then-behind-head:
  // in linking order they are exactly the kept examples in former list
  // order.
  const std::size_t size = EB.CD.size();
  std::vector<TTExample_Group> kept;
  kept.reserve(size);
  for (std::size_t position = 1; position <= size; ++position) {
    TTExample_Group& ex = EB.CD[List_index(position, size)];
    if (ex.drop == 1) {
      // Keeps the count equal to the number of stored examples.
      --EB.Number_CD_examples;
    } else {
      kept.push_back(std::move(ex));
    }
  }
  EB.CD = std::move(kept);
}

void Update_accuracy_records(TExample_Base& EB, const Neighbour_list& list,
                             const Counter_list& counters,
                             const TTSimilarity& Treshold_example,
                             const std::string& decision_in, float drop) {
  bool marked = false;
  std::size_t i = 0;
  float current = list.empty() ? -1.0f : list[0].similarity;
  // Needs a list ordered by falling similarity, since the walk ends at the first neighbour below
  // the threshold. Past the last node `current` becomes -1, which ends the loop for a threshold
  // above -1.
  while (Treshold_example.similarity <= current) {
    const TTSimilarity& node = list[i];
    if (*node.decision == decision_in) {
      Update_example_record(EB, node.number_in_CD, 1);
    } else {
      Update_example_record(EB, node.number_in_CD, 0);
      if (Set_dropping(EB, node.number_in_CD, counters, drop) == 1) {
        marked = true;
      }
    }
    ++i;
    current = i < list.size() ? list[i].similarity : -1.0f;
  }
  // Removal waits until the walk is done, because number_in_CD holds positions that a removal
  // would shift.
  if (marked) Drop_examples(EB);
}

void Stay_acceptable(TExample_Base& EB, long Number_all_examples,
                     const Counter_list& counters, float accept) {
  long acceptable = 0;
  for (TTExample_Group& ex : EB.CD) {
    if (Acceptable(ex, Number_all_examples,
                   Get_class_frequency(counters, Get_decision_value(EB, ex)),
                   accept) == 1) {
      ++acceptable;
    } else {
      ex.drop = 1;
    }
  }
  // With 10 or fewer acceptable examples nothing is removed, and the marks just set stay on the
  // examples.
  if (acceptable > 10) Drop_examples(EB);
}

}  // namespace qen
