/*
 * Gathers records in a cursor's batch and stores them later in key order. Adding appends the
 * record's bytes to one growing buffer and its offset, key length and length to another. Flushing
 * sorts those triples while the bytes stay where they are, then stores the records one by one
 * through the same cursor.
 */
#include "storage/trees/bulk_load.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/base/bytes.h"
#include "storage/remote/request_link.h"
#include "storage/trees/tree.h"

namespace {

constexpr uint32_t kTripleBytes = 12;
constexpr uint32_t kTriplesStep = 256;
constexpr uint32_t kDataSlack = 4096;

struct Triple {
  uint32_t offset;
  uint32_t key_length;
  uint32_t length;
};

Triple triple_at(const StoreCursor* c, uint32_t i) {
  const char* p = c->batch_triples.bytes() + kTripleBytes * i;
  return {get_le32(p), get_le32(p + 4), get_le32(p + 8)};
}

void set_triple(StoreCursor* c, uint32_t i, const Triple& t) {
  char* p = c->batch_triples.bytes() + kTripleBytes * i;
  put_le32(p, t.offset);
  put_le32(p + 4, t.key_length);
  put_le32(p + 8, t.length);
}

}  // namespace

Err bulk_add(StoreCursor* c, const KeyRef& key, const ByteBuffer* buffer) {
  const uint32_t length = buffer->length;
  const uint64_t need = static_cast<uint64_t>(c->batch_used) + length;
  if (need > INT32_MAX) return err_make(1, "flex2");
  if (static_cast<uint64_t>(flex_size(&c->batch_data)) < need)
    QB_TRY(flex_extend(&c->batch_data, static_cast<long>(need + kDataSlack)));
  if (static_cast<uint64_t>(flex_size(&c->batch_triples)) < static_cast<uint64_t>(c->batch_count + 1) * kTripleBytes)
    QB_TRY(flex_extend(&c->batch_triples, static_cast<long>((c->batch_count + kTriplesStep) * kTripleBytes)));
  if (length > 0) std::memcpy(c->batch_data.bytes() + c->batch_used, buffer_bytes(buffer), length);
  // Only the key's length is kept, because the flush reads the key from the front of the record's
  // bytes. The counters move last, so a failed extension above leaves the batch as it was.
  set_triple(c, c->batch_count, {c->batch_used, key.length, length});
  c->batch_used += length;
  ++c->batch_count;
  return {};
}

uint32_t bulk_count(const StoreCursor* c) { return c->batch_count; }

void bulk_discard(StoreCursor* c) {
  flex_free(&c->batch_data).ignore();
  flex_free(&c->batch_triples).ignore();
  c->batch_used = 0;
  c->batch_count = 0;
}

Err bulk_flush(StoreCursor* c, const KeyRef& key_template, ByteBuffer* buffer) {
  const uint32_t n = c->batch_count;
  if (n == 0) return {};
  std::vector<Triple> triples(n);
  for (uint32_t i = 0; i < n; ++i) triples[i] = triple_at(c, i);

  // Progress of the sort every 256 comparisons, against an estimate of
  // n * 1.1 * log2 n comparisons in all.
  const double estimate = n * std::floor(1.1 * std::log2(static_cast<double>(n)));
  uint64_t comparisons = 0;
  Err escape;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(c->batch_data.bytes());
  // The stable sort keeps records with equal keys in the order they were added. The comparison
  // cannot stop the sort, so an escape is remembered, polling ends, and the error is returned
  // after sorting, before anything is stored.
  std::stable_sort(triples.begin(), triples.end(), [&](const Triple& a, const Triple& b) {
    // For 1000 records the estimate is 1000 * floor(10.96) = 10000 comparisons. For one record it
    // is 0, and the test avoids dividing by it.
    if ((comparisons & 0xFF) == 0 && !escape && estimate > 0)
      escape = request_escape_poll(static_cast<int>(std::min(100.0, comparisons * 100.0 / estimate)));
    ++comparisons;
    return key_template.compare(data + a.offset, a.key_length, data + b.offset, b.key_length,
                                key_template.context) < 0;
  });
  QB_TRY(escape);

  KeyRef key = key_template;
  // The key refers to the buffer that each record is copied into, so only its length changes from
  // record to record.
  key.anchor = &buffer->data;
  key.offset = 0;
  Err e;
  uint32_t stored = 0;
  for (; stored < n; ++stored) {
    const Triple& t = triples[stored];
    if ((e = request_escape_poll(static_cast<int>(static_cast<uint64_t>(stored) * 100 / n)))) break;
    if ((e = buffer_ensure(buffer, t.length))) break;
    buffer->offset = 0;
    buffer->flags = 0;
    buffer->key_length = t.key_length;
    if (t.length > 0)
      std::memcpy(buffer_bytes(buffer), c->batch_data.bytes() + t.offset, t.length);
    key.length = t.key_length;
    if ((e = store_cursor_store(c, nullptr, &key, buffer, kSurrogateKeep, nullptr, kStoreSequential))) break;
  }
  if (!e) {
    bulk_discard(c);
    return {};
  }
  // What was not stored stays, in order, for another try.
  for (uint32_t i = stored; i < n; ++i) set_triple(c, i - stored, triples[i]);
  // If 4 of 10 records were stored, triples 4 to 9 now fill places 0 to 5. Their bytes have not
  // moved, so batch_used stays as it is.
  c->batch_count = n - stored;
  return e;
}
