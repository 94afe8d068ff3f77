/*
 * Moves data between the paste buffer and the system clipboard, translating between file types and
 * clipboard formats. An export opens and empties the clipboard, puts the data in the format of its
 * own type, and promises further formats for which it keeps a private copy in g_exported. When a
 * promised format is asked for, pastebuf_render converts that copy and puts the result. An import
 * takes the first wanted type that the clipboard has, copies its bytes out, closes the clipboard
 * and only then stores them in the paste buffer. The put functions neither open nor close the
 * clipboard; that is left to their callers.
 */
#include "host/clipboard/clip_exchange.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/base/bytes.h"
#include "host/clipboard/clip_services.h"
#include "host/files/filetype.h"
#include "host/files/keytext.h"
#include "host/text/line_ends.h"
#include "host/clipboard/pastebuf.h"
#include "host/clipboard/pseudo_types.h"
#include "host/services/upcalls.h"
#include "platform/clipboard.h"
#include "platform/dib_header.h"

namespace {

// A type without a standard format travels under this prefix and its number in hex, at least five
// digits wide: 0x123 becomes "RISCOS_00123". clip_format_of and clip_type_of must agree on this
// form.
constexpr char kRegisteredPrefix[] = "RISCOS_";
// Registered formats carry their data length in a little-endian word in front, so that store_typed
// can drop bytes that follow the data.
constexpr size_t kLengthWord = 4;

// The data of the last export that promised formats, kept so that what is
// rendered later is what was copied, whatever the paste buffer holds then.
struct Exported {
  // Negative means that nothing is kept, and render_exported then puts nothing.
  int32_t type = -1;
  FlexAnchor data;
  long length = 0;
};
Exported g_exported;

bool is_metafile(int32_t type) {
  return type == kTypeEnhMetafile || type == kTypeWinMetafile || type == kTypeWinMetafilePlaceable;
}

// A clipboard that refuses data is no error.
void put_bytes(uint32_t format, const void* data, size_t size) {
  clipboard_current()->put(format, data, size);
}

Err put_text(const char* text, long length) {
  FlexAnchor crlf;
  QB_TRY(flex_alloc(text_crlf_size(text, length), &crlf));
  // The 1 added to the converted length takes in the byte after the text, its terminator.
  put_bytes(kClipFormatText, crlf.bytes(), static_cast<size_t>(text_to_crlf(crlf.bytes(), text, length) + 1));
  return flex_free(&crlf);
}

Err put_bmp_file(const char* file, long length) {
  // The bitmap is the file without its file header; its own header must hold.
  uint32_t offset;
  // The length is tested first: it covers the two bytes read next and keeps the subtraction from
  // wrapping. The pixel offset itself is not needed, only whether one can be found.
  if (length < static_cast<long>(kBmpFileHeaderSize) || file[0] != 'B' || file[1] != 'M' ||
      !dib_pixel_offset(reinterpret_cast<const uint8_t*>(file) + kBmpFileHeaderSize,
                        static_cast<size_t>(length) - kBmpFileHeaderSize, &offset))
    return err_make(1, "ClipBmp");
  put_bytes(kClipFormatDib, file + kBmpFileHeaderSize, static_cast<size_t>(length) - kBmpFileHeaderSize);
  return Err();
}

Err put_metafile(int32_t type, const char* data, long length) {
  // Enhanced metafile bytes are kept exactly.
  if (type == kTypeEnhMetafile) {
    put_bytes(kClipFormatEnhMetafile, data, static_cast<size_t>(length));
    return Err();
  }
  FlexAnchor emf;
  // Both older metafile kinds are converted first, because they share the one enhanced metafile
  // format.
  QB_TRY(clip_services().emf_set_bits(false, data, length, &emf));
  put_bytes(kClipFormatEnhMetafile, emf.bytes(), static_cast<size_t>(flex_size(&emf)));
  return flex_free(&emf);
}

// Three bytes of data make a block of seven: 03 00 00 00 and then the data. With no data the block
// is the length word alone.
Err put_typed(uint32_t format, const char* data, long length) {
  FlexAnchor block;
  QB_TRY(flex_alloc(static_cast<long>(kLengthWord) + length, &block));
  put_le32(block.bytes(), static_cast<uint32_t>(length));
  if (length > 0) std::memcpy(block.bytes() + kLengthWord, data, static_cast<size_t>(length));
  put_bytes(format, block.bytes(), static_cast<size_t>(flex_size(&block)));
  return flex_free(&block);
}

// The formats rendered on request for data whose real type is `type`.
std::vector<uint32_t> promised_formats(int32_t type) {
  switch (type) {
    case kFileTypeGif:
    case kFileTypeSprite:
    case kFileTypeJpeg:
      return {kClipFormatDib, kClipFormatEnhMetafile};
    // clip_put has already put a BMP file as a DIB, and the other two types have no conversion to
    // a DIB in render_exported, so only the metafile is promised. A format added to this table
    // needs a branch there too.
    case kFileTypeBmp:
    case kFileTypeDraw:
    case kTypeLayoutData:
      return {kClipFormatEnhMetafile};
    default:
      return {};
  }
}

// The copy is filled before it is moved into g_exported, so a failed allocation leaves the record
// as it was.
Err keep_exported(int32_t type, const char* data, long length) {
  FlexAnchor copy;
  QB_TRY(flex_alloc(length, &copy));
  if (length > 0) std::memcpy(copy.bytes(), data, static_cast<size_t>(length));
  flex_move(&g_exported.data, &copy);
  g_exported.type = type;
  g_exported.length = length;
  return Err();
}

void forget_exported() {
  flex_free(&g_exported.data).ignore();
  g_exported.type = -1;
  g_exported.length = 0;
}

Err offer_promised(int32_t type, const FlexAnchor* anchor, long length) {
  // Done before any early return, so that data of an earlier export does not linger when this one
  // promises nothing.
  forget_exported();
  int real_type = type;
  uint32_t real_length = static_cast<uint32_t>(length);
  // Indirect data is offered by the named file's type; when that cannot be
  // learnt, by nothing more.
  if (keytext_lookup_fmt(type, anchor, 0, &real_length, &real_type)) return Err();
  const std::vector<uint32_t> formats = promised_formats(real_type);
  if (formats.empty()) return Err();
  // The type kept is the one given, not the real one. For indirect data the copy is thus the
  // file's name, and render_exported opens the file only when a format is asked for.
  QB_TRY(keep_exported(type, anchor->bytes(), length));
  Clipboard* clipboard = clipboard_current();
  clipboard->set_render_handler(pastebuf_render);
  for (uint32_t format : formats) clipboard->offer(format);
  return Err();
}

// A promised format that does not match the type found now puts nothing and gives no error. That
// can happen with indirect data, whose type is looked up again here.
Err render_exported(uint32_t format) {
  int32_t type = g_exported.type;
  const char* data = g_exported.data.bytes();
  long length = g_exported.length;
  if (type < 0) return Err();
  KeytextEntry* entry = nullptr;
  if (type == kTypeIndirect) {
    // The kept bytes are bounded by their length alone; the string supplies the terminator that
    // c_str() needs.
    const std::string name(data ? data : "", static_cast<size_t>(length));
    FlexAnchor* anchor = nullptr;
    int file_type = 0;
    uint32_t file_length = 0;
    QB_TRY(keytext_open(name.c_str(), &file_type, &anchor, &file_length, &entry));
    type = file_type;
    length = file_length;
    // These bytes belong to the opened entry, so it may be released only after the conversion
    // below.
    data = anchor->bytes();
  }
  Err e;
  FlexAnchor rendered;
  if (format == kClipFormatEnhMetafile) {
    e = clip_services().clip_render_metafile(type, data, length, &rendered);
    if (!e) put_bytes(kClipFormatEnhMetafile, rendered.bytes(), static_cast<size_t>(flex_size(&rendered)));
  } else if (format == kClipFormatDib && type == kFileTypeSprite) {
    e = clip_services().sprite_to_dib(data, length, &rendered);
    // The converted image comes as a whole BMP file; going through clip_put checks its headers and
    // strips the file header.
    if (!e) e = clip_put(kFileTypeBmp, rendered.bytes(), flex_size(&rendered));
  } else if (format == kClipFormatDib && (type == kFileTypeGif || type == kFileTypeJpeg)) {
    e = clip_services().image_to_dib(type, data, length, &rendered);
    if (!e) e = clip_put(kFileTypeBmp, rendered.bytes(), flex_size(&rendered));
  }
  // The rendered block is freed first and then the entry released, on success and failure alike,
  // with the error handed through both calls.
  return keytext_release(entry, flex_free_pass(&rendered, e));
}

Err store_text(const std::vector<uint8_t>& data) {
  // Text ends at its first NUL, or at the end of the data when there is none: "abc", a NUL and
  // further bytes store three characters. The search is skipped for an empty vector, whose data
  // pointer may be null.
  const void* nul = data.empty() ? nullptr : std::memchr(data.data(), 0, data.size());
  const size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data.data()) : data.size();
  QB_TRY(pastebuf_set_from(kFileTypeText, data.data(), static_cast<long>(length)));
  pastebuf_normalise_text();
  return Err();
}

