#include "report/repetitions.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "core/text.h"
#include "report/comparison.h"
#include "report/fingerprint.h"

namespace qen {
namespace {

// The blocks of a file as the merge matches them: learner, similarity and
// method, one line each.
std::string Block_list(const Result_file& file) {
  std::string list;
  for (const Summary_block& b : file.blocks) {
    if (!list.empty()) list += ", ";
    list += Treatment_name(b);
    list += ' ';
    list += Method_text(b);
  }
  return list.empty() ? "brak blokow" : list;
}

// The mean of `values`.
double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// The mean of two-decimal texts, rounded half away from zero: their sum
// in hundredths is exact, so a mean that lies halfway is rounded as
// written, not as its nearest double happens to fall.
std::string Mean_text(const std::vector<std::string>& texts) {
  double hundredths = 0;
  for (const std::string& text : texts) {
    hundredths += std::round(Text_to_number(text) * 100.0);
  }
  return Format(
      "%.2f",
      std::round(hundredths / static_cast<double>(texts.size())) / 100.0);
}

// The sample standard deviation (n - 1) of `values`; none for fewer than
// two.
std::optional<double> Sample_deviation(const std::vector<double>& values) {
  if (values.size() < 2) return std::nullopt;
  const double mean = Mean(values);
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

// The counts behind pooled measures: from the confusion matrix where the
// predicted classes are known, else from each class's support and recall.
Classification_counts Counts_of(const Classification_measures& m) {
  Classification_counts counts;
  for (std::size_t t = 0; t < m.classes.size(); ++t) {
    if (m.predictions) {
      if (t >= m.confusion.size()) continue;
      for (std::size_t p = 0; p < m.confusion[t].size(); ++p) {
        const std::string given = p < m.classes.size() ? m.classes[p] : "";
        for (long n = 0; n < m.confusion[t][p]; ++n) {
          counts.Add(m.classes[t], given);
        }
      }
    } else if (t < m.support.size() && t < m.recall.size()) {
      const long support = m.support[t];
      const long right =
          std::lround(m.recall[t] * static_cast<double>(support) / 100.0);
      for (long n = 0; n < support; ++n) {
        counts.Add_verdict(m.classes[t], n < right);
      }
    }
  }
  return counts;
}

// The measures of the merged block: every repetition's splits one after
// another and the pooled counts of all; none unless every repetition has
// them of one kind (with or without the predicted classes).
std::optional<Evaluation_measures> Merged_measures(
    const std::vector<const Summary_block*>& blocks) {
  for (const Summary_block* b : blocks) {
    if (!b->measures || b->measures->pooled.predictions !=
                            blocks.front()->measures->pooled.predictions) {
      return std::nullopt;
    }
  }
  Evaluation_measures merged;
  Classification_counts pooled;
  bool splits = true;
  bool baselines = true;
  for (const Summary_block* b : blocks) {
    const Evaluation_measures& m = *b->measures;
    pooled.Add(Counts_of(m.pooled));
    splits = splits && !m.splits.empty();
    baselines = baselines && m.baseline && !m.split_baselines.empty();
    if (!m.note.empty() && merged.note.empty()) merged.note = m.note;
  }
  merged.pooled = pooled.Measures();
  for (const Summary_block* b : blocks) {
    const Evaluation_measures& m = *b->measures;
    if (splits) {
      merged.splits.insert(merged.splits.end(), m.splits.begin(),
                           m.splits.end());
    }
    if (baselines) {
      merged.split_baselines.insert(merged.split_baselines.end(),
                                    m.split_baselines.begin(),
                                    m.split_baselines.end());
    }
  }
  if (baselines && !merged.split_baselines.empty()) {
    merged.baseline = Mean(merged.split_baselines);
  } else {
    merged.split_baselines.clear();
  }
  return merged;
}

// Block `k` of the files `group`, merged.
Summary_block Merged_block(const std::vector<const Result_file*>& group,
                           std::size_t k) {
  std::vector<const Summary_block*> blocks;
  for (const Result_file* file : group) blocks.push_back(&file->blocks[k]);
  const Summary_block& first = *blocks.front();
  Summary_block merged = first;
  merged.splits.clear();
  merged.measures.reset();
  merged.repetitions = static_cast<int>(blocks.size());
  bool with_splits = true;
  for (const Summary_block* b : blocks) {
    with_splits = with_splits && !b->splits.empty();
  }
  // The repetition means: from the split values where the detail lines
  // give them (the mean over all splits is then the mean over them), else
  // the blocks' means, each over the same number of folds.
  std::vector<double> means;
  std::vector<std::string> texts;
  std::vector<std::string> cd_means;
  for (const Summary_block* b : blocks) {
    cd_means.push_back(b->cd_mean);
    if (!with_splits) {
      means.push_back(Text_to_number(b->accuracy));
      texts.push_back(b->accuracy);
      continue;
    }
    std::vector<double> values;
    for (const Split_score& split : b->splits) {
      values.push_back(std::round(Text_to_number(split.accuracy) * 100.0) /
                       100.0);
      texts.push_back(split.accuracy);
      merged.splits.push_back(split);
    }
    means.push_back(Mean(values));
  }
  merged.accuracy = Mean_text(texts);
  const std::optional<double> deviation = Sample_deviation(means);
  merged.deviation = deviation ? Format("%.2f", *deviation) : std::string();
  merged.cd_mean = Mean_text(cd_means);
  merged.measures = Merged_measures(blocks);
  return merged;
}

// Why the repetition `file` does not match `first`, the first of its data
// set; empty when it does.
std::string Mismatch(const Result_file& first, const Result_file& file) {
  if (Block_list(first) != Block_list(file)) {
    return "maja rozne bloki WYNIK (" + first.path + ": " + Block_list(first) +
           "; " + file.path + ": " + Block_list(file) +
           "); powtorzenia musza miec te same oceny z ta sama liczba foldow "
           "(przebieg przerwany?)";
  }
  for (std::size_t k = 0; k < first.blocks.size(); ++k) {
    if (first.blocks[k].examples != file.blocks[k].examples) {
      return "maja rozne liczby przypadkow (" + first.path + ": " +
             first.blocks[k].examples + ", " + file.path + ": " +
             file.blocks[k].examples + ")";
    }
  }
  return "";
}

}  // namespace

bool Merge_repetitions(std::vector<Result_file>* files,
                       const std::vector<std::string>& repetition_of,
                       std::vector<std::string>* warnings, std::string* error) {
  // The data sets: data file and --config, in the order of their first
  // repetition.
  std::vector<std::pair<std::string, std::string>> keys;
  std::vector<std::vector<std::size_t>> sets;
  for (std::size_t f = 0; f < files->size() && f < repetition_of.size(); ++f) {
    if (repetition_of[f].empty()) continue;
    const Result_file& file = (*files)[f];
    for (const Summary_block& b : file.blocks) {
      if (b.method != Method::kCrossValidation) {
        *error = file.path + ": --repetition-of " + repetition_of[f] +
                 ": blok " + Describe(b) + " w wierszu " +
                 std::to_string(b.line) +
                 " nie jest walidacja krzyzowa; powtorzenia lacza tylko oceny "
                 "k-fold cross validation";
        return false;
      }
    }
    const std::pair<std::string, std::string> key{repetition_of[f],
                                                  file.config};
    std::size_t at = 0;
    while (at < keys.size() && keys[at] != key) ++at;
    if (at == keys.size()) {
      keys.push_back(key);
      sets.emplace_back();
    }
    sets[at].push_back(f);
  }
  if (sets.empty()) return true;
  std::map<std::string, int> per_data;
  for (const auto& key : keys) ++per_data[key.first];
  std::vector<std::optional<Result_file>> merged(files->size());
  for (std::size_t s = 0; s < sets.size(); ++s) {
    std::vector<const Result_file*> group;
    for (std::size_t f : sets[s]) group.push_back(&(*files)[f]);
    const Result_file& first = *group.front();
    for (const Result_file* file : group) {
      const std::string why = Mismatch(first, *file);
      if (!why.empty()) {
        *error = "powtorzenia pliku danych " + Printable(keys[s].first) +
                 ": pliki " + first.path + " i " + file->path + " " + why;
        return false;
      }
      std::string note;
      switch (Check_repetition(*file, keys[s].first, &note)) {
        case Repetition_check::kSame:
          break;
        case Repetition_check::kDifferent:
          *error = file->path + ": --repetition-of " +
                   Printable(keys[s].first) + ": " + note;
          return false;
        case Repetition_check::kUnknown:
          warnings->push_back(file->path + ": --repetition-of: " + note);
          break;
      }
    }
    Result_file data_set;
    data_set.data_file = keys[s].first;
    data_set.config = first.config;
    // Two configurations of one data file are told apart by the
    // configuration's name, or by the first result file's.
    data_set.path = keys[s].first;
    if (per_data[keys[s].first] > 1) {
      data_set.path += " [" +
                       std::filesystem::path(
                           first.config.empty() ? first.path : first.config)
                           .filename()
                           .string() +
                       "]";
    }
    data_set.details = true;
    for (const Result_file* file : group) {
      data_set.details = data_set.details && file->details;
      data_set.repetitions.push_back(file->path);
    }
    for (std::size_t k = 0; k < first.blocks.size(); ++k) {
      data_set.blocks.push_back(Merged_block(group, k));
    }
    merged[sets[s].front()] = std::move(data_set);
  }
  std::vector<Result_file> kept;
  for (std::size_t f = 0; f < files->size(); ++f) {
    if (merged[f]) {
      kept.push_back(std::move(*merged[f]));
    } else if (f >= repetition_of.size() || repetition_of[f].empty()) {
      kept.push_back(std::move((*files)[f]));
    }
  }
  *files = std::move(kept);
  return true;
}

std::string Repetitions_text(const std::vector<Result_file>& files,
                             const std::vector<std::string>& labels) {
  std::string text;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const Result_file& file = files[f];
    if (file.repetitions.empty()) continue;
    if (text.empty()) {
      text =
          "\nPowtorzenia walidacji krzyzowej: dokladnosc to srednia ze "
          "wszystkich podzialow wszystkich powtorzen, odchylenie to "
          "odchylenie standardowe z proby (n - 1) srednich powtorzen\n";
    }
    const std::string folds =
        file.blocks.empty() ? std::string("?") : file.blocks.front().count;
    text += Format("%s: %zu x %s-fold cross validation (powtorzen: %zu",
                   labels[f].c_str(), file.repetitions.size(), folds.c_str(),
                   file.repetitions.size());
    if (!file.blocks.empty() && !file.blocks.front().splits.empty()) {
      text += Format(", podzialow: %zu", file.blocks.front().splits.size());
    }
    text += ")";
    text += "; pliki:";
    for (const std::string& path : file.repetitions) {
      text += ' ';
      text += Printable(path);
    }
    text += "\n";
  }
  return text;
}

}  // namespace qen
