/*
 * Builds the CD in a single pass over the training file, with two loops behind the four entry
 * points. For each example the loop builds a neighbour list from the CD, classifies the example by
 * it, and only then decides whether to store it, so an example is not compared with itself. The CD
 * is emptied at the start of a run, and a false return can leave it partly built. A neighbour list
 * holds pointers and positions into the CD, so it must not be used once the CD has changed.
 */
#include "literal/learners.h"

#include "core/data_file.h"
#include "core/interrupt.h"
#include "core/result_format.h"
#include "core/settings.h"
#include "literal/acceptance.h"
#include "literal/neighbours.h"
#include "literal/similarity.h"
#include "literal/statistics.h"
#include "literal/weights.h"

namespace qen {
namespace {

enum class Keep { kAll, kMisclassified };

// `keep` sets the rule for storing. Under kAll the count rises before the example is read, under
// kMisclassified when one is stored; after a successful run both match the CD size.
bool Simple_learner(TExample_Base& EB, Scanner& is, Sink& os, int fs, int info,
                    long knn, int stat, Keep keep, const char* name,
                    std::string* error) {
  is.rewind();
  std::string classification;
  std::string decision_in;
  std::string decision_cd;
  EB.Number_CD_examples = 0;
  if (info != 1) {
    os.Printf(format::kLearnerHead, name);
  }
  EB.CD.clear();
  while (Next_example(is)) {
    if (Interrupted()) {
      *error = "przerwano";
      return false;
    }
    if (keep == Keep::kAll) ++EB.Number_CD_examples;
    TTExample_Group example;
    if (!Read_example(is, example, EB.Number_attrib, error)) return false;
    // The current example enters the statistics before its similarities are computed, so the
    // statistics already include it by then.
    if (stat == 1)
      Update_statistics(EB, example, Get_decision_value(EB, example));
    {
      const Neighbour_list list =
          Build_list(EB, example, fs, stat, decision_in, decision_cd, nullptr,
                     0, 0, nullptr);
      // With an empty CD there is no neighbour to ask, and Build_list has not filled decision_in.
      if (!EB.CD.empty()) {
        const TTSimilarity& max_similar =
            Get_classification(list, decision_in, knn);
        classification =
            *max_similar.decision == decision_in ? kCorrect : kIncorrect;
        if (info != 1) {
          os.Printf(format::kTraceLine,
                    static_cast<double>(max_similar.similarity),
                    classification.c_str());
        }
      }
    }
    // Under kMisclassified the first example has no verdict yet, and the empty-CD test is what
    // stores it. Without that test the CD would stay empty for the whole file.
    if (keep == Keep::kAll) {
      EB.CD.push_back(std::move(example));
    } else if (classification == kIncorrect || EB.CD.empty()) {
      ++EB.Number_CD_examples;
      EB.CD.push_back(std::move(example));
    }
  }
  if (info != 1) {
    os.Printf(format::kCdSizeLineSimple, EB.Number_CD_examples);
    os.Printf(format::kLearnerTail, name);
  }
  return true;
}

// Qen3 and Qen4; `weighted` selects Qen4.
bool Acceptance_learner(TExample_Base& EB, Scanner& is, Sink& os, int fs,
                        double accept_in, double drop_in, int info, long knn,
                        int stat, Random& random, bool weighted,
                        std::string* error) {
  const float accept = static_cast<float>(accept_in);
  const float drop = static_cast<float>(drop_in);
  long number_all_examples = 0;
  is.rewind();
  std::string classification;
  std::string decision_in;
  std::string decision_cd;
  if (weighted) {
    // Changes only this local copy of fs; the caller has to choose the form for the later test
    // itself.
    fs = Number(Weighted(static_cast<Similarity_form>(fs)));
  }
  EB.Number_CD_examples = 0;
  if (weighted) Init_attrib_weight(EB);
  Counter_list counters = Make_decision_list(EB);
  const char* name = weighted ? "QEN4" : "QEN3";
  if (info != 1) {
    os.Printf(format::kLearnerHead, name);
  }
  EB.CD.clear();
  while (Next_example(is)) {
    if (Interrupted()) {
      *error = "przerwano";
      return false;
    }
    ++number_all_examples;
    TTExample_Group example;
    if (!Read_example(is, example, EB.Number_attrib, error)) return false;
    // The class is counted before Build_list runs, so the class frequencies and
    // number_all_examples both include the current example and stay in step.
    Update_decision_list(counters, Get_decision_value(EB, example));
    if (stat == 1)
      Update_statistics(EB, example, Get_decision_value(EB, example));
    // Build_list sets this to 1 but does not clear it, so it has to start at 0 for each example.
    int is_acceptable = 0;
    {
      const Neighbour_list list =
          Build_list(EB, example, fs, stat, decision_in, decision_cd, &counters,
                     number_all_examples, accept, &is_acceptable);
      const bool cd_empty = EB.CD.empty();
      const TTSimilarity* max_similar = nullptr;
      if (!cd_empty) {
        // If at least one CD example is acceptable, the classification comes from the acceptable
        // ones; otherwise a random choice stands in. Either way the chosen node's similarity
        // becomes the threshold for the record updates below.
        max_similar =
            is_acceptable == 1
                ? &Get_acceptable_classification(list, decision_in, knn)
                : &Get_random_acceptable(list, EB.Number_CD_examples, random);
        classification =
            *max_similar->decision == decision_in ? kCorrect : kIncorrect;
      }
      // Without an acceptable neighbour the verdict is forced to incorrect, even if the randomly
      // chosen one has the right class. The example is therefore stored, and the very first
      // example is stored by the same rule.
      if (is_acceptable == 0) classification = kIncorrect;
      if (!cd_empty && info != 1) {
        os.Printf(weighted ? format::kAcceptanceTraceLine
                           : format::kAcceptableTraceLine,
                  static_cast<double>(max_similar->similarity),
                  classification.c_str(), is_acceptable);
      }
      if (!cd_empty) {
        // The weights come first: they take the neighbour's number_in_CD, and the record update
        // may drop examples and renumber the rest.
        if (weighted) {
          Update_attrib_weight(EB, example, max_similar->number_in_CD,
                               classification);
        }
        Update_accuracy_records(EB, list, counters, *max_similar, decision_in,
                                drop);
      }
    }
    if (classification == kIncorrect || EB.CD.empty()) {
      ++EB.Number_CD_examples;
      // A stored example starts with one success on record. That keeps correct + incorrect above
      // 0, which the Wilson terms divide by.
      ++example.correct;
      EB.CD.push_back(std::move(example));
    }
  }
  // The two learners report the CD size at different moments, QEN4 before the final sweep and QEN3
  // after it. With 30 stored examples of which 12 are acceptable, QEN4 prints 30 and QEN3 prints
  // 12, though both end with 12.
  if (weighted) {
    if (info != 1) {
      os.Printf(format::kCdSizeLineQen4, EB.Number_CD_examples);
      os.Printf(format::kLearnerTail, "QEN4");
      Save_attrib_weight(os, EB);
    }
    Stay_acceptable(EB, number_all_examples, counters, accept);
  } else {
    Stay_acceptable(EB, number_all_examples, counters, accept);
    if (info != 1) {
      os.Printf(format::kCdSizeLineQen3, EB.Number_CD_examples);
      os.Printf(format::kLearnerTail, "QEN3");
    }
  }
  return true;
}

}  // namespace

// The two decision texts stay untouched when the CD is empty. When `counters` is given,
// `is_acceptable` must not be null, and the caller must have set it to 0.
Neighbour_list Build_list(const TExample_Base& EB,
                          const TTExample_Group& example, int fs, int stat,
                          std::string& decision_in, std::string& decision_cd,
                          const Counter_list* counters, long all_examples,
                          float accept, int* is_acceptable) {
  Neighbour_list list;
  list.reserve(EB.CD.size());
  const std::size_t size = EB.CD.size();
  for (std::size_t position = 1; position <= size; ++position) {
    const TTExample_Group& cd = EB.CD[List_index(position, size)];
    TTSimilarity node;
    node.similarity =
        Similarity(EB, example, cd, fs, stat, decision_in, decision_cd);
    node.number_in_CD = static_cast<long>(position);
    // Points at the string inside the CD example, so the list is valid only while the CD stays
    // unchanged.
    node.decision = &cd.values[EB.decision_copy];
    // Uses decision_cd as Similarity has just filled it for this `cd`, so the similarity must be
    // computed first.
    if (counters != nullptr &&
        Acceptable(cd, all_examples,
                   Get_class_frequency(*counters, decision_cd), accept) == 1) {
      node.acceptance = 1;
      *is_acceptable = 1;
    }
    add_to_listTS(list, node);
  }
  return list;
}

bool Qen1(TExample_Base& EB, Scanner& is, Sink& os, int fs, int info, long knn,
          int stat, std::string* error) {
  return Simple_learner(EB, is, os, fs, info, knn, stat, Keep::kAll, "QEN1",
                        error);
}

bool Qen2(TExample_Base& EB, Scanner& is, Sink& os, int fs, int info, long knn,
          int stat, std::string* error) {
  return Simple_learner(EB, is, os, fs, info, knn, stat, Keep::kMisclassified,
                        "QEN2", error);
}

bool Qen3(TExample_Base& EB, Scanner& is, Sink& os, int fs, double accept,
          double drop, int info, long knn, int stat, Random& random,
          std::string* error) {
  return Acceptance_learner(EB, is, os, fs, accept, drop, info, knn, stat,
                            random, false, error);
}

bool Qen4(TExample_Base& EB, Scanner& is, Sink& os, int fs, double accept,
          double drop, int info, long knn, int stat, Random& random,
          std::string* error) {
  return Acceptance_learner(EB, is, os, fs, accept, drop, info, knn, stat,
                            random, true, error);
}

}  // namespace qen
