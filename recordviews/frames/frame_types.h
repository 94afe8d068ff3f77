// The designer's field-type tools in field mode: the fields of the selected
// frames take the tool's type.
//
// A field that holds stored values converts them (storage/tables/table_rewrite.h
// gives the rules).  Before anything changes, every record is read to
// count the values the new type would not keep; when there are any, the
// user is asked "ChgType" (naming how many) and anything but Yes leaves
// every field and record as it was (the quiet status 1).  Records that
// cannot be read here (a served database's) are not counted: "ChgType2"
// asks the same without a number.  Fields change
// one by one, each with its records in one update bracket; a refusal
// part-way (two records whose keys become equal, say) leaves that field
// and the later ones as they were and is returned.  A read-only view is
// "ErNonUpdatable".  Frames not bound to a field, and fields already of
// the type, are passed over; the frames show their captions again.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "recordviews/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::recordviews {

Err frames_describe_all(DocumentWindow* window, int32_t type);

}  // namespace qb::recordviews