// The inverse of put_bmp_file: a file header worked out from the bitmap is set in front of it,
// since the paste buffer holds bitmaps as BMP files.
Err store_dib(const std::vector<uint8_t>& dib) {
  uint8_t header[kBmpFileHeaderSize];
  if (!dib_file_header(dib.data(), dib.size(), header)) return err_make(1, "ClipBad");
  FlexAnchor file;
  QB_TRY(flex_alloc(static_cast<long>(kBmpFileHeaderSize + dib.size()), &file));
  std::memcpy(file.bytes(), header, kBmpFileHeaderSize);
  std::memcpy(file.bytes() + kBmpFileHeaderSize, dib.data(), dib.size());
  return flex_free_pass(&file, pastebuf_set(kFileTypeBmp, &file, 0, flex_size(&file)));
}

Err store_typed(int32_t type, const std::vector<uint8_t>& data) {
  if (data.size() < kLengthWord) return err_make(1, "ClipBad");
  // The length word is the sender's claim: never more than what came.
  uint64_t length = get_le32(data.data());
  // A word of 100 in a block of 10 bytes is cut to 6, while a word of 3 in a block of 16 stays 3
  // and the rest is ignored.
  if (length > data.size() - kLengthWord) length = data.size() - kLengthWord;
  return pastebuf_set_from(type, data.data() + kLengthWord, static_cast<long>(length));
}

}  // namespace

