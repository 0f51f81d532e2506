#include "report/result_summary.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <deque>

#include "core/files.h"
#include "core/result_format.h"
#include "core/scanner.h"
#include "core/text.h"

namespace qen {
namespace {

using format::kBannerLine;
constexpr std::string_view kDataLabel = format::kDataLabel;
constexpr std::string_view kResultLabel = format::kResultLabel;
using format::kWynik;

// The lines of a result file as the parser looks at them: read ahead as
// far as it asks, and forgotten once it has passed them, so that only the
// few lines of one block are held at a time, whatever the file's size.
class Lines {
 public:
  explicit Lines(Line_reader& input) : input_(input) {}

  // Whether line `i` (0-based) exists; reads up to it.
  bool Has(std::size_t i) {
    while (first_ + held_.size() <= i) {
      Line line;
      if (!input_.Next(&line.text, &line.terminated)) return false;
      held_.push_back(std::move(line));
    }
    return true;
  }
  // Line `i`, which Has has read and Forget_before has kept.
  std::string_view operator[](std::size_t i) const {
    return held_[i - first_].text;
  }
  // Whether line `i` is the last one and was cut off before its line
  // feed, as the last line of an interrupted run may be.
  bool Cut(std::size_t i) { return Has(i) && !held_[i - first_].terminated; }
  // The number of lines read: all of them once Has has said no.
  std::size_t Read() const { return first_ + held_.size(); }
  // Forgets the lines before line `i`.
  void Forget_before(std::size_t i) {
    while (first_ < i && !held_.empty()) {
      held_.pop_front();
      ++first_;
    }
  }
  // Whether the input stopped before its end (a read error, a byte 0, an
  // endless input); then *error tells why.
  bool Failed(Note* error) const {
    if (input_.error().empty()) return false;
    *error = {input_.error_line(), input_.error()};
    return true;
  }

 private:
  struct Line {
    std::string text;
    bool terminated = true;
  };

