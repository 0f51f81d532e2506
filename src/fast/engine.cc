#include "engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "acceptance.h"
#include "cd_store.h"
#include "data_file.h"
#include "interrupt.h"
#include "kernel.h"
#include "missing_values.h"
#include "neighbours.h"
#include "parallel.h"
#include "ranking.h"
#include "result_format.h"
#include "splitting.h"
#include "statistics.h"
#include "temporary_files.h"
#include "text.h"
#include "weights.h"

namespace qen {
namespace {

// Below this many attribute comparisons a parallel region costs more than
// it saves.
constexpr double kParallelWork = 2e6;

// The example line of a temporary file: values joined by commas, an empty
// value written as ".".
void Append_line(std::string& line, const Value_codes& codes, const Code* row,
                 std::size_t width, bool dot_for_empty) {
  for (std::size_t k = 0; k < width; ++k) {
    if (k > 0) line += ',';
    const std::string& text = codes.Text(k, row[k]);
    if (text.empty() && dot_for_empty) {
      line += '.';
    } else {
      line += text;
    }
  }
}

}  // namespace

struct Engine::State {
  State(TExample_Base& base, int thread_count)
      : EB(base),
        threads(thread_count),
        codes(base),
        width(base.attributes.size()),
        data(width),
        decision(base.decision),
        verdict(base.decision_copy) {}

  TExample_Base& EB;
  int threads;
  Value_codes codes;
  std::size_t width;
  Rows data;                          // the values the temporary files give
  std::vector<std::string> set_line;  // each example's temporary-file line
  std::vector<std::string> cd_line;   // and its CD listing text
  // The decision attribute that the lookups find (the statistics, the
  // class counts, the repairs) and the one whose value a similarity walk
  // copies last (the verdicts): two attributes when the decision
  // attribute's name is declared more than once.
  std::size_t decision;
  std::size_t verdict;
  // For a verdict code, the code of the same text as a decision value.
  std::vector<Code> counted_class;

  // The CD, in linking order, with the classification records.
  Cd_store cd;
  CD_columns data_columns;  // every example of the data file
  Distance_tables tables;

  // Similarity pairs computed so far (examples classified times CD size).
  mutable std::atomic<unsigned long long> pairs{0};

  // Learner run state of Qen3 and Qen4.
  std::vector<long> class_count;  // by code of the decision value
  long all_examples = 0;

  // Whether Count_nominal keeps the distance tables up to date.
  bool tables_live = false;

  // Replacements of missing values for the current statistics.
  std::map<std::pair<std::size_t, Code>, Code> replacement;

  void Clear_cd() { cd.Clear(width); }

  void Add_to_cd(const Code* row, const Cd_record& record) {
    cd.Add(row, record, codes, &tables);
  }

  // Relinks the unmarked examples: in linking order they are the kept
  // examples in their former list order.
  void Drop_marked() {
    const std::size_t n = cd.size();
    std::vector<std::size_t> kept;
    kept.reserve(n);
    for (std::size_t p = 1; p <= n; ++p) {
      const std::size_t j = List_index(p, n);
      if (cd.record(j).drop) {
        --EB.Number_CD_examples;
      } else {
        kept.push_back(j);
      }
    }
    cd.Keep(kept);
  }

  // Low(correct, correct + incorrect, z) and High of the same, remembered:
  // a record takes few distinct values in a run.
  float Record_bound(long c, long i, float z, bool high) {
    const std::uint64_t key = (static_cast<std::uint64_t>(c) << 33) ^
                              (static_cast<std::uint64_t>(i) << 1) ^
                              static_cast<std::uint64_t>(high);
    auto& memo = high ? high_memo : low_memo;
    const auto found = memo.find(key);
    if (found != memo.end()) return found->second;
    const double y = static_cast<double>(c);
    const double n = static_cast<double>(c + i);
    const float bound = high ? High_confidence_interval(y, n, z)
                             : Low_confidence_interval(y, n, z);
    memo.emplace(key, bound);
    return bound;
  }
  std::unordered_map<std::uint64_t, float> low_memo;   // with accept
  std::unordered_map<std::uint64_t, float> high_memo;  // with drop
  float memo_accept = -2.0f;  // the z values the memos hold bounds for
  float memo_drop = -2.0f;

