/*
 * Walks an item's text streams as groups of text entries and joins the search of one query to that
 * of another. A walk starts with cat_stream_cursor_init; cat_stream_next_text then sets the cursor
 * to the bounds of one group, and cat_search_next_entry reads entries from it until it finds none.
 * The cursor holds byte offsets into the stream, so the stream must not change during a walk.
 * cat_search_combine checks both streams first and changes this query's stream last.
 */
#include "catalogue/items/search_texts.h"

#include <cstring>
#include <vector>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/items/chunk_block.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/queries/query_definition.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/items/text_entries.h"
#include "host/base/bytes.h"

namespace {

// Four words: tag, size, option word and join operator. The group's entries start right behind
// them.
constexpr long kHead = 16;

bool valid(int stream) { return stream == 0 || stream == 1; }

// The first table a query's definition shows, else its own table number.
int32_t base_table(const CatalogueItem* item) {
  // The item's own table number stands when the walk finds no query table chunk. The walk's error
  // is dropped, so a damaged definition is no failure here.
  int32_t found = item->table;
  bool any = false;
  chunk_walk(item_bytes_span(item->definition), "", [&](const Chunk& c) {
    uint32_t w = 0;
    if (!any && c.tag == kChunkQueryTable && span_word(c.payload, 0, &w)) {
      found = static_cast<int32_t>(w);
      any = true;
    }
    return Err();
  }).ignore();
  return found;
}

// The size written covers the head itself: entries of 40 bytes give 56, so a plain chunk walk
// steps over the whole group at once.
void put_head(std::vector<uint8_t>* out, long group_length, uint32_t options, uint32_t op) {
  uint8_t b[16];
  put_le32(b, 0x101D);
  put_le32(b + 4, static_cast<uint32_t>(kHead + group_length));
  put_le32(b + 8, options);
  put_le32(b + 12, op);
  out->insert(out->end(), b, b + 16);
}

}  // namespace

void cat_stream_cursor_init(const CatalogueItem* item, int stream, SearchCursor* cursor) {
  *cursor = {0, valid(stream) ? item->streams[stream].length : 0, 0};
}

Err cat_stream_next_text(const CatalogueItem* item, int stream, uint32_t* join_operator, uint32_t* options,
                         SearchCursor* cursor, bool* more) {
  *more = false;
  if (!valid(stream) || cursor->next < 0) return Err();
  const ItemBytes& s = item->streams[stream];
  if (cursor->next >= s.length) return Err();
  ChunkSpan rest{item_bytes_span(s).data + cursor->next, s.length - cursor->next};
  ChunkReader reader(rest, item_source_name(item));
  for (;;) {
    Chunk c;
    bool any = false;
    QB_TRY(reader.next(&c, &any));
    if (!any) return Err();
    // Chunk offsets count from where this reader started, so the cursor's own offset is added to
    // get one into the stream.
    const long at = cursor->next + c.offset;
    // An entry met outside a group makes the whole stream one group with the item's options; next
    // at -1 ends the walk on the following call.
    if (c.tag == kChunkTextEntry) {
      *cursor = {0, s.length, -1};
      *join_operator = 0;
      *options = item->options;
      *more = true;
      return Err();
    }
    if (c.tag == kChunkSearchGroup) {
      SearchGroupHead head;
      ChunkSpan entries;
      // A head at offset 0 with size 56 gives position 16, and both end and next 56.
      QB_TRY(search_group_read(c, &head, &entries, item_source_name(item)));
      *cursor = {at + kHead, at + c.size, at + c.size};
      *join_operator = head.join_operator;
      *options = head.options;
      *more = true;
      return Err();
    }
  }
}

Err cat_search_count(const CatalogueItem* item, int* count) {
  *count = 0;
  SearchCursor cursor;
  cat_stream_cursor_init(item, 0, &cursor);
  for (int guard = 0; guard < 1000000; ++guard) {
    uint32_t op = 0, options = 0;
    bool more = false;
    QB_TRY(cat_stream_next_text(item, 0, &op, &options, &cursor, &more));
    if (!more) return Err();
    ++*count;
  }
  return Err();
}

bool cat_search_is_grouped(const CatalogueItem* item) {
  // The first entry or head settles the answer and other tags before it are passed over. An empty
  // stream counts as not grouped.
  bool grouped = false, decided = false;
  chunk_walk(item_bytes_span(item->streams[0]), "", [&](const Chunk& c) {
    if (!decided && (c.tag == kChunkTextEntry || c.tag == kChunkSearchGroup)) {
      grouped = c.tag == kChunkSearchGroup;
      decided = true;
    }
    return Err();
  }).ignore();
  return grouped;
}

