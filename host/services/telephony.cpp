/*
 * Hands a dialling request to the function set by telephony_set_service if there is one, and
 * otherwise to the host's service, which find_service reports as absent.
 */
#include "host/services/telephony.h"

#include <atomic>
#include <mutex>

namespace {

using MakeCall = int32_t (*)(const char*, const char*, const char*, const char*);

int g_lookups = 0;
std::atomic<MakeCall> g_seam{nullptr};

// The host's dialling service; there is none on this host.
MakeCall find_service() {
  ++g_lookups;
  return nullptr;
}

}  // namespace

int32_t tapi_request_make_call(const char* number, const char* application, const char* called_party,
                               const char* comment) {
  if (MakeCall seam = g_seam.load()) return seam(number, application, called_party, comment);
  static std::once_flag once;
  static MakeCall service = nullptr;
  // Simultaneous first requests share one lookup. A request answered by the seam has returned
  // before this and leaves the count alone.
  std::call_once(once, [] { service = find_service(); });
  if (service == nullptr) return kTelephonyMissing;
  return service(number, application, called_party, comment);
}

int telephony_lookups() { return g_lookups; }

void telephony_set_service(TelephonyService service) { g_seam.store(service); }
