// qbtool compile FILE TABLE FORMULA: compiles a formula in the stored
// syntax (field names in single quotes, texts in double quotes) against a
// table of the database (its name or number), as a calculated field's
// formula is compiled, and prints
//
//   type CODE NAME              the result type
//   OFFSET CLASS OPERAND [DATA...] [NOTE]
//                               one instruction a line: its offset in
//                               words, class, operand and data words in
//                               decimal, tab-separated, then a note (the
//                               field, text or operator it stands for)
//   listing TEXT                the code listed back as text
//
// A formula that does not compile prints the system's error text (exit 1).
#include <cstdio>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "fields/field_desc.h"
#include "language/compiler/code_block.h"
#include "language/compiler/code_listing.h"
#include "language/compiler/formula_entry.h"
#include "language/keywords/keywords.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"
#include "tools/qbtool/database_login.h"
#include "tools/qbtool/qbtool_text.h"

TableDesc* qbtool_find_table(const DatabaseCatalogue* c, const char* wanted);

namespace {

// What an instruction stands for, when that helps a reader.
std::string note(const CodeBlock* block, uint32_t offset) {
  const uint32_t w = code_word_at(block, offset);
  const uint32_t operand = instr_operand(w);
  switch (instr_class(w)) {
    case ic::kBinary:
    case ic::kUnary:
      if ((operand & 0xFF) == op::kConvert) return "convert to " + std::string(field_type_name(operand >> 8));
      return (operand & 0xFF) < 20 ? operator_precedence(operand & 0xFF).text : "";
    case ic::kBareText:
    case ic::kQuotedText:
      return std::string("\"") + code_ref_text(block, code_reference_at(block, offset)) + "\"";
    case ic::kField: {
      const FieldDesc* f = code_ref_field(block, code_reference_at(block, offset));
      char name[256];
      if (!f) return "";
      field_qualified_name(f, name, sizeof name);
      return std::string("'") + name + "'";
    }
    case ic::kBuiltin: {
      if (operand == kFileLiteralOpcode) return "file literal";
      const char* name = nullptr;
      int arguments = 0;
      return keyword_by_code(ic::kBuiltin, operand, &name, &arguments) ? name : "";
    }
    default:
      return "";
  }
}

void print_code(const CodeBlock* block) {
  for (uint32_t offset = 0; offset < block->code_length;) {
    uint32_t words = 1;
    int effect = 0;
    if (!code_instr_arity(block, offset, &words, &effect)) words = 1;
    const uint32_t w = code_word_at(block, offset);
    std::string line = std::to_string(offset / 4) + "\t" + std::to_string(instr_class(w)) + "\t" +
                       std::to_string(instr_operand(w));
    for (uint32_t i = 1; i < words; ++i) line += "\t" + std::to_string(code_word_at(block, offset + 4 * i));
    const std::string n = note(block, offset);
    if (!n.empty()) line += "\t" + n;
    out_line(line);
    offset += words * 4;
  }
}

Err compile_and_print(DatabaseHandle* h, TableDesc* table, const char* formula) {
  CodeBlock* block = nullptr;
  FormulaCompile request;
  request.table = table;
  request.text = formula;
  request.block = &block;
  QB_TRY(expr_compile_formula(request));
  if (!block) {
    out_line("type -1 none");
    return {};
  }
  out_line("type " + std::to_string(block->result_type) + " " + field_type_name(block->result_type));
  print_code(block);
  FlexAnchor text;
  uint32_t length = 0;
  Err e = code_list_chain(block, &text, kModeStored, table, &length);
  if (!e) out_line(std::string("listing ") + (text.empty() ? "" : text.bytes()));
  e = flex_free_pass(&text, e);
  return code_list_free(&block, e);
}

}  // namespace

int cmd_compile(const char* path, const char* table_name, const char* formula) {
  DatabaseHandle* h = nullptr;
  if (Err e = qbtool_open_database(path, false, true, &h)) {
    out_line(e.is_status() ? "qbtool: cancelled" : error_text(e));
    return 1;
  }
  TableDesc* table = qbtool_find_table(h->catalogue, table_name);
  Err e = table ? compile_and_print(h, table, formula) : err_make(1, "ErTb1", table_name);
  e = dbfile_close(h, e);
  if (e.is_error()) out_line(error_text(e));
  return e ? 1 : 0;
}
