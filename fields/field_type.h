// Stand-in for the field type codes of the fields subsystem, until the real one lands.
#pragma once

#include <cstdint>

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
};

// The display name of a type ("text", "date/time", ...).
const char* field_type_name(FieldType type);