  Line_reader& input_;
  std::deque<Line> held_;
  std::size_t first_ = 0;  // the number of the first line held
};

// A line as quoted in a message: at most 60 characters, control characters
// shown as "?".
std::string Shown(std::string_view line) {
  std::string shown = Printable(line.substr(0, 60));
  if (line.size() > 60) shown += "...";
  return shown;
}

bool Whole(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
}

// A number as "%.2f" writes it: digits, ".", digits, with an optional "-".
bool Decimal(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  const std::size_t point = s.find('.');
  return point != std::string_view::npos && Whole(s.substr(0, point)) &&
         Whole(s.substr(point + 1));
}

// An accuracy: such a number from 0 to 100.
bool Percentage(std::string_view s) {
  if (!Decimal(s)) return false;
  const double value = Text_to_number(s);
  return value >= 0 && value <= 100;
}

// Whether a whole number text is above 1 (any length of digits).
bool Above_one(std::string_view whole) {
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  return whole.size() > 1 || (whole.size() == 1 && whole[0] > '1');
}

// The value of a whole number text; -1 when it does not fit a long.
long Value(std::string_view whole) {
  long value = -1;
  const auto [end, failure] =
      std::from_chars(whole.data(), whole.data() + whole.size(), value);
  return failure == std::errc() && end == whole.data() + whole.size() ? value
                                                                      : -1;
}

bool Is_random(const Summary_block& b) { return !b.percent.empty(); }

// The method that the method line names.
Method Written_method(const Summary_block& b) {
  if (b.leaving_one_out) return Method::kLeaveOneOut;
  return Is_random(b) ? Method::kRandomSplits : Method::kCrossValidation;
}

// Gathers the splits from the detail lines between two blocks.
class Split_lines_reader {
 public:
  // Takes line `index` (0-based) when it is one of the split lines; `cut`
  // tells that it is the last line, cut off before its line feed. Fails on
  // the accuracy of a split that is not one.
  bool Take(std::string_view line, std::size_t index, bool cut, bool* details,
            Note* error) {
    static constexpr std::string_view kHeader = format::kSplitLabel;
    static constexpr std::string_view kPosition = format::kFoldStartLabel;
    static constexpr std::string_view kSize = format::kFoldSizeLabel;
    static constexpr std::string_view kAccuracy = format::kAccuracyLabel;
    // Learners 1 and 2, 4 and 3 write it differently.
    static constexpr std::string_view kCdSizes[] = {format::kCdSizeLabelSimple,
                                                    format::kCdSizeLabelQen4,
                                                    format::kCdSizeLabelQen3};
    if (Starts(line, kHeader) && Whole(line.substr(kHeader.size()))) {
      *details = true;
      Split_score split;
      split.line = static_cast<long>(index) + 1;
      split.number = std::string(line.substr(kHeader.size()));
      splits_.push_back(std::move(split));
      return true;
    }
    if (splits_.empty()) return true;
    Split_score& split = splits_.back();
    static constexpr std::string_view kTest = format::kTestSimilarityLabel;
    static constexpr std::string_view kVerdict = format::kTestVerdictLabel;
    static constexpr std::string_view kClass = format::kTestDecisionLabel;
    if (Starts(line, kTest)) {
      const std::size_t verdict = line.find(kVerdict);
      if (verdict != std::string_view::npos) {
        const std::string_view rest = line.substr(verdict + kVerdict.size());
        for (const auto& [word, correct] :
             {std::pair{std::string_view(format::kCorrect), true},
              std::pair{std::string_view(format::kIncorrect), false}}) {
          if (Starts(rest, word) && Starts(rest.substr(word.size()), kClass)) {
            split.trace.Add_verdict(
                std::string(rest.substr(word.size() + kClass.size())), correct);
          }
        }
      }
    } else if (Starts(line, kPosition)) {
      const std::size_t size = line.find(kSize);
      if (size != std::string_view::npos &&
          Whole(line.substr(kPosition.size(), size - kPosition.size())) &&
          Whole(line.substr(size + kSize.size()))) {
        split.test_examples = std::string(line.substr(size + kSize.size()));
      }
    } else if (Starts(line, kAccuracy)) {
      const std::string_view accuracy = line.substr(kAccuracy.size());
      if (Percentage(accuracy)) {
        split.accuracy = std::string(accuracy);
      } else if (!cut) {
        error->line = static_cast<long>(index) + 1;
        error->text = "podzial " + split.number +
                      ": oczekiwano dokladnosci od 0.00 do 100.00, jest '" +
                      Shown(accuracy) + "'";
        return false;
      }
    } else {
      for (std::string_view label : kCdSizes) {
        if (Starts(line, label) && Whole(line.substr(label.size()))) {
          split.cd_size = std::string(line.substr(label.size()));
        }
      }
    }
    return true;
  }

  // The splits gathered for `b`, which ends them; none, with a warning,
  // when they do not make up its splits.
  std::vector<Split_score> Finish(const Summary_block& b,
                                  std::vector<Note>* warnings) {
    std::vector<Split_score> splits = std::move(splits_);
    splits_.clear();
    if (splits.empty()) return splits;
    const auto scored =
        std::count_if(splits.begin(), splits.end(),
                      [](const Split_score& s) { return !s.accuracy.empty(); });
    if (static_cast<long>(splits.size()) != Value(b.count) ||
        static_cast<std::size_t>(scored) != splits.size()) {
      warnings->push_back(
          {b.line, Format("blok %s: %zu wierszy 'Podzial:', %zu z nich z "
                          "dokladnoscia, a blok ma %s podzialow; podzialow "
                          "tego bloku nie uwzgledniono",
                          Describe(b).c_str(), splits.size(),
                          static_cast<std::size_t>(scored), b.count.c_str())});
      splits.clear();
    }
    return splits;
  }

 private:
  static bool Starts(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
  }

  std::vector<Split_score> splits_;
};

enum class Block_end { kComplete, kIncomplete, kError };

// Reads the lines of one block, from the line after "WYNIK" up to its
// closing rule.
class Block_reader {
 public:
  Block_reader(Lines& lines, std::size_t next, Note* error)
      : lines_(lines), next_(next), error_(error) {}

