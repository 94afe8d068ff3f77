// Running compiled code in tests: a record of the compile fixture's table
// whose values the tests set, and the outcome of a formula or a script as
// short text ("I:7", "R:2.5", "T:abc", "B:Maybe", "null I", or the error).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "compile_support.h"
#include "language/vm/interpreter.h"
#include "language/scripts/script_value.h"
#include "language/vm/vm_entries.h"
#include "storage/records/field_values.h"
#include "storage/records/record_buffer.h"

namespace runtest {

// The fixture keeps one record of the base fixture's table in memory: the setters put values in
// it, eval runs a formula over it and run_script runs a script section over it. Both compile the
// text, run the code, free it and give the outcome back as a string, with "compile: " in front
// when the text did not compile, so a test can tell the two stages apart. The record depends on
// the base fixture's table, so it is made after the base SetUp and freed before the base TearDown.
inline std::string describe(FieldType type, const TypedValue& v) {
  char text[128];
  switch (type) {
    case kTypeBoolean:
      // Any word other than 0 and 1 reads as Maybe, the third truth value.
      return std::string("B:") + (v.word == 0 ? "No" : v.word == 1 ? "Yes" : "Maybe");
    case kTypeInteger:
      return v.word == kIntNull ? "null I" : "I:" + std::to_string(v.word);
    case kTypeReal:
      if (v.real == real_null()) return "null R";
      std::snprintf(text, sizeof text, "R:%.15g", v.real);
      return text;
    case kTypeText:
    case kTypeGraphic:
    case kTypeFile: {
      const char* prefix = type == kTypeText ? "T:" : type == kTypeGraphic ? "G:" : "F:";
      // An empty text and a null one look the same here: both give "null T", or "null G" and "null
      // F" for the other two types.
      if (v.text.length <= 0) return std::string("null ") + prefix[0];
      return prefix + std::string(v.text.bytes(), static_cast<size_t>(v.text.length));
    }
    case kTypeDate:
      std::snprintf(text, sizeof text, "D:%d/%d/%d %d:%d:%d", v.date.year, date_month(v.date.packed),
                    date_day(v.date.packed), date_hour(v.date.packed), date_minute(v.date.packed),
                    date_second(v.date.packed));
      return text;
    case kTypeInterval: {
      std::string s = "V:";
      // All six parts are printed, so an interval with only its third part set to 3 gives
      // "V:-,-,3,-,-,-".
      for (int i = 0; i < 6; ++i)
        s += (v.interval.part[i] == kIntervalAbsent ? std::string("-") : std::to_string(v.interval.part[i])) +
             (i < 5 ? "," : "");
      return s;
    }
    default: return "type " + std::to_string(type);
  }
}

inline std::string error_text(const Err& e) {
  return e.is_error() ? e.text() : "status " + std::to_string(e.status_code());
}

class RunFixture : public compiletest::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    ASSERT_FALSE(recbuf_create(table_, &record_));
    recbuf_set_nulls(record_);
    recbuf_mark_all_loaded(record_);
  }
  void TearDown() override {
    EXPECT_FALSE(recbuf_free(&record_, Err()));
    CompileFixture::TearDown();
  }

  // A new field after SetUp needs a buffer that knows it.
  void remake_record() {
    // The old buffer goes with the values set in it, so a test sets its fields after this call.
    ASSERT_FALSE(recbuf_free(&record_, Err()));
    ASSERT_FALSE(recbuf_create(table_, &record_));
    recbuf_set_nulls(record_);
    recbuf_mark_all_loaded(record_);
  }

  void set_integer(const char* name, int32_t n) {
    TypedValue v;
    v.word = n;
    put(name, &v);
  }
  void set_real(const char* name, double d) {
    TypedValue v;
    v.real = d;
    put(name, &v);
  }
  void set_text(const char* name, const char* text) {
    TypedValue v;
    value_init_text(&v);
    ASSERT_FALSE(value_set_text(&v, text));
    put(name, &v);
  }
  void set_null(const char* name) {
    FieldDesc* f = field(name);
    TypedValue v;
    value_init_text(&v);
    value_set_null(f->type, &v);
    put(name, &v);
  }
  // A failed ASSERT leaves only this method; the calling test is marked as failed but runs on.
  void put(const char* name, TypedValue* v) {
    FieldDesc* f = field(name);
    ASSERT_NE(f, nullptr) << name;
    ASSERT_FALSE(recbuf_put(f, record_, v, false, true));
  }

  // Compiles the formula against the table and runs it over the record.
  std::string eval(const char* text, int mode = kModeStored) {
    CodeBlock* block = nullptr;
    FormulaCompile r;
    r.table = table_;
    r.text = text;
    r.block = &block;
    r.syntax_mode = mode;
    Err e = expr_compile_formula(r);
    if (e) return "compile: " + error_text(e);
    std::string out;
    FieldType type = 0;
    TypedValue value;
    e = vm_run(block, nullptr, nullptr, record_, 0, &type, &value);
    // The value is turned into a string before the block is freed, so the result cannot depend on
    // memory the block owns.
    out = e ? error_text(e) : describe(type, value);
    code_list_free(&block, Err()).ignore();
    return out;
  }

  // Compiles a script and runs the section of the events.  "" or the error.
  std::string run_script(const char* text, ScriptContext* context = nullptr, uint32_t events = 1024) {
    Script script;
    std::string compiled = compile_script(text, &script);
    if (!compiled.empty()) return "compile: " + compiled;
    ScriptContext own;
    // A context passed in stays with the test, which can look at it after the run; its events are
    // overwritten either way.
    if (!context) context = &own;
    context->events = events;
    int handled = 0;
    Err e = vm_run_event(script.sections, context, record_, &handled);
    script_free(&script, Err()).ignore();
    if (e) return error_text(e);
    // A script with no section for the events must not pass for one that ran without error.
    return handled ? "" : "not handled";
  }

  RecordBuffer* record_ = nullptr;
};

}  // namespace runtest
