// What code says when it meets a state that the program itself never makes
// (a cursor handed to an operation that is not of its kind, a value its
// own writer never writes): "Internal error: WHAT" (token "ErIntern").
// It is a fault of the program, not of the user's work or of the file, and
// it says so rather than passing for a feature not yet there.  Damage read
// from a file is the storage's "BadFile" instead.
#pragma once

#include "host/base/error.h"

// `what` names the state met, e.g. "A query cursor without its rows".
Err internal_fault(const char* what);
