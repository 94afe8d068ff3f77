// SQL text: written from compiled queries, and converted between the two
// syntaxes a user may choose.
//
//   mode 2 (stored)   field and table names in single quotes, texts in
//                     double quotes, bare words only for constants
//   mode 3            names bare, texts in single or double quotes
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <string_view>

#include "host/base/error.h"

struct CatalogueItem;
struct CodeBlock;
struct FieldDesc;
struct QueryPart;
struct TableDesc;

// Writes the statement of a compiled query (its root part, statement kind)
// in the mode: kinds 0 and 1 (SELECT, SELECT SUBVIEW), 4 (UPDATE) and 5
// (DELETE) give text, the others none.  The select list is the one the
// root's item keeps as symbols (query_conditions_to_form makes it).
//
//   [Parameters <name> <type>, ...\n]
//   Select [Distinct |DistinctRow ][Subview ]<items>\n
//   From <tables>\n
//   [Where <condition>\n]
//   [Group By <fields>\n[Having <condition>\n]]
//   [Order By <field> [Desc], ...\n]
Err sql_text_generate(QueryPart* root, int32_t kind, int mode, std::string* out);

// The table expression of a part tree: 'T', 'T' As 'A', ( a Inner Join b On
// c ), a, b.  A join without a condition loses its join type.
Err sql_text_tables(QueryPart* part, const TableDesc* view, int mode, std::string* out);

// A name in single quotes (quotes and backslashes inside escaped), or bare
// in mode 3.
void sql_text_quote_name(std::string* out, const char* name, int mode);

// The condition chain listed as text in the mode, names as seen from the
// view.
Err sql_text_condition(const CodeBlock* chain, const TableDesc* view, int mode, std::string* out);

// Converts text between modes 2 and 3, token by token, keeping everything
// between tokens: field names are quoted or bare, texts in single quotes
// become texts in double quotes.  Every converted token is written again
// with the escapes of its new quotes, so that a text holding either quote
// means the same after the conversion.  Equal modes copy the text.
Err text_convert_syntax(std::string_view source, std::string* out, int from_mode, int to_mode);
// The same, noting where each token of `source` went in *out, so that a
// place in the converted text can be told in the source's terms
// (text_source_offset); *fault_at gets where a failed conversion stopped.
struct SyntaxOffsets {
  std::vector<size_t> source_starts, out_starts;
};
Err text_convert_syntax_mapped(std::string_view source, std::string* out, int from_mode, int to_mode,
                               SyntaxOffsets* offsets, size_t* fault_at);
// The offset in the source of the token that holds `out_offset` of the
// converted text.
size_t text_source_offset(const SyntaxOffsets& offsets, size_t out_offset);

// The written name of a field that `start`'s tree can see: its own name
// when that name alone finds it from `start`, else its name as seen from
// the view ("Table.Name").
std::string sql_written_name(QueryPart* start, const FieldDesc* field, const TableDesc* view);
