// The global script functions of a database: the Functions and Subs of the
// database's own script, compiled on first use and kept with its catalogue
// (released with it).  The lexer searches them after a script's own.
#pragma once

#include "host/base/error.h"
#include "language/compiler/compile_context.h"

struct DatabaseCatalogue;

// The database's function table; none without a database or a script.  A
// script that does not compile gives its error (and is tried again on the
// next use).
Err cat_script_functions(DatabaseCatalogue* catalogue, const ScriptFunctions** functions_out);

// Releases a compiled database script kept by a catalogue.
void cat_script_release(void* script);
