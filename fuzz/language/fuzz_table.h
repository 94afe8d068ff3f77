// The table the language's fuzz targets compile against: one field of
// every type, and two formula fields (one of which refers to itself).  No
// file is read while fuzzing: File literals and SaveData meet a file
// system that has none.
#pragma once

#include <cerrno>

#include "fields/field_desc.h"
#include "language/compiler/code_block.h"
#include "language/scripts/language_services.h"
#include "platform/fault_fs.h"

struct FuzzTable {
  TableDesc* table = nullptr;
  FaultFs files;

  FuzzTable() {
    language_install_services();
    files.fail_always(FsOp::kOpen, ENOENT);
    files.fail_always(FsOp::kStat, ENOENT);
    files.fail_always(FsOp::kListDir, ENOENT);
    fs_install(&files);
    if (fieldlist_new(&table)) __builtin_trap();
    const struct {
      const char* name;
      FieldType type;
      const char* formula;
    } fields[] = {{"Name", kTypeText, nullptr},     {"Age", kTypeInteger, nullptr},
                  {"Price", kTypeReal, nullptr},    {"Born", kTypeDate, nullptr},
                  {"Dur", kTypeInterval, nullptr},  {"Flag", kTypeBoolean, nullptr},
                  {"Pic", kTypeGraphic, nullptr},   {"Doc", kTypeFile, nullptr},
                  {"Town", kTypeText, nullptr},     {"Total", kTypeFormula, "'Age' * 2"},
                  {"Loop", kTypeFormula, "'Loop' + 1"}};
    for (const auto& f : fields) {
      FieldDesc* d = nullptr;
      if (fieldlist_append_new(table, &d) || field_set_name(d, f.name)) __builtin_trap();
      d->type = f.type;
      if (f.formula && flex_set_string(&d->expression, f.formula)) __builtin_trap();
    }
  }

  FieldDesc* field(int n) {
    FieldDesc* f = table->fields;
    for (int i = 0; i < n && f->next; ++i) f = f->next;
    return f;
  }

  // Each input starts from uncompiled formula fields.
  void forget_formulas() {
    for (FieldDesc* f = table->fields; f; f = f->next) {
      f->result_cache = 0;
      code_list_free(&f->code, Err()).ignore();
    }
  }
};