  // Statistics from rows, as Make_statistics and Make_nstatistics gather
  // them from a training file.
  void Count_nominal(const Code* row) {
    const int c = codes.Declared(decision, row[decision]);
    for (std::size_t k = 0; k < width; ++k) {
      const long r = EB.stat_of_attribute[k];
      if (r < 0 || !EB.attributes[k].Is_enum() || EB.is_decision[k]) continue;
      TTStat& stat = EB.Head_stat[static_cast<std::size_t>(r)];
      if (row[k] == kMissingCode) {
        ++stat.missing_value;
        continue;
      }
      const int v = codes.Declared(k, row[k]);
      if (v >= 0 && c >= 0) {
        ++stat.number[static_cast<std::size_t>(v)][static_cast<std::size_t>(c)];
        if (tables_live) {
          tables.Update(EB, static_cast<std::size_t>(r), static_cast<std::size_t>(v));
        }
      }
    }
  }

  void Count_numeric(const Code* row) {
    const int c = codes.Declared(decision, row[decision]);
    for (std::size_t k = 0; k < width; ++k) {
      const long r = EB.nstat_of_attribute[k];
      const TTAttribute& at = EB.attributes[k];
      if (r < 0 || at.Is_enum() || at.Is_omitt() || EB.is_decision[k]) continue;
      TTNStat& stat = EB.Head_nstat[static_cast<std::size_t>(r)];
      if (row[k] == kMissingCode) {
        ++stat.missing_value;
        continue;
      }
      if (c < 0) continue;
      TTAverage& average = stat.Head_class[static_cast<std::size_t>(c)];
      ++average.number_examples;
      average.sum = F(static_cast<double>(average.sum) + codes.Number(k, row[k]));
    }
  }

  void Finish_averages() {
    for (TTNStat& stat : EB.Head_nstat) {
      for (TTAverage& average : stat.Head_class) {
        if (average.sum != 0.0f) {
          average.average = F(static_cast<double>(average.sum) /
                              static_cast<double>(average.number_examples));
        }
      }
    }
  }

  // Replaces the missing values of `row` as Delete_missing_value_in_example
  // does, with the current statistics.
  void Repair(Code* row) {
    const std::string& decision_text = codes.Text(decision, row[decision]);
    for (std::size_t k = 0; k < width; ++k) {
      const TTAttribute& at = EB.attributes[k];
      if (row[k] != kMissingCode || EB.is_decision[k] || at.Is_omitt()) continue;
      const auto key = std::make_pair(k, row[decision]);
      auto found = replacement.find(key);
      if (found == replacement.end()) {
        const std::string text = at.Is_enum()
                                     ? Get_max_value(EB, k, decision_text)
                                     : Get_average_value(EB, k, decision_text);
        found = replacement.emplace(key, codes.Intern(k, text)).first;
      }
      row[k] = found->second;
    }
  }

  bool Uses_tables(const Similarity_plan& plan) const {
    for (const auto& step : plan.steps) {
      if (step.kind == Similarity_plan::Kind::kTable) return true;
    }
    return false;
  }

  // Per thread: similarities and agreement of one classification.
  struct Scratch {
    std::vector<float> similarity;
    std::vector<char> agree;
    std::vector<char> acceptable;
    std::vector<Sum_lanes> lanes;
    std::vector<float> sums;
    Ranking::Scratch ranking;
  };

  // Classifies `row` against the first n CD examples, by the vote of all
  // nodes: the verdict, and the similarity of the node that the learners'
  // rule returns (for the test, the highest similarity).
  struct Outcome {
    bool correct;
    float similarity;  // of the node that the learners' rule returns
    float top;         // the highest similarity, the head of the list
  };

  Outcome Classify(const Similarity_plan& plan, const Code* row,
                   std::size_t n, long knn, Scratch& scratch) const {
    scratch.similarity.resize(n);
    if (plan.param == 1) {
      Distance_sums(plan, cd.columns(), row, codes, tables, 0, n,
                    scratch.similarity.data());
    }
    return Decide(plan, row, n, knn, scratch.similarity.data(), scratch);
  }