long cat_search_last_group(const CatalogueItem* item) {
  if (!cat_search_is_grouped(item)) return 0;
  // A result of 0 can also mean a single group whose head stands at the start;
  // cat_search_is_grouped tells the two cases apart.
  long last = 0;
  chunk_walk(item_bytes_span(item->streams[0]), "", [&](const Chunk& c) {
    if (c.tag == kChunkSearchGroup) last = c.offset;
    return Err();
  }).ignore();
  return last;
}

Err cat_search_next_entry(const CatalogueItem* item, int stream, SearchCursor* cursor, SearchEntry* entry,
                          bool* found) {
  *found = false;
  if (!valid(stream) || cursor->position < 0) return Err();
  const ItemBytes& s = item->streams[stream];
  const long end = cursor->end < s.length ? cursor->end : s.length;
  if (cursor->position >= end) {
    cursor->position = -1;
    return Err();
  }
  ChunkSpan group{item_bytes_span(s).data + cursor->position, end - cursor->position};
  ChunkReader reader(group, item_source_name(item));
  for (;;) {
    Chunk c;
    bool any = false;
    QB_TRY(reader.next(&c, &any));
    if (!any) {
      cursor->position = -1;
      return Err();
    }
    if (c.tag == kChunkSearchGroup) return err_make(0, "BadSrch3");
    if (c.tag != kChunkTextEntry) continue;
    TextEntry e;
    QB_TRY(text_entry_read(c, &e, item_source_name(item)));
    entry->kind = e.kind;
    entry->value = e.value;
    entry->label.assign(e.label, static_cast<size_t>(e.label_length < 255 ? e.label_length : 255));
    entry->text_offset = static_cast<long>(e.text - s.data.bytes());
    entry->text_length = e.text_length;
    // The chunk's offset counts from the old position, so this also steps over chunks of other
    // tags: offset 8 and size 44 move the cursor by 52.
    cursor->position += c.offset + c.size;
    *found = true;
    return Err();
  }
}

Err cat_search_combine(CatalogueItem* item, const CatalogueItem* last, uint32_t join_operator, bool replace_last) {
  cat_item_touch(item);  // parts change in place
  if (cat_item_has_sql_text(item) || cat_item_has_sql_text(last)) return err_make(0, "BadSrch1");
  if (base_table(item) != base_table(last)) return err_make(0, "BadSrch2");
  // Both streams are checked before the stream is changed, so damage in either leaves this query's
  // search as it was.
  QB_TRY(text_stream_check(item_bytes_span(last->streams[0]), item_source_name(last)));
  QB_TRY(text_stream_check(item_bytes_span(item->streams[0]), item_source_name(item)));
  const bool grouped = cat_search_is_grouped(last);
  long s = last->streams[0].length;
  // Cutting at the last head drops that group: with heads at 0 and 56, the first 56 bytes stay. An
  // ungrouped search is kept whole.
  if (replace_last && grouped) s = cat_search_last_group(last);
  const long t = item->streams[0].length;
  // Nothing goes in front when the last search is empty or its only group, at offset 0, is the one
  // left out.
  if (s <= 0) return Err();
  std::vector<uint8_t> front;
  const auto* last_bytes = reinterpret_cast<const uint8_t*>(last->streams[0].data.bytes());
  if (t == 0) {
    front.assign(last_bytes, last_bytes + s);
  } else {
    // A last search without heads gets one with operator 0. If it has 40 bytes and this query 60,
    // the front is 16 + 40 + 16 = 72 bytes, the heads give sizes 56 and 76, and the stream becomes
    // 132 long.
    if (!grouped) put_head(&front, s, last->options, 0);
    front.insert(front.end(), last_bytes, last_bytes + s);
    put_head(&front, t, item->options, join_operator);
  }
  ItemBytes& mine = item->streams[0];
  if (mine.data.empty())
    QB_TRY(flex_alloc(static_cast<long>(front.size()), &mine.data));
  else
    QB_TRY(flex_midextend(&mine.data, 0, static_cast<long>(front.size())));
  std::memcpy(mine.data.bytes(), front.data(), front.size());
  mine.length = t + static_cast<long>(front.size());
  // A stream without heads takes its options from the item, so the copied search needs the option
  // word of the query it came from.
  if (t == 0) item->options = last->options;
  item->flags |= kItemChanged;
  return Err();
}
