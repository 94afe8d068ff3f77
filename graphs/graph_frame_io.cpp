/*
 * Moves contents between files and the first selected frame of a graph's page. Import reads the
 * file's type and length, turns the bytes into a frame value, sets it, and refits a text frame
 * before the window is redrawn. Export turns the frame's contents into bytes by filter index and
 * saves them with a file type; each metafile it makes passes through an enhanced metafile on the
 * way. The byte conversions need no graph or page, so they can be called alone.
 */
#include "graphs/graph_frame_io.h"

#include <algorithm>
#include <cstdint>

#include "dbwindows/clipboard/picture_metafile.h"
#include "desktop/core/desktop_services.h"
#include "host/files/file_ops.h"
#include "host/files/filetype.h"
#include "host/text/utf8.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/layout_object_box.h"
#include "graphs/graph_layout.h"
#include "render/metafiles/emf_to_wmf.h"
#include "render/metafiles/metafile_header.h"
#include "render/images/sprite_dib.h"
#include "render/metafiles/wmf_play.h"
#include "graphs/layer.h"

namespace qb::graphs {

namespace {

// Files larger than this are not read into a frame.
constexpr uint32_t kMostBytes = 64u << 20;

// File types and value types share these codes: graph_frame_value_of stores an accepted file type
// directly as the value type, so a new picture kind must be listed here first.
bool picture_type(int32_t type) {
  switch (type) {
    case kValueDraw: case kValueSprite: case kValueBmp: case kValueJpeg: case kValueGif: case kValueEmf:
    case kValueWmf: case kValueWmfB:
      return true;
    default:
      return false;
  }
}

// Text as a frame holds it: Latin-1 with LF line ends and no codes.
std::string frame_text_of(const std::vector<uint8_t>& file) {
  const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
  std::string text;
  // Bytes that are not valid UTF-8 are kept one for one as Latin-1. The conversion's error is
  // dropped, so the import goes on with whatever text it gave.
  if (utf8_is_valid(bytes)) utf8_to_latin1(bytes, &text).ignore();
  else text.assign(bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that Latin-1 letters from 128 up pass the test against 32 instead of counting
    // as negative.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      out += '\n';
      // The CR has already given the line feed, so its LF is skipped: "a\r\nb" becomes "a\nb", not
      // two line ends.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n' || c >= 32) {
      out += char(c);
    } else {
      out += ' ';
    }
  }
  return out;
}

// The contents as an enhanced metafile: their own when they are one.
Err enhanced_of(int32_t type, const std::string& contents, std::vector<uint8_t>* emf) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(contents.data());
  const auto length = static_cast<uint32_t>(contents.size());
  if (type == kValueEmf) {
    emf->assign(bytes, bytes + length);
    return Err();
  }
  // The bytes, not the type, decide whether there is a header to skip, for both codes alike. The
  // length is tested first so that a short file is not read past its end.
  if (type == kValueWmf || type == kValueWmfB) {
    // A placeable file starts with its 22-byte header.
    const bool placeable = length >= 22 && bytes[0] == 0xD7 && bytes[1] == 0xCD && bytes[2] == 0xC6 &&
                           bytes[3] == 0x9A;
    return placeable ? wmf_to_emf(bytes + 22, length - 22, emf) : wmf_to_emf(bytes, length, emf);
  }
  return picture_record_metafile(type, bytes, contents.size(), emf);
}

// Goes by way of the enhanced form whatever the source, so a new picture type needs only a way
// into enhanced_of to gain all the metafile kinds.
Err metafile_bytes(int32_t type, const std::string& contents, uint32_t kind, std::vector<uint8_t>* out,
                   int32_t* file_type) {
  std::vector<uint8_t> emf;
  QB_TRY(enhanced_of(type, contents, &emf));
  *file_type = kFileTypeMetafile;
  return metafile_file_from_emf(kind, emf, out);
}

