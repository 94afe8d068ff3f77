// Stand-in for the field descriptors of the fields subsystem, until the real one lands.
#pragma once

#include <cstdint>

#include "fields/field_type.h"
#include "host/error.h"
#include "host/flex.h"

struct CodeBlock;
struct TableDesc;

enum : uint32_t { kFieldKey = 1u << 0, kFieldSurrogate = 1u << 4 };

struct FieldDesc {
  TableDesc* owner = nullptr;
  FieldDesc* next = nullptr;
  FlexAnchor name;
  FieldType type = 0;
  FieldType result_type = 0;
  uint32_t flags = 0;
  FieldDesc* source = nullptr;
  FlexAnchor expression;
  uint32_t id = 0;
  FieldType result_cache = 0;
  CodeBlock* code = nullptr;
};

struct TableDesc {
  void* catalogue = nullptr;
  int32_t table_number = -1;
  const char* item_name = nullptr;  // the name of the table object, shown in qualified names
  TableDesc* head = nullptr;
  TableDesc* next = nullptr;
  FieldDesc* fields = nullptr;
};

Err fieldlist_new(TableDesc** list_out);
Err fieldlist_append_new(TableDesc* table, FieldDesc** field_out);
Err fieldlist_free(TableDesc* list, Err pending);
const char* field_name(const FieldDesc* field);
Err field_set_name(FieldDesc* field, const char* text);
// "Table.Field" when the field shows a field of a named table, else its name, else "(No name)".
void field_qualified_name(const FieldDesc* field, char* out, int size);
