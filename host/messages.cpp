#include "host/messages.h"

#include <cstdio>
#include <cstring>

#include "host/message_table.h"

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

// The table text for the token, or null.
const char* table_text(const char* token, size_t len) {
  for (const MessagePair* p = kMessageTable; p->token != nullptr; ++p)
    if (token_matches(p->token, token, len)) return p->text;
  return nullptr;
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
