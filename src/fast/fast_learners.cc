// Qen1 to Qen4 on the rows of codes, writing what the literal learners
// write.
#include "engine_state.h"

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
#include "settings.h"
#include "splitting.h"
#include "statistics.h"
#include "temporary_files.h"
#include "text.h"
#include "weights.h"

namespace qen {

bool Engine::State::Simple_learner(const std::vector<const Code*>& rows,
                                   const std::vector<long>& from, Sink& os,
                                   int fs, int info, long knn, int stat,
                                   bool keep_all, std::string* error) {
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
    cd.Add_all(rows, from, codes, &tables, Team());
    const Index_scope indexed(
        *this, plan, rows, 1, [](std::size_t i) { return i; }, knn);
    constexpr std::size_t kPiece = 16;
    const std::size_t pieces = (n - 1 + kPiece - 1) / kPiece;
    std::vector<std::string> text(pieces);
    std::vector<char> done(pieces, 0);
    std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
    const double work = static_cast<double>(n) * static_cast<double>(n) / 2 *
                        static_cast<double>(plan.steps.size());
    For_pieces(
        pieces, work > kParallelWork, [&](std::size_t piece, int thread) {
          if (Interrupted() != 0) return;
          done[piece] = 1;
          Scratch& s = scratch[static_cast<std::size_t>(thread)];
          const std::size_t first = 1 + piece * kPiece;
          const std::size_t count = std::min(kPiece, n - first);
          std::string& out = text[piece];
          Classify_group(
              plan, rows, first, count, [](std::size_t i) { return i; }, knn, s,
              [&](std::size_t, const Outcome& v) {
                out += Format(format::kTraceLine,
                              static_cast<double>(v.similarity),
                              v.correct ? kCorrect : kIncorrect);
              });
        });
    if (!Write_done(text, done, os, error)) return false;
    EB.Number_CD_examples = static_cast<long>(n);
  } else if (!keep_all && knn <= 1 && stat != 1) {
    if (!Learn_in_batches(plan, rows, from, os, info, error)) return false;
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
        const Outcome v = Classify_split(plan, rows[i], size, knn, scratch);
        incorrect_verdict = !v.correct;
        if (info != 1) {
          os.Printf(format::kTraceLine, static_cast<double>(v.similarity),
                    incorrect_verdict ? kIncorrect : kCorrect);
        }
      }
      if (keep_all && info == 1 && stat != 1) {
        // Nothing to classify: the CD is every training example.
        cd.Add_all(rows, from, codes, &tables, Team());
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
    os.Printf(format::kLearnerTail, name);
  }
  return true;
}

bool Engine::State::Learn_in_batches(const Similarity_plan& plan,
                                     const std::vector<const Code*>& rows,
                                     const std::vector<long>& from, Sink& os,
                                     int info, std::string* error) {
  constexpr std::size_t kBatch = 16;
  const std::size_t n = rows.size();
  Sum_lanes tail_lanes;
  std::vector<float> tail_values;
  for (std::size_t i = 0; i < n;) {
    if (!Check_interrupt(error)) return false;
    const std::size_t size = cd.size();
    if (size == 0) {
      ++EB.Number_CD_examples;
      Add_to_cd(rows[i], Cd_record{from[i]});
      ++i;
      continue;
    }
    // The ranges count the whole batch against the CD as it stands.
    const std::size_t batch = std::min(kBatch, n - i);
    const std::size_t ranges = Range_count(size, plan);
    auto work = [&](int r) {
      const auto [begin, end] =
          Range(size, ranges, static_cast<std::size_t>(r));
      Top_range& t = top_ranges[static_cast<std::size_t>(r)];
      t.batch.resize(batch);
      t.values.resize(end - begin);
      for (std::size_t q = 0; q < batch; ++q) {
        Count_range(plan, rows[i + q], begin, end, 1, t.lanes, t.values.data(),
                    t.batch[q]);
      }
    };
    Split(ranges, work);
    // Each example of the batch, in order, also against the examples that
    // the ones before it added behind the ranges.
    for (std::size_t q = 0; q < batch; ++q, ++i) {
      if (q > 0 && !Check_interrupt(error)) return false;
      Top_merge merge(plan.param == 1);
      for (std::size_t p = 0; p < ranges; ++p)
        merge.Add(top_ranges[p].batch[q]);
      const std::size_t now = cd.size();
      if (now > size) {
        Top_counts tail;
        tail_values.resize(now - size);
        Count_range(plan, rows[i], size, now, 1, tail_lanes, tail_values.data(),
                    tail);
        merge.Add(tail);
      }
      pairs.fetch_add(now, std::memory_order_relaxed);
      std::size_t voters;
      const Outcome v = merge.Result(&voters);
      if (info != 1) {
        os.Printf(format::kTraceLine, static_cast<double>(v.similarity),
                  v.correct ? kCorrect : kIncorrect);
      }
      if (!v.correct) {
        ++EB.Number_CD_examples;
        Add_to_cd(rows[i], Cd_record{from[i]});
      }
    }
  }
  return true;
}

