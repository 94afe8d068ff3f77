// The bytecode interpreter: runs one compiled CodeBlock on a stack of
// script values.
//
// The same run evaluates field formulas, check and search conditions,
// layout expressions and whole scripts (sections, Functions and Subs,
// loops, Try ... Except).  A run's state is its own (runs nest: reading a
// formula field runs that formula); texts it builds live in the string
// workspace of the block it was given (language/vm/vm_workspace.h).
//
// Every failure is an error value: division by zero is "ErDivByZero",
// the integer overflow of the smallest Integer divided by -1 is "ErEx",
// and a stack past about a million slots (runaway recursion) is "flex2".
#pragma once

#include <cstdint>

#include "fields/field_type.h"
#include "fields/typed_value.h"
#include "host/base/error.h"

struct CodeBlock;
struct DatabaseCatalogue;
namespace qb::dbwindows { struct DocumentWindow; }
using qb::dbwindows::DocumentWindow;
struct FieldDesc;
struct RecordBuffer;

// What a script runs in: the mouse events that started it, the database
// window and its database.  Statements and functions that need the window
// fail with "NoContext" without one.
struct ScriptContext {
  uint32_t events = 0;                     // bit n: mouse event n
  DocumentWindow* window = nullptr;
  DatabaseCatalogue* database = nullptr;
  int32_t layout_words[2] = {};            // cleared by the Layout statement
};

// How often a run without a field polls for Escape while the busy
// indication is on, in milliseconds; the clock is read every 256
// instructions.  Fuzz targets set 0 to poll at every reading.
inline uint32_t vm_poll_interval_ms = 500;
// The most slots a run's stack may have.
inline constexpr uint32_t kMaxStackSlots = 1u << 20;

// Runs the block.  `field`: the field whose formula this is (no Escape
// polling then); `record` and `which` (0 the current values, 1 the stored
// ones) are what field references read.  With `value_out` the code must
// leave exactly one value ("ErExpr"), given with its type (a text borrows:
// from the block's workspace, a literal, the record); without, none
// ("ErExpr0").  A null block, or one without code, gives an empty Text.
Err search_evaluate2(CodeBlock* block, ScriptContext* context, FieldDesc* field, RecordBuffer* record, int which,
                     FieldType* type_out, TypedValue* value_out);