  // The classification of `row` against the first n CD examples, given, for
  // the standard unweighted form, the sums of its terms in `value`.
  Outcome Decide(const Similarity_plan& plan, const Code* row, std::size_t n,
                 long knn, float* value, Scratch& scratch) const {
    pairs.fetch_add(n, std::memory_order_relaxed);
    const Code own = row[verdict];
    const Code* classes = cd.columns().code[verdict].data();
    if (plan.param == 1) {
      // On the sums of the terms: the highest similarity belongs to the
      // smallest positive sum, or is 10000 for a sum of 0, and the sums
      // that give it form one interval (plus the zeros when it is 10000).
      const float smallest = Smallest(value, n);
      const bool zero = smallest == 0.0f;
      float lowest = smallest;
      if (zero) {
        lowest = std::numeric_limits<float>::infinity();
        for (std::size_t j = 0; j < n; ++j) {
          if (value[j] != 0.0f && value[j] < lowest) lowest = value[j];
        }
      }
      const bool positive = lowest != std::numeric_limits<float>::infinity();
      const float from_positive = positive ? Similarity_of_sum(lowest) : 0.0f;
      const float top = zero ? std::max(10000.0f, from_positive) : from_positive;
      float low = lowest;
      float high = lowest;
      if (!positive || from_positive != top) {
        low = 1.0f;  // no positive sum reaches the top
        high = 0.0f;
      } else {
        for (;;) {
          const float next =
              std::nextafter(high, std::numeric_limits<float>::infinity());
          if (Similarity_of_sum(next) != top) break;
          high = next;
        }
      }
      std::size_t voters = 0;
      std::size_t agreeing = 0;
      Count_in_interval(value, classes, n, low, high, zero && top == 10000.0f,
                        own, &voters, &agreeing);
      if (voters > 1 || knn <= 1) return {2 * agreeing > voters, top, top};
      for (std::size_t j = 0; j < n; ++j) value[j] = Similarity_of_sum(value[j]);
    } else {
      Similarities(plan, cd.columns(), row, codes, tables, 0, n, value);
      // The top group: every node of the highest similarity.
      const float top = Largest(value, n);
      std::size_t voters = 0;
      std::size_t agreeing = 0;
      Count_in_interval(value, classes, n, top, top, top == 0.0f, own, &voters,
                        &agreeing);
      if (voters > 1 || knn <= 1) return {2 * agreeing > voters, top, top};
    }
    scratch.agree.resize(n);
    for (std::size_t j = 0; j < n; ++j) scratch.agree[j] = classes[j] == own;
    Ranking ranking(value, n, scratch.ranking);
    const Ranking::Verdict v = ranking.Vote(scratch.agree, knn, nullptr);
    return {v.correct, value[v.node], *std::max_element(value, value + n)};
  }

  // Classifies rows[first..first+count) at once, each against the first
  // limit(i) CD examples, reading the CD block by block for all of them so
  // that a block is fetched once for the whole group. Calls done(i, outcome)
  // in order.
  template <typename Limit, typename Done>
  void Classify_group(const Similarity_plan& plan,
                      const std::vector<const Code*>& rows, std::size_t first,
                      std::size_t count, Limit limit, long knn,
                      Scratch& scratch, Done done) const {
    std::vector<Sum_lanes>& lanes = scratch.lanes;
    std::vector<float>& sums = scratch.sums;
    constexpr std::size_t kTile = 2048;
    std::size_t widest = 0;
    for (std::size_t q = 0; q < count; ++q) widest = std::max(widest, limit(first + q));
    bool tiled = plan.param == 1;
    lanes.resize(count);
    for (std::size_t q = 0; q < count && tiled; ++q) {
      tiled = lanes[q].Prepare(plan, cd.columns(), rows[first + q], codes);
    }
    if (!tiled) {
      for (std::size_t q = 0; q < count; ++q) {
        done(first + q,
             Classify(plan, rows[first + q], limit(first + q), knn, scratch));
      }
      return;
    }
    sums.resize(count * widest);
    // With one voter the top group is all that counts, so the sums that
    // cannot reach it need not be finished.
    std::vector<Sum_lanes::Pruning> pruning(count);
    for (std::size_t start = 0; start < widest; start += kTile) {
      for (std::size_t q = 0; q < count; ++q) {
        const std::size_t n = limit(first + q);
        if (start >= n) continue;
        float* out = sums.data() + q * widest + start;
        if (knn <= 1) {
          lanes[q].Pruned_sums(start, std::min(n, start + kTile), out,
                               pruning[q]);
        } else {
          lanes[q].Sums(start, std::min(n, start + kTile), out);
        }
      }
    }
    for (std::size_t q = 0; q < count; ++q) {
      done(first + q, Decide(plan, rows[first + q], limit(first + q), knn,
                             sums.data() + q * widest, scratch));
    }
  }

