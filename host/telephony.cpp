/*
 * Answers a request to dial by looking for the host's dialling service on the first call; the
 * look-up gives null, so requests return kTelephonyMissing.
 */
#include "host/telephony.h"

#include <mutex>

namespace {

using MakeCall = int32_t (*)(const char*, const char*, const char*, const char*);

int g_lookups = 0;

// The host's dialling service; there is none on this host.
MakeCall find_service() {
  ++g_lookups;
  return nullptr;
}

}  // namespace

int32_t tapi_request_make_call(const char* number, const char* application, const char* called_party,
                               const char* comment) {
  static std::once_flag once;
  static MakeCall service = nullptr;
  // Callers arriving together wait here for one look-up, so g_lookups stays at 1 however many
  // requests follow.
  std::call_once(once, [] { service = find_service(); });
  if (service == nullptr) return kTelephonyMissing;
  return service(number, application, called_party, comment);
}

int telephony_lookups() { return g_lookups; }
