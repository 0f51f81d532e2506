// Fuzzes the report on arbitrary bytes read as a result file: reading the
// blocks, attributing their similarity functions (inferred, and against a
// configuration that enables everything), the table, the CSV and the chart,
// the per-split CSV, the paired comparisons, the ranks over two copies of
// the file as two data files, their diagram and the report page must never
// crash, and every block that is read gets a row.
//
// The same bytes, cut at "|", are also the accuracies of a result file of
// two 3-fold cross validations (the three splits of QEN1, its block, the
// three splits of QEN2, its block), so that the comparisons and the ranks
// meet accuracies of any length, digits and form: a file is read only
// when every accuracy in it is a number from 0 to 100, and then every mean
// difference lies from -100 to 100, and the Bayesian probabilities of
// every pair lie from 0 to 1 and sum to 1.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/scanner.h"
#include "core/text.h"
#include "report/bayesian_report.h"
#include "report/chart.h"
#include "report/comparison.h"
#include "report/fingerprint.h"
#include "report/post_hoc.h"
#include "report/report.h"
#include "report/report_page.h"
#include "report/result_summary.h"

namespace {

// A result file of QEN1 and QEN2 under 3-fold cross validation on 6
// examples with the accuracies of `data`, "|"-separated (50.00 where it
// gives none).
std::string Two_evaluations(std::string_view data) {
  std::vector<std::string> accuracies;
  for (int i = 0; i < 8; ++i) {
    const std::size_t bar = data.find('|');
    accuracies.emplace_back(data.empty() ? "50.00" : data.substr(0, bar));
    data = bar == std::string_view::npos ? "" : data.substr(bar + 1);
  }
  std::string text =
      "Program QEN - implementacja algorytmow QEN1, QEN2, QEN3 i QEN4\n"
      "Wersja 2.0 (beta)\n\nPlik zrodlowy: d.txt\nPlik wynikowy: r.txt\n\n";
  std::size_t next = 0;
  for (const char* learner : {"1", "2"}) {
    for (const char* split : {"3", "2", "1"}) {
      text += std::string("Podzial: ") + split +
              "\nPozycja:1 - Ilosc:2\nLiczba przypadkow w CD : 4\n"
              "Dokladnosc klasyfikowania : " +
              accuracies[next++] + "\n";
    }
    text += std::string(qen::kSummaryRule) + "\nWYNIK\nAlgorytm : QEN" +
            learner +
            "\nMetoda testowania : 3-fold cross validation\n"
            "Ilosc atrybutow : 3\nIlosc przypadkow w bazie : 6\n"
            "Ilosc przypadkow uczacych : 4\n"
            "Srednia ilosc przypadkow w CD : 4.00\n"
            "Dokladnosc klasyfikowania : " +
            accuracies[next++] + "\nOdchylenie standardowe : 1.00\n" +
            std::string(qen::kSummaryRule) + "\n";
  }
  return text;
}

bool Percentage(const std::string& text) {
  const double value = qen::Text_to_number(text);
  return value >= 0 && value <= 100;
}

// Every output of the report over `file` and a copy of it as a second
// data file.
void Report(const qen::Result_file& file) {
  const std::vector<qen::Result_file> files = {file, file};
  const std::string table = qen::Table_text(files);
  std::size_t rows = 0;
  for (const char c : table) rows += c == '\n';
  if (rows != 1 + 2 * file.blocks.size()) __builtin_trap();
  qen::Csv_text(files);
  qen::Svg_text(files);
  qen::Splits_csv_text(files);
  qen::Measures_text(files, {file.data_file, file.data_file});
  qen::Measure_warnings(file);
  std::vector<qen::Result_file> two = files;
  two[1].data_file += "~2";
  const std::vector<std::string> labels = {two[0].data_file, two[1].data_file};
  qen::Page_content page;
  page.files = &two;
  page.comparisons = qen::Compare_learners(two, labels);
  for (const qen::File_comparison& comparison : page.comparisons) {
    for (const qen::Split_group& group : comparison.groups) {
      for (const qen::Pair_comparison& pair : group.pairs) {
        if (!(pair.mean_difference >= -100 && pair.mean_difference <= 100)) {
          __builtin_trap();
        }
      }
    }
  }
  qen::Add_correlated_t(&page.comparisons, 1.0);
  const auto check = [](const qen::Bayes_probabilities& p) {
    const double sum = p.a_better + p.equivalent + p.b_better;
    if (!(p.a_better >= 0 && p.equivalent >= 0 && p.b_better >= 0 &&
          sum > 1 - 1e-9 && sum < 1 + 1e-9)) {
      __builtin_trap();
    }
  };
  for (const qen::File_comparison& comparison : page.comparisons) {
    for (const qen::Split_group& group : comparison.groups) {
      for (const qen::Pair_comparison& pair : group.pairs) {
        if (pair.bayes) check(pair.bayes->p);
      }
    }
  }
  qen::Comparison_text(page.comparisons);
  page.ranked = qen::Rank_learners(two, labels, &page.ranks, &page.no_ranks);
  if (page.ranked) {
    page.post_hoc = qen::Run_post_hoc(&page.ranks, page.comparisons,
                                      qen::Post_hoc::kWilcoxonHolm, 0);
    qen::Ranks_text(page.ranks);
    qen::Post_hoc_text(page.ranks, page.post_hoc);
    qen::Cd_svg(page.ranks);
    // The signed-rank test with few draws, to stay fast.
    std::vector<double> z;
    for (const std::vector<double>& row : page.ranks.values) {
      z.push_back(row.at(0) - row.at(1));
    }
    for (const qen::Bayes_probabilities& p :
         qen::Bayesian_signed_rank({z}, 1.0, 64, 1)) {
      check(p);
    }
  }
  qen::Comparisons_csv_text(page.comparisons, nullptr, nullptr, {});
  qen::Html_text(page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qen::Scanner config_text(
      "qen.cfg",
      "[+][+][+][+][+][+][90][75][1][-][0][-][0][+][2][50][+][3][+][-][-][-]");
  qen::Cfg cfg;
  qen::Read_config(config_text, cfg);
  const qen::Cfg* const configs[] = {nullptr, &cfg};
  const std::string texts[] = {std::string(bytes), Two_evaluations(bytes)};
  for (const std::string& text : texts) {
    for (const qen::Cfg* used : configs) {
      qen::Result_file file;
      qen::Note error;
      if (!qen::Parse_result_file(text, &file, &error)) break;
      // The examples of its CD listings, where they tell: at least one.
      if (const auto listed = qen::Listed_examples(text);
          listed && listed->examples < 1) {
        __builtin_trap();
      }
      for (const qen::Summary_block& b : file.blocks) {
        if (!Percentage(b.accuracy)) __builtin_trap();
        for (const qen::Split_score& s : b.splits) {
          if (!Percentage(s.accuracy)) __builtin_trap();
        }
      }
      if (!qen::Attribute_similarity(&file, used, "qen.cfg", &error)) continue;
      qen::Set_trace_measures(&file);
      Report(file);
      // The same bytes as its predictions file.
      std::vector<qen::Note> warnings;
      if (qen::Parse_predictions(bytes, &file, &warnings, &error)) {
        Report(file);
      }
    }
  }
  return 0;
}
