// Any bytes as a servable list and a path (split at the first NUL): the
// parse ends with a verdict, and a bad item is named within the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/sharing/servable_list.h"

using namespace qb::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t nul = all.find('\0');
  std::string_view text = all.substr(0, nul);
  std::string_view path = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);
  std::string bad;
  (void)servable_parse(text, path, &bad);
  if (bad.size() > text.size()) __builtin_trap();
  (void)servable_match(path, text);
  return 0;
}
