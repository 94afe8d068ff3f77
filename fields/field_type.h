// Field type codes and their names.
//
// A value does not carry its own type: a `FieldType` code travels beside
// every `TypedValue` (fields/typed_value.h).  Codes 1 to 9 are the types of
// stored fields; the others are the types of script values.
#pragma once

#include <cstdint>

#include "host/base/error.h"

using FieldType = int32_t;

enum : FieldType {
  kTypeComment = 0,
  kTypeText = 1,
  kTypeBoolean = 2,
  kTypeInteger = 3,
  kTypeReal = 4,
  kTypeGraphic = 5,
  kTypeFile = 6,
  kTypeDate = 7,
  kTypeFormula = 8,
  kTypeInterval = 9,
  kTypeVariant = 10,
  kTypeDatabase = 32,
  kTypeQueryDef = 33,
  kTypeRecordSet = 34,
  kTypeTableDef = 35,
  kTypeField = 36,
  // The language's named constants: its keyword rows, constants and
  // signature letters all number QueryType 64 and FieldType 65, so every
  // layer uses those codes.
  kTypeQueryTypeEnum = 64,
  kTypeFieldTypeEnum = 65,
  kTypeShowWindowTypeEnum = 66,
};

// True for the types whose values are texts (Text, Graphic, File).
inline bool field_type_is_text_form(FieldType type) {
  return type == kTypeText || type == kTypeGraphic || type == kTypeFile;
}

// True for the script object types (Database to Field).
inline bool field_type_is_object(FieldType type) { return type >= kTypeDatabase && type <= kTypeField; }

// The display name of a type ("text", "date/time", "time interval", ...),
// looked up through the type's name token.  A code outside 0..66 is looked
// up as the token "Ftype<code>".  The text stays valid until the next call
// for another code outside 0..66.
const char* field_type_name(FieldType type);

// "BadType": "Unrecognised field type: %.80s" with the type's name.
Err field_bad_type_error(FieldType type);
