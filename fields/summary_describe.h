// The description of a field: what a field needs to be made again elsewhere
// (a copied field object pasted into another layout, or a summary copied
// within one).
//
// A description holds a kind word (the stored type the new field takes), a
// flag word, three texts (expression, check, third text; each under
// kEditTextCapacity bytes with its NUL) and the field the described one
// refers to, when there is one.
//
// It is read as an edit reads a field (field_to_edit): down the field's
// source chain while derived, the expression is the first met, the type,
// check, third text and flags those of the chain's end.  An aggregate
// column names the item its aggregate reads (" For '<item>'").
//
// A summary field whose end of chain keeps an aggregate over its source
// (kind bits 1 Sum .. 5 Max, no expression of its own) is described as the
// calculated field that computes the same: a Formula whose expression is
// the aggregate call "<Function>('<qualified source name>')", without kind
// bits.  A group key (kind 6) is described as the field it shows.
#pragma once

#include <cstdint>
#include <string>

#include "fields/field_type.h"
#include "host/base/error.h"

struct FieldDesc;

struct FieldDescription {
  uint32_t kind = 0;
  uint32_t flags = 0;
  std::string texts[3];
  const FieldDesc* referenced = nullptr;
};

// Fills `out`; a null field gives an empty description.  Never fails today;
// the status is kept for callers that pass it on.
Err summary_describe(const FieldDesc* field, FieldDescription* out);