uint32_t clip_format_of(int32_t type) {
  if (type < 0) return 0;
  if (type == kFileTypeText) return kClipFormatText;
  if (type == kFileTypeBmp) return kClipFormatDib;
  // Three types share this format, so the way back through clip_type_of gives the enhanced type
  // for each of them.
  if (is_metafile(type)) return kClipFormatEnhMetafile;
  char name[32];
  std::snprintf(name, sizeof name, "%s%05X", kRegisteredPrefix, static_cast<unsigned>(type));
  return clipboard_register_format(name);
}

int32_t clip_type_of(uint32_t format) {
  if (format == kClipFormatText) return kFileTypeText;
  if (format == kClipFormatDib) return kFileTypeBmp;
  if (format == kClipFormatEnhMetafile) return kTypeEnhMetafile;
  const std::string name = clipboard_format_name(format);
  const size_t prefix = sizeof kRegisteredPrefix - 1;
  // One to eight digits may follow the prefix; eight is the most that type can take in without
  // overflowing.
  if (name.size() <= prefix || name.size() > prefix + 8 || name.compare(0, prefix, kRegisteredPrefix) != 0) return -1;
  uint32_t type = 0;
  for (size_t i = prefix; i < name.size(); ++i) {
    const int digit = hex_digit_value(static_cast<unsigned char>(name[i]));
    if (digit < 0) return -1;
    type = type * 16 + static_cast<uint32_t>(digit);
  }
  // Larger values would turn negative, which stands for no type.
  return type > 0x7FFFFFFF ? -1 : static_cast<int32_t>(type);
}