  // Qen1 and Qen2.
  bool Simple_learner(const std::vector<const Code*>& rows,
                      const std::vector<long>& from, Sink& os, int fs,
                      int info, long knn, int stat, bool keep_all,
                      std::string* error) {
    const char* name = keep_all ? "QEN1" : "QEN2";
    EB.Number_CD_examples = 0;
    if (info != 1) {
      os.Printf(format::kLearnerHead, name);
    }
    const Similarity_plan plan = Similarity_plan::Make(EB, fs, stat);
    const bool tables_on = Uses_tables(plan);
    if (tables_on) tables.Build(EB);
    Live_tables live(*this, tables_on && stat == 1);
    Clear_cd();
    const std::size_t n = rows.size();
    if (keep_all && stat != 1 && info != 1 && n > 1) {
      // Qen1 classifies example i against examples 0..i-1, all of them
      // kept: the classifications are independent of each other.
      cd.Add_all(rows, from, data_columns, codes, &tables);
      constexpr std::size_t kPiece = 16;
      const std::size_t pieces = (n - 1 + kPiece - 1) / kPiece;
      std::vector<std::string> text(pieces);
      std::vector<char> done(pieces, 0);
      std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
      const double work =
          static_cast<double>(n) * static_cast<double>(n) / 2 *
          static_cast<double>(plan.steps.size());
      Parallel_for(
          pieces, work > kParallelWork ? threads : 1,
          [&](std::size_t piece, int thread) {
            if (Interrupted() != 0) return;
            done[piece] = 1;
            Scratch& s = scratch[static_cast<std::size_t>(thread)];
            const std::size_t first = 1 + piece * kPiece;
            const std::size_t count = std::min(kPiece, n - first);
            std::string& out = text[piece];
            Classify_group(plan, rows, first, count,
                           [](std::size_t i) { return i; }, knn, s,
                           [&](std::size_t, const Outcome& v) {
                             out += Format(format::kTraceLine,
                                           static_cast<double>(v.similarity),
                                           v.correct ? kCorrect : kIncorrect);
                           });
          });
      if (!Write_done(text, done, os, error)) return false;
      EB.Number_CD_examples = static_cast<long>(n);
    } else {
      Scratch scratch;
      for (std::size_t i = 0; i < n; ++i) {
        if (!Check_interrupt(error)) return false;
        if (keep_all) ++EB.Number_CD_examples;
        const bool classify = info != 1 || !keep_all;
        if (stat == 1) Count_nominal(rows[i]);
        bool incorrect_verdict = false;
        const std::size_t size = cd.size();
        if (size > 0 && classify) {
          const Outcome v = Classify(plan, rows[i], size, knn, scratch);
          incorrect_verdict = !v.correct;
          if (info != 1) {
            os.Printf(format::kTraceLine, static_cast<double>(v.similarity),
                      incorrect_verdict ? kIncorrect : kCorrect);
          }
        }
        if (keep_all && info == 1 && stat != 1) {
          // Nothing to classify: the CD is every training example.
          cd.Add_all(rows, from, data_columns, codes, &tables);
          EB.Number_CD_examples = static_cast<long>(n);
          break;
        }
        if (keep_all) {
          Add_to_cd(rows[i], Cd_record{from[i]});
        } else if (incorrect_verdict || size == 0) {
          ++EB.Number_CD_examples;
          Add_to_cd(rows[i], Cd_record{from[i]});
        }
      }
    }
    if (info != 1) {
      os.Printf(format::kCdCountSimple, EB.Number_CD_examples);
      os.Printf("---------koniec przetwarzania algorytmu %s-------------\n\n",
                name);
    }
    return true;
  }

  // While a learner counts its examples into the statistics (mode 1): the
  // distance tables follow each count.
  struct Live_tables {
    Live_tables(State& state, bool on) : s(state) { s.tables_live = on; }
    ~Live_tables() { s.tables_live = false; }
    Live_tables(const Live_tables&) = delete;
    Live_tables& operator=(const Live_tables&) = delete;
    State& s;
  };

