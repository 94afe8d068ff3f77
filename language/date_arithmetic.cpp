// Stand-in for the date arithmetic behind "+" and "-" until the date and time functions are built.
#include "language/date_arithmetic.h"

Err date_arithmetic(CodeBlock*, ScriptValue*, const ScriptValue*, bool, bool) {
  return err_make(1, "ErNotImp", "Arithmetic on dates and intervals");
}
