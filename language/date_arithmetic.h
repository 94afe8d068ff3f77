// Stand-in for the date arithmetic behind "+" and "-" until the date and time functions are built.
//
// Called by the "+" and "-" operators with a Date or Interval left operand
// (neither operand null): adds the right operand to the left, or subtracts
// it, the result in the left slot.  Here it refuses with "ErNotImp".
#pragma once

#include "host/error.h"
#include "language/script_value.h"

struct CodeBlock;

Err date_arithmetic(CodeBlock* block, ScriptValue* left, const ScriptValue* right, bool working_days,
                    bool subtract);
