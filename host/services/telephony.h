// Asking the host's telephony service to dial a number.
//
// Linux has no telephony service that a desktop program can hand a call to,
// so the service is looked for once, found missing, and every request then
// gives kTelephonyMissing without looking again.  The caller turns a
// non-zero answer into its message (the token "TapiErr" followed by the
// negated answer).
#pragma once

#include <cstdint>

constexpr int32_t kTelephonyMissing = static_cast<int32_t>(0x80000049u);

// 0 when the request was passed on, a negative code of the service
// otherwise, kTelephonyMissing when there is no service.
int32_t tapi_request_make_call(const char* number, const char* application, const char* called_party,
                               const char* comment);

// A service that answers requests in place of the host's (tests); null
// goes back to the host's.
using TelephonyService = int32_t (*)(const char* number, const char* application, const char* called_party,
                                     const char* comment);
void telephony_set_service(TelephonyService service);

// How many times the service has been looked for (tests).
int telephony_lookups();
