#include "desktop/core/template_file.h"

#include <cctype>
#include <cstring>

#include "desktop/core/dialog_registry.h"
#include "desktop/core/wimp_blocks.h"

namespace {

constexpr size_t kHeaderBytes = 16;
constexpr size_t kIndexEntryBytes = 24;
constexpr size_t kNameBytes = 12;
// The end of a string is looked for at most this far (its entry is the
// tighter bound in practice).
constexpr size_t kMaxStringSearch = size_t{1} << 20;

Err damaged(size_t entry) { return err_make(1, "TempBad", static_cast<int>(entry)); }

bool is_control(uint8_t c) { return c < 32; }

struct Entry {
  size_t offset;
  size_t size;
  int32_t type;
  const uint8_t* name;
};

// The number of index entries before the terminating one; a damaged file
// when the index runs off the end without one.
Err index_length(const uint8_t* file, size_t file_size, size_t* count) {
  if (file_size < kHeaderBytes) return damaged(0);
  for (size_t i = 0;; ++i) {
    const size_t at = kHeaderBytes + i * kIndexEntryBytes;
    if (at + 4 > file_size) return damaged(i);
    if (get_le32(file + at) == 0) {
      *count = i;
      return Err();
    }
    if (at + kIndexEntryBytes > file_size) return damaged(i);
  }
}

Entry read_entry(const uint8_t* file, size_t i) {
  const uint8_t* at = file + kHeaderBytes + i * kIndexEntryBytes;
  return {get_le32(at), get_le32(at + 4), get_le32s(at + 8), at + 12};
}

// Does the requested name (ended by NUL or a control character) match the
// entry's 12 name bytes?
bool name_matches(const char* wanted, const uint8_t* entry_name) {
  if (wanted[0] == '*') return true;
  size_t n = 0;
  while (n <= kNameBytes && !is_control(static_cast<uint8_t>(wanted[n]))) ++n;
  if (n == 0 || n > kNameBytes) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(wanted[i])) != std::tolower(entry_name[i])) return false;
  return n == kNameBytes || is_control(entry_name[n]);
}

// A window entry's data must lie in the file and hold every icon block.
Err check_window(const uint8_t* file, size_t file_size, const Entry& e, size_t index, size_t* block_size) {
  if (e.offset > file_size || e.size > file_size - e.offset || e.size < wimp::kHeaderSize) return damaged(index);
  const int32_t icons = get_le32s(file + e.offset + wimp::kIconCount);
  if (icons < 0 || static_cast<size_t>(icons) > (e.size - wimp::kHeaderSize) / wimp::kIconSize)
    return damaged(index);
  *block_size = wimp::window_size(icons);
  return Err();
}

// Copies the string at `offset` of the entry's data into the workspace,
// taking at least `room` bytes there, and gives its address word.
Err copy_string(const uint8_t* entry, size_t entry_size, int32_t offset, size_t room, TemplateWorkspace* ws,
                size_t index, uint32_t* word) {
  if (static_cast<size_t>(offset) >= entry_size) return damaged(index);
  if (ws == nullptr) return err_make(1, "flex2");
  const uint8_t* s = entry + offset;
  size_t limit = entry_size - static_cast<size_t>(offset);
  if (limit > kMaxStringSearch) limit = kMaxStringSearch;
  size_t len = 0;
  while (len < limit && !is_control(s[len])) ++len;
  if (len == limit) return damaged(index);  // no end inside the entry
  size_t at = 0;
  QB_TRY(ws->take(room > len + 1 ? room : len + 1, &at));
  std::memcpy(ws->base + at, s, len + 1);
  *word = addr32_make(ws->region, at);
  return Err();
}

// Makes the 12 data bytes at `data` (under `flags`) self-contained: inline
// text ended within its 12 bytes, indirected strings copied into the
// workspace.
Err fix_data(uint8_t* data, uint32_t flags, const uint8_t* entry, size_t entry_size, TemplateWorkspace* ws,
             size_t index) {
  if (!(flags & wimp::kIconIndirected)) {
    size_t i = 0;
    while (i < 12 && !is_control(data[i])) ++i;
    data[i < 12 ? i : 11] = 0;
    return Err();
  }
  const int32_t text = get_le32s(data), valid = get_le32s(data + 4), length = get_le32s(data + 8);
  uint32_t word;
  if (text > 1) {
    // The text gets its whole buffer: it may grow to the buffer's length.
    QB_TRY(copy_string(entry, entry_size, text, length > 0 ? static_cast<size_t>(length) : 0, ws, index, &word));
    put_le32(data, word);
  }
  if (valid > 1) {
    QB_TRY(copy_string(entry, entry_size, valid, 0, ws, index, &word));
    put_le32(data + 4, word);
  }
  return Err();
}

