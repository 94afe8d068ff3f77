// The built-in message table: pairs of {token, text}, generated at build time
// from resources/messages/*.txt and ended by a pair of two nulls.
//
// A token may hold '?', which matches any one character of the token looked
// up.  A token may stand more than once; only its first occurrence is found.
#pragma once

struct MessagePair {
  const char* token;
  const char* text;
};

extern const MessagePair kMessageTable[];
extern const unsigned kMessageTableCount;
