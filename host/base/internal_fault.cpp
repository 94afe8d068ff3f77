/*
 * Builds an Err from the caller's description under one fixed token.
 */
#include "host/base/internal_fault.h"

Err internal_fault(const char* what) { return err_make(1, "ErIntern", what); }
