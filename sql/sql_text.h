// SQL text: written from compiled queries, and converted between the two
// syntaxes a user may choose.
//
//   mode 2 (stored)   field and table names in single quotes, texts in
//                     double quotes, bare words only for constants
//   mode 3            names bare, texts in single or double quotes
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/error.h"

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

// The written name of a field that `start`'s tree can see: its own name
// when that name alone finds it from `start`, else its name as seen from
// the view ("Table.Name").
std::string sql_written_name(QueryPart* start, const FieldDesc* field, const TableDesc* view);
