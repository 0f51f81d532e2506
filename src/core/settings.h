// The kinds of setting that an evaluation is run with, named.
#ifndef QEN_SETTINGS_H_
#define QEN_SETTINGS_H_

namespace qen {

enum class Learner { kQen1 = 1, kQen2 = 2, kQen3 = 3, kQen4 = 4 };

// The similarity function; Qen4 uses the weighted forms.
enum class Similarity_form {
  kStandard = 1,
  kNN = 2,
  kWeightedStandard = 3,
  kWeightedNN = 4,
};

// When the value statistics are gathered.
enum class Stat_mode { kNone = 0, kWhileLearning = 1, kBeforeLearning = 2 };

// Where missing values are replaced (test examples are in both modes).
enum class Missing_mode { kNone = 0, kAfterLearning = 1, kBeforeLearning = 2 };

// The number of a setting: the learner's digit, the form's number as the
// similarity functions take it, the mode as qen.cfg writes it.
template <typename Setting>
constexpr int Number(Setting setting) {
  return static_cast<int>(setting);
}

// The weighted form of the standard or NN function.
constexpr Similarity_form Weighted(Similarity_form fs) {
  switch (fs) {
    case Similarity_form::kStandard:
      return Similarity_form::kWeightedStandard;
    case Similarity_form::kNN:
      return Similarity_form::kWeightedNN;
    default:
      return fs;
  }
}

// The form that learner `qen` classifies its test examples with.
constexpr Similarity_form Test_form(Learner qen, Similarity_form fs) {
  return qen == Learner::kQen4 ? Weighted(fs) : fs;
}

}  // namespace qen

#endif  // QEN_SETTINGS_H_