  // Takes the next line, which must be `label` followed by a value that
  // `valid` accepts; `form` shows the value in the message.
  Block_end Take(std::string_view label, bool (*valid)(std::string_view),
                 std::string_view form, std::string* value) {
    if (!lines_.Has(next_)) return Block_end::kIncomplete;
    const std::string_view line = lines_[next_];
    if (line.substr(0, label.size()) == label &&
        valid(line.substr(label.size()))) {
      *value = std::string(line.substr(label.size()));
      ++next_;
      return Block_end::kComplete;
    }
    return Refuse(std::string(label) + std::string(form));
  }

  // Takes the method line.
  Block_end Take_method(Summary_block* b) {
    static constexpr std::string_view kLabel = format::kMethodLabel;
    using format::kFoldsSuffix;
    using format::kRandomSuffix;
    if (!lines_.Has(next_)) return Block_end::kIncomplete;
    std::string_view line = lines_[next_];
    if (line.substr(0, kLabel.size()) == kLabel) {
      std::string_view method = line.substr(kLabel.size());
      if (method == format::kLeaveOneOut) {
        b->leaving_one_out = true;
        b->method = Method::kLeaveOneOut;
        ++next_;
        return Block_end::kComplete;
      }
      // The program writes a blank after "losowy"; an editor may have
      // removed it.
      if (!method.empty() && method.back() == ' ') method.remove_suffix(1);
      for (const auto& [suffix, kind] :
           {std::pair{kFoldsSuffix, Method::kCrossValidation},
            std::pair{kRandomSuffix, Method::kRandomSplits}}) {
        if (method.size() > suffix.size() &&
            method.substr(method.size() - suffix.size()) == suffix &&
            Whole(method.substr(0, method.size() - suffix.size()))) {
          b->method = kind;
          b->count =
              std::string(method.substr(0, method.size() - suffix.size()));
          ++next_;
          return Block_end::kComplete;
        }
      }
    }
    return Refuse(std::string(kLabel) + "<n>" + std::string(kFoldsSuffix) +
                  " | " + std::string(format::kLeaveOneOut) + " | <n>" +
                  std::string(kRandomSuffix));
  }

  // Takes the closing rule; on success `next` is the index of that line.
  Block_end Take_rule(std::size_t* at) {
    if (!lines_.Has(next_)) return Block_end::kIncomplete;
    if (lines_[next_] == kSummaryRule) {
      *at = next_;
      return Block_end::kComplete;
    }
    return Refuse(std::string(kSummaryRule));
  }

 private:
  // A line that is not the expected one: an error, unless it is the cut
  // last line of the file.
  Block_end Refuse(const std::string& expected) {
    if (lines_.Cut(next_)) return Block_end::kIncomplete;
    error_->line = static_cast<long>(next_) + 1;
    error_->text = "blok WYNIK: oczekiwano wiersza '" + expected + "', jest '" +
                   Shown(lines_[next_]) + "'";
    return Block_end::kError;
  }

