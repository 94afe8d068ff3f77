/*
 * Sets stack slots, converts between Integer, Real and Boolean, and takes or drops what a slot
 * holds. An Integer or Boolean null is a marker word, so the conversions test for it before using
 * the word as a number. A release runs from vm_slot_release or vm_values_reference into
 * vm_value_reference, which picks the way of counting by slot type. The setters overwrite without
 * releasing, so a slot that owns a text or an object must be released first.
 */
#include "language/scripts/script_value.h"

#include <cmath>

#include "language/scripts/querydef_object.h"
#include "language/scripts/script_objects.h"
#include "storage/handles/database_handle.h"
#include "storage/files/open_files.h"

void vm_value_set_null(ScriptValue* v, FieldType type) {
  v->type = type;
  v->literal = 0;
  if (field_type_is_text_form(type)) value_init_text(&v->value);
  if (field_type_is_object(type)) v->value.object = nullptr;
  value_set_null(type, &v->value);
}

void vm_set_integer(ScriptValue* v, int32_t n) {
  v->type = kTypeInteger;
  v->literal = 0;
  v->value.word = n;
}

void vm_set_real(ScriptValue* v, double d) {
  v->type = kTypeReal;
  v->literal = 0;
  v->value.real = d;
}

void vm_set_boolean(ScriptValue* v, int32_t b) {
  v->type = kTypeBoolean;
  v->literal = 0;
  v->value.word = b;
}

double vm_real_result(double d) { return std::isfinite(d) ? d : real_null(); }

Err vm_real_arithmetic(double d, double* out) {
  if (std::isinf(d)) return err_make(1, "ErExpr1");
  *out = vm_real_result(d);
  return Err();
}

Err vm_integer_arithmetic(int64_t n, int32_t* out) {
  // INT32_MIN itself is refused, and the upper test stops below both marker words, so the largest
  // result accepted is kIntDeleted - 1.
  if (n <= INT32_MIN || n >= kIntDeleted) return err_make(1, "ErExpr1");
  *out = static_cast<int32_t>(n);
  return Err();
}

Err vm_integer_from_real(double d, int32_t* out) {
  if (std::isnan(d) || d == real_null()) {
    *out = kIntNull;
    return Err();
  }
  // Tested before the cast, because converting a double that int64_t cannot hold is undefined. The
  // lower bound lets -2147483648.5 through; it truncates to -2147483648, which
  // vm_integer_arithmetic then refuses.
  if (!(d > -2147483649.0 && d < 2147483646.0)) return err_make(1, "ErExpr1");
  return vm_integer_arithmetic(static_cast<int64_t>(d), out);
}

int32_t vm_real_to_integer(double d) {
  // Compared as doubles: 2^31 - 1 itself is the Integer null.
  if (!(d > -2147483649.0 && d < 2147483647.0)) return kIntNull;
  return static_cast<int32_t>(d);
}

double vm_as_real(const ScriptValue& v) {
  switch (v.type) {
    case kTypeReal: return v.value.real;
    case kTypeInteger:
    // Without the null test the marker word would come out as an ordinary number.
    case kTypeBoolean: return value_is_null(v.type, v.value) ? real_null() : static_cast<double>(v.value.word);
    default: return real_null();
  }
}

int32_t vm_as_integer(const ScriptValue& v) {
  switch (v.type) {
    case kTypeInteger: return v.value.word;
    case kTypeBoolean: return v.value.word == kBoolNull ? kIntNull : v.value.word;
    case kTypeReal: return v.value.real == real_null() ? kIntNull : vm_real_to_integer(v.value.real);
    default: return kIntNull;
  }
}

void vm_text_cstr(const ScriptValue& v, char* buffer, size_t size) {
  if (size == 0) return;
  size_t n = 0;
  if (vm_is_text(v) && v.value.text.length > 0) {
    n = static_cast<size_t>(v.value.text.length);
    // One byte is kept for the terminator: with size 8, a text of 10 bytes gives 7 bytes and the
    // zero.
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, v.value.text.bytes(), n);
  }
  buffer[n] = '\0';
}

const char* vm_type_mask_name(uint32_t mask) {
  static const char* const kNames[] = {"Comment", "Text",    "Boolean", "Integer", "Real",
                                       "Graphic", "File",    "Date",    "Formula", "Interval"};
  // Bit 0 is tried first, so a mask of 0x0C (bits 2 and 3) gives "Boolean".
  for (int t = 0; t < 10; ++t)
    if (mask & (1u << t)) return kNames[t];
  return "(don't know)";
}

// Texts are not counted: adding does nothing, so two byte copies of an owning slot must not both
// be released.
Err vm_value_reference(ScriptValue* v, bool add) {
  if (vm_is_text(*v)) {
    if (!add) value_free_text(&v->value, Err()).ignore();
    return {};
  }
  switch (v->type) {
    case kTypeDatabase: {
      auto* handle = static_cast<DatabaseHandle*>(v->value.object);
      if (!handle) return {};
      if (add) {
        // The reference is counted on the file, not on the handle.
        ++handle->file->use_count;
        return {};
      }
      return dbfile_close(handle, Err());
    }
    case kTypeQueryDef: {
      auto* q = static_cast<QueryDefObject*>(v->value.object);
      if (!q) return {};
      return add ? querydef_add_ref(q) : querydef_release(q, Err());
    }
    case kTypeRecordSet:
      return recordset_reference(static_cast<RecordCursor*>(v->value.object), add);
    case kTypeField:
      // A field holds its record set.
      return v->value.object ? recordset_reference(field_value_cursor(v->value), add) : Err();
    default:
      return {};
  }
}

Err vm_values_reference(ScriptValue* top, uint32_t count, bool add, Err pending) {
  Err first;
  for (uint32_t i = 0; i < count; ++i) {
    Err e = vm_value_reference(top - i, add);
    if (e && !first) first = e;
  }
  return pending.is_error() ? pending : (first ? first : pending);
}

Err vm_slot_release(ScriptValue* v, Err pending) {
  Err e;
  if (vm_is_text(*v) || field_type_is_object(v->type)) e = vm_value_reference(v, false);
  // Reset even when the release failed, so a second release finds a Boolean and frees nothing
  // twice.
  v->type = kTypeBoolean;
  v->value.word = kBoolNull;
  if (pending) return pending;
  return e;
}
