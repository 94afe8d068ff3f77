// Error blocks of the database engine's own low-level failures.
//
// These failures carry numbers of their own, 0x81A00 to 0x81A0D, so that
// callers can tell them apart by number rather than by text (a missing row
// that is already gone, a missing stored query, an error inside a field).
// Each number is bound to one message token; any other number is reported
// as "Error &<number in hex>".
//
// Unlike err_make, control characters of the text are kept: the texts bound
// here bound every inserted string by their own precision ("%.64s",
// "%.160s").  As with every Err the text is at most 251 bytes.
#pragma once

#include <cstdint>

#include "host/base/error.h"

inline constexpr uint32_t kDbErrFirst = 0x81A00;
inline constexpr uint32_t kDbErrNoMem = 0x81A00;           // size asked (%X)
inline constexpr uint32_t kDbErrBadFileHandle = 0x81A01;   // the handle (%p)
inline constexpr uint32_t kDbErrBadFile = 0x81A02;         // file name
inline constexpr uint32_t kDbErrBufferSize = 0x81A03;      // size asked, largest size
inline constexpr uint32_t kDbErrNoBlocks = 0x81A04;
inline constexpr uint32_t kDbErrRecordNotFound = 0x81A05;  // record text
inline constexpr uint32_t kDbErrDuplicateKey = 0x81A06;    // value text
inline constexpr uint32_t kDbErrNoTemplate = 0x81A07;      // template name
inline constexpr uint32_t kDbErrBufferOverflow = 0x81A08;
inline constexpr uint32_t kDbErrNotImplemented = 0x81A09;  // operation name
inline constexpr uint32_t kDbErrInField = 0x81A0A;         // field name, inner message
inline constexpr uint32_t kDbErrNoServerReply = 0x81A0B;
inline constexpr uint32_t kDbErrQueryNotFound = 0x81A0C;
inline constexpr uint32_t kDbErrNotFetchable = 0x81A0D;
inline constexpr uint32_t kDbErrEnd = 0x81A0E;  // one past the last

// Makes the error block of `number`: the bound token's text formatted with
// the arguments that text expects, or "ErDefault" with the number itself.
// Never fails.
Err db_make_error(uint32_t number, ...);

// True when `error` is a database error block with this number.  Status
// codes (1 to 10) are never database errors.
inline bool db_error_is(const Err& error, uint32_t number) {
  return error.is_error() && error.number() == number;
}
