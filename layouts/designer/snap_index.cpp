/*
 * Answers nearest-edge queries by binary search over two sorted lists, one per axis, held in a
 * single static index. A query compares its tree, filter and the current change count with the
 * stored ones; on a mismatch it walks the tree to refill and sort both lists before searching.
 * Alternating between two filters therefore rebuilds at each switch.
 */
#include "layouts/designer/snap_index.h"

#include <algorithm>
#include <vector>

#include "layouts/designer/designer_select.h"
#include "layouts/model/layout_object.h"
#include "layouts/layer.h"

namespace qb::layouts {

namespace {

struct Edge {
  int64_t at;
  uint32_t order;
  // Ties fall to order, so a lower_bound for {v, 0} lands on the earliest-walked edge at v.
  bool operator<(const Edge& o) const { return at != o.at ? at < o.at : order < o.order; }
};

struct SnapIndex {
  const WindowRecord* top = nullptr;
  uint32_t value = 0, mask = 0;
  uint64_t count = 0;
  std::vector<Edge> edges[2];
};

SnapIndex& index() {
  static SnapIndex i;
  return i;
}

void build(SnapIndex& ix, WindowRecord* top, uint32_t value, uint32_t mask) {
  ix.top = top;
  ix.value = value;
  ix.mask = mask;
  ix.count = layout_change_count();
  ix.edges[0].clear();
  ix.edges[1].clear();
  const WindowRecord* seen = nullptr;
  int64_t ox = 0, oy = 0;
  uint32_t order = 0;
  // The step is in the loop header, so objects skipped by continue use up their two numbers as
  // well.
  for (LayoutObject* o = objlist_first(top); o; o = objlist_next(o), order += 2) {
    if ((o->flags & mask) != value || !o->owner) continue;
    if (o->owner != seen) {
      int32_t x, y;
      layout_record_offset(o->owner, &x, &y);
      ox = x;
      oy = y;
      seen = o->owner;
    }
    ix.edges[0].push_back({o->box[0] + ox, order});
    ix.edges[0].push_back({o->box[2] + ox, order + 1});
    ix.edges[1].push_back({o->box[1] + oy, order});
    ix.edges[1].push_back({o->box[3] + oy, order + 1});
  }
  std::sort(ix.edges[0].begin(), ix.edges[0].end());
  std::sort(ix.edges[1].begin(), ix.edges[1].end());
}

}  // namespace

void snap_index_reset() { index() = SnapIndex(); }

bool snap_index_nearest(WindowRecord* top, uint32_t value, uint32_t mask, int axis, int64_t at, int64_t tolerance,
                        int64_t* edge) {
  SnapIndex& ix = index();
  if (ix.top != top || ix.value != value || ix.mask != mask || ix.count != layout_change_count())
    build(ix, top, value, mask);
  const std::vector<Edge>& e = ix.edges[axis & 1];
  if (e.empty()) return false;
  // The first edge at or after the point, and the last one before it.
  auto above = std::lower_bound(e.begin(), e.end(), Edge{at, 0});
  // One past the tolerance stands for nothing near. With at 100, tolerance 8 and edges 95 and 103,
  // the distances are 3 above and 5 below, so best becomes 3.
  int64_t best = tolerance + 1;
  if (above != e.end()) best = std::min(best, above->at - at);
  if (above != e.begin()) best = std::min(best, at - std::prev(above)->at);
  if (best > tolerance) return false;
  // Of the edges at that distance on either side, the first in walk order:
  // each side's run of equal edges is sorted by order.
  const Edge* pick = nullptr;
  // With edges at 95 (order 6) and 105 (order 2) around 100, both runs are found and 105 wins by
  // its lower order.
  for (const int64_t v : {at - best, at + best}) {
    auto run = std::lower_bound(e.begin(), e.end(), Edge{v, 0});
    if (run != e.end() && run->at == v && (!pick || run->order < pick->order)) pick = &*run;
  }
  if (!pick) return false;
  *edge = pick->at;
  return true;
}

}  // namespace qb::layouts
