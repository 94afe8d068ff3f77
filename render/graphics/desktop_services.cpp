/*
 * Connects the rendering functions to the desktop and the clipboard, which reach them through
 * tables of function pointers. The render hooks are filled and installed first, then the font
 * measuring. The clipboard table is read, given three converters and installed again, so its other
 * entries survive. Each converter builds its result in working memory, allocates the caller's flex
 * block at the exact size and copies into it, so a failed conversion leaves before that
 * allocation.
 */
#include "render/graphics/desktop_services.h"

#include <cstring>
#include <vector>

#include "desktop/core/render_hooks.h"
#include "host/clipboard/clip_services.h"
#include "host/files/filetype.h"
#include "host/base/flex.h"
#include "host/files/resources.h"
#include "render/graphics/colours.h"
#include "render/fonts/draw_font_metrics.h"
#include "render/fonts/font_measure.h"
#include "render/fonts/font_paint.h"
#include "render/fonts/fontmap.h"
#include "render/fonts/fonts.h"
#include "render/films/gif_still.h"
#include "render/graphics/graphics.h"
#include "render/images/jpeg_picture.h"
#include "render/metafiles/metafile_header.h"
#include "render/graphics/modevars.h"
#include "render/graphics/palette.h"
#include "render/graphics/redraw_slots.h"
#include "render/images/sprite_dib.h"
#include "render/images/sprites.h"
#include "render/metafiles/wmf_play.h"

void render_install_desktop_services() {
  RenderHooks h{};
  h.desktop_palette = desktop_palette;
  // The wrapper drops the colour number that colour_set_gcol answers.
  h.colour_set_gcol = [](uint32_t word, int flags, int action) { colour_set_gcol(word, flags, action); };
  h.colour_set_gcol_action = [](int action, int number) { colour_set_gcol_action(action, number); };
  h.colour_set_font_colours = [](uint32_t background, uint32_t foreground) {
    // The font handle and offset are fixed here because colour_set_font_colours ignores both.
    colour_set_font_colours(0, background, foreground, 14);
  };
  h.bbc_move = bbc_move;
  h.bbc_draw = bbc_draw;
  h.bbc_fill_rect = bbc_fill_rect;
  h.bbc_rect_outline = bbc_rect_outline;
  h.bbc_set_clip = bbc_set_clip;
  h.bbc_eor_boxes = bbc_eor_boxes;
  h.bbc_text_setup = bbc_text_setup;
  h.bbc_release_gdi = bbc_release_gdi;
  h.bbc_beep = bbc_beep;
  h.bbc_modevar = bbc_modevar;
  h.sprite_read_size = sprite_read_size;
  h.sprite_plot_scaled = [](const SpriteRef& ref, int32_t x, int32_t y, bool shaded) {
    return sprite_plot_scaled(ref, x, y, shaded);
  };
  h.font_style_name = [](const char* family, bool bold, bool italic) { return fontmap_style_name(family, bold, italic); };
  h.font_setcurrent = font_setcurrent;
  h.font_scan_string = [](const char* text, int32_t width, size_t* fits, int32_t* used) {
    // The block carries values both ways: width and limit go in as bounds and come back as the
    // width used and the count that fitted. After an error both results are set to 0, so the
    // caller never reads half-made values.
    FontScanBlock scan;
    scan.string = text;
    scan.width = width;
    scan.limit = 0x10000000;
    const Err e = font_scan_string(&scan);
    *fits = e ? 0 : static_cast<size_t>(scan.limit);
    *used = e ? 0 : scan.width;
    return e;
  };
  h.font_paint_transformed = font_paint_transformed;
  h.redraw_slot_set = redraw_slot_set;
  h.redraw_window_slots = redraw_window_slots;
  set_render_hooks(h);
  draw_metrics_install_fonts();
  // Sprites copied to the clipboard go as BMP files too.
  ClipServices clip = clip_services();
  clip.sprite_to_dib = [](const char* area, long length, FlexAnchor* bmp_out) -> Err {
    std::vector<uint8_t> bmp;
    // A negative length becomes 0 here; cast straight to size_t it would turn into a huge size.
    QB_TRY(sprite_file_first_bmp(reinterpret_cast<const uint8_t*>(area), length > 0 ? size_t(length) : 0, &bmp));
    QB_TRY(flex_alloc(static_cast<long>(bmp.size()), bmp_out));
    std::memcpy(bmp_out->bytes(), bmp.data(), bmp.size());
    return Err();
  };
  // GIF and JPEG pictures copied to the clipboard go as BMP files too.
  clip.image_to_dib = [](int32_t type, const char* data, long length, FlexAnchor* bmp_out) -> Err {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    // Null data or a length of 0 or less counts as an empty picture, which is left to the
    // converters to judge.
    const size_t size = data && length > 0 ? size_t(length) : 0;
    if (type == kFileTypeJpeg) {
      FlexAnchor bmp;
      long made = 0;
      QB_TRY(jpeg_to_bmp(bytes, size, &bmp, &made));
      // The size made is reported apart from the block that holds it. A size of 0 or less, or
      // beyond the block, is refused, since the copy below would read past the end.
      if (made <= 0 || made > flex_size(&bmp)) return flex_free_pass(&bmp, err_bad_type(type));
      // Exactly the file's bytes.
      if (Err e = flex_alloc(made, bmp_out)) return flex_free_pass(&bmp, e);
      // Both addresses are asked for after the last allocation, so neither is held across one.
      std::memcpy(bmp_out->bytes(), bmp.bytes(), size_t(made));
      return flex_free(&bmp);
    }
    std::vector<uint8_t> bmp;
    // The type is tested first, so gif_to_bmp sees only GIF data. Another type and a GIF that
    // cannot be converted give the same error.
    if (type != kFileTypeGif || !gif_to_bmp(bytes, size, &bmp)) return err_bad_type(type);
    QB_TRY(flex_alloc(static_cast<long>(bmp.size()), bmp_out));
    std::memcpy(bmp_out->bytes(), bmp.data(), bmp.size());
    return Err();
  };
  // Metafiles pasted onto the clipboard go as enhanced metafiles: enhanced
  // bytes as they are once they read soundly, Windows ones converted.
  clip.emf_set_bits = [](bool enhanced, const char* data, long length, FlexAnchor* emf_out) -> Err {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    // The metafile readers take a 32-bit length, so a longer one is refused rather than cut short
    // by the casts below.
    if (!data || length <= 0 || uint64_t(length) > UINT32_MAX) return err_make(1, "ErMfEmpty");
    std::vector<uint8_t> emf;
    if (enhanced) {
      // The check comes before the copy, so unsound enhanced bytes leave with their error and
      // nothing is allocated for the caller.
      QB_TRY(emf_check(bytes, uint32_t(length)));
      emf.assign(bytes, bytes + length);
    } else {
      QB_TRY(wmf_to_emf(bytes, uint32_t(length), &emf));
    }
    // A conversion that succeeds but yields no bytes is reported like empty input, so no block of
    // size 0 is asked for.
    if (emf.empty()) return err_make(1, "ErMfEmpty");
    QB_TRY(flex_alloc(static_cast<long>(emf.size()), emf_out));
    std::memcpy(emf_out->bytes(), emf.data(), emf.size());
    return Err();
  };
  // Takes effect only now: until this call the converters were set in a local copy of the table.
  clip_services_install(std::move(clip));
  // The desktop's own sprites never move: their conversions are kept.
  sprite_cache_add_resident(wimp_sprites());
}
