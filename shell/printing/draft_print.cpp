/*
 * Turns a record window's text report into a job for a print command. The report is built whole in
 * memory, cut to the wanted pages and multiplied there, then written to a temporary file whose
 * name becomes the command's last argument. Copies are made in the stream itself, so no copy count
 * is added to the command line.
 */
#include "shell/printing/draft_print.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "host/files/file_ops.h"
#include "host/services/profile.h"
#include "platform/program_runner.h"
#include "shell/printing/text_report.h"
#include "shell/layer.h"

namespace qb::shell {

// The list is never empty, which the caller's words.front() relies on: a blank profile value falls
// back to the default. Quotes get no special treatment, so no word can contain a space.
std::vector<std::string> text_printer_command() {
  std::istringstream in(profile_read_string("Printing", "textprinter", "lp -o raw"));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) words = {"lp", "-o", "raw"};
  return words;
}

// Copies come out uncollated: 2 copies of pages A and B leave as A A B B. Text after the last form
// feed counts as a further page.
std::string text_report_copies(const std::string& stream, int32_t copies, int32_t first, int32_t last) {
  copies = std::clamp(copies, 1, 999);
  std::string out;
  int32_t page = 1;
  for (size_t at = 0; at < stream.size(); ++page) {
    const size_t end = stream.find('\f', at);
    const size_t next = end == std::string::npos ? stream.size() : end + 1;
    if (page >= std::max(first, 1) && (last <= 0 || page <= last))
      for (int32_t i = 0; i < copies; ++i) out.append(stream, at, next - at);
    at = next;
  }
  return out;
}

Err record_window_draft_print(DocumentWindow* w, int32_t copies, int32_t* pages) {
  std::string stream;
  QB_TRY(record_window_text_report(w, true, &stream, pages));
  // Without "all pages" (flag bit 0) the settings' page range: first page
  // (0: 1) to last page (0: the last).
  int32_t first = 1, last = 0;
  if (const LayoutEntry* entry = w && w->view ? view_current_layout(w->view) : nullptr;
      entry && !(uint32_t(entry->page[1]) & 0x1)) {
    first = std::max(entry->page[2], 1);
    last = entry->page[3];
  }
  stream = text_report_copies(stream, copies, first, last);
  char file[1024];
  QB_TRY(temp_file_name("qbdraft", file, sizeof file));
  QB_TRY(windfile_save_typed(file, 0xFFF, stream.data(), uint32_t(std::min<size_t>(stream.size(), 0xFFFFFFFFu))));
  std::vector<std::string> words = text_printer_command();
  ProgramStart start;
  start.program = words.front();
  start.arguments.assign(words.begin() + 1, words.end());
  start.arguments.push_back(file);
  // The file is removed straight after the run, so the command must have finished reading it by
  // then.
  start.wait = true;
  const int failed = program_runner().run(start, [] { return false; });
  std::remove(file);
  if (failed) return err_make(uint32_t(failed), "ErPrCmd", start.program.c_str());
  return Err();
}

}  // namespace qb::shell
