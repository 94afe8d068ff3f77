/*
 * Keeps a linked list of use-counted entries, so that holders of the same file or library graphic
 * share one loaded copy. keytext_open finds or links an entry by name, counts a use, loads it by
 * the form of its name and prepares the data when an anchor is asked for; keytext_release takes
 * the use back. A graphic's entry holds a use of its library's index entry, which keeps the
 * library file open for reading. Anchors given out point into entries, so they must not outlive
 * the caller's use.
 */
#include "host/files/keytext.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "host/files/file_load.h"
#include "host/files/filetype.h"
#include "host/files/graphic_library.h"
#include "host/text/line_ends.h"
#include "host/files/riscos_names.h"
#include "host/files/windfile.h"

// An entry goes from new to loaded (type, data and length set) to prepared (text cleaned, NUL
// added). Entries are allocated singly and linked, which keeps the address of `data` fixed while
// others come and go.
struct KeytextEntry {
  KeytextEntry* next = nullptr;
  KeytextEntry* base = nullptr;  // a graphic's library index, held with one use
  WindHandle library = 0;        // an index's library file, open while it lives
  uint64_t library_size = 0;
  int type = 0;
  FlexAnchor data;
  uint32_t length = 0;
  int uses = 0;
  bool loaded = false;
  bool prepared = false;
  bool named = true;  // entries made from a block are never found by name
  std::string name;
};

