// The runtime library behind instruction class 11, shared by the files
// that carry out its families of functions.  Nothing outside the
// interpreter sees it.
//
// A call's operands are the top slots of the stack, the first operand the
// deepest.  Each family converts them (vm_call_operands), works, puts its
// result in the first operand's slot (literal 0) and drops the others;
// a failure leaves the stack as it was, so that a Try handler finds it
// whole.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "host/base/error.h"
#include "language/scripts/script_value.h"
#include "language/vm/vm_run.h"

struct DatabaseCatalogue;

// Room for a file's path and its terminator.
inline constexpr size_t kPathSize = 256;

// Operand masks: numbers, texts, texts of any form, Integers, Dates,
// Graphics, Dates or Intervals.
inline constexpr uint32_t kMaskNumber = 0x18;
inline constexpr uint32_t kMaskText = 0x2;
inline constexpr uint32_t kMaskTextForm = 0x62;
inline constexpr uint32_t kMaskInteger = 0x8;
inline constexpr uint32_t kMaskDate = 0x80;
inline constexpr uint32_t kMaskGraphic = 0x20;
inline constexpr uint32_t kMaskDateOrInterval = 0x280;

// Converts the top masks.size() slots to their masks and gives the first
// operand.  "ErVmStack" when the stack is short of them; a conversion's
// error otherwise (earlier operands keep their conversion).
Err vm_call_operands(VmRun& run, std::initializer_list<uint32_t> masks, ScriptValue** first_out);
// Releases and drops the top `count` slots; gives the first error.
Err vm_drop(VmRun& run, uint32_t count, Err pending = Err());
// The slot takes the result: what it held is released first (the result
// must not borrow it), then the result moves in with literal 0.
Err vm_replace(ScriptValue* slot, ScriptValue* result);
// A new Text result in the workspace replacing the slot's value (the bytes
// may be the slot's own or the workspace's: they are copied before either
// goes).
Err vm_replace_text(CodeBlock* block, ScriptValue* slot, const char* bytes, uint32_t length);

// The families, each given the function number (language/vm/vm_functions.cpp
// routes them).
Err vm_one_argument(VmRun& run, uint32_t number);      // 0-22
Err vm_aggregate(VmRun& run, uint32_t number);         // 29-34
Err vm_file_function(VmRun& run, uint32_t number);     // 26-28
Err vm_text_function(VmRun& run, uint32_t number);     // 39-47, 80-82
Err vm_picture_function(VmRun& run, uint32_t number);  // 48-51
Err vm_date_function(VmRun& run, uint32_t number);     // 52-79
Err vm_error_function(VmRun& run, uint32_t number);    // 83-84
Err vm_window_function(VmRun& run, uint32_t number);   // 85-90
// 91-138 and 141 are the script objects' (vm_object_call, script_objects.h).
Err vm_context_function(VmRun& run, uint32_t number);  // 139-140
Err vm_command_function(VmRun& run, uint32_t number);  // 142-143
// The Play statement: opens the file its text names.
Err vm_play(VmRun& run);

// The database the run works in: the context's, else the block's, else
// that of the field's table; "NoDefn" when there is none.
Err vm_current_database(const VmRun& run, DatabaseCatalogue** database_out);

// Text through the date formatter with only these parts; "" when it fails.
void vm_format_date_parts(std::string* out, int32_t year, int month, int day, int hour, int minute, int second);
