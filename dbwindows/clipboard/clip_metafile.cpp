/*
 * Turns copied data into a metafile block for the clipboard, choosing by type between direct
 * picture recording and a temporary layout chain that is filled, recorded and deleted. Both routes
 * end in one helper that hands the bytes over.
 */
#include "dbwindows/clipboard/clip_metafile.h"

#include <cstring>
#include <vector>

#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/clipboard/layout_metafile.h"
#include "dbwindows/clipboard/picture_metafile.h"
#include "dbwindows/views/window_chain.h"
#include "host/clipboard/clip_services.h"
#include "layouts/designer/designer_place.h"
#include "layouts/model/layout_coords.h"
#include "dbwindows/layer.h"

namespace qb::dbwindows {

namespace {

Err give(const std::vector<uint8_t>& emf, FlexAnchor* emf_out) {
  if (emf.empty()) return err_make(1, "ErMfEmpty");
  FlexAnchor block;
  // The block is filled before it is moved, so a failed allocation leaves the caller's anchor
  // alone.
  QB_TRY(flex_alloc(long(emf.size()), &block));
  std::memcpy(block.bytes(), emf.data(), emf.size());
  flex_move(emf_out, &block);
  return Err();
}

}  // namespace

Err clip_render_layout_metafile(int32_t type, const char* data, long length, FlexAnchor* emf_out) {
  if (picture_metafile_type(type)) {
    if (!data || length <= 0) return err_make(1, "ErMfEmpty");
    std::vector<uint8_t> emf;
    QB_TRY(picture_record_metafile(type, reinterpret_cast<const uint8_t*>(data), size_t(length), &emf));
    return give(emf, emf_out);
  }
  if (type != kLayoutDragType) return err_bad_type(type);
  if (!data || length <= 0) return err_make(1, "BadLayData");
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  // Damaged data is turned away before a chain exists, so this return has nothing to clean up.
  QB_TRY(layout_data_check(bytes, size_t(length)));
  WindowRecord* chain = nullptr;
  QB_TRY(dbwin_chain_new(&chain, nullptr, nullptr, nullptr));
  std::vector<uint8_t> emf;
  Err e = dbwin_drop_layout(chain, 0, 0, bytes, size_t(length), kDropWhole | kDropObjects, nullptr);
  if (!e) e = layout_record_metafile(chain, kLayoutScale100, &emf);
  // Runs after success and failure alike, carrying the earlier error through, so the chain never
  // outlives the call.
  e = dbwin_delete_chain(chain, e);
  if (e) return e;
  return give(emf, emf_out);
}

void clip_metafile_install() {
  // Works on a copy of the current services, so the other entries are kept when it is installed
  // back.
  ClipServices clip = clip_services();
  clip.clip_render_metafile = clip_render_layout_metafile;
  clip_services_install(std::move(clip));
}

}  // namespace qb::dbwindows