// A text frame sized to its new text: as wide as its widest line (laid
// out first across the whole page) and as tall as its lines, from the same
// top, growing about the side its alignment holds.
Err fit_text(LayoutObject* o, uint32_t window) {
  LayoutFrame* f = o->frame;
  const TextStyle& s = f->style;
  const int32_t old[4] = {o->box[0], o->box[1], o->box[2], o->box[3]};
  constexpr int32_t kPageWidth = 420983;  // millipoints
  // Only the right side moves out, so lines that wrapped in the old narrow box are measured at up
  // to the page's width.
  const int32_t wide[4] = {old[0], old[1], old[0] + kPageWidth, old[3]};
  frame_set_box(f, wide);
  QB_TRY(frame_relayout(f, window));
  int64_t widest = 0;
  for (int32_t i = 0; i < f->line_total && i < int32_t(f->lines.size()); ++i)
    widest = std::max<int64_t>(widest, f->lines[i].width);
  const int64_t margins_x = int64_t(s.line_box[2]) - s.line_box[0], margins_y = int64_t(s.line_box[3]) - s.line_box[1];
  // The slack is a sixteenth of the widest line but at least 1500: a line of 48000 gets 3000, one
  // of 16000 gets 1500 rather than 1000.
  const int64_t width = widest + std::max<int64_t>(1500, widest / 16) + margins_x;
  // At least one line and a spacing of at least 1 are counted, so empty text still leaves a box
  // with some height.
  const int64_t height = int64_t(std::max(1, f->line_total)) * std::max(s.line_spacing, 1) + margins_y;
  int64_t x0 = old[0];
  // With an old box from 10000 to 30000 and a new width of 12000, centred text starts at 14000,
  // right-aligned text at 18000, and other text stays at 10000.
  if (s.align == 1) x0 = (int64_t(old[0]) + old[2] - width) / 2;
  else if (s.align == 2) x0 = int64_t(old[2]) - width;
  // Half the 32-bit range on either side, so that the difference of two clamped sides still fits
  // in an int32_t.
  const auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  const int32_t box[4] = {clamp(x0), clamp(int64_t(old[3]) - height), clamp(x0 + width), old[3]};
  // Takes back the trial width, so that the resize starts from the object's old box.
  frame_set_box(f, old);
  return layout_object_resize_redraw(o, box, window);
}

}  // namespace

// The first match in list order wins when several frames are selected. Import, export and the
// queries below each ask again, so they follow the selection of the moment.
LayoutObject* graph_frame_selected(Graph& g) {
  for (LayoutObject* o = g.layout ? g.layout->objects : nullptr; o; o = o->next)
    if (o->frame && layout_object_is_selected(o)) return o;
  return nullptr;
}

bool graph_frame_can_import(Graph& g) { return graph_frame_selected(g) != nullptr; }

bool graph_frame_can_export(Graph& g) {
  const LayoutObject* o = graph_frame_selected(g);
  return o && !o->frame->text.empty();
}

// 0 is also the kind of a text frame, so a caller that must tell text from no selection needs
// graph_frame_can_import.
uint32_t graph_frame_kind(Graph& g) {
  const LayoutObject* o = graph_frame_selected(g);
  return o ? frame_value_kind(o->frame, o->frame->value_type) : 0;
}

int32_t graph_frame_contents_type(Graph& g) {
  const LayoutObject* o = graph_frame_selected(g);
  return o ? o->frame->value_type : -1;
}

// A refused type leaves both outputs untouched, which lets import stop before it changes the
// frame.
Err graph_frame_value_of(int32_t type, const std::vector<uint8_t>& file, int32_t* value_type, std::string* value) {
  if (type == kFileTypeText || type == kFileTypeCsv) {
    *value_type = kValueText;
    *value = frame_text_of(file);
    return Err();
  }
  if (!picture_type(type)) return err_make(1, "GrFrType");
  *value_type = type;
  value->assign(file.begin(), file.end());
  return Err();
}

