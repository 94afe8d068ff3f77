// The request table: the calls a client station makes of its data server.
//
// A call is the request number (a tag below 64) with its argument block of
// little-endian 32-bit words (request 18 adds one byte), then, where the
// request has them and in this order, a typed value (tag 65), a data block
// (tag 64) and texts (tag 66) whose lengths are words of the block.  The
// reply is the request's tag with its reply bytes, then a data block where
// the table says so; an error ends a call instead (tag 15).
//
// Both sides must agree on every number, block size and reply size: they
// are the wire protocol.  The server reads exactly the block size of the
// table; every length word inside a block is checked against its limit
// before anything is read by it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"
#include "net/layer.h"

namespace qb::net {

enum RpcRequest : int {
  kReqOpenFile = 16,
  kReqCloseFile = 17,
  kReqFlushFile = 18,
  kReqSurrogate = 19,
  kReqRefreshQueries = 20,
  kReqFileVersion = 21,
  kReqWordThree = 22,
  kReqLayoutLock = 23,
  kReqWriteKey = 24,
  kReqDeleteKey = 25,
  kReqCursorOpen = 26,
  kReqCursorSeekKey = 27,
  kReqCursorSync = 28,
  kReqCursorForRecord = 29,
  kReqCursorRead = 30,
  kReqCursorWrite = 31,
  kReqCursorDelete = 32,
  kReqCursorFree = 33,
  kReqCursorPosition = 34,
  kReqCursorLocked = 35,
  kReqRunAttach = 36,
  kReqRunRead = 37,
  kReqRunEnd = 38,
  kReqWindowLock = 39,
  kReqNotifierTurn = 40,
  kReqNoticeCall = 41,
  kReqNoticeResult = 42,
  kReqMerge = 47,
  kReqMergeExchange = 48,
  kReqDeleteAllRecords = 49,
  kReqPasswordsTake = 50,
  kReqPasswordsRelease = 51,
  kReqClearRebuild = 52,
  kReqReplaceFile = 53,
  kReqPlainQuery = 54,
  kReqNumberItem = 55,
  kReqFetchItem = 56,
  kReqStoreQuery = 57,
  kReqQueryView = 58,
  kReqCatalogueOperation = 59,
  kReqCursorStep = 60,
  // This program's own: the password typed when a client logged in to a
  // served database, for the server to grant that user's design rights.
  kReqProvePassword = 62,
  // This program's own: an action statement typed at a client, run by the
  // server in one update bracket (net/client/served_statements.h).
  kReqRunStatement = 63,
  kReqValueListQuery = 67,
  kReqViewStoreRecord = 68,
  kReqRecordSetCursors = 69,
  kReqFetchCatalogue = 70,
  kReqOpenRecords = 71,
  kReqLinkFields = 72,
  kReqRecordSetSeek = 73,
};

// This program's own forms of requests 35 and 31, which save a station
// round trips on every locked change of a record.  A server of an earlier
// build reads neither word and answers as before, so a client learns that
// its server takes them from the reply of request 35 (or from the mark of
// its connect reply, net/transport/transport.h) and sends the forms of request 31
// only to such a server.
//
// Request 35, word 3 (0 in the plain form): kFormMark in its top half and,
// in its bottom half, how long the server waits for a record lock that
// another station or window holds (at most kLockWaitLimitMs) before it
// refuses with "Locked".  The server then sets kReadBackReply in the reached
// state of its reply and follows it with request 30's reply for the
// record the cursor stands on, read under the lock (reply bytes and data
// block, tagged 30).
// Request 31, word 6 (0 in the plain form): kWriteThenRelease gives the
// cursor's record lock up once the record is stored (as request 35 to
// state 0 would; the lock stays when the store fails).  kWriteTakeIdentifier
// adds a record whose identifier field is null with the file's next
// identifier, taken by the server as a local new record takes it (the
// request 19 a client made first, one round trip less for every new
// record); the reply then carries 4 bytes, the number taken (0: none).  A
// client sends it only to a server that answered the waiting form of 35.
// Any other word with kFormMark in its top half is refused ("RpcSize").
inline constexpr uint32_t kFormMark = 0x4C420000;
inline constexpr uint32_t kFormMarkMask = 0xFFFF0000;
inline constexpr uint32_t kLockWaitLimitMs = 10000;
inline constexpr uint32_t kReadBackReply = 0x100;
inline constexpr uint32_t kWriteThenRelease = kFormMark | 1;
inline constexpr uint32_t kWriteTakeIdentifier = kFormMark | 2;

// The first and last request numbers a client may send.
inline constexpr int kFirstRequest = 16;
inline constexpr int kLastRequest = 73;

// What a request carries besides its block.
enum RequestGroups : uint8_t {
  kGroupsNone = 0,
  kGroupsValue = 1,  // a typed value (tag 65)
  kGroupsBlock = 2,  // a data block (tag 64)
  kGroupsTexts = 4,  // texts (tag 66)
};

struct RequestShape {
  int number;
  uint8_t argument_bytes;  // the block the server reads
  uint8_t reply_bytes;     // bytes after the reply tag (before any data block)
  uint8_t groups;          // RequestGroups sent after the block
  bool reply_block;        // a data block follows the reply bytes
};

// The shape of a client call, or null for a number that is not one (40 to
// 46, 48, 61, 64 to 66 and everything outside 16 to 73).
const RequestShape* request_shape(int request);

// Reply sizes of request 16: from a peer below level 115 the reply has 16
// bytes and the share's identifier is taken as 0x30000001.
inline constexpr uint32_t kOpenReplyBytes = 20;
inline constexpr uint32_t kOldOpenReplyBytes = 16;
inline constexpr uint32_t kOldShareIdentifier = 0x30000001;

// Limits of peer lengths.  A canonical name has at most 64 bytes; a path
// as the client gives it at most 256; a record or key image at most 64 KB.
inline constexpr uint32_t kNameLimit = 64;
inline constexpr uint32_t kPathLimit = 256;
inline constexpr uint32_t kImageLimit = 65536;
inline constexpr uint32_t kKeyLimit = 1024;
// A password as the log-in prompt takes it.
inline constexpr uint32_t kPasswordLimit = 255;
// The largest design (catalogue chunks) a client may send.
inline constexpr uint32_t kDesignLimit = 16u << 20;

// Words of an argument or reply block, read with bounds: a word beyond the
// block reads as 0 (a caller never reads past the bytes it was given).
class ArgBlock {
 public:
  ArgBlock(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}
  uint32_t word(size_t index) const;
  int32_t sword(size_t index) const { return static_cast<int32_t>(word(index)); }
  uint8_t byte(size_t offset) const { return offset < length_ ? bytes_[offset] : 0; }

 private:
  const uint8_t* bytes_;
  size_t length_;
};

// A length word from a peer: "RpcSize" (a protocol error, number 1) unless
// it is at most `limit`.
Err request_check_length(uint32_t length, uint32_t limit);

// The error of a server that does not know a request.
Err request_unknown(int request);

}  // namespace qb::net