  Lines& lines_;
  std::size_t next_;
  Note* error_;
};

// Reads the block whose "WYNIK" is line `wynik`; `*end` becomes the index
// of its closing rule.
Block_end Read_block(Lines& lines, std::size_t wynik, Summary_block* b,
                     std::size_t* end, Note* error) {
  Block_reader reader(lines, wynik + 1, error);
  b->line = static_cast<long>(wynik) + 1;
  std::string learner;
  Block_end got = reader.Take(
      format::kLearnerLabel,
      [](std::string_view s) {
        return s.size() == 1 && s[0] >= '1' && s[0] <= '4';
      },
      "<1..4>", &learner);
  if (got != Block_end::kComplete) return got;
  b->learner = learner[0] - '0';
  if ((got = reader.Take_method(b)) != Block_end::kComplete) return got;
  if (b->method == Method::kRandomSplits &&
      (got = reader.Take(format::kPartLabel, Whole, "<liczba>", &b->percent)) !=
          Block_end::kComplete) {
    return got;
  }
  struct Field {
    std::string_view label;
    bool (*valid)(std::string_view);
    std::string* value;
  };
  const Field fields[] = {
      {format::kAttributesLabel, Whole, &b->attributes},
      {format::kExamplesLabel, Whole, &b->examples},
      {format::kTrainingLabel, Whole, &b->training},
      {format::kCdMeanLabel, Decimal, &b->cd_mean},
      {format::kAccuracyLabel, Percentage, &b->accuracy},
  };
  for (const Field& field : fields) {
    got = reader.Take(
        field.label, field.valid,
        field.valid == Percentage ? "<liczba od 0 do 100>" : "<liczba>",
        field.value);
    if (got != Block_end::kComplete) return got;
  }
  if (b->leaving_one_out) b->count = b->examples;
  // The spread is written when there was more than one split.
  if (Above_one(b->count)) {
    got = reader.Take(format::kSpreadLabel, Decimal, "<liczba>", &b->deviation);
    if (got != Block_end::kComplete) return got;
  }
  return reader.Take_rule(end);
}

// Whether block `b` is the one `e` stands for.
bool Matches(const Summary_block& b, const Expected_block& e) {
  if (b.learner != e.learner) return false;
  switch (e.method) {
    case Method::kRandomSplits:
      return Is_random(b) && Value(b.count) == e.count &&
             Value(b.percent) == e.percent;
    case Method::kCrossValidation:
      // As many folds as examples: the program calls it leaving one out.
      if (e.count == Value(b.examples)) return b.leaving_one_out;
      return Written_method(b) == Method::kCrossValidation &&
             Value(b.count) == e.count;
    case Method::kLeaveOneOut:
      return b.leaving_one_out;
  }
  return false;
}

std::string Describe_expected(const Expected_block& e,
                              const std::string& examples) {
  std::string text = Learner_name(e.learner) + ", ";
  switch (e.method) {
    case Method::kRandomSplits:
      text += Format("%ld x podzial losowy %ld%%", e.count, e.percent);
      break;
    case Method::kCrossValidation:
      text +=
          e.count == Value(examples)
              ? Format("leaving one out (%ld-fold cross validation)", e.count)
              : Format("%ld-fold cross validation", e.count);
      break;
    case Method::kLeaveOneOut:
      text += "leaving one out";
      break;
  }
  return text + ", funkcja " + Similarity_label(e.similarity);
}

bool Attribute_by_config(Result_file* file, const Cfg& cfg,
                         const std::string& config_name, Note* error) {
  const std::vector<Expected_block> expected = Expected_blocks(cfg);
  std::vector<Summary_block>& blocks = file->blocks;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    Summary_block& b = blocks[k];
    if (k >= expected.size()) {
      *error = {b.line, Format("blok %s jest nadmiarowy: wedlug %s przebieg "
                               "ma %zu blokow WYNIK",
                               Describe(b).c_str(), config_name.c_str(),
                               expected.size())};
      return false;
    }
    const Expected_block& e = expected[k];
    if (!Matches(b, e)) {
      *error = {b.line,
                Format("blok %s nie zgadza sie z %s: oczekiwano %s (blok %zu "
                       "z %zu)",
                       Describe(b).c_str(), config_name.c_str(),
                       Describe_expected(e, b.examples).c_str(), k + 1,
                       expected.size())};
      return false;
    }
    b.similarity = e.similarity;
    b.method = e.method;
  }
  if (blocks.size() < expected.size()) {
    file->warnings.push_back(
        {0, Format("wedlug %s przebieg ma %zu blokow WYNIK, plik ma %zu; "
                   "przebieg qen zostal chyba przerwany",
                   config_name.c_str(), expected.size(), blocks.size())});
  } else if (blocks.empty()) {
    file->warnings.push_back({0, "plik nie zawiera zadnego bloku WYNIK"});
  }
  return true;
}

// The blocks' order within one similarity function.
int Key(const Summary_block& b) {
  return b.learner * 3 + static_cast<int>(b.method);
}

bool Same_written(const Summary_block& a, const Summary_block& b) {
  return a.learner == b.learner && a.leaving_one_out == b.leaving_one_out &&
         a.count == b.count && a.percent == b.percent;
}

bool Infer(Result_file* file, Note* error) {
  std::vector<Summary_block>& blocks = file->blocks;
  if (blocks.empty()) {
    file->warnings.push_back({0, "plik nie zawiera zadnego bloku WYNIK"});
    return true;
  }
  // A cross validation with as many folds as examples writes "leaving one
  // out"; the leave-one-out of the same learner follows it.
  for (std::size_t k = 0; k + 1 < blocks.size(); ++k) {
    if (blocks[k].leaving_one_out && blocks[k + 1].leaving_one_out &&
        blocks[k].learner == blocks[k + 1].learner) {
      blocks[k].method = Method::kCrossValidation;
      ++k;
    }
  }
  std::size_t second = 0;  // the first NN block; 0 when there is none
  for (std::size_t k = 1; k < blocks.size(); ++k) {
    if (Key(blocks[k]) > Key(blocks[k - 1])) continue;
    if (second != 0) {
      *error = {blocks[k].line,
                "kolejnosc blokow WYNIK nie jest kolejnoscia jednego "
                "przebiegu qen: blok " +
                    Describe(blocks[k]) +
                    " zaczyna trzecia serie blokow (po funkcji standardowej "
                    "i NN)"};
      return false;
    }
    second = k;
  }
  if (second == 0) {
    file->warnings.push_back(
        {0,
         "nie wiadomo, ktora funkcja podobienstwa dala wyniki; podaj "
         "--config <qen.cfg>"});
    return true;
  }
  // Both functions run the same learners and methods.
  for (std::size_t k = second; k < blocks.size(); ++k) {
    const std::size_t j = k - second;
    if (j >= second || !Same_written(blocks[k], blocks[j])) {
      *error = {
          blocks[k].line,
          "kolejnosc blokow WYNIK nie jest kolejnoscia jednego "
          "przebiegu qen: blok " +
              Describe(blocks[k]) + " funkcji NN nie odpowiada " +
              (j >= second ? std::string("zadnemu blokowi")
                           : "blokowi " + Describe(blocks[j]) + " w wierszu " +
                                 std::to_string(blocks[j].line)) +
              " funkcji standardowej"};
      return false;
    }
  }
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    blocks[k].similarity =
        k < second ? Similarity_function::kStandard : Similarity_function::kNN;
    if (k >= second) blocks[k].method = blocks[k - second].method;
  }
  if (blocks.size() - second < second) {
    file->warnings.push_back(
        {0, Format("funkcja NN ma %zu blokow WYNIK, standardowa %zu; "
                   "przebieg qen zostal chyba przerwany",
                   blocks.size() - second, second)});
  }
  return true;
}

}  // namespace