  // Writes the texts of the pieces in order. When a signal left pieces
  // undone, writes those before the first one of them, as the examples
  // before the signal, and fails.
  static bool Write_done(const std::vector<std::string>& text,
                         const std::vector<char>& done, Sink& os,
                         std::string* error) {
    for (std::size_t piece = 0; piece < text.size(); ++piece) {
      if (!done[piece]) return Check_interrupt(error);
      os.Write(text[piece]);
    }
    return true;
  }

  // The decision code of the text of a verdict code: the class whose count
  // the literal lookup by text finds.
  Code Counted_class(Code code) {
    if (verdict == decision) return code;
    const std::size_t c = static_cast<std::size_t>(code);
    if (c >= counted_class.size()) counted_class.resize(c + 1, -1);
    if (counted_class[c] < 0) {
      counted_class[c] = codes.Intern(decision, codes.Text(verdict, code));
    }
    return counted_class[c];
  }

  long Class_count(Code code) const {
    const std::size_t c = static_cast<std::size_t>(code);
    return c < class_count.size() ? class_count[c] : 0;
  }

  // Qen3 and Qen4.
  bool Acceptance_learner(const std::vector<const Code*>& rows,
                          const std::vector<long>& from, Sink& os, int fs,
                          float accept, float drop_z, int info, long knn,
                          int stat, Random& random, bool weighted,
                          std::string* error) {
    all_examples = 0;
    class_count.clear();
    if (accept != memo_accept || drop_z != memo_drop) {
      low_memo.clear();
      high_memo.clear();
      memo_accept = accept;
      memo_drop = drop_z;
    }
    if (weighted) {
      if (fs == 1) fs = 3;
      else if (fs == 2) fs = 4;
    }
    EB.Number_CD_examples = 0;
    if (weighted) Init_attrib_weight(EB);
    const char* name = weighted ? "QEN4" : "QEN3";
    if (info != 1) {
      os.Printf(format::kLearnerHead, name);
    }
    Clear_cd();
    Similarity_plan plan = Similarity_plan::Make(EB, fs, stat);
    const bool tables_on = Uses_tables(plan);
    if (tables_on) tables.Build(EB);
    Live_tables live(*this, tables_on && stat == 1);
    Scratch scratch;
    std::vector<float> high_accept;  // by class code, for this example
    std::vector<long> high_step;     // the example it was worked out for
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!Check_interrupt(error)) return false;
      const Code* row = rows[i];
      ++all_examples;
      const Code own = row[decision];
      if (static_cast<std::size_t>(own) >= class_count.size()) {
        class_count.resize(static_cast<std::size_t>(own) + 1, 0);
      }
      ++class_count[static_cast<std::size_t>(own)];
      if (stat == 1) Count_nominal(row);
      if (weighted) plan.Refresh_weights(EB);
      const std::size_t n = cd.size();
      int is_acceptable = 0;
      std::string classification;
      if (n > 0) {
        // High(class count, examples read, accept) of each class, worked
        // out once per example for the classes the CD holds.
        high_accept.resize(class_count.size());
        high_step.resize(class_count.size(), 0);
        scratch.acceptable.resize(n);
        const Code* classes = cd.columns().code[verdict].data();
        for (std::size_t j = 0; j < n; ++j) {
          // The class count of the CD example's verdict value.
          const std::size_t c = static_cast<std::size_t>(Counted_class(classes[j]));
          if (c >= high_accept.size()) {
            high_accept.resize(c + 1);
            high_step.resize(c + 1, 0);
          }
          if (high_step[c] != all_examples) {
            high_accept[c] = High_confidence_interval(
                static_cast<double>(Class_count(static_cast<Code>(c))),
                static_cast<double>(all_examples), accept);
            high_step[c] = all_examples;
          }
          const bool acceptable = cd.record(j).low_accept >= high_accept[c];
          scratch.acceptable[j] = acceptable;
          is_acceptable |= acceptable;
        }
        scratch.similarity.resize(n);
        scratch.agree.resize(n);
        pairs.fetch_add(n, std::memory_order_relaxed);
        Similarities(plan, cd.columns(), row, codes, tables, 0, n,
                     scratch.similarity.data());
        for (std::size_t j = 0; j < n; ++j) {
          scratch.agree[j] = classes[j] == row[verdict];
        }
        Ranking ranking(scratch.similarity.data(), n, scratch.ranking);
        std::size_t node;
        if (is_acceptable == 1) {
          node = ranking.Vote(scratch.agree, knn, &scratch.acceptable).node;
        } else {
          const long r = random.Next_below(static_cast<long>(n));
          node = ranking.At(static_cast<std::size_t>(std::max(r - 1, 0L)));
        }
        classification = scratch.agree[node] ? kCorrect : kIncorrect;
        if (is_acceptable == 0) classification = kIncorrect;
        if (info != 1) {
          os.Printf(weighted ? "%f - %s Akceptacja:%d\n"
                             : "%f - %s Akceptowalny:%d\n",
                    static_cast<double>(scratch.similarity[node]),
                    classification.c_str(), is_acceptable);
        }
        if (weighted) Update_weights(row, node, classification);
        Update_records(scratch, n, scratch.similarity[node], accept, drop_z);
      } else {
        classification = kIncorrect;
      }
      if (classification == kIncorrect || cd.size() == 0) {
        ++EB.Number_CD_examples;
        Cd_record record{from[i]};
        record.correct = 1;
        record.low_accept = Record_bound(1, 0, accept, false);
        Add_to_cd(row, record);
      }
    }
    if (weighted) {
      if (info != 1) {
        os.Printf(format::kCdCountQen3, EB.Number_CD_examples);
        os.Write("---------koniec przetwarzania algorytmu QEN4-------------\n\n");
        Save_attrib_weight(os, EB);
      }
      Sweep(accept);
    } else {
      Sweep(accept);
      if (info != 1) {
        // "\363" is the single byte 0xF3, the letter o-acute.
        os.Printf(format::kCdCountQen4, EB.Number_CD_examples);
        os.Write("---------koniec przetwarzania algorytmu QEN3-------------\n\n");
      }
    }
    return true;
  }

  // Update_attrib_weight for the CD example at linking index j.
  void Update_weights(const Code* in, std::size_t j,
                      const std::string& classification) {
    const Code* cd_row = cd.row(j);
    const bool is_correct = classification == kCorrect;
    for (std::size_t k = 0; k < width; ++k) {
      TTAttribute& at = EB.attributes[k];
      if (EB.is_decision[k] || at.Is_omitt()) continue;
      bool agree;
      if (at.Is_enum()) {
        agree = in[k] == cd_row[k];
      } else {
        const double c1 = codes.Normalised(k, in[k]);
        const double c2 = codes.Normalised(k, cd_row[k]);
        agree = std::fabs(c1 - c2) <= 0.2;
      }
      if (agree == is_correct) {
        if (at.weight < 100) ++at.weight;
      } else if (at.weight > 1) {
        --at.weight;
      }
    }
  }

  // Update_accuracy_records: every CD example at least as similar as the
  // classifying neighbour.
  void Update_records(const Scratch& scratch, std::size_t n, float threshold,
                      float accept, float drop_z) {
    bool marked = false;
    const Code* classes = cd.columns().code[decision].data();
    for (std::size_t j = 0; j < n; ++j) {
      if (!(threshold <= scratch.similarity[j])) continue;
      Cd_record& record = cd.record(j);
      if (scratch.agree[j]) {
        ++record.correct;
      } else {
        ++record.incorrect;
        const float hi =
            Record_bound(record.correct, record.incorrect, drop_z, true);
        const float lo = Low_confidence_interval(
            static_cast<double>(Class_count(classes[j])),
            static_cast<double>(all_examples), drop_z);
        if (!(hi > lo)) {
          record.drop = true;
          marked = true;
        }
      }
      record.low_accept =
          Record_bound(record.correct, record.incorrect, accept, false);
    }
    if (marked) Drop_marked();
  }

  // Stay_acceptable.
  void Sweep(float accept) {
    long acceptable = 0;
    const Code* classes = cd.columns().code[decision].data();
    for (std::size_t j = 0; j < cd.size(); ++j) {
      const float high = High_confidence_interval(
          static_cast<double>(Class_count(classes[j])),
          static_cast<double>(all_examples), accept);
      if (cd.record(j).low_accept >= high) {
        ++acceptable;
      } else {
        cd.record(j).drop = true;
      }
    }
    if (acceptable > 10) Drop_marked();
  }

  void Save_cd(Sink& os) const {
    os.Write(format::kCdListHead);
    const std::size_t n = cd.size();
    std::string line;
    for (std::size_t p = 1; p <= n; ++p) {
      const std::size_t j = List_index(p, n);
      line.clear();
      line += std::to_string(p);
      line += ':';
      const long source = cd.record(j).source;
      if (source >= 0) {
        line += cd_line[static_cast<std::size_t>(source)];
      } else {
        Append_line(line, codes, cd.row(j), width, false);
      }
      line += '\n';
      os.Write(line);
    }
    os.Write(format::kCdListTail);
  }

  // Test: the share of test examples that the CD classifies correctly.
  bool Test(const std::vector<const Code*>& rows, Sink& os, int fs, int info,
            long knn, int stat, float* result, std::string* error) {
    if (info != 1) os.Write(format::kTestHead);
    const Similarity_plan plan = Similarity_plan::Make(EB, fs, stat);
    if (Uses_tables(plan)) tables.Build(EB);
    const std::size_t n = cd.size();
    const std::size_t count = rows.size();
    constexpr std::size_t kPiece = 16;
    const std::size_t pieces = (count + kPiece - 1) / kPiece;
    std::vector<std::string> text(pieces);
    std::vector<char> done(pieces, n == 0);
    std::vector<long> correct_in(pieces, 0);
    std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
    const double work = static_cast<double>(count) * static_cast<double>(n) *
                        static_cast<double>(plan.steps.size());
    if (n > 0) {
      Parallel_for(
          pieces, work > kParallelWork ? threads : 1,
          [&](std::size_t piece, int thread) {
            if (Interrupted() != 0) return;
            done[piece] = 1;
            Scratch& s = scratch[static_cast<std::size_t>(thread)];
            const std::size_t first = piece * kPiece;
            Classify_group(
                plan, rows, first, std::min(kPiece, count - first),
                [n](std::size_t) { return n; }, knn, s,
                [&](std::size_t i, const Outcome& v) {
                  if (v.correct) ++correct_in[piece];
                  if (info != 1) {
                    text[piece] += Format(
                        format::kTestLine, static_cast<double>(v.top),
                        v.correct ? kCorrect : kIncorrect,
                        codes.Text(verdict, rows[i][verdict]).c_str());
                  }
                });
          });
    }
    if (!Write_done(text, done, os, error)) return false;
    long correct_count = 0;
    for (long in_piece : correct_in) correct_count += in_piece;
    if (info != 1) os.Write(format::kTestTail);
    *result = count == 0 ? 0.0f
                         : F(100.0 * (static_cast<double>(correct_count) /
                                      static_cast<double>(count)));
    return true;
  }
};