Err clip_put(int32_t type, const char* data, long length) {
  const uint32_t format = clip_format_of(type);
  if (format == 0 || length < 0) return Err();
  // A null pointer with length 0 asks for a promise instead of data. Empty data therefore needs a
  // non-null pointer, and a positive length needs real bytes.
  if (!data && length == 0) {
    clipboard_current()->offer(format);
    return Err();
  }
  if (format == kClipFormatText) return put_text(data, length);
  if (format == kClipFormatDib) return put_bmp_file(data, length);
  if (format == kClipFormatEnhMetafile) return put_metafile(type, data, length);
  return put_typed(format, data, length);
}

Err clip_export(int32_t type, const FlexAnchor* anchor, long length) {
  static const FlexAnchor kNoBlock;
  if (!anchor) anchor = &kNoBlock;
  if (length < 0 || length > flex_size(anchor)) return err_make(1, "ErBuffOv");
  Clipboard* clipboard = clipboard_current();
  // A clipboard that cannot be opened or emptied makes the export do nothing, without an error.
  if (!clipboard->open()) return Err();
  if (!clipboard->empty()) {
    clipboard->close();
    return Err();
  }
  // Data of length 0 is put as data, never mistaken for an offer.
  static const char kNothing = 0;
  Err e = clip_put(type, length > 0 ? anchor->bytes() : &kNothing, length);
  if (!e) e = offer_promised(type, anchor, length);
  clipboard->close();
  return e;
}

Err pastebuf_export() {
  int32_t kind;
  FlexAnchor* anchor;
  long length;
  pastebuf_get(&kind, &anchor, &length);
  if (kind < 0) return Err();
  return clip_export(kind, anchor, length);
}

// The list ends at a negative type and runs in order of preference. When nothing is got, the paste
// buffer is cleared, so a paste does not bring back older contents.
Err clip_import(const int32_t* types) {
  Clipboard* clipboard = clipboard_current();
  if (!clipboard->open()) {
    pastebuf_clear();
    return Err();
  }
  int32_t type = -1;
  for (const int32_t* t = types; t && *t >= 0; ++t) {
    const uint32_t format = clip_format_of(*t);
    if (format != 0 && clipboard->has(format)) {
      type = *t;
      break;
    }
  }
  std::vector<uint8_t> data;
  const bool got = type >= 0 && clipboard->get(clip_format_of(type), &data);
  // Asked while the clipboard is still open. With no type found the format is 0, so this stays
  // false.
  const bool refused = !got && clip_format_of(type) == kClipFormatText && clipboard->text_refused();
  clipboard->close();
  if (!got) {
    pastebuf_clear();
    return refused ? err_make(1, "ClipLatin1") : Err();
  }
  return clip_store_into_pastebuf(type, data);
}

Err pastebuf_import(const int32_t* types) { return clip_import(types); }

Err clip_store_into_pastebuf(int32_t type, const std::vector<uint8_t>& data) {
  switch (clip_format_of(type)) {
    case 0:
      return Err();
    case kClipFormatText:
      return store_text(data);
    case kClipFormatDib:
      return store_dib(data);
    case kClipFormatEnhMetafile:
      // The bytes are enhanced metafile data even when the caller asked for one of the older
      // kinds, so they are stored under the enhanced type.
      return pastebuf_set_from(kTypeEnhMetafile, data.data(), static_cast<long>(data.size()));
    default:
      return store_typed(type, data);
  }
}

void pastebuf_render(uint32_t format) {
  // Someone else asked: the program's data is touched in the program's turn.
  program_turn_enter();
  // The clipboard's request has no way to return an error, so it is reported here, still inside
  // the turn.
  err_report(render_exported(format)).ignore();
  program_turn_leave();
}

void pastebuf_render_all() {
  Clipboard* clipboard = clipboard_current();
  // A copy of the list is walked, as rendering may change what is pending.
  const std::vector<uint32_t> formats = clipboard->pending();
  if (formats.empty() || !clipboard->open()) return;
  for (uint32_t format : formats) pastebuf_render(format);
  clipboard->close();
}