namespace {

bool Parse_lines(Line_reader& input, Result_file* file, Note* error) {
  Lines lines(input);
  if (!lines.Has(0) || lines[0] != kBannerLine) {
    if (!lines.Failed(error)) {
      *error = {1, "to nie jest plik wynikowy programu QEN"};
    }
    return false;
  }
  for (const auto& [index, label] : {std::pair{std::size_t{3}, kDataLabel},
                                     std::pair{std::size_t{4}, kResultLabel}}) {
    if (!lines.Has(index) || lines.Cut(index)) {
      if (!lines.Failed(error)) {
        *error = {
            static_cast<long>(lines.Read()),
            "plik urywa sie przed wierszem '" + std::string(label) + "...'"};
      }
      return false;
    }
    if (lines[index].substr(0, label.size()) != label) {
      *error = {static_cast<long>(index) + 1,
                "oczekiwano wiersza '" + std::string(label) + "...', jest '" +
                    Shown(lines[index]) + "'"};
      return false;
    }
  }
  file->data_file = std::string(lines[3].substr(kDataLabel.size()));
  file->blocks.clear();
  file->details = false;
  Split_lines_reader splits;
  for (std::size_t i = 5; lines.Has(i); ++i) {
    lines.Forget_before(i);
    if (lines[i] != kSummaryRule) {
      if (!splits.Take(lines[i], i, lines.Cut(i), &file->details, error)) {
        return false;
      }
      continue;
    }
    const bool last = !lines.Has(i + 1);
    if (!last && lines[i + 1] == kWynik) {
      Summary_block block;
      std::size_t end = i;
      switch (Read_block(lines, i + 1, &block, &end, error)) {
        case Block_end::kComplete:
          block.splits = splits.Finish(block, &file->warnings);
          file->blocks.push_back(std::move(block));
          i = end;
          continue;
        case Block_end::kIncomplete:
          break;
        case Block_end::kError:
          return false;
      }
    } else if (!(last ||
                 (lines.Cut(i + 1) &&
                  kWynik.substr(0, lines[i + 1].size()) == lines[i + 1]))) {
      continue;
    }
    if (lines.Failed(error)) return false;
    // The file ends inside this block.
    file->warnings.push_back(
        {static_cast<long>(i) + (last ? 1 : 2),
         "niekompletny blok WYNIK: plik sie urywa (przerwany przebieg "
         "qen?); blok pominieto"});
    break;
  }
  return !lines.Failed(error);
}

}  // namespace

