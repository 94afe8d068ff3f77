// Telephone dialling through the host's telephony service.
#pragma once

#include <cstddef>

#include "host/base/error.h"

// Dials the first `length` characters of `number` (at most 79; the caller's
// text is left as it is).  A non-zero answer r of the service becomes the
// error of the token "TapiErr" followed by -r in decimal (the number and r
// as its arguments); without a telephony service that token matches none of
// the table's and stands for itself.
Err phone_dial(const char* number, size_t length);
