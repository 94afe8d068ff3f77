/*
 * Turns plain vectors of values into the linked block that chart_draw_bars walks. Data sets come
 * first, then groups, then items, so each offset can be worked out before its record is written.
 * The bytes are assembled in a vector and copied to the flex block once complete.
 */
#include "render/drawfiles/chart_data_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// The data-set record written here: a word before the colour number, so
// that readers take the colour from where the record says it is.
struct DataSet {
  uint32_t reserved = 0;
  int32_t colour = 0;
};
constexpr uint32_t kColourAt = offsetof(DataSet, colour);

// Offset 0 ends a list, so the block starts with a word that is not a record.
constexpr uint32_t kFirstRecord = 8;

template <class Record>
void put(std::vector<uint8_t>* bytes, uint32_t at, const Record& r) {
  std::memcpy(bytes->data() + at, &r, sizeof r);
}

}  // namespace

// Both ends start at zero and move by each value's distance from it: with zero 0, the values 3, -2
// and 4 give high 7 and low -2.
ChartGroupValues chart_stacked_group(std::vector<double> values, double zero) {
  ChartGroupValues g;
  g.high = g.low = zero;
  for (double v : values) (v < zero ? g.low : g.high) += v - zero;
  g.values = std::move(values);
  return g;
}

Err chart_data_write(FlexAnchor* block, const std::vector<ChartGroupValues>& groups,
                     const std::vector<int32_t>& colours, ChartBarData* out) {
  size_t per_group = 0, items = 0;
  for (const ChartGroupValues& g : groups) {
    per_group = std::max(per_group, g.values.size());
    items += g.values.size();
  }
  const size_t sets_at = kFirstRecord;
  // One data set per position in a group, sized by the longest group. Two groups of two values put
  // sets at 8, groups at 24 and items at 72, 136 bytes in all.
  const size_t groups_at = sets_at + per_group * sizeof(DataSet);
  const size_t items_at = groups_at + groups.size() * sizeof(ChartBarGroup);
  const size_t size = items_at + items * sizeof(ChartBarItem);
  // This limit also keeps the 32-bit offset casts below from losing bits.
  if (size > 0x7FFFFFFF) return err_make(1, "flex2");
  std::vector<uint8_t> bytes(size, 0);
  for (size_t i = 0; i < per_group; ++i) {
    DataSet set;
    set.colour = i < colours.size() ? colours[i] : 0;
    put(&bytes, static_cast<uint32_t>(sets_at + i * sizeof(DataSet)), set);
  }
  uint32_t item_at = static_cast<uint32_t>(items_at);
  for (size_t g = 0; g < groups.size(); ++g) {
    const uint32_t at = static_cast<uint32_t>(groups_at + g * sizeof(ChartBarGroup));
    ChartBarGroup group;
    group.next = g + 1 < groups.size() ? at + static_cast<uint32_t>(sizeof(ChartBarGroup)) : 0;
    group.first_item = groups[g].values.empty() ? 0 : item_at;
    group.high = groups[g].high;
    group.low = groups[g].low;
    put(&bytes, at, group);
    for (size_t i = 0; i < groups[g].values.size(); ++i, item_at += sizeof(ChartBarItem)) {
      ChartBarItem item;
      item.next = i + 1 < groups[g].values.size() ? item_at + static_cast<uint32_t>(sizeof(ChartBarItem)) : 0;
      // Item i of every group shares data set i, and so its colour.
      item.data_set = static_cast<uint32_t>(sets_at + i * sizeof(DataSet));
      item.value = groups[g].values[i];
      put(&bytes, item_at, item);
    }
  }
  // The old contents go first; if the allocation then fails, out keeps its former values.
  QB_TRY(flex_free(block));
  QB_TRY(flex_alloc(static_cast<long>(size), block));
  std::memcpy(block->bytes(), bytes.data(), size);
  out->block = block;
  out->first_group = groups.empty() ? 0 : static_cast<uint32_t>(groups_at);
  out->per_group = static_cast<uint32_t>(per_group);
  out->colour_at = kColourAt;
  return Err();
}