bool Parse_result_file(std::string_view text, Result_file* file, Note* error) {
  Line_reader input(text);
  return Parse_lines(input, file, error);
}

bool Read_result_file(const std::string& path, Result_file* file, Note* error) {
  Line_reader input;
  std::string reason;
  if (!input.Open(path, kInputLimit, &reason)) {
    *error = {0, reason};
    return false;
  }
  file->path = path;
  return Parse_lines(input, file, error);
}

std::vector<Expected_block> Expected_blocks(const Cfg& cfg) {
  std::vector<Expected_block> expected;
  for (const Planned_evaluation& e : Run_plan(cfg)) {
    const Similarity_function fs = e.fs == Similarity_form::kStandard
                                       ? Similarity_function::kStandard
                                       : Similarity_function::kNN;
    const int learner = Number(e.qen);
    if (e.method == kRandomSplits) {
      expected.push_back({fs, learner, Method::kRandomSplits, cfg[kSplitCount],
                          cfg[kSplitPart]});
    } else if (e.method == kCrossValidation) {
      expected.push_back(
          {fs, learner, Method::kCrossValidation, cfg[kFolds], 0});
    } else {
      expected.push_back({fs, learner, Method::kLeaveOneOut, 0, 0});
    }
  }
  return expected;
}

bool Attribute_similarity(Result_file* file, const Cfg* cfg,
                          const std::string& config_name, Note* error) {
  for (Summary_block& b : file->blocks) {
    b.similarity = Similarity_function::kUnknown;
    b.method = Written_method(b);
  }
  // One run reads one data file.
  for (const Summary_block& b : file->blocks) {
    const Summary_block& first = file->blocks.front();
    if (b.attributes != first.attributes || b.examples != first.examples) {
      *error = {b.line,
                Format("blok ma %s atrybutow i %s przypadkow w bazie, a blok "
                       "w wierszu %ld ma %s i %s; bloki nie pochodza z "
                       "jednego przebiegu qen",
                       b.attributes.c_str(), b.examples.c_str(), first.line,
                       first.attributes.c_str(), first.examples.c_str())};
      return false;
    }
  }
  return cfg != nullptr ? Attribute_by_config(file, *cfg, config_name, error)
                        : Infer(file, error);
}

bool Load_run_config(const std::string& path, Cfg* cfg, std::string* error,
                     std::vector<std::string>* warnings) {
  Scanner is;
  if (!Scanner::Open_input(path, kConfigLimit, &is, error)) return false;
  *cfg = Cfg{};
  Read_config(is, *cfg);
  if (cfg->fields_found == 0) {
    *error = "to nie jest plik konfiguracyjny qen (brak pol w nawiasach [])";
    return false;
  }
  if (cfg->fields_found < kConfigFields) {
    warnings->push_back(
        Format("znaleziono %d z %d pol; brakujace "
               "przelaczniki sa wylaczone, a liczby rowne 0",
               cfg->fields_found, kConfigFields));
  }
  return true;
}

std::string Learner_name(int learner) {
  return "QEN" + std::to_string(learner);
}

const char* Similarity_label(Similarity_function fs) {
  switch (fs) {
    case Similarity_function::kStandard:
      return "standardowa";
    case Similarity_function::kNN:
      return "NN";
    case Similarity_function::kUnknown:
      break;
  }
  return "?";
}

std::string Method_text(const Summary_block& b) {
  if (b.leaving_one_out) return std::string(format::kLeaveOneOut);
  if (Is_random(b)) return b.count + " x podzial losowy " + b.percent + "%";
  return b.count + std::string(format::kFoldsSuffix);
}

std::string Describe(const Summary_block& b) {
  return Learner_name(b.learner) + ", " + Method_text(b);
}

}  // namespace qen