Engine::Engine(TExample_Base& EB, Scanner& is, int threads)
    : state_(std::make_unique<State>(EB, threads)) {
  State& s = *state_;
  s.Clear_cd();
  std::string error;
  if (!Find_examples(is)) return;
  TTExample_Group example;
  std::vector<Code> row(s.width);
  while (Next_example(is)) {
    if (!Read_example(is, example, EB.Number_attrib, &error)) break;
    Sink line;
    Save_example(example, line);
    s.set_line.push_back(line.text());
    std::string listing;
    for (std::size_t k = 0; k < s.width; ++k) {
      const std::string_view value = Round_trip(example.values[k]);
      row[k] = s.codes.Intern(k, value);
      if (k > 0) listing += ',';
      listing += value;
    }
    s.cd_line.push_back(std::move(listing));
    s.data.Append(row.data());
  }
  s.data_columns.Reset(s.width);
  for (std::size_t i = 0; i < s.data.size(); ++i) {
    s.data_columns.Append(s.data.row(i), s.codes, &s.tables);
  }
}

Engine::~Engine() = default;

bool Engine::Applies(const TExample_Base& EB) {
  return !EB.attributes.empty();
}

unsigned long long Engine::pairs() const { return state_->pairs.load(); }

void Engine::Delete_CD() { state_->Clear_cd(); }