bool Engine::State::Acceptance_learner(const std::vector<const Code*>& rows,
                                       const std::vector<long>& from, Sink& os,
                                       int fs, float accept, float drop_z,
                                       int info, long knn, int stat,
                                       Random& random, bool weighted,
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
    fs = Number(Weighted(static_cast<Similarity_form>(fs)));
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
  // The High bounds that the ranges remember belong to an earlier run.
  for (Top_range& t : top_ranges) t.high_step.assign(t.high_step.size(), 0);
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
      const std::size_t ranges = Range_count(n, plan);
      scratch.acceptable.resize(n);
      scratch.similarity.resize(n);
      scratch.agree.resize(n);
      const Code* classes = cd.columns().code[verdict].data();
      if (verdict != decision) {
        // The ranges read the class codes of the verdict codes from the
        // table that this fills.
        for (std::size_t j = 0; j < n; ++j) Counted_class(classes[j]);
      }
      const Code own = row[verdict];
      float* similarity = scratch.similarity.data();
      auto classify = [&](int r) {
        const auto [begin, end] = Range(n, ranges, static_cast<std::size_t>(r));
        Top_range& t = top_ranges[static_cast<std::size_t>(r)];
        t.any_acceptable = false;
        t.nodes.clear();
        if (begin == end) return;
        // High(class count, examples read, accept) of each class, worked
        // out once per example for the classes the range holds.
        for (std::size_t j = begin; j < end; ++j) {
          // The class count of the CD example's verdict value.
          const std::size_t c = static_cast<std::size_t>(
              verdict == decision
                  ? classes[j]
                  : counted_class[static_cast<std::size_t>(classes[j])]);
          if (c >= t.high_accept.size()) {
            t.high_accept.resize(c + 1);
            t.high_step.resize(c + 1, 0);
          }
          if (t.high_step[c] != all_examples) {
            t.high_accept[c] = High_confidence_interval(
                static_cast<double>(Class_count(static_cast<Code>(c))),
                static_cast<double>(all_examples), accept);
            t.high_step[c] = all_examples;
          }
          const bool acceptable = cd.record(j).low_accept >= t.high_accept[c];
          scratch.acceptable[j] = acceptable;
          t.any_acceptable |= acceptable;
        }
        Similarities(plan, cd.columns(), row, codes, tables, begin, end,
                     similarity + begin, t.lanes);
        // The range's share of the top group: its acceptable nodes of the
        // highest similarity among them.
        t.highest = -std::numeric_limits<float>::infinity();
        float top = 0;
        for (std::size_t j = begin; j < end; ++j) {
          const float s = similarity[j];
          scratch.agree[j] = classes[j] == own;
          if (s > t.highest) t.highest = s;
          if (!scratch.acceptable[j]) continue;
          if (t.nodes.empty() || s > top) {
            top = s;
            t.nodes.clear();
          }
          if (s == top) t.nodes.push_back(j);
        }
        t.lowest = top;
      };
      Split(ranges, classify);
      pairs.fetch_add(n, std::memory_order_relaxed);
      float highest = similarity[0];
      float top = 0;
      std::vector<std::size_t>& group = scratch.group;
      group.clear();
      for (std::size_t p = 0; p < ranges; ++p) {
        const Top_range& t = top_ranges[p];
        is_acceptable |= t.any_acceptable;
        if (t.nodes.empty()) continue;
        if (group.empty() || t.lowest > top) {
          top = t.lowest;
          group.clear();
        }
        if (t.lowest == top)
          group.insert(group.end(), t.nodes.begin(), t.nodes.end());
      }
      for (std::size_t p = 0; p < ranges; ++p) {
        if (Range(n, ranges, p).first < Range(n, ranges, p).second) {
          highest = std::max(highest, top_ranges[p].highest);
        }
      }
      Ranking ranking(similarity, n, scratch.ranking);
      std::size_t node;
      if (is_acceptable == 1) {
        node = group.empty()
                   ? ranking.Vote(scratch.agree, knn, &scratch.acceptable).node
                   : ranking
                         .Vote_group(group, highest, scratch.agree, knn,
                                     &scratch.acceptable)
                         .node;
      } else {
        const long r = random.Next_below(static_cast<long>(n));
        node = ranking.At(static_cast<std::size_t>(std::max(r - 1, 0L)));
      }
      classification = scratch.agree[node] ? kCorrect : kIncorrect;
      if (is_acceptable == 0) classification = kIncorrect;
      if (info != 1) {
        os.Printf(weighted ? format::kAcceptanceTraceLine
                           : format::kAcceptableTraceLine,
                  static_cast<double>(scratch.similarity[node]),
                  classification.c_str(), is_acceptable);
      }
      if (weighted) Update_weights(row, node, classification);
      Update_records(scratch, n, ranges, scratch.similarity[node], accept,
                     drop_z);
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
      os.Printf(format::kLearnerTail, "QEN4");
      Save_attrib_weight(os, EB);
    }
    Sweep(accept);
  } else {
    Sweep(accept);
    if (info != 1) {
      // "\363" is the single byte 0xF3, the letter o-acute.
      os.Printf(format::kCdCountQen4, EB.Number_CD_examples);
      os.Printf(format::kLearnerTail, "QEN3");
    }
  }
  return true;
}

