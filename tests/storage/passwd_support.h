// Reading a password block in tests: its bytes, and an entry's text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/passwords/passwd_block.h"

namespace passwd_support {

inline std::vector<uint8_t> bytes_of(const PasswordBlock& b) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.data.bytes());
  return b.data.empty() ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + b.length);
}

inline std::string text_of(const PasswordBlock& b, uint32_t id) {
  char buffer[256];
  return passwd_entry_text(&b, id, buffer, sizeof buffer);
}

}  // namespace passwd_support