bool Engine::Write_split(const Training_mask& training, Sink& set1,
                         Sink& set2, std::string*) {
  for (std::size_t i = 0; i < state_->data.size(); ++i) {
    (training[i] ? set1 : set2).Write(state_->set_line[i]);
  }
  return true;
}

bool Engine::Learn_and_test(const Training_mask& training, Sink& os,
                            const Evaluation& e, Random& random, float* result,
                            std::string* error) {
  State& s = *state_;
  TExample_Base& EB = s.EB;
  const std::size_t N = s.data.size();
  std::vector<const Code*> rows;
  std::vector<long> from;
  std::vector<const Code*> test_rows;
  for (std::size_t i = 0; i < N; ++i) {
    if (training[i]) {
      rows.push_back(s.data.row(i));
      from.push_back(static_cast<long>(i));
    } else {
      test_rows.push_back(s.data.row(i));
    }
  }
  s.replacement.clear();
  if (e.missing != 0) {
    Create_nstat_struct(EB);
    for (const Code* row : rows) s.Count_numeric(row);
    s.Finish_averages();
  }
  Rows repaired(s.width);
  if (e.stat == 2 || e.missing != 0) {
    Create_stat_struct(EB);
    for (const Code* row : rows) s.Count_nominal(row);
    if (e.missing == 2) {
      // The learner reads set3.txt: the repaired lines, read back.
      std::string text;
      std::vector<Code> copy(s.width);
      for (const Code* row : rows) {
        std::copy(row, row + s.width, copy.begin());
        s.Repair(copy.data());
        Append_line(text, s.codes, copy.data(), s.width, true);
        text += '\n';
      }
      Temporary_output set3(kRepairedFile);
      if (!set3.opened(error)) return false;
      set3.sink().Write(text);
      if (!set3.Close(error)) return false;
      Scanner back(kRepairedFile, std::move(text));
      TTExample_Group example;
      while (Next_example(back)) {
        if (!Read_example(back, example, EB.Number_attrib, error)) return false;
        for (std::size_t k = 0; k < s.width; ++k) {
          copy[k] = s.codes.Intern(k, example.values[k]);
        }
        repaired.Append(copy.data());
      }
      rows.clear();
      from.clear();
      for (std::size_t i = 0; i < repaired.size(); ++i) {
        rows.push_back(repaired.row(i));
        from.push_back(-1);
      }
    }
    if (e.stat == 1) Reset_stat_struct(EB);
  }
  if (!Check_interrupt(error)) return false;
  bool learned = true;
  switch (e.qen) {
    case 1:
    case 2:
      learned = s.Simple_learner(rows, from, os, e.fs, e.info, e.knn, e.stat,
                                 e.qen == 1, error);
      break;
    case 3:
    case 4:
      learned = s.Acceptance_learner(
          rows, from, os, e.fs, Significance_level(e.accept_interval),
          Significance_level(e.drop_interval), e.info, e.knn, e.stat, random,
          e.qen == 4, error);
      break;
    default:
      s.Clear_cd();
      break;
  }
  if (!learned || !Check_interrupt(error)) return false;
  s.replacement.clear();
  if (e.missing == 1) {
    Cd_store learned = std::move(s.cd);
    s.Clear_cd();
    std::vector<Code> row(s.width);
    for (std::size_t j = 0; j < learned.size(); ++j) {
      std::copy(learned.row(j), learned.row(j) + s.width, row.begin());
      Cd_record record = learned.record(j);
      bool changed = false;
      for (std::size_t k = 0; k < s.width; ++k) changed |= row[k] == kMissingCode;
      s.Repair(row.data());
      if (changed) record.source = -1;
      s.Add_to_cd(row.data(), record);
    }
  }
  if (e.info != 1) s.Save_cd(os);
  // The test examples, repaired with the statistics as they are now.
  std::vector<std::vector<Code>> fixed;
  if (e.missing != 0) {
    fixed.reserve(test_rows.size());
    for (const Code*& row : test_rows) {
      fixed.emplace_back(row, row + s.width);
      s.Repair(fixed.back().data());
      row = fixed.back().data();
    }
  }
  return s.Test(test_rows, os, e.qen == 4 ? e.fs + 2 : e.fs, e.info, e.knn,
                e.stat, result, error);
}

}  // namespace qen
