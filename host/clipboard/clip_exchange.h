// The paste buffer's exchange with the clipboard of other programs
// (platform/clipboard.h).
//
// A type travels in a clipboard format of its own:
//   &FFF text         the text format: lines ended by CR LF, CRs of the
//                     program's text dropped, NUL-terminated;
//   &69C BMP          the bitmap format: the BMP file without its 14-byte
//                     file header, which is built again on the way in;
//   metafile types    the enhanced metafile format: enhanced metafile bytes
//                     (Windows metafiles are converted by rendering);
//   any other type    the format registered as "RISCOS_%05X" (five
//                     upper-case hex digits of the type): a 4-byte
//                     little-endian length, then the data.
// Pictures are offered in further formats that are rendered only when
// someone asks: a GIF, sprite file or JPEG as a bitmap and a metafile; a
// BMP, Draw picture or layout data as a metafile.  Indirect data is offered
// by the type of the file it names.
//
// Data from other programs is not trusted: a length word is cut to the data
// that came with it, and a bitmap's header is checked before a file header
// is built for it.  Clipboard failures (it cannot be opened, it holds
// nothing wanted) are not errors.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "host/base/flex.h"

// The clipboard format of a type (0 for a negative type).
uint32_t clip_format_of(int32_t type);
// The type of a clipboard format, or -1.
int32_t clip_type_of(uint32_t format);

// Puts `length` bytes of `type` on the clipboard in the type's format,
// during an export or while a promised format is rendered.  No data with a
// length of 0 offers the format for rendering on request instead.
Err clip_put(int32_t type, const char* data, long length);

// Empties the clipboard and puts the data there, with the further formats
// of its type offered.
Err clip_export(int32_t type, const FlexAnchor* anchor, long length);
Err pastebuf_export();

// Fills the paste buffer from the clipboard with the data of the first type
// of `types` (a list ended by a negative value) that the clipboard holds,
// or clears the paste buffer when it holds none.  Damaged data is an error
// and leaves the paste buffer as it was.
Err clip_import(const int32_t* types);
Err pastebuf_import(const int32_t* types);
inline Err pastebuf_from_clipboard(const int32_t* types) { return pastebuf_import(types); }

// Stores `data`, as it came from the clipboard in the format of `type`,
// into the paste buffer.
Err clip_store_into_pastebuf(int32_t type, const std::vector<uint8_t>& data);

// Renders a promised format from the data last exported, when someone asks
// for it; a failure is reported (err_report).
void pastebuf_render(uint32_t format);
// Renders every format still promised, before the program leaves the
// clipboard.
void pastebuf_render_all();
