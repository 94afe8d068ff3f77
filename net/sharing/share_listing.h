// What a station answers when another asks which databases it serves:
// the names of its shares, and the folders and database files in a folder
// of one of them.  A person's open dialogue browses with these answers
// (net/sharing/share_browse.h), so that a served database can be chosen without
// its name being known.
//
// A share query is a datagram of type 248 (net/transport/datagram.h) with sequence
// number 0 (nothing is acknowledged), sent to a station's listening port.
// Its data is exactly kShareQuerySize bytes, little-endian words:
//   +0  the asker's query number, given back in the answer
//   +4  what: 0 the station's shares, 1 the entries of a folder
//   +8  the first entry wanted (0 first; a long list comes in pages)
//   +12 for a folder: "share" or "share/folder/...", NUL-terminated
//       (Latin-1); the rest zero
// The answer is one datagram of the same type to the port and host the
// query came from, at most kLargestDataPart bytes of data:
//   +0  the query number      +4  what, plus 0x100
//   +8  the first entry given +12 the first entry of the next page (0:
//       the list ended)
//   +16 the count of entries, then the entries: a kind byte (1 the
//       station's own name, first on the first page of shares; 2 a share;
//       3 a folder; 4 a database file) and the name, NUL-terminated
// A query is as long as the largest answer is likely to be, so that an
// answer sent to a forged sender is never much larger than what forged it.
// Names a station cannot hold in Latin-1, hidden names (a leading "."),
// and entries that lead out of their share are not listed; a folder outside
// every share, or a name with "..", gets an empty answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "net/layer.h"

namespace qb::net {

inline constexpr size_t kShareQuerySize = 512;
inline constexpr uint32_t kShareQueryShares = 0;
inline constexpr uint32_t kShareQueryFolder = 1;
inline constexpr uint32_t kShareAnswerBit = 0x100;

enum ShareEntryKind : uint8_t {
  kShareEntryStation = 1,
  kShareEntryShare = 2,
  kShareEntryFolder = 3,
  kShareEntryDatabase = 4,
};

struct ShareEntry {
  uint8_t kind = 0;
  std::string name;  // Latin-1
};

struct ShareQuery {
  uint32_t number = 0;
  uint32_t what = kShareQueryShares;
  uint32_t first = 0;
  std::string folder;  // for kShareQueryFolder
};

struct ShareAnswer {
  uint32_t number = 0;
  uint32_t what = 0;
  uint32_t first = 0;
  uint32_t next = 0;  // 0: the list ended
  std::vector<ShareEntry> entries;
};

// The query's data (kShareQuerySize bytes); false when the folder's name is
// too long to be sent.
bool share_query_write(const ShareQuery& query, std::vector<uint8_t>* data_out);
// False when the data is not a share query.
bool share_query_read(const uint8_t* data, size_t length, ShareQuery* out);
// False when the data is not an answer.
bool share_answer_read(const uint8_t* data, size_t length, ShareAnswer* out);

// The answer this station gives to a query (its data, without the
// trailer), from the shares it serves now; `station_name` is the name it
// gives itself.  Empty when the data is no query.
std::vector<uint8_t> share_query_answer(const uint8_t* data, size_t length, const std::string& station_name);

}  // namespace qb::net
