#include "net/client/request_table.h"

#include "host/base/bytes.h"
#include "net/layer.h"

namespace qb::net {

namespace {

constexpr uint8_t V = kGroupsValue, B = kGroupsBlock, T = kGroupsTexts;

// Requests 16 to 73 in order; a zero number marks one that is no call.
constexpr RequestShape kShapes[] = {
    {16, 12, 20, T, false},        // open a file: type, name length, path length
    {17, 4, 0, 0, false},          // close a file
    {18, 5, 5, 0, false},          // flush: handle, byte "an error is pending"
    {19, 12, 4, 0, false},         // next (count 0 or 1) or raise surrogate
    {20, 4, 0, 0, false},          // refresh stored query results, flush
    {21, 8, 4, 0, false},          // the file's version, or a new one set
    {22, 4, 4, 0, false},          // answered with the word 3
    {23, 12, 0, 0, false},         // layout lock: mode, take or release
    {24, 28, 4, V | B, false},     // write a record under its key
    {25, 20, 0, V, false},         // delete the record under a key
    {26, 16, 4, 0, false},         // open a store cursor
    {27, 16, 0, V, false},         // seek a key
    {28, 12, 0, 0, false},         // position on another cursor's record
    {29, 8, 4, 0, false},          // store cursor for a record cursor
    {30, 12, 20, 0, true},         // read at a position
    {31, 28, 0, V | B, false},     // write through a cursor
    {32, 16, 0, V, false},         // delete through a cursor
    {33, 4, 0, 0, false},          // free a cursor
    {34, 4, 16, 0, false},         // a cursor's position
    {35, 20, 8, B, false},         // move or update under record locks
    {36, 12, 4, 0, false},         // attach a query run
    {37, 4, 20, 0, false},         // pending results of a run
    {38, 4, 0, 0, false},          // end a run
    {39, 8, 0, 0, false},          // the database window lock
    {0, 0, 0, 0, false},           // 40
    {0, 0, 0, 0, false},           // 41
    {0, 0, 0, 0, false},           // 42
    {0, 0, 0, 0, false},           // 43
    {0, 0, 0, 0, false},           // 44
    {0, 0, 0, 0, false},           // 45
    {0, 0, 0, 0, false},           // 46
    {47, 4, 0, T, false},          // a record merge with its dialogue here
    {0, 0, 0, 0, false},           // 48
    {49, 4, 0, 0, false},          // delete every record of a cursor's table
    {50, 12, 12, 0, true},         // take the passwords
    {51, 20, 0, B, false},         // give the passwords back
    {52, 12, 0, 0, false},         // clear a rebuild flag
    {53, 16, 0, T, false},         // replace a served file
    {54, 16, 4, 0, true},          // the plain query of an item
    {55, 12, 4, 0, false},         // number a new item
    {56, 12, 4, 0, true},          // fetch one item as chunks
    {57, 12, 0, B, false},         // store a query
    {58, 16, 8, 0, true},          // query view (the reply only in mode 1)
    {59, 16, 0, B, false},         // catalogue operation with a second catalogue
    {60, 16, 0, 0, false},         // step a record cursor
    {0, 0, 0, 0, false},           // 61
    {62, 16, 8, T, false},         // check a password typed at log-in
    {63, 16, 4, T, false},         // run an action statement: handle, syntax, text length
    {0, 0, 0, 0, false},           // 64
    {0, 0, 0, 0, false},           // 65
    {0, 0, 0, 0, false},           // 66
    {67, 8, 4, 0, false},          // value list query of a field
    {68, 16, 4, 0, false},         // store a view's record
    {69, 8, 0, 0, false},          // open or close a record set's cursors
    {70, 4, 4, 0, true},           // the whole catalogue as chunks
    {71, 8, 4, B, false},          // open the records of a query
    {72, 12, 0, B, false},         // link fields of a view
    {73, 12, 4, B, false},         // seek in a record set
};
static_assert(sizeof kShapes / sizeof kShapes[0] == kLastRequest - kFirstRequest + 1);

}  // namespace

const RequestShape* request_shape(int request) {
  if (request < kFirstRequest || request > kLastRequest) return nullptr;
  const RequestShape& s = kShapes[request - kFirstRequest];
  return s.number == request ? &s : nullptr;
}

uint32_t ArgBlock::word(size_t index) const {
  const size_t at = index * 4;
  if (at + 4 > length_) return 0;
  return get_le32(bytes_ + at);
}

Err request_check_length(uint32_t length, uint32_t limit) {
  if (length > limit) return err_make(1, "RpcSize", static_cast<int>(length & 0x7FFFFFFF));
  return {};
}

Err request_unknown(int request) { return err_make(1, "BadSvr", request); }

}  // namespace qb::net
