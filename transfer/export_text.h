// Exporting the records of a table as delimited text: CSV (&DFE), tab-
// separated text (&FFF) or a graph data file (&C28).
//
// A file is written in UTF-8 without a byte-order mark, lines ended by CR
// LF.  A graph data file begins with the lines `##DataSet "<name>"` and
// "##ColumnLabelsRow 1" and always has its names line; CSV and tab text
// have a names line when the choice "headings" is on.  Then one line per
// record.  The export goes to a hidden file beside the target that
// replaces the target only when the whole export succeeded, so a failed
// export leaves any file there as it was.
//
// Entry point for scripts and tools: export_table_to_file (storage/
// file_drivers.h), which reaches export_table_to_text_file once the
// export services are installed (transfer_install_drivers).
#pragma once

#include <cstdint>
#include <vector>

#include "fields/field_desc.h"
#include "host/base/error.h"
#include "transfer/layer.h"

struct LayoutEntry;
struct RecordCursor;
namespace qb::layouts { struct WindowRecord; }

namespace qb::transfer {

// The fields an export file gets: those of the source table whose value
// type is Text, Boolean, Integer, Real, Date or Interval and that are
// stored (or, in a query's rows, computed by the query) and no surrogate
// (nor, for &DFE and &FFF, marked not to be copied), each a copy with the same id, name, type and display format.
// `source_fields_out`, when given, receives the source field of each.
// With a layout (a window chain showing the source) the fields come in
// the order of its frames (the object walk of the chain), each once, and
// only those it shows; a shown field still without an id first gets the
// next serial number of its catalogue.  Without one, in table order.
Err export_field_list(TableDesc** list_out, const TableDesc* source, int32_t file_type,
                      std::vector<FieldDesc*>* source_fields_out = nullptr, const WindowRecord* layout = nullptr);

// The header of a text destination (see above); nothing for other types.
Err export_text_header(RecordCursor* destination, const TableDesc* source);

struct ExportCounts {
  int32_t records = 0;
};
// Writes every record of `source` to a new file of the type at `path`,
// its fields as export_field_list gives them for `layout` (or none).
// "ErBadType" for a type that is no text type.
Err export_table_to_text_file(TableDesc* source, const char* path, int32_t file_type, ExportCounts* counts,
                              const WindowRecord* layout = nullptr);

// The same with the field list of a stored layout of the source's
// catalogue: its frames are read from its stored form (when the entry does
// not hold it) and the fields they show are written in their order.
Err export_table_by_layout(TableDesc* source, LayoutEntry* layout, const char* path, int32_t file_type,
                           ExportCounts* counts);

}  // namespace qb::transfer
