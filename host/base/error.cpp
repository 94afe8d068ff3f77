#include "host/base/error.h"

#include <cstdio>
#include <cstring>

#include "host/text/messages.h"
#include "host/services/upcalls.h"

Err Err::status(int code) {
  Err e;
  e.status_ = (code >= 1 && code <= 10) ? code : 1;
  return e;
}

namespace {

// The stored block and, beside it, the token it was made from: the block
// keeps its 256-byte layout, and every block is made here, so the token is
// always found behind it.
struct TokenedBlock : ErrorBlock {
  char token[32] = {};
};

}  // namespace

const char* Err::token() const noexcept {
  return block_ ? static_cast<const TokenedBlock*>(block_.get())->token : "";
}

ErrKind Err::kind() const noexcept {
  static constexpr struct {
    const char* token;
    ErrKind kind;
  } kKinds[] = {
      {"Escape", ErrKind::kEscape},         {"Locked", ErrKind::kLocked},
      {"ErLockNoRec", ErrKind::kRecordGone}, {"FileInUse", ErrKind::kFileInUse},
      {"JrnHot", ErrKind::kJournalHot},      {"ErBadRec", ErrKind::kRecordDamaged},
      {"ErDecomp", ErrKind::kRecordDamaged}, {"flex2", ErrKind::kNoMemory},
      {"ErAmbig", ErrKind::kAmbiguous},      {"ErDirSync", ErrKind::kFolderSync},
      {"BadPass", ErrKind::kWrongPassword},  {"BadPass1", ErrKind::kWrongPassword},
      {"BadPass5", ErrKind::kPasswordLacksRight}, {"ErFieldNonUpdatable", ErrKind::kFieldNotUpdatable},
  };
  if (!block_) return ErrKind::kOther;
  const char* mine = token();
  for (const auto& k : kKinds)
    if (std::strcmp(mine, k.token) == 0) return k.kind;
  return ErrKind::kOther;
}

Err Err::block_from_token(uint32_t number, std::string_view text, const char* token) {
  Err e = block(number, text);
  auto* b = const_cast<TokenedBlock*>(static_cast<const TokenedBlock*>(e.block_.get()));
  size_t n = 0;
  while (token && token[n] && token[n] != ':' && n < sizeof b->token - 1) ++n;
  // An error made from a text of its own (words, a format) has no token:
  // its text is not a name that callers or other stations could act on.
  for (size_t i = 0; i < n; ++i)
    if (token[i] == ' ' || token[i] == '%') n = 0;
  if (n) std::memcpy(b->token, token, n);
  b->token[n] = '\0';
  return e;
}

Err Err::block(uint32_t number, std::string_view text) {
  auto b = std::make_shared<TokenedBlock>();
  b->errnum = number;
  size_t n = text.size() < ErrorBlock::kTextSize - 1 ? text.size() : ErrorBlock::kTextSize - 1;
  std::memcpy(b->errmess, text.data(), n);
  b->errmess[n] = '\0';
  Err e;
  e.block_ = std::move(b);
  return e;
}

Err Err::block(const ErrorBlock& from) {
  return block(from.errnum, std::string_view(from.errmess, strnlen(from.errmess, ErrorBlock::kTextSize)));
}

namespace {

// The message table is ours, but a token that the table lacks is its own
// format; refuse "%n" so that no text can make the formatter write memory.
bool format_is_safe(const char* format) {
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    while (*p && std::strchr("-+ #0123456789.*'hlLqjzt", *p)) ++p;
    if (*p == 'n') return false;
    if (*p == '\0') break;
  }
  return true;
}

// Formats the token's text into `text`, bounded and always terminated.
void format_token(char (&text)[ErrorBlock::kTextSize], const char* token, va_list args) {
  const char* format = msgs_lookup(token);
  if (format_is_safe(format)) {
    // vsnprintf bounds the text and always terminates it; a longer text is cut.
    std::vsnprintf(text, sizeof text, format, args);
  } else {
    std::snprintf(text, sizeof text, "%s", format);
  }
}

}  // namespace

Err err_vmake(uint32_t number, const char* token, va_list args) {
  char text[ErrorBlock::kTextSize];
  format_token(text, token, args);
  for (char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) < 32) *p = ' ';
  return Err::block_from_token(number, text, token);
}

Err err_vmake_raw(uint32_t number, const char* token, va_list args) {
  char text[ErrorBlock::kTextSize];
  format_token(text, token, args);
  return Err::block_from_token(number, text, token);
}

Err err_make(uint32_t number, const char* token, ...) {
  va_list args;
  va_start(args, token);
  Err e = err_vmake(number, token, args);
  va_end(args);
  return e;
}

Err err_report(const Err& error) { return report_error_box(error); }

Err err_pass(Err error) { return error; }

int error_occurred(const Err& error) {
  if (error.ok()) return 0;
  return error.is_status() ? error.status_code() : 1;
}

Err err_bad_type(int filetype) { return err_make(1, "ErBadType", filetype_name(filetype)); }

int trace_printf(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return n;
}

int err_trace(int, const char*) { return 0; }

int trace_enabled() { return 1; }
