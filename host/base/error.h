// The one error type of the whole program.
//
// Every operation that can fail returns an `Err`.  An `Err` is one of
//   - success (`ok()`; converts to false),
//   - a status code from 1 to 10 (`is_status()`): not an error but a reason to
//     stop, such as "the user declined" (1) or "already reported",
//   - an error block (`is_error()`): a 32-bit error number and a text of at
//     most 251 bytes, NUL-terminated, in the layout of a RISC OS error block.
// A status code can never be mistaken for an error block: the two are
// distinct kinds, and asking a status for its error number gives 0.
//
// Callers pass any failure straight up:
//     if (Err e = something()) return e;      or      QB_TRY(something());
// Release functions take the pending error as their last argument and return
// it, so that clean-up never loses the first error.
//
// Unlike the single static error block of older designs, an Err is a value:
// it stays valid however many errors are made after it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string_view>

// The stored form of an error: as a RISC OS error block, 256 bytes.
struct ErrorBlock {
  static constexpr int kTextSize = 252;  // including the terminating NUL
  uint32_t errnum = 0;
  char errmess[kTextSize] = {};
};
static_assert(sizeof(ErrorBlock) == 256);

// The kinds of error that code tells apart (to retry, to stay quiet, to go
// on another way); every other error is kOther.  An error's kind follows
// from the message token it was made from, so messages keep their tokens
// and code never compares token strings of its own.
enum class ErrKind {
  kOther,
  kEscape,         // "Escape": the user stopped the work
  kLocked,         // "Locked": another station holds the record
  kRecordGone,     // "ErLockNoRec": the record to lock is no longer there
  kFileInUse,      // "FileInUse": another process has the file open
  kJournalHot,     // "JrnHot": a journal another process is still writing
  kRecordDamaged,  // "ErBadRec", "ErDecomp": a record's bytes cannot be read
  kNoMemory,       // "flex2": a block could not grow
  kAmbiguous,      // "ErAmbig": a name that several fields answer to
  kFolderSync,     // "ErDirSync": the folder could not be synced
  kWrongPassword,  // "BadPass", "BadPass1": the password given is not the one
  kPasswordLacksRight,  // "BadPass5": the password does not give the right asked
  kFieldNotUpdatable,   // "ErFieldNonUpdatable": the field cannot be written here
};

class [[nodiscard]] Err {
 public:
  // Success.
  constexpr Err() noexcept = default;

  // A status code, 1 to 10.  1 means that the user declined or cancelled.
  static Err status(int code);
  // An error block with the given number and text (truncated to 251 bytes).
  static Err block(uint32_t number, std::string_view text);
  static Err block(const ErrorBlock& b);
  // The same, remembering the message token it was made from (cut at its
  // ':' and to 31 characters).
  static Err block_from_token(uint32_t number, std::string_view text, const char* token);

  bool ok() const noexcept { return status_ == 0 && !block_; }
  // True for any failure, status codes included, as the C convention "non-zero".
  explicit operator bool() const noexcept { return !ok(); }

  bool is_status() const noexcept { return status_ != 0; }
  bool is_error() const noexcept { return block_ != nullptr; }
  // The status code (1 to 10), or 0 when this is not a status.
  int status_code() const noexcept { return status_; }
  // The error number, or 0 when this is not an error block.
  uint32_t number() const noexcept { return block_ ? block_->errnum : 0; }
  // The error text, or "" when this is not an error block.
  const char* text() const noexcept { return block_ ? block_->errmess : ""; }
  // The error block, or null when this is not one.
  const ErrorBlock* error_block() const noexcept { return block_.get(); }
  // The message token the error was made from ("" when it was made from a
  // text, or is not an error block).
  const char* token() const noexcept;
  // The error's kind (kOther for a status or success too).
  ErrKind kind() const noexcept;
  bool is(ErrKind k) const noexcept { return k != ErrKind::kOther && kind() == k; }

  // Marks the result as looked at, for the rare call whose failure is
  // deliberately ignored (clean-up on a path that already failed).
  void ignore() const noexcept {}

 private:
  std::shared_ptr<const ErrorBlock> block_;
  int status_ = 0;
};

#define QB_TRY(expr)                  \
  do {                                \
    if (Err qb_try_err_ = (expr))     \
      return qb_try_err_;             \
  } while (0)

// Makes an error block: the token's text from the message table is the
// printf format of the text, formatted with a bound and always terminated;
// every byte from 1 to 31 of the result becomes a space.
Err err_make(uint32_t number, const char* token, ...);
Err err_vmake(uint32_t number, const char* token, va_list args);
// As err_vmake, but control characters of the result are kept as they are.
Err err_vmake_raw(uint32_t number, const char* token, va_list args);

// Hands an error to the error box (see host/report.h) and returns it.
// Success and status codes pass through without a box.
Err err_report(const Err& error);

// Returns its argument.  Kept as the one place where every error passes on
// its way up, for a trace hook that does nothing.
Err err_pass(Err error);

// 0 for success, the status code for a status, 1 for an error block: a
// non-zero answer is a failure of some kind.
int error_occurred(const Err& error);

// "Quillbase does not understand files of type %.160s" with the type's name.
Err err_bad_type(int filetype);

// Diagnostic trace output is switched off; these stay callable.
int trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int err_trace(int level, const char* text);
int trace_enabled();
