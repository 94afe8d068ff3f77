/*
 * Turns a table into aligned plain text in two stages. A cursor first reads the records into rows
 * of cell strings; then the column widths are measured over names and rows, and the lines are put
 * out. The rows are all held in memory because no width is known before the last record has been
 * read. Saving builds the complete text before it passes anything to the file layer, so a failed
 * read writes nothing.
 */
#include "dbwindows/report_text.h"

#include <algorithm>
#include <vector>

#include "dbwindows/document_window.h"
#include "dbwindows/view_state.h"
#include "fields/field_desc.h"
#include "fields/value_text.h"
#include "host/file_ops.h"
#include "host/utf8.h"
#include "storage/field_values.h"
#include "storage/record_cursor.h"

namespace {

constexpr int kFileText = 0xFFF;

bool reported(const FieldDesc* f) {
  return (f->flags & kFieldStored) && !(f->flags & kFieldSurrogate) && field_value_type(const_cast<FieldDesc*>(f)) != kTypeComment;
}

// The display text of the field's value in the record (Latin-1).
Err cell_text(FieldDesc* f, RecordBuffer* b, std::string* out) {
  out->clear();
  const FieldType type = field_value_type(f);
  if (type == kTypeGraphic) {
    *out = "(graphic)";
    return Err();
  }
  TypedValue v;
  QB_TRY(field_get_value(f, b, &v));
  const bool text_form = field_type_is_text_form(type);
  // A null value leaves the cell empty, but a text-form value is still handed to the free call, as
  // on the normal path.
  if (value_is_null(type, v)) return text_form ? value_free_text(&v, Err()) : Err();
  const int territory = static_cast<int>((f->flags & kFieldTerritoryMask) >> kFieldTerritoryShift);
  uint32_t content = 0, offset = 0;
  FlexAnchor* anchor = nullptr;
  int32_t length = 0;
  Err e = value_format(type, v, territory, field_format_record_if_set(f), nullptr, &content, &anchor, &offset, &length);
  // The characters are copied into out before the value is freed below, so the cell does not
  // depend on the value's storage.
  if (!e && anchor && anchor->bytes() && length > 0) out->assign(anchor->bytes() + offset, static_cast<size_t>(length));
  // A value the field worked out (a formula's text) owns its bytes.
  if (text_form) e = value_free_text(&v, std::move(e));
  QB_TRY(std::move(e));
  // One line per record: line breaks inside a value become spaces.
  std::replace(out->begin(), out->end(), '\n', ' ');
  std::replace(out->begin(), out->end(), '\r', ' ');
  // The text is still Latin-1 here, one byte to a character, so cutting at the limit cannot split
  // a character. After conversion to UTF-8 it could.
  if (out->size() > kReportColumnLimit) out->resize(kReportColumnLimit);
  return Err();
}

void put_row(std::string* text, const std::vector<std::string>& cells, const std::vector<size_t>& widths) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) line += "  ";
    line += cells[i];
    // Each width must be at least the cell's size, or this unsigned subtraction wraps round. A
    // cell "Ann" in a column of width 6 gets 3 spaces, then the two-space gap of the next cell.
    // The last cell is not padded.
    if (i + 1 < cells.size()) line.append(widths[i] - cells[i].size(), ' ');
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  *text += latin1_to_utf8(line) + "\n";
}

}  // namespace

Err report_text_of_table(TableDesc* table, std::string* out) {
  out->clear();
  std::vector<FieldDesc*> fields;
  for (FieldDesc* f = table->fields; f; f = f->next)
    if (reported(f)) fields.push_back(f);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> names;
  for (FieldDesc* f : fields) {
    const char* name = field_name(f);
    std::string n = name ? name : "";
    if (n.size() > kReportColumnLimit) n.resize(kReportColumnLimit);
    names.push_back(n);
  }
  // The rows are read once, in order: a query's are found as they are read.
  RecordCursor* c = nullptr;
  QB_TRY(cursor_open_reader(table, nullptr, &c));
  Err e;
  // The position is both request and answer: it goes in as a move and comes back as where the
  // cursor landed, so each turn sets it afresh.
  for (int32_t position = kMoveFirst;; position = kMoveNext) {
    int32_t count = 0, record = 0;
    if ((e = cursor_locate(c, &position, &count, &record))) break;
    // No record at the new position ends the loop without an error; an empty table stops here on
    // the first turn and yields only the names and the rule.
    if (position == kPositionNone || position < 0) break;
    std::vector<std::string> row(fields.size());
    for (size_t i = 0; i < fields.size() && !e; ++i) e = cell_text(fields[i], cursor_record_buffer(c), &row[i]);
    if (e) break;
    rows.push_back(std::move(row));
  }
  // The loop is left only by break, so the cursor is closed after a failure too, with the pending
  // error passed through the close.
  QB_TRY(cursor_close(c, std::move(e)));
  std::vector<size_t> widths(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    widths[i] = names[i].size();
    // Names and cells were both cut to the limit beforehand, so a width cannot exceed it. Starting
    // from the name's size keeps the heading aligned when all values are shorter.
    for (const auto& row : rows) widths[i] = std::max(widths[i], row[i].size());
  }
  put_row(out, names, widths);
  std::vector<std::string> rule(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) rule[i].assign(widths[i], '-');
  put_row(out, rule, widths);
  for (const auto& row : rows) put_row(out, row, widths);
  return Err();
}

Err report_text_save(DocumentWindow* window, const char* path) {
  TableDesc* table = window && window->view ? view_current_table_def(window->view) : nullptr;
  if (!table) return err_make(1, "ErNoDB");
  std::string text;
  QB_TRY(report_text_of_table(table, &text));
  return windfile_save_typed(path, kFileText, text.data(), static_cast<uint32_t>(text.size()));
}
