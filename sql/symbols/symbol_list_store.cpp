// The stored form of symbol lists (see sql/symbols/symbol_list.h).  The reader
// checks every text, record and count against the bytes that remain, so a
// damaged chunk gives "BadSymList" and never a read outside it.
#include <cstring>
#include <new>

#include "host/base/bytes.h"
#include "sql/symbols/symbol_list.h"

namespace {

// Appends bytes to the block (or only counts them), or, given `expected`,
// compares them with those bytes instead: `differs` is set at the first
// byte that is not the same or would fall past them.
struct Writer {
  FlexAnchor* block;
  long* length;
  bool write;
  const uint8_t* expected = nullptr;
  long expected_length = 0;
  bool differs = false;

  Err bytes(const void* data, long count) {
    if (expected) {
      if (!differs && (*length + count > expected_length ||
                       (count && std::memcmp(expected + *length, data, static_cast<size_t>(count)) != 0)))
        differs = true;
    } else if (write) {
      if (flex_size(block) < *length + count) QB_TRY(flex_extend(block, *length + count + 256));
      if (count) std::memcpy(block->bytes() + *length, data, static_cast<size_t>(count));
    }
    *length += count;
    return {};
  }
  Err word(uint32_t value) {
    if (expected) {  // most of a list is words: compared as words
      if (!differs && (*length + 4 > expected_length || get_le32(expected + *length) != value)) differs = true;
      *length += 4;
      return {};
    }
    uint8_t b[4];
    put_le32(b, value);
    return bytes(b, 4);
  }
  Err text(const FlexAnchor& anchor) {
    const char* t = symbol_text(anchor);
    return t ? bytes(t, static_cast<long>(std::strlen(t)) + 1) : bytes("", 1);
  }
};

struct Reader {
  const uint8_t* data;
  long size;
  long at = 0;

  long remaining() const { return size - at; }
  bool peek_word(uint32_t* value) const {
    if (remaining() < 4) return false;
    *value = get_le32(data + at);
    return true;
  }
};

Err damaged() { return err_make(0, "BadSymList"); }

Err read_word(Reader* r, uint32_t* value) {
  if (!r->peek_word(value)) return damaged();
  r->at += 4;
  return {};
}

// A NUL-terminated text within the remaining bytes; "" is an absent text.
Err read_text(Reader* r, FlexAnchor* out) {
  const void* nul = std::memchr(r->data + r->at, '\0', static_cast<size_t>(r->remaining()));
  if (nul == nullptr) return damaged();
  const char* text = reinterpret_cast<const char*>(r->data + r->at);
  r->at += static_cast<long>(std::strlen(text)) + 1;
  return *text ? flex_set_string(out, text) : Err();
}

// A record is present when the next word is its tag.
bool record_follows(const Reader* r, uint32_t tag) {
  uint32_t word = 0;
  return r->peek_word(&word) && word == tag;
}

Err read_reference(Reader* r, SymbolNode* node) {
  uint32_t tag = 0, size = 0;
  QB_TRY(read_word(r, &tag));
  QB_TRY(read_word(r, &size));
  if (size != 24 || r->remaining() < 16) return damaged();
  for (uint32_t& id : node->reference) QB_TRY(read_word(r, &id));
  node->has_reference = true;
  return {};
}

Err read_words(Reader* r, SymbolNode* node) {
  uint32_t tag = 0, size = 0, count = 0, reference_word = 0;
  QB_TRY(read_word(r, &tag));
  QB_TRY(read_word(r, &size));
  if (size != 16) return damaged();
  QB_TRY(read_word(r, &count));
  QB_TRY(read_word(r, &reference_word));
  if (static_cast<uint64_t>(count) * 4 > static_cast<uint64_t>(r->remaining())) return damaged();
  node->reference_word = static_cast<int32_t>(reference_word);
  if (count > 0) {
    QB_TRY(flex_extend(&node->words, static_cast<long>(count) * 4));
    for (uint32_t i = 0; i < count; ++i) node->words.as<uint32_t>()[i] = get_le32(r->data + r->at + 4 * i);
    r->at += static_cast<long>(count) * 4;
    node->word_count = count;
  }
  return {};
}

Err read_node(Reader* r, uint32_t tag, SymbolNode* node) {
  if (tag == kSymTagNoIdFlags) {
    node->flags = kSymWords;  // what the writer always sets
  } else {
    QB_TRY(read_word(r, &node->id));
    QB_TRY(read_word(r, &node->flags));
  }
  if (tag != kSymTagNoTexts) {
    QB_TRY(read_text(r, &node->alias));
    QB_TRY(read_text(r, &node->source));
    QB_TRY(read_text(r, &node->extra));
  }
  if (tag == kSymTagNoIdFlags) {
    if (record_follows(r, kSymRecordReference)) {
      node->flags |= kSymReference;
      QB_TRY(read_reference(r, node));
    }
  } else if (node->flags & kSymReference) {
    if (record_follows(r, kSymRecordReference)) QB_TRY(read_reference(r, node));
    else node->flags &= kSymOldFormKeeps;  // the older form, without references
  }
  if ((node->flags & kSymWords) && record_follows(r, kSymRecordWords)) QB_TRY(read_words(r, node));
  return {};
}

}  // namespace

