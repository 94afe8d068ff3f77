#include "host/text/messages.h"

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/text/message_table.h"

namespace {

constexpr size_t kMaxToken = 31;

// Does table token `pattern` match the searched token `token` of `len` bytes?
bool token_matches(const char* pattern, const char* token, size_t len) {
  size_t i = 0;
  for (; pattern[i] != '\0'; ++i) {
    if (i >= len) return false;  // '?' does not match the end of the token
    if (pattern[i] != '?' && pattern[i] != token[i]) return false;
  }
  return i == len;
}

// The table's tokens found by hashing: every error made looks its text
// up, and a walk of the whole table costs more than most of the work that
// raised it.  Made once, never changed.  Tokens with a '?' are few: they
// are tried in table order, as far as the first exact token found.
struct TokenIndex {
  std::unordered_map<std::string_view, uint32_t> exact;  // the first of each token
  std::vector<uint32_t> patterns;                         // tokens with a '?', in order
};

const TokenIndex& token_index() {
  // Never destroyed: a thread still making an error while the process
  // exits finds it whole.
  static const TokenIndex* const index = [] {
    auto* x = new TokenIndex;
    for (uint32_t k = 0; kMessageTable[k].token != nullptr; ++k) {
      const std::string_view t(kMessageTable[k].token);
      if (t.find('?') != std::string_view::npos) x->patterns.push_back(k);
      else x->exact.emplace(t, k);
    }
    return x;
  }();
  return *index;
}

// The table text for the token, or null.
const char* table_text(const char* token, size_t len) {
  const TokenIndex& x = token_index();
  const auto found = x.exact.find(std::string_view(token, len));
  const uint32_t exact = found == x.exact.end() ? UINT32_MAX : found->second;
  for (const uint32_t k : x.patterns) {
    if (k > exact) break;
    if (token_matches(kMessageTable[k].token, token, len)) return kMessageTable[k].text;
  }
  return exact == UINT32_MAX ? nullptr : kMessageTable[exact].text;
}

struct SplitToken {
  size_t len;              // bytes of the token to search for
  const char* fallback;    // text after the colon, or null
};

SplitToken split(const char* token) {
  const char* colon = std::strchr(token, ':');
  if (colon == nullptr) return {std::strlen(token), nullptr};
  size_t len = static_cast<size_t>(colon - token);
  return {len > kMaxToken ? kMaxToken : len, colon + 1};
}

}  // namespace

const char* msgs_lookup(const char* token) {
  SplitToken s = split(token);
  if (const char* text = table_text(token, s.len)) return text;
  return s.fallback ? s.fallback : token;
}

void msgs_lookup_into(const char* token, char* buffer, size_t size) {
  if (size == 0) return;
  SplitToken s = split(token);
  const char* text = table_text(token, s.len);
  if (text == nullptr) text = s.fallback ? s.fallback : "";
  std::strncpy(buffer, text, size);
}

bool msgs_has(const char* token) {
  return table_text(token, split(token).len) != nullptr;
}

const char* filetype_hex_text(int filetype) {
  static char hex[16];
  std::snprintf(hex, sizeof hex, "%03X", static_cast<unsigned>(filetype));
  return hex;
}

const char* filetype_name(int filetype) {
  static char name[32];
  char token[32];
  std::snprintf(token, sizeof token, "File$Type_%s", filetype_hex_text(filetype));
  msgs_lookup_into(token, name, 12);
  name[12] = '\0';
  if (name[0] == '\0') std::snprintf(name, sizeof name, "&%s", filetype_hex_text(filetype));
  return name;
}

void str_copy_ctrl(char* dst, const char* src) {
  while (static_cast<unsigned char>(*src) >= 32) *dst++ = *src++;
  *dst = '\0';
}
