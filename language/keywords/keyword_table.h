// The rows themselves; code outside the keyword module reads them through
// keywords.h.
#pragma once

#include "language/keywords/keywords.h"

extern const KeywordRow kKeywordTable[kKeywordRows];
extern const OperatorPrecedence kPrecedenceTable[20];