Err graph_frame_import(Graph* g, const char* path) {
  LayoutObject* o = graph_frame_selected(*g);
  if (!o) return Err();
  // The host's file calls take the program's Latin-1 names as they are.
  int type = -1;
  uint32_t length = 0;
  QB_TRY(file_read_catinfo(path, &type, nullptr, nullptr, &length));
  if (type < 0 || type == kFileTypeDirectory) return windfile_type_error(path, type < 0 ? 0 : 2);
  // Tested on the catalogue's length, before the buffer is allocated.
  if (length > kMostBytes) return err_make(1, "GrFrBig");
  std::vector<uint8_t> file(length);
  if (length) QB_TRY(windfile_load(path, file.data(), length));
  int32_t value_type = 0;
  std::string value;
  QB_TRY(graph_frame_value_of(type, file, &value_type, &value));
  QB_TRY(frame_set_text(o->frame, value_type, value.data(), long(value.size()), 0));
  // Frames of the picture style keep their box even for text. The refit gets window 0, as the
  // whole window is redrawn just below.
  if (value_type == kValueText && o->style_number != kGraphPictureStyle) QB_TRY(fit_text(o, 0));
  return g->window ? wimp_force_redraw_all(g->window) : Err();
}

Err graph_frame_export_bytes(int32_t type, const std::string& contents, int index, std::vector<uint8_t>* out,
                             int32_t* file_type) {
  out->clear();
  *file_type = type;
  const auto as_is = [&]() {
    out->assign(contents.begin(), contents.end());
    return Err();
  };
  switch (type) {
    case kValueText: {
      if (index != 1) return as_is();
      const std::string utf8 = latin1_to_utf8(contents);
      for (const char c : utf8) {
        // Dropping CRs before adding one to each LF keeps existing CR LF pairs from doubling.
        if (c == '\r') continue;
        if (c == '\n') out->push_back('\r');
        out->push_back(static_cast<uint8_t>(c));
      }
      *file_type = kFileTypeText;
      return Err();
    }
    case kValueDraw:
    case kValueBmp: {
      constexpr uint32_t kKinds[] = {kMetafileWindows, kMetafilePlaceable, kMetafileEnhanced};
      // Filter 1 is the plain copy, so the kinds start at 2: index 3 takes kKinds[1], the
      // placeable form.
      if (index >= 2 && index <= 4) return metafile_bytes(type, contents, kKinds[index - 2], out, file_type);
      return as_is();
    }
    case kValueSprite: {
      if (index == 2) {
        *file_type = kFileTypeBmp;
        return sprite_file_first_bmp(reinterpret_cast<const uint8_t*>(contents.data()), contents.size(), out);
      }
      constexpr uint32_t kKinds[] = {kMetafileWindows, kMetafilePlaceable, kMetafileEnhanced};
      // The bitmap filter takes index 2, which moves the metafiles up by one against the Draw and
      // bitmap case.
      if (index >= 3 && index <= 5) return metafile_bytes(type, contents, kKinds[index - 3], out, file_type);
      return as_is();
    }
    case kValueEmf: {
      constexpr uint32_t kKinds[] = {kMetafileEnhanced, kMetafileWindows, kMetafilePlaceable};
      // Index 1 is converted too and gets the metafile file type, while an index out of range
      // copies the bytes under the contents' own type.
      if (index >= 1 && index <= 3) return metafile_bytes(type, contents, kKinds[index - 1], out, file_type);
      return as_is();
    }
    case kValueWmf:
    case kValueWmfB: {
      constexpr uint32_t kKinds[] = {kMetafilePlaceable, kMetafileWindows, kMetafileEnhanced};
      if (index >= 1 && index <= 3) return metafile_bytes(type, contents, kKinds[index - 1], out, file_type);
      return as_is();
    }
    default:
      return as_is();
  }
}

Err graph_frame_export(Graph* g, const char* path, int index) {
  const LayoutObject* o = graph_frame_selected(*g);
  if (!o || o->frame->text.empty()) return Err();
  std::vector<uint8_t> bytes;
  int32_t type = 0;
  // The bytes are complete in memory before the save begins, so a failed conversion does not touch
  // the target.
  QB_TRY(graph_frame_export_bytes(o->frame->value_type, o->frame->text, index, &bytes, &type));
  // Types beyond the twelve bits (the metafiles' own codes) record none.
  return windfile_save_typed(path, type >= 0 && type <= 0xFFF ? type : kFileTypeMetafile, bytes.data(),
                             static_cast<uint32_t>(bytes.size()));
}

}  // namespace qb::graphs