bool text_absent_or_empty(const uint8_t* icon) {
  const uint32_t flags = get_le32(icon + wimp::kIconFlags);
  if (!(flags & wimp::kIconText)) return true;
  size_t length = 0;
  return icon_text(icon + wimp::kIconData, flags, &length) == nullptr || length == 0;
}

// Group frames: the dialogue that shows a template draws its own, so a
// bordered, unfilled, textless icon and the caption across its top edge
// are made empty boxes.
// A coordinate moved left, wrapping as the stored 32-bit word does: a damaged
// template can hold any value.
int32_t left_of(int32_t x, uint32_t by) { return static_cast<int32_t>(static_cast<uint32_t>(x) - by); }

void hide_frames(uint8_t* block) {
  const int32_t count = wimp::icon_count(block);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* frame = wimp::icon(block, i);
    const uint32_t flags = get_le32(frame + wimp::kIconFlags);
    if ((flags & 0x26) != wimp::kIconBorder || !text_absent_or_empty(frame)) continue;
    const int32_t fx0 = wimp::word(frame, 0), fx1 = wimp::word(frame, 8), fy1 = wimp::word(frame, 12);
    for (int32_t j = i + 1; j < count; ++j) {
      uint8_t* caption = wimp::icon(block, j);
      const int32_t cx0 = wimp::word(caption, 0), cy0 = wimp::word(caption, 4), cx1 = wimp::word(caption, 8),
                    cy1 = wimp::word(caption, 12);
      if (cx0 > fx0 && cx1 < fx1 && cy0 < fy1 && cy1 > fy1) {
        wimp::set_word(caption, 8, left_of(cx0, 100));
        break;
      }
    }
    wimp::set_word(frame, 8, left_of(fx0, 100));
  }
}

}  // namespace

Err TemplateWorkspace::attach(char* b, size_t s) {
  base = b;
  size = s;
  used = 0;
  return addr32_region_add(b, s, &region);
}

void TemplateWorkspace::detach() {
  addr32_region_remove(region);
  *this = TemplateWorkspace();
}

Err TemplateWorkspace::take(size_t bytes, size_t* offset) {
  if (base == nullptr || bytes > size - used) return err_make(1, "flex2");
  *offset = used;
  used += bytes;
  return Err();
}

const char* icon_text(const uint8_t* data, uint32_t flags, size_t* length) {
  *length = 0;
  const char* text;
  size_t room;
  if (flags & wimp::kIconIndirected) {
    text = addr32_resolve(get_le32(data), &room);
    if (text == nullptr) return nullptr;
  } else {
    text = reinterpret_cast<const char*>(data);
    room = 12;
  }
  size_t n = 0;
  while (n < room && !is_control(static_cast<uint8_t>(text[n]))) ++n;
  *length = n;
  return text;
}

Err template_load_from(const uint8_t* file, size_t file_size, TemplateLoad* load) {
  size_t count;
  QB_TRY(index_length(file, file_size, &count));
  for (size_t i = load->position > 0 ? static_cast<size_t>(load->position) : 0; i < count; ++i) {
    const Entry e = read_entry(file, i);
    if (e.type != 1 || !name_matches(load->name, e.name)) continue;

    size_t block_size;
    QB_TRY(check_window(file, file_size, e, i, &block_size));
    if (load->buffer == nullptr || load->buffer_size < block_size) return err_make(1, "flex2");

    size_t n = 0;
    while (n < kNameBytes && !is_control(e.name[n])) ++n;
    std::memcpy(load->name, e.name, n);
    load->name[n] = '\0';

    const uint8_t* entry = file + e.offset;
    uint8_t* block = load->buffer;
    std::memcpy(block, entry, block_size);
    QB_TRY(fix_data(block + wimp::kTitleData, wimp::uword(block, wimp::kTitleFlags), entry, e.size,
                    load->workspace, i));
    for (int32_t k = 0; k < wimp::icon_count(block); ++k) {
      uint8_t* icon = wimp::icon(block, k);
      QB_TRY(fix_data(icon + wimp::kIconData, wimp::uword(icon, wimp::kIconFlags), entry, e.size, load->workspace,
                      i));
    }
    hide_frames(block);
    load->position = static_cast<int32_t>(i + 1);
    return dialog_registry_add(block, load->name);
  }
  load->position = 0;
  return Err();
}

Err template_entry_size(const uint8_t* file, size_t file_size, const char* name, size_t* size_out) {
  *size_out = 0;
  size_t count;
  QB_TRY(index_length(file, file_size, &count));
  for (size_t i = 0; i < count; ++i) {
    const Entry e = read_entry(file, i);
    if (e.type == 1 && name_matches(name, e.name)) return check_window(file, file_size, e, i, size_out);
  }
  return Err();
}