namespace {

// The stored form of the list through the writer, which writes, measures or
// compares: one walk for all three, so that a comparison is exactly a write.
Err emit(const SymbolList* list, uint32_t tag, Writer& w) {
  const long start = *w.length;
  for (const SymbolNode* n = list->head; n && !w.differs; n = n->next) {
    if (tag != kSymTagNoIdFlags) {
      QB_TRY(w.word(n->id));
      QB_TRY(w.word((n->flags & ~kSymReference) | (n->has_reference ? kSymReference : 0) | kSymWords));
    }
    if (tag != kSymTagNoTexts) {
      QB_TRY(w.text(n->alias));
      QB_TRY(w.text(n->source));
      QB_TRY(w.text(n->extra));
    }
    if (n->has_reference) {
      QB_TRY(w.word(kSymRecordReference));
      QB_TRY(w.word(24));
      for (uint32_t id : n->reference) QB_TRY(w.word(id));
    }
    QB_TRY(w.word(kSymRecordWords));
    QB_TRY(w.word(16));
    QB_TRY(w.word(n->word_count));
    QB_TRY(w.word(static_cast<uint32_t>(n->reference_word)));
    for (uint32_t i = 0; i < n->word_count; ++i) QB_TRY(w.word(n->words.as<uint32_t>()[i]));
  }
  static const uint8_t kZeros[3] = {};
  return w.bytes(kZeros, (4 - (*w.length - start) % 4) % 4);
}

}  // namespace

Err symlist_write(const SymbolList* list, uint32_t tag, FlexAnchor* block, long* length, bool write) {
  Writer w{block, length, write};
  return emit(list, tag, w);
}

bool symlist_matches_stored(const SymbolList* list, uint32_t tag, const void* data, long size) {
  if (size < 0) return false;
  long length = 0;
  Writer w{nullptr, &length, false, static_cast<const uint8_t*>(data), size};
  if (emit(list, tag, w)) return false;
  return !w.differs && length == size;
}

Err symlist_read(SymbolList* list, uint32_t tag, const void* data, long size) {
  Reader r{static_cast<const uint8_t*>(data), size < 0 ? 0 : size};
  SymbolList read;
  SymbolNode** tail = &read.head;
  Err e;
  while (!e && r.remaining() >= 4) {
    auto* node = new (std::nothrow) SymbolNode;
    if (node == nullptr) {
      e = err_make(0, "flex2");
      break;
    }
    *tail = node;
    tail = &node->next;
    e = read_node(&r, tag, node);
  }
  if (e) return symlist_free(&read, e);
  SymbolNode** end = &list->head;
  while (*end) end = &(*end)->next;
  *end = read.head;
  return {};
}