void Engine::State::Update_weights(const Code* in, std::size_t j,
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

void Engine::State::Update_records(const Scratch& scratch, std::size_t n,
                                   std::size_t ranges, float threshold,
                                   float accept, float drop_z) {
  // The ranges find their nodes at least as similar as the threshold, and
  // the records are updated here, in linking order. Mostly the threshold is
  // the top of one range or two, and a range whose highest similarity is
  // below it holds none.
  std::size_t reached = 0;
  for (std::size_t p = 0; p < ranges; ++p) {
    const auto [begin, end] = Range(n, ranges, p);
    top_ranges[p].nodes.clear();
    reached += begin < end && !(threshold > top_ranges[p].highest);
  }
  auto find = [&](int r) {
    const auto [begin, end] = Range(n, ranges, static_cast<std::size_t>(r));
    Top_range& t = top_ranges[static_cast<std::size_t>(r)];
    if (begin == end || threshold > t.highest) return;
    for (std::size_t j = begin; j < end; ++j) {
      if (threshold <= scratch.similarity[j]) t.nodes.push_back(j);
    }
  };
  if (reached <= 2) {
    for (std::size_t p = 0; p < ranges; ++p) find(static_cast<int>(p));
  } else {
    Split(ranges, find);
  }
  bool marked = false;
  const Code* classes = cd.columns().code[decision].data();
  for (std::size_t p = 0; p < ranges; ++p) {
    for (const std::size_t j : top_ranges[p].nodes) {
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
  }
  if (marked) Drop_marked();
}

void Engine::State::Sweep(float accept) {
  long acceptable = 0;
  const Code* classes = cd.columns().code[decision].data();
  for (std::size_t j = 0; j < cd.size(); ++j) {
    const float high =
        High_confidence_interval(static_cast<double>(Class_count(classes[j])),
                                 static_cast<double>(all_examples), accept);
    if (cd.record(j).low_accept >= high) {
      ++acceptable;
    } else {
      cd.record(j).drop = true;
    }
  }
  if (acceptable > 10) Drop_marked();
}
}  // namespace qen
