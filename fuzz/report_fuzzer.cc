// Fuzzes the report on arbitrary bytes read as a result file: reading the
// blocks, attributing their similarity functions (inferred, and against a
// configuration that enables everything), the table, the CSV and the chart,
// the per-split CSV, the paired comparisons, the ranks over two copies of
// the file as two data files, their diagram and the report page must never
// crash, and every block that is read gets a row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chart.h"
#include "comparison.h"
#include "config.h"
#include "report.h"
#include "report_page.h"
#include "result_summary.h"
#include "scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qen::Scanner config_text(
      "qen.cfg",
      "[+][+][+][+][+][+][90][75][1][-][0][-][0][+][2][50][+][3][+][-][-][-]");
  qen::Cfg cfg;
  qen::Read_config(config_text, cfg);
  const qen::Cfg* const configs[] = {nullptr, &cfg};
  for (const qen::Cfg* used : configs) {
    qen::Result_file file;
    qen::Note error;
    if (!qen::Parse_result_file(text, &file, &error)) return 0;
    if (!qen::Attribute_similarity(&file, used, "qen.cfg", &error)) continue;
    const std::vector<qen::Result_file> files = {file, file};
    const std::string table = qen::Table_text(files);
    std::size_t rows = 0;
    for (const char c : table) rows += c == '\n';
    if (rows != 1 + 2 * file.blocks.size()) __builtin_trap();
    qen::Csv_text(files);
    qen::Svg_text(files);
    qen::Splits_csv_text(files);
    std::vector<qen::Result_file> two = files;
    two[1].data_file += "~2";
    const std::vector<std::string> labels = {two[0].data_file,
                                             two[1].data_file};
    qen::Page_content page;
    page.files = &two;
    page.comparisons = qen::Compare_learners(two, labels);
    qen::Comparison_text(page.comparisons);
    page.ranked = qen::Rank_learners(two, labels, &page.ranks, &page.no_ranks);
    if (page.ranked) {
      qen::Ranks_text(page.ranks);
      qen::Cd_svg(page.ranks);
    }
    qen::Html_text(page);
  }
  return 0;
}
