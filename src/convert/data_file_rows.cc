/*
 * Cuts a QEN data file into a head, one line of text per example and a tail, so that the examples
 * can be written back in another order. Read_data_file_rows lets the scanner find where each
 * example starts and ends and copies the text between those positions; Data_file_text joins the
 * pieces again. Comments between examples are counted, not kept.
 */
#include "convert/data_file_rows.h"

#include "core/data_file.h"
#include "core/records.h"
#include "core/scanner.h"
#include "core/splitting.h"

namespace qen {
namespace {

bool Is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The lines of `gap` (text skipped between two examples) that hold more
// than white space: comments.
long Comment_lines(std::string_view gap) {
  long lines = 0;
  bool filled = false;
  for (const char c : gap) {
    if (c == '\n') {
      lines += filled;
      filled = false;
    } else if (!Is_white(c)) {
      filled = true;
    }
  }
  // A last line without a line end counts too: "x\n\ny" gives 1 + 0 + 1 = 2.
  return lines + filled;
}

}  // namespace

bool Is_data_file_text(std::string_view text) {
  constexpr std::string_view kWord = "**ATTRIBUTES";
  for (std::size_t at = text.find(kWord); at != std::string_view::npos;
       at = text.find(kWord, at + 1)) {
    // The word must stand alone, with white space or an end of the text on both sides.
    const std::size_t end = at + kWord.size();
    if ((at == 0 || Is_white(text[at - 1])) &&
        (end == text.size() || Is_white(text[end]))) {
      return true;
    }
  }
  return false;
}

bool Read_data_file_rows(const std::string& name, const std::string& text,
                         Data_file_rows* rows, std::string* error) {
  *rows = Data_file_rows();
  Scanner is(name, text);
  TExample_Base EB;
  if (!Read_attributes(is, EB, error)) return false;
  rows->decision = EB.Decision_attrib;
  if (!Find_examples(is)) {
    *error =
        name + ":" + std::to_string(is.last_line()) + ": brak slowa **EXAMPLES";
    return false;
  }
  const std::size_t word_end = is.position();
  const std::size_t line_end = text.find('\n', word_end);
  std::size_t previous =
      line_end == std::string::npos ? text.size() : line_end + 1;
  TTExample_Group example;
  while (Next_example(is)) {
    const std::size_t start = is.position();
    // The head then has to stop right after the word, or it would hold the example as well.
    if (start < previous) {  // an example on the line of "**EXAMPLES"
      previous = word_end;
    }
    if (rows->examples.empty()) {
      rows->head = text.substr(0, previous);
      if (rows->head.empty() || rows->head.back() != '\n') rows->head += '\n';
    }
    rows->comment_lines += Comment_lines(
        std::string_view(text).substr(previous, start - previous));
    if (!Read_example(is, example, EB.Number_attrib, error)) return false;
    std::size_t end = is.position();
    previous = end;
    // Data_file_text adds the line end itself; previous keeps the untrimmed end, where the next
    // gap starts.
    while (end > start && (text[end - 1] == '\n' || text[end - 1] == '\r')) {
      --end;
    }
    std::string line = text.substr(start, end - start);
    // An example spread over several lines is written anew from its parsed values, since each
    // entry must be a single line.
    if (line.find_first_of("\r\n") != std::string::npos) {
      Sink sink;
      Save_example(example, sink);
      line = sink.text();
      line.pop_back();
      ++rows->joined;
    }
    rows->examples.push_back(std::move(line));
    rows->classes.push_back(Get_decision_value(EB, example));
  }
  if (rows->examples.empty()) {
    rows->head = text.substr(0, previous);
    if (rows->head.empty() || rows->head.back() != '\n') rows->head += '\n';
  }
  const std::size_t stop = is.position();
  if (stop > previous) {
    rows->comment_lines +=
        Comment_lines(std::string_view(text).substr(previous, stop - previous));
  }
  rows->tail = text.substr(stop);
  return true;
}

// Each index in order must be below rows.examples.size(); an index left out drops its example, a
// repeated one writes it twice.
std::string Data_file_text(const Data_file_rows& rows,
                           const std::vector<std::size_t>& order) {
  std::string text = rows.head;
  for (const std::size_t i : order) {
    text += rows.examples[i];
    text += '\n';
  }
  text += rows.tail;
  return text;
}

}  // namespace qen
