// The script compiler: a whole script (the actions of a layout object, or a
// database's own script) into one block per event section plus one block
// per Function and Sub.
//
// A script is a run of On sections and Function and Sub definitions:
//   On ClickLeft DoubleClickLeft          an event section: the mouse events
//     statements                          that run it, then its statements
//   Function name(p As type, ...) As type
//     statements
//   EndFunction
//   Sub name(p As type, ...) ... EndSub
// Functions and Subs are declared in a first pass over the whole text, so
// that a section may call one defined after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/base/error.h"
#include "language/compiler/compile_context.h"

struct CodeBlock;
struct DatabaseCatalogue;
struct TableDesc;

struct Script {
  Script() = default;
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  CodeBlock* sections = nullptr;  // the first section block; the others follow through `next`
  ScriptFunctions functions;      // its Functions and Subs
  uint32_t event_mask = 0;        // the union of the sections' event masks
};

struct ScriptSource {
  std::string_view text;
  const char* name = "";                        // the action's name, for errors
  DatabaseCatalogue* database = nullptr;
  TableDesc* table = nullptr;                   // the table that field names refer to, if any
  const ScriptFunctions* global_functions = nullptr;  // the database's, searched after the script's own
  const void* key = nullptr;                    // the script object, for the error list
  size_t* fault_at = nullptr;                   // gets where a failed compile stopped
};

// Compiles the script into `script` (which must be empty).  Errors inside a
// section are wrapped as "InAct" with the action's name, inside a Function
// or Sub as "InFunc" with its name.  On error every block is freed.
Err script_compile(Script* script, const ScriptSource& source);

// Frees every block of the script and empties it; returns `pending`.
Err script_free(Script* script, Err pending);