namespace {

KeytextEntry* g_first = nullptr;  // newest first

constexpr size_t kNoKey = std::string::npos;

// Where the "@" that starts a key lies, or kNoKey for an ordinary file: a
// "." (or a host separator) after the last "@" makes it part of a folder
// or file name.
size_t key_marker(const std::string& name) {
  // "Lib@Tree" and "Lib@" both give 3, the latter with nothing after the marker, while "a@b/file"
  // gives kNoKey.
  const size_t at = name.rfind('@');
  if (at == std::string::npos) return kNoKey;
  if (name.find_first_of("./\\", at + 1) != std::string::npos) return kNoKey;
  return at;
}

// Folds A to Z alone; accented Latin-1 letters are compared as they are.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// File names match without regard to case; a graphic's key matches
// exactly, as the library itself matches it.
bool names_match(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The marker must lie at the same place in both names. "LIB@Tree" matches "lib@Tree" but not
  // "lib@tree", as the text from the "@" on is compared exactly.
  const size_t key = key_marker(a);
  if (key != key_marker(b)) return false;
  const size_t folded = key == kNoKey ? a.size() : key;
  for (size_t i = 0; i < folded; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return a.compare(folded, std::string::npos, b, folded, std::string::npos) == 0;
}

KeytextEntry* find(const std::string& name) {
  for (KeytextEntry* e = g_first; e; e = e->next)
    if (e->named && names_match(e->name, name)) return e;
  return nullptr;
}

void link(KeytextEntry* e) {
  e->next = g_first;
  g_first = e;
}

void unlink(KeytextEntry* e) {
  // `p` points at the link that leads to an entry, so removing the first one needs no special
  // case.
  for (KeytextEntry** p = &g_first; *p; p = &(*p)->next) {
    if (*p == e) {
      *p = e->next;
      return;
    }
  }
}

// The host path of a name: variables expanded and each component in the
// spelling the host has.
Err host_path(const std::string& name, std::string* out) {
  const size_t size = name.size() + 4096;
  std::vector<char> buffer(size);
  QB_TRY(path_expand(name.c_str(), buffer.data(), size));
  *out = buffer.data();
  return Err();
}

Err load_file(KeytextEntry* e) {
  std::string path;
  QB_TRY(host_path(e->name, &path));
  // Loaded into locals, so the entry changes only after the whole load has succeeded; load_index
  // and load_graphic do the same with their data.
  FlexAnchor data;
  int type = 0;
  uint32_t length = 0;
  QB_TRY(file_load_whole(path.c_str(), &type, &data, &length));
  flex_move(&e->data, &data);
  e->type = type;
  e->length = length;
  return Err();
}

LibraryReader library_reader(WindHandle file, const std::string& library) {
  return [file, library](void* buffer, uint32_t count, uint64_t offset) -> Err {
    // `left` goes in as the bytes wanted and comes back as the bytes not read. The reader holds a
    // copy of the handle but doesn't own it, so the file must stay open while the reader is in
    // use.
    uint32_t left = count;
    QB_TRY(windfile_getbytesatex(file, buffer, &left, &offset));
    // The size was checked when the index was read: a short read means the
    // file has changed under us.
    if (left != 0) return err_make(1, "BadLibGr", library.c_str());
    return Err();
  };
}

Err load_index(KeytextEntry* e, const std::string& library) {
  std::string path;
  QB_TRY(host_path(library, &path));
  WindHandle file = 0;
  QB_TRY(windfile_open(kOpenRead, path.c_str(), &file));
  uint64_t size = 0;
  FlexAnchor index;
  uint32_t length = 0;
  Err err = windfile_size(file, &size);
  if (!err)
    err = graphic_library_load_index(library.c_str(), size, library_reader(file, library), &index, &length);
  if (err) return windfile_close(&file, flex_free_pass(&index, err));
  flex_move(&e->data, &index);
  // From here the entry owns the open file: load_graphic reads through this handle, and
  // keytext_release closes it.
  e->library = file;
  e->library_size = size;
  e->type = kTypeGraphicIndex;
  e->length = length;
  return Err();
}

Err ensure_loaded(KeytextEntry* e);

Err load_graphic(KeytextEntry* e, const std::string& library, const std::string& key) {
  // Passing `&e->base` keeps the use, so the index and its file outlast this call until
  // keytext_release drops them. No anchor is asked for, so the index isn't prepared as text.
  if (!e->base) QB_TRY(keytext_open((library + "@").c_str(), nullptr, nullptr, nullptr, &e->base));
  KeytextEntry* index = e->base;
  QB_TRY(ensure_loaded(index));
  FlexAnchor data;
  int type = 0;
  uint32_t length = 0;
  QB_TRY(graphic_library_load_graphic(
      library.c_str(), index->library_size, reinterpret_cast<const uint8_t*>(index->data.bytes()),
      index->length, key.c_str(), library_reader(index->library, library), &data, &type, &length));
  flex_move(&e->data, &data);
  e->type = type;
  e->length = length;
  return Err();
}

Err ensure_loaded(KeytextEntry* e) {
  if (e->loaded) return Err();
  const size_t at = key_marker(e->name);
  if (at == kNoKey) {
    QB_TRY(load_file(e));
  } else if (at + 1 == e->name.size()) {
    QB_TRY(load_index(e, e->name.substr(0, at)));
  } else {
    QB_TRY(load_graphic(e, e->name.substr(0, at), e->name.substr(at + 1)));
  }
  // Set after a successful load, so a failure leaves the entry unloaded. The new data is raw,
  // hence `prepared` is cleared for ensure_ready to act on.
  e->loaded = true;
  e->prepared = false;
  return Err();
}

Err ensure_ready(KeytextEntry* e, bool prepared) {
  QB_TRY(ensure_loaded(e));
  if (prepared && !e->prepared) QB_TRY(keytext_make_text(e));
  return Err();
}

void give_out(KeytextEntry* e, int* type_out, FlexAnchor** anchor_out, uint32_t* length_out) {
  if (type_out) *type_out = e->type;
  if (anchor_out) *anchor_out = &e->data;
  if (length_out) *length_out = e->length;
}

}  // namespace

Err keytext_open(const char* name, int* type_out, FlexAnchor** anchor_out, uint32_t* length_out,
                 KeytextEntry** entry_out) {
  if (entry_out) *entry_out = nullptr;
  KeytextEntry* e = find(name);
  if (!e) {
    e = new KeytextEntry;
    e->name = name;
    link(e);
  }
  // Counted before loading, so that keytext_release can undo it on failure: a new entry falls to 0
  // and is freed, while one with other holders stays.
  ++e->uses;
  if (Err err = ensure_ready(e, anchor_out != nullptr)) return keytext_release(e, err);
  if (entry_out) {
    give_out(e, type_out, anchor_out, length_out);
    *entry_out = e;
    return Err();
  }
  // Nobody holds the entry: the caller only learns its type and length.
  give_out(e, type_out, nullptr, length_out);
  // The release below may delete the entry and the anchor inside it, so no anchor is given.
  if (anchor_out) *anchor_out = nullptr;
  return keytext_release(e, Err());
}

Err keytext_get_text(KeytextEntry* entry, int* type_out, FlexAnchor** anchor_out, uint32_t* length_out) {
  QB_TRY(ensure_ready(entry, true));
  give_out(entry, type_out, anchor_out, length_out);
  return Err();
}

Err keytext_release(KeytextEntry* entry, Err error) {
  // The null test ends the recursion: a graphic releases the index in its `base`, and an index has
  // a null `base`.
  if (!entry || --entry->uses > 0) return error;
  unlink(entry);
  error = keytext_release(entry->base, error);
  error = windfile_close(&entry->library, error);
  flex_free(&entry->data).ignore();
  delete entry;
  return error;
}

Err keytext_new_from_block(int type, const FlexAnchor* anchor, uint32_t offset, uint32_t length,
                           KeytextEntry** entry_out, FlexAnchor** anchor_out) {
  *entry_out = nullptr;
  // The length limit leaves room for the extra NUL byte in a signed 32-bit size.
  if (uint64_t{offset} + length > static_cast<uint64_t>(flex_size(anchor)) || length >= 0x7FFFFFFF)
    return err_make(1, "ErBuffOv");
  auto* e = new KeytextEntry;
  if (Err err = flex_alloc(static_cast<long>(length) + 1, &e->data)) {
    delete e;
    return err;
  }
  if (length > 0) std::memcpy(e->data.bytes(), anchor->bytes() + offset, length);
  e->data.bytes()[length] = '\0';
  e->type = type;
  e->length = length;
  e->uses = 1;
  // Marked as loaded and prepared, so keytext_get_text neither looks for a file nor strips
  // carriage returns; the copy keeps the bytes as given.
  e->loaded = e->prepared = true;
  e->named = false;
  link(e);
  *entry_out = e;
  if (anchor_out) *anchor_out = &e->data;
  return Err();
}

Err keytext_lookup_fmt(int type, const FlexAnchor* anchor, uint32_t offset, uint32_t* length_inout,
                       int* type_out) {
  *type_out = type;
  if (type != kTypeIndirect) return Err();
  if (uint64_t{offset} + *length_inout > static_cast<uint64_t>(flex_size(anchor)))
    return err_make(1, "ErBuffOv");
  const char* bytes = *length_inout ? anchor->bytes() + offset : "";
  const std::string name(bytes, strnlen(bytes, *length_inout));
  int real_type = 0;
  uint32_t length = 0;
  // On entry the length was that of the name; from here it is that of the data. Without an anchor
  // nothing is prepared, so a text file gives its length as loaded, unless a holder has already
  // had it prepared.
  QB_TRY(keytext_open(name.c_str(), &real_type, nullptr, &length, nullptr));
  *type_out = real_type;
  *length_inout = length;
  return Err();
}

bool keytext_has_key(const KeytextEntry* entry) {
  return entry && entry->name.find('@') != std::string::npos;
}

Err keytext_make_text(KeytextEntry* entry) {
  // Folders, application directories among them, have no data to prepare.
  if (entry->type == kTypeApplication || entry->type == kFileTypeDirectory) {
    entry->prepared = true;
    return Err();
  }
  // Grown first, as the NUL needs a byte past the data. In a text file the four bytes "a", CR, LF,
  // "b" become three with the NUL at byte 3, so an entry's length can shrink when its text is
  // first asked for.
  QB_TRY(flex_realloc(static_cast<long>(entry->length) + 1, &entry->data));
  if (entry->type == kFileTypeText) entry->length = static_cast<uint32_t>(
        text_strip_cr(entry->data.bytes(), static_cast<long>(entry->length)));
  entry->data.bytes()[entry->length] = '\0';
  entry->prepared = true;
  return Err();
}

bool draw_file_bbox(const FlexAnchor* anchor, uint32_t offset, int32_t box_out[4]) {
  // The last of the four words starts at 36 and ends at 40. On false `box_out` is left untouched.
  if (uint64_t{offset} + 40 > static_cast<uint64_t>(flex_size(anchor))) return false;
  const char* bytes = anchor->bytes() + offset;
  for (int i = 0; i < 4; ++i) box_out[i] = get_le32s(bytes + 24 + 4 * i);
  return true;
}

int keytext_entry_count() {
  // Counts entries made from blocks too, as they are on the same list.
  int n = 0;
  for (KeytextEntry* e = g_first; e; e = e->next) ++n;
  return n;
}

int keytext_use_count(const KeytextEntry* entry) { return entry ? entry->uses : 0; }
