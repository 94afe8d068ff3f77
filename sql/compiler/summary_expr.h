// Summary expressions of layouts: an aggregate over the fields of a query,
// scanned for the aggregate it names and the tables it reads, with the
// names of its fields replaced by what a summary can compute.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fields/field_desc.h"
#include "host/base/error.h"

struct CatalogueItem;

struct SummaryScan {
  int aggregate = 0;            // the first aggregate call's kind (1 Sum .. 5 Max), 0 for none
  std::string star_table;       // the table of Count(Table.*)
  std::vector<int32_t> tables;  // the tables read, ascending, each once; none without an aggregate
  std::string text;             // the text with its field names replaced
};

// The name a field has where the summary is computed, or null when it has
// none there.
using SummaryNameMap = std::function<const char*(const FieldDesc* field)>;

// Scans the summary text of `field` (whose view names resolve in) for the
// query item: a second aggregate call inside the first is "ErNestedAgg"; a
// 257th table "ErTb2" with the query's name.  With `substitute`, each field
// name is replaced: with a map, by "('<mapped name>')" when the map names
// it, else by its formula when it is calculated, else by NULL; without a
// map, a calculated field of the summary's own table by its formula, a
// field of another table by NULL.
Err summary_compile_expr(CatalogueItem* item, const FieldDesc* field, const char* text, bool substitute,
                         const SummaryNameMap* map, SummaryScan* scan);

// A formula that begins with an aggregate call of one field: the call's
// offset in the text, its kind (1 Sum .. 5 Max) and the field's name (at
// most 255 characters).  False for any other text.
bool aggregate_in_formula(const char* text, size_t* position, int* kind, std::string* argument);

// Inserts the word of the aggregate kind held in bits 8-10 of `kind_bits`
// ("Sum", "Count", "Average", "Min", "Max") into the name at `position`;
// "TooLong" when the name and the word would not fit `capacity` bytes.
Err name_decorate(char* name, size_t capacity, size_t position, uint32_t kind_bits);

// Whether every field that the text names (in the view) belongs to the
// table node.
bool summary_fields_within(const char* text, const TableDesc* view, const TableDesc* table);
