// Testing a CD and the three test methods: k-fold cross validation and
// leave-one-out (Test_EB1) and repeated random splits (Test_EB2). Each
// split cuts the data file into the temporary files set1.txt (training)
// and set2.txt (test) in the working directory, gathers statistics and
// repairs missing values as configured, runs the learner, lists and tests
// its CD, and removes the temporary files again; after the last split the
// summary block is written. The result-file texts are exact.
#ifndef QEN_EVALUATION_H_
#define QEN_EVALUATION_H_

#include <cstdio>
#include <string>

#include "output.h"
#include "random.h"
#include "records.h"
#include "scanner.h"

namespace qen {

// The arguments that the run driver hands to every evaluation call.
struct Evaluation {
  long number = 0;  // folds, or random splits
  long part = 0;    // training percentage of a random split
  int qen = 1;      // learner 1..4
  int fs = 1;       // 1 standard, 2 NN
  int info = 0;     // 1: no detail lines
  int screen = 0;   // 1: progress marks on the console
  long accept_interval = 0;
  long drop_interval = 0;
  long knn = 1;
  int stat = 0;     // 0 none, 1 gathered while learning, 2 before learning
  int missing = 0;  // 0 none, 1 replaced after learning, 2 before learning
};

// Tests the CD on the test file `is`: the percentage of test examples
// whose verdict is "correct", 0 for a file without examples.
bool Test(TExample_Base& EB, Scanner& is, Sink& os, int fs, int info,
          long knn, int stat, int missing, float* result, std::string* error);

// The CD listing, one numbered example line per CD example.
void Save_CD(Sink& os, const TExample_Base& EB);

class Engine;
class Progress;

// Cross validation with `number` folds; `number` equal to the number of
// examples is leave-one-out. `console` receives the progress marks. With an
// engine, the splits are learned and tested by it; with a progress line,
// every finished split is counted on it.
bool Test_EB1(TExample_Base& EB, Scanner& is, Sink& os, const Evaluation& e,
              Random& random, std::FILE* console, Engine* engine,
              Progress* progress, std::string* error);

// `number` random splits with `part` percent of the examples for training.
bool Test_EB2(TExample_Base& EB, Scanner& is, Sink& os, const Evaluation& e,
              Random& random, std::FILE* console, Engine* engine,
              Progress* progress, std::string* error);

}  // namespace qen

#endif  // QEN_EVALUATION_H_
