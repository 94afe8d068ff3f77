/*
 * Keeps the single table of callbacks through which the paste buffer reaches higher layers. The
 * table is filled with fallbacks on first use, and installing fills whatever fields the caller
 * left empty, so a field can be called without testing it first. The fallbacks are recognised
 * later by their function address.
 */
#include "host/clipboard/clip_services.h"

#include <cstring>
#include <utility>

#include "host/files/file_ops.h"

namespace {

Err standin_xfer_reply(const int32_t*, const XferReceiver&) { return err_make(1, "wndrec1"); }

// The catalogue reports no error for a missing path or a directory, only length 0, so
// windfile_load is the step that refuses them. It also refuses a file that has outgrown the block.
// The caller's anchor and type are written only after the load succeeds.
Err standin_file_load_block(const char* path, int32_t* type_out, FlexAnchor* anchor) {
  int type = -1;
  uint32_t length = 0;
  QB_TRY(file_read_catinfo(path, &type, nullptr, nullptr, &length));
  FlexAnchor block;
  QB_TRY(flex_alloc(static_cast<long>(length), &block));
  if (Err e = windfile_load(path, block.get(), length)) return flex_free_pass(&block, e);
  flex_move(anchor, &block);
  *type_out = type;
  return Err();
}

Err standin_emf_set_bits(bool enhanced, const char* data, long length, FlexAnchor* emf_out) {
  if (!enhanced) return err_bad_type(0x1666D77);
  FlexAnchor block;
  QB_TRY(flex_alloc(length, &block));
  if (length > 0) std::memcpy(block.bytes(), data, static_cast<size_t>(length));
  flex_move(emf_out, &block);
  return Err();
}

Err standin_sprite_to_dib(const char*, long, FlexAnchor*) { return err_bad_type(0xFF9); }

Err standin_image_to_dib(int32_t type, const char*, long, FlexAnchor*) { return err_bad_type(type); }

Err standin_clip_render_metafile(int32_t type, const char*, long, FlexAnchor*) { return err_bad_type(type); }

void standin_selection_set_current(uint32_t) {}

void fill_standins(ClipServices* s) {
  if (!s->xfer_reply) s->xfer_reply = standin_xfer_reply;
  if (!s->file_load_block) s->file_load_block = standin_file_load_block;
  if (!s->emf_set_bits) s->emf_set_bits = standin_emf_set_bits;
  if (!s->sprite_to_dib) s->sprite_to_dib = standin_sprite_to_dib;
  if (!s->image_to_dib) s->image_to_dib = standin_image_to_dib;
  if (!s->clip_render_metafile) s->clip_render_metafile = standin_clip_render_metafile;
  if (!s->selection_set_current) s->selection_set_current = standin_selection_set_current;
}

ClipServices& installed() {
  static ClipServices services = [] {
    ClipServices s;
    fill_standins(&s);
    return s;
  }();
  return services;
}

// Whether a service is still its stand-in.
template <class F, class P>
bool is_standin(const std::function<F>& f, P standin) {
  // target gives null when the field holds another kind of callable, such as a lambda, which
  // therefore counts as installed.
  const P* p = f.template target<P>();
  return p && *p == standin;
}

}  // namespace

const ClipServices& clip_services() { return installed(); }

const ClipServices& clip_services_installed() {
  static ClipServices out;
  const ClipServices& s = installed();
  // The returned reference is to one shared object rebuilt on each call, so it is emptied first;
  // otherwise a field now back at its fallback would keep an earlier service.
  out = ClipServices{};
  if (!is_standin(s.xfer_reply, standin_xfer_reply)) out.xfer_reply = s.xfer_reply;
  if (!is_standin(s.file_load_block, standin_file_load_block)) out.file_load_block = s.file_load_block;
  if (!is_standin(s.emf_set_bits, standin_emf_set_bits)) out.emf_set_bits = s.emf_set_bits;
  if (!is_standin(s.sprite_to_dib, standin_sprite_to_dib)) out.sprite_to_dib = s.sprite_to_dib;
  if (!is_standin(s.image_to_dib, standin_image_to_dib)) out.image_to_dib = s.image_to_dib;
  if (!is_standin(s.clip_render_metafile, standin_clip_render_metafile))
    out.clip_render_metafile = s.clip_render_metafile;
  if (!is_standin(s.selection_set_current, standin_selection_set_current))
    out.selection_set_current = s.selection_set_current;
  return out;
}

ClipServices clip_services_install(ClipServices services) {
  fill_standins(&services);
  // The table handed back has its fallbacks filled in; they are still recognised as such when it
  // is installed again.
  return std::exchange(installed(), std::move(services));
}
