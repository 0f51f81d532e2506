#include "fast/engine.h"
#include "fast/engine_state.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <unordered_map>
#include <utility>

#include "core/data_file.h"
#include "core/interrupt.h"
#include "core/memory.h"
#include "core/result_format.h"
#include "core/splitting.h"
#include "core/temporary_files.h"
#include "core/text.h"
#include "fast/cd_store.h"
#include "fast/kernel.h"
#include "fast/parallel.h"
#include "fast/ranking.h"
#include "literal/acceptance.h"
#include "literal/statistics.h"

namespace qen {

void Append_line(std::string& line, const Value_codes& codes, const Code* row,
                 std::size_t width, bool dot_for_empty) {
  for (std::size_t k = 0; k < width; ++k) {
    if (k > 0) line += ',';
    const std::string_view text = codes.Text(k, row[k]);
    if (text.empty() && dot_for_empty) {
      line += '.';
    } else {
      line += text;
    }
  }
}

bool Engine::State::Write_done(const std::vector<std::string>& text,
                               const std::vector<char>& done, Sink& os,
                               std::string* error) {
  for (std::size_t piece = 0; piece < text.size(); ++piece) {
    if (!done[piece]) return Check_interrupt(error);
    os.Write(text[piece]);
  }
  return true;
}

Engine::Engine(TExample_Base& EB, Scanner& is, const Run_settings& settings,
               std::FILE* warnings, Example_places* places)
    : state_(std::make_unique<State>(EB, settings, warnings)) {
  State& s = *state_;
  s.Clear_cd();
  std::string error;
  if (places != nullptr && places->made) {
    Code_places(is.text(), *places);
    *places = Example_places{};
  } else if (Find_examples(is)) {
    s.data.reserve(
        static_cast<std::size_t>(std::max(0L, EB.Number_test_examples)));
    // The examples are read a block at a time and the block is coded
    // attribute by attribute, each on one thread: the codes of an
    // attribute depend only on the order of its own texts, so they are
    // those of coding row by row. A thread walks one table, and fetches
    // the place of a text a few rows before it codes it: the tables of
    // many distinct values do not stay in the cache.
    constexpr std::size_t kBlock = 16384;
    constexpr std::size_t kAhead = 8;
    constexpr std::size_t kParallelRows = 4096;
    const std::size_t width = s.width;
    std::vector<TTExample_Group> block(std::min<std::size_t>(
        kBlock,
        static_cast<std::size_t>(std::max(1L, EB.Number_test_examples))));
    std::vector<Code> rows;
    std::vector<std::exception_ptr> failed(width);
    bool more = true;
    while (more) {
      std::size_t read = 0;
      while (read < block.size() && (more = Next_example(is))) {
        if (!Read_example(is, block[read], EB.Number_attrib, &error)) {
          more = false;
          break;
        }
        ++read;
      }
      rows.resize(read * width);
      auto code = [&](std::size_t k, int) {
        try {
          for (std::size_t j = 0; j < std::min(kAhead, read); ++j) {
            s.codes.Prefetch(k, Round_trip(block[j].values[k]));
          }
          for (std::size_t j = 0; j < read; ++j) {
            // Two steps ahead: the text itself, then its table's place.
            if (j + 2 * kAhead < read) {
              __builtin_prefetch(&block[j + 2 * kAhead].values[k]);
            }
            if (j + kAhead < read) {
              s.codes.Prefetch(k, Round_trip(block[j + kAhead].values[k]));
            }
            rows[j * width + k] =
                s.codes.Intern(k, Round_trip(block[j].values[k]));
          }
        } catch (...) {
          failed[k] = std::current_exception();
        }
      };
      Parallel_for(width, read < kParallelRows ? 1 : s.workers.threads(), code);
      for (const std::exception_ptr& failure : failed) {
        if (failure) std::rethrow_exception(failure);
      }
      for (std::size_t j = 0; j < read; ++j) {
        for (std::size_t k = 0; k < width; ++k) {
          const std::string& value = block[j].values[k];
          const std::string_view text = Round_trip(value);
          if (!text.empty() && text.size() != value.size()) {
            s.set_lines.Note_stop(s.data.size(), k, value);
          }
        }
        s.data.Append(rows.data() + j * width);
      }
    }
  }
  // Every later read of an example comes from the codes, and few texts
  // come after the data's. The values that the walk kept were made and
  // dropped on the threads, in blocks that would stay resident.
  is.Release();
  s.codes.Shrink();
  Return_free_memory();
}

void Engine::Code_places(const std::string& text, Example_places& places) {
  State& s = *state_;
  const std::size_t width = s.width;
  std::vector<std::size_t> first(places.pieces.size() + 1, 0);
  for (std::size_t p = 0; p < places.pieces.size(); ++p) {
    first[p + 1] = first[p] + places.pieces[p].examples;
  }
  const std::size_t n = first.back();
  // The value of attribute k of example j of a piece, as the text read.
  auto value = [&text](const Example_places::Piece& piece, std::size_t k,
                       std::size_t j) {
    const std::uint64_t& word = piece.words[k][j];
    const std::size_t length = piece.lengths[k][j];
    return length <= Example_places::kWordBytes
               ? std::string_view(reinterpret_cast<const char*>(&word), length)
               : std::string_view(text).substr(word, length);
  };
  // Each attribute is coded on one thread into a column of its own, in
  // example order: the codes of an attribute depend only on the order of
  // its own texts, so they are those of coding row by row. A short text is
  // looked up by its word (Round_trip drops its final "." as a byte of the
  // word); a thread fetches the table place of a text a few examples
  // before it codes it, as the tables of many distinct values do not stay
  // in the cache. A value that a temporary file would not give back as it
  // is (one more final ".") is noted for the file's lines.
  constexpr std::size_t kAhead = 8;
  constexpr std::size_t kParallelRows = 4096;
  std::vector<std::vector<Code>> columns(width);
  std::vector<std::vector<std::pair<std::size_t, std::string>>> stops(width);
  std::vector<std::exception_ptr> failed(width);
  auto key = [](const Example_places::Piece& piece, std::size_t k,
                std::size_t j, std::uint64_t* word) {
    std::uint32_t length = piece.lengths[k][j];
    *word = piece.words[k][j];
    if (length > 0) {
      const int last = static_cast<int>(8 * (length - 1));
      if (((*word >> last) & 0xFF) == '.') {
        *word &= ~(std::uint64_t{0xFF} << last);
        --length;
      }
    }
    return length;
  };
  auto code = [&](std::size_t k, int) {
    try {
      std::vector<Code>& column = columns[k];
      column.resize(n);
      std::size_t i = 0;
      std::uint64_t word = 0;
      for (Example_places::Piece& piece : places.pieces) {
        const std::size_t examples = piece.examples;
        const std::vector<std::uint8_t>& lengths = piece.lengths[k];
        auto prefetch = [&](std::size_t j) {
          if (lengths[j] <= Example_places::kWordBytes) {
            const std::uint32_t length = key(piece, k, j, &word);
            s.codes.Prefetch_word(k, word, length);
          } else {
            s.codes.Prefetch(k, Round_trip(value(piece, k, j)));
          }
        };
        for (std::size_t j = 0; j < std::min(kAhead, examples); ++j) {
          prefetch(j);
        }
        for (std::size_t j = 0; j < examples; ++j, ++i) {
          if (j + kAhead < examples) prefetch(j + kAhead);
          if (lengths[j] <= Example_places::kWordBytes) {
            const std::uint32_t length = key(piece, k, j, &word);
            column[i] = s.codes.Intern_word(k, word, length);
            if (length > 0 && length != lengths[j]) {
              stops[k].emplace_back(i, value(piece, k, j));
            }
          } else {
            const std::string_view read = value(piece, k, j);
            column[i] = s.codes.Intern(k, Round_trip(read));
            if (read.back() == '.') stops[k].emplace_back(i, read);
          }
        }
        // This attribute's values of the piece are not read again.
        std::vector<std::uint64_t>().swap(piece.words[k]);
        std::vector<std::uint8_t>().swap(piece.lengths[k]);
      }
    } catch (...) {
      failed[k] = std::current_exception();
    }
  };
  const int threads = n < kParallelRows ? 1 : s.workers.threads();
  Parallel_for(width, threads, code);
  for (const std::exception_ptr& failure : failed) {
    if (failure) std::rethrow_exception(failure);
  }
  // The noted values in example order, then attribute order.
  std::vector<std::pair<std::size_t, std::size_t>> noted;
  for (std::size_t k = 0; k < width; ++k) {
    for (std::size_t at = 0; at < stops[k].size(); ++at) {
      noted.emplace_back(stops[k][at].first, k * n + at);
    }
  }
  std::sort(noted.begin(), noted.end());
  for (const auto& [i, place] : noted) {
    const std::size_t k = place / n;
    s.set_lines.Note_stop(i, k, std::move(stops[k][place % n].second));
  }
  // The rows, piece by piece on the threads.
  s.data.Resize(n);
  auto rows = [&](std::size_t p, int) {
    for (std::size_t i = first[p]; i < first[p + 1]; ++i) {
      Code* row = s.data.row(i);
      for (std::size_t k = 0; k < width; ++k) row[k] = columns[k][i];
    }
  };
  Parallel_for(places.pieces.size(), threads, rows);
}

Engine::~Engine() = default;

bool Engine::Applies(const TExample_Base& EB) { return !EB.attributes.empty(); }

unsigned long long Engine::pairs() const {
  return state_->classifier.pairs.load();
}

void Engine::Delete_CD() { state_->Clear_cd(); }

void Set_lines::Make(const Rows& data, const Value_codes& codes,
                     std::size_t width, int threads) {
  // The lines are made in pieces of examples side by side, each piece into
  // a text of its own, and joined in example order.
  constexpr std::size_t kPiece = 16384;
  const std::size_t n = data.size();
  const std::size_t pieces = (n + kPiece - 1) / kPiece;
  std::vector<std::string> texts(pieces);
  std::vector<std::exception_ptr> failed(pieces);
  start_.assign(n + 1, 0);
  auto make = [&](std::size_t piece, int) {
    try {
      const std::size_t first = piece * kPiece;
      const std::size_t last = std::min(n, first + kPiece);
      std::string& text = texts[piece];
      std::size_t stop = static_cast<std::size_t>(
          std::lower_bound(stop_texts_.begin(), stop_texts_.end(), first,
                           [](const Stop_text& noted, std::size_t example) {
                             return noted.example < example;
                           }) -
          stop_texts_.begin());
      std::string line;
      // The texts of a row are fetched a few rows before it is written.
      constexpr std::size_t kAhead = 4;
      auto prefetch = [&](std::size_t i) {
        const Code* row = data.row(i);
        for (std::size_t k = 0; k < width; ++k) codes.Prefetch_text(k, row[k]);
      };
      for (std::size_t i = first; i < std::min(first + kAhead, last); ++i) {
        prefetch(i);
      }
      for (std::size_t i = first; i < last; ++i) {
        if (i + kAhead < last) prefetch(i + kAhead);
        start_[i] = text.size();
        line.clear();
        const Code* row = data.row(i);
        if (stop < stop_texts_.size() && stop_texts_[stop].example == i) {
          for (std::size_t k = 0; k < width; ++k) {
            if (k > 0) line += ',';
            if (stop < stop_texts_.size() && stop_texts_[stop].example == i &&
                stop_texts_[stop].attribute == k) {
              line += stop_texts_[stop++].text;
            } else {
              const std::string_view value = codes.Text(k, row[k]);
              line += value.empty() ? std::string_view(".") : value;
            }
          }
        } else {
          Append_line(line, codes, row, width, true);
        }
        line += '\n';
        text += line;
      }
    } catch (...) {
      failed[piece] = std::current_exception();
    }
  };
  Parallel_for(pieces, threads, make);
  for (const std::exception_ptr& failure : failed) {
    if (failure) std::rethrow_exception(failure);
  }
  std::size_t size = 0;
  for (const std::string& text : texts) size += text.size();
  text_.reserve(size);
  for (std::size_t piece = 0; piece < pieces; ++piece) {
    const std::size_t base = text_.size();
    const std::size_t last = std::min(n, (piece + 1) * kPiece);
    for (std::size_t i = piece * kPiece; i < last; ++i) start_[i] += base;
    text_ += texts[piece];
    std::string().swap(texts[piece]);
  }
  start_[n] = text_.size();
  // The pieces, dropped, were made on the threads.
  Return_free_memory();
}

void Set_lines::Write(const Rows& data, const Value_codes& codes,
                      std::size_t width, const Training_mask& training,
                      Sink& set1, Sink& set2, int threads) {
  const std::size_t n = data.size();
  if (start_.empty()) Make(data, codes, width, threads);
  // Runs of examples bound for the same file go out in one write.
  std::size_t first = 0;
  while (first < n) {
    std::size_t last = first + 1;
    while (last < n && training[last] == training[first]) ++last;
    (training[first] ? set1 : set2)
        .Write(std::string_view(text_).substr(start_[first],
                                              start_[last] - start_[first]));
    first = last;
  }
}

bool Engine::Write_split(const Training_mask& training, Sink& set1, Sink& set2,
                         std::string*) {
  State& s = *state_;
  s.set_lines.Write(s.data, s.codes, s.width, training, set1, set2,
                    s.workers.threads());
  return true;
}

bool Engine::Learn_and_test(const Training_mask& training, Sink& os,
                            const Evaluation& e, Random& random,
                            Split_result* result, std::string* error) {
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
  if (e.missing != Missing_mode::kNone) s.statistics.Gather_numeric(rows);
  Rows repaired(s.width);
  if (e.stat == Stat_mode::kBeforeLearning ||
      e.missing != Missing_mode::kNone) {
    s.statistics.Gather_nominal(rows);
    if (e.missing == Missing_mode::kBeforeLearning) {
      // The learner reads set3.txt: the repaired lines, read back.
      std::string text;
      std::vector<Code> copy(s.width);
      for (const Code* row : rows) {
        std::copy(row, row + s.width, copy.begin());
        s.statistics.Repair(copy.data());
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
    if (e.stat == Stat_mode::kWhileLearning) s.statistics.Reset_nominal();
  }
  if (!Check_interrupt(error)) return false;
  bool ok = true;
  switch (e.qen) {
    case Learner::kQen1:
    case Learner::kQen2:
      ok = s.Simple_learner(rows, from, os, Number(e.fs), e.info, e.knn,
                            Number(e.stat), e.qen == Learner::kQen1, error);
      break;
    case Learner::kQen3:
    case Learner::kQen4:
      ok = s.Acceptance_learner(
          rows, from, os, Number(e.fs), Significance_level(e.accept_interval),
          Significance_level(e.drop_interval), e.info, e.knn, Number(e.stat),
          random, e.qen == Learner::kQen4, error);
      break;
    default:
      s.Clear_cd();
      break;
  }
  if (!ok || !Check_interrupt(error)) return false;
  if (e.missing == Missing_mode::kAfterLearning) {
    Cd_store unrepaired = std::move(s.cd);
    s.Clear_cd();
    std::vector<Code> row(s.width);
    for (std::size_t j = 0; j < unrepaired.size(); ++j) {
      std::copy(unrepaired.row(j), unrepaired.row(j) + s.width, row.begin());
      Cd_record record = unrepaired.record(j);
      bool changed = false;
      for (std::size_t k = 0; k < s.width; ++k)
        changed |= row[k] == kMissingCode;
      s.statistics.Repair(row.data());
      if (changed) record.source = -1;
      s.Add_to_cd(row.data(), record);
    }
  }
  if (e.info != 1) s.Save_cd(os);
  // The test examples, repaired with the statistics as they are now.
  std::vector<std::vector<Code>> fixed;
  if (e.missing != Missing_mode::kNone) {
    fixed.reserve(test_rows.size());
    for (const Code*& row : test_rows) {
      fixed.emplace_back(row, row + s.width);
      s.statistics.Repair(fixed.back().data());
      row = fixed.back().data();
    }
  }
  if (!s.Test(test_rows, os, Number(Test_form(e.qen, e.fs)), e.info, e.knn,
              Number(e.stat), &result->accuracy, error, e.predictions)) {
    return false;
  }
  result->cd_size = EB.Number_CD_examples;
  result->statistics = Statistics_listings(EB, e);
  return true;
}

}  // namespace qen
