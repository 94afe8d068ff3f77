#include "fields/field_type.h"

#include <cstdio>

#include "host/text/messages.h"

namespace {

constexpr int kNamedCodes = 67;

// Name tokens by code; codes without a name have an empty token.
const char* name_token(FieldType type) {
  switch (type) {
    case kTypeComment: return "Comment";
    case kTypeText: return "Text";
    case kTypeBoolean: return "Boolean";
    case kTypeInteger: return "Integer";
    case kTypeReal: return "Real";
    case kTypeGraphic: return "Graphic";
    case kTypeFile: return "File";
    case kTypeDate: return "Date";
    case kTypeFormula: return "Formula";
    case kTypeInterval: return "Interval";
    case kTypeVariant: return "Variant";
    case kTypeDatabase: return "Database";
    case kTypeQueryDef: return "QueryDef";
    case kTypeRecordSet: return "RecordSet";
    case kTypeTableDef: return "TableDef";
    case kTypeField: return "Field";
    case kTypeFieldTypeEnum: return "FieldType";
    case kTypeQueryTypeEnum: return "QueryType";
    case kTypeShowWindowTypeEnum: return "ShowWindowType";
    default: return "";
  }
}

}  // namespace

const char* field_type_name(FieldType type) {
  if (type >= 0 && type < kNamedCodes) {
    // Each code's text is looked up once and kept for the life of the process.
    static const char* cache[kNamedCodes] = {};
    if (!cache[type]) {
      const char* token = name_token(type);
      cache[type] = *token ? msgs_lookup(token) : "";
    }
    return cache[type];
  }
  // One-entry cache for codes without a name of their own.
  static FieldType last_code = -1;
  static char token[32];
  static const char* last_text = nullptr;
  if (!last_text || last_code != type) {
    std::snprintf(token, sizeof token, "Ftype%d", static_cast<int>(type));
    last_text = msgs_lookup(token);
    last_code = type;
  }
  return last_text;
}

Err field_bad_type_error(FieldType type) { return err_make(1, "BadType", field_type_name(type)); }
