/*
 * Turns the bytes of a GIF into a run of composed pictures, each handed to a callback. Reading
 * takes two walks over the same blocks: the first finds a canvas that covers every image, and the
 * second composes. For each image the second walk clears the one before where asked, orders the
 * rows, decompresses the data, fits the colours into the canvas palette or widens the canvas,
 * paints, and calls back. Canvas, mask and palette live on from image to image, so these steps
 * must keep their order.
 */
#include "render/films/gif_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "render/films/film_message.h"
#include "render/films/lzw_picture.h"

namespace {

constexpr size_t kScreenEnd = 13;  // header 6 + logical screen 7
constexpr size_t kDescriptorSize = 10;

uint32_t le16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// An RGB triple as a palette word 0xBBGGRR00.
uint32_t rgb_word(const uint8_t* p) {
  // Red 0x11, green 0x22, blue 0x33 gives 0x33221100; shifted right by 8, the same word is the
  // canvas's 32-bit pixel 0x00332211.
  return (static_cast<uint32_t>(p[2]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[0]) << 8);
}

// Points into the file's bytes and owns nothing, so the data must outlive it.
struct ColourTable {
  const uint8_t* rgb = nullptr;
  uint32_t count = 0;  // entries inside the data
  // Indices past the table read black.
  uint32_t word(uint32_t i) const { return i < count ? rgb_word(rgb + 3 * i) : 0; }
};

struct ControlExtension {
  bool present = false;
  uint8_t flags = 0;
  uint32_t delay = 0;
  uint8_t transparent = 0;
  bool has_transparent() const { return present && (flags & 1); }
  // Flags 0x09 hold the transparent bit and disposal 2.
  int disposal() const { return (flags >> 2) & 7; }
};

struct ImageBlock {
  uint32_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  ColourTable local;
  bool has_local = false;
  int min_code_size = 0;
  size_t data = 0;  // the first sub-block's size byte
  size_t next = 0;  // just past the sub-blocks
};

// The file, read with bounds.
class GifData {
 public:
  GifData(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  size_t size() const { return n_; }
  uint8_t at(size_t i) const { return p_[i]; }
  const uint8_t* ptr(size_t i) const { return p_ + i; }
  bool has(size_t at, size_t count) const { return at <= n_ && count <= n_ - at; }

  // Past the sub-blocks that start at `at` (a size byte each, 0 ends them).
  size_t skip_sub_blocks(size_t at) const {
    while (at < n_) {
      const size_t n = p_[at++];
      if (n == 0) break;
      // A sub-block that claims more than is left ends at n_, so the answer never passes the end
      // of the data.
      at = n <= n_ - at ? at + n : n_;
    }
    return at;
  }

  // A colour table of `entries` RGB triples at `at`, cut at the data's end.
  ColourTable table(size_t at, uint32_t entries) const {
    ColourTable t;
    if (at > n_) return t;
    t.rgb = p_ + at;
    // Only whole triples count: 256 entries asked for with 100 bytes left give 33.
    t.count = static_cast<uint32_t>(std::min<size_t>(entries, (n_ - at) / 3));
    return t;
  }

  // The image block at `at` (its 0x2C); false when the data ends before its
  // minimum code size.
  bool image(size_t at, ImageBlock* img) const {
    if (!has(at, kDescriptorSize)) return false;
    const uint8_t* d = p_ + at;
    img->left = le16(d + 1);
    img->top = le16(d + 3);
    img->width = le16(d + 5);
    img->height = le16(d + 7);
    const uint8_t flags = d[9];
    img->interlaced = flags & 0x40;
    size_t pos = at + kDescriptorSize;
    img->has_local = flags & 0x80;
    if (img->has_local) {
      // Flags 0x87 mean a local table of 2 << 7 = 256 entries, 768 bytes; 0x80 means 2 entries.
      const uint32_t entries = 2u << (flags & 7);
      img->local = table(pos, entries);
      pos = std::min(n_, pos + 3 * size_t{entries});
    }
    if (pos >= n_) return false;
    img->min_code_size = p_[pos];
    img->data = pos + 1;
    img->next = skip_sub_blocks(pos + 1);
    return true;
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

// Null on failure instead of an exception. The elements are left uninitialised, and a request for
// none still gives a real block, so null can only mean that memory ran out.
template <class T>
std::unique_ptr<T[]> allocate(size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n ? n : 1]);
}

// One reader serves one read(): the canvas, the palette and the pending control extension carry
// over and are not reset.
class GifReader {
 public:
  GifReader(const GifData& data, PictureScreenCallback screen, PictureFrameCallback frame, void* context)
      : d_(data), screen_cb_(screen), frame_cb_(frame), context_(context) {}

  int read();

 private:
  bool read_screen();
  void prescan_size();
  size_t read_extension(size_t at);
  bool image(const ImageBlock& img);
  bool decode(const ImageBlock& img, size_t* produced);
  void dispose_previous();
  bool merge_palette(const ImageBlock& img, const ColourTable& table, int transparent, size_t produced,
                     uint8_t map[256]);
  void mark_visible(const ImageBlock& img, int transparent, size_t produced, bool marked[256]) const;
  bool widen();
  void paint(const ImageBlock& img, const ColourTable& table, int transparent, size_t produced, const uint8_t* map);

  // Fills row_of_ for the image: interlaced rows arrive in four passes.
  void order_rows(const ImageBlock& img);

  const GifData& d_;
  PictureScreenCallback screen_cb_;
  PictureFrameCallback frame_cb_;
  void* context_;

  size_t body_ = 0;  // the first block
  uint32_t screen_w_ = 0, screen_h_ = 0;
  // Left plus width can reach 131070, so sizes are kept in 64 bits and their product cannot
  // overflow before it is checked.
  uint64_t canvas_w_ = 0, canvas_h_ = 0;
  ColourTable global_;

  // gce_ waits for the next image; previous_gce_ and previous_image_ tell dispose_previous what to
  // clear before that image is composed.
  ControlExtension gce_, previous_gce_;
  ImageBlock previous_image_;
  bool loop_ = false;
  bool wide_ = false;  // the canvas holds 32-bit pixels
  bool screen_told_ = false;
  uint32_t frames_ = 0;

  uint32_t palette_[256] = {};

  std::unique_ptr<uint8_t[]> canvas8_;
  std::unique_ptr<uint32_t[]> canvas32_;
  std::unique_ptr<uint8_t[]> mask_;
  std::unique_ptr<uint8_t[]> frame_;  // one decoded image
  std::unique_ptr<uint8_t[]> joined_;  // one image's data sub-blocks, joined
  size_t joined_size_ = 0;
  // Heights are 16-bit, so 65536 entries hold any image's rows.
  uint32_t row_of_[65536];  // image row -> decoded row
};

bool GifReader::read_screen() {
  if (!d_.has(0, kScreenEnd)) return false;
  screen_w_ = le16(d_.ptr(6));
  screen_h_ = le16(d_.ptr(8));
  const uint8_t flags = d_.at(10);
  body_ = kScreenEnd;
  if (flags & 0x80) {
    const uint32_t entries = 2u << (flags & 7);
    global_ = d_.table(kScreenEnd, entries);
    body_ = std::min(d_.size(), kScreenEnd + 3 * size_t{entries});
  }
  return true;
}

// Walks every block so that the canvas holds every image.
void GifReader::prescan_size() {
  canvas_w_ = screen_w_;
  canvas_h_ = screen_h_;
  // This walk has to step over blocks just as read() does; an image met there and not here could
  // lie outside the canvas.
  size_t at = body_;
  while (at < d_.size()) {
    const uint8_t b = d_.at(at);
    if (b == 0x21) {
      at = d_.skip_sub_blocks(std::min(d_.size(), at + 2));
    } else if (b == 0x2C) {
      ImageBlock img;
      if (!d_.image(at, &img)) break;
      canvas_w_ = std::max<uint64_t>(canvas_w_, uint64_t{img.left} + img.width);
      canvas_h_ = std::max<uint64_t>(canvas_h_, uint64_t{img.top} + img.height);
      at = img.next;
    } else if (b == 0x3B) {
      break;
    } else {
      ++at;
    }
  }
}

size_t GifReader::read_extension(size_t at) {
  if (!d_.has(at, 2)) return d_.size();
  const uint8_t label = d_.at(at + 1);
  const size_t first = at + 2;  // the first sub-block's size byte
  if (label == 0xF9 && d_.has(first, 5) && d_.at(first) >= 4) {
    // A later control extension before the same image replaces the earlier one.
    gce_.present = true;
    gce_.flags = d_.at(first + 1);
    gce_.delay = le16(d_.ptr(first + 2));
    gce_.transparent = d_.at(first + 4);
  } else if (label == 0xFF && d_.has(first, 12) && d_.at(first) == 11 &&
             std::memcmp(d_.ptr(first + 1), "NETSCAPE2.0", 11) == 0) {
    const size_t next = first + 12;
    if (d_.has(next, 2) && d_.at(next) == 3 && d_.at(next + 1) == 1) loop_ = true;
  }
  return d_.skip_sub_blocks(first);
}

void GifReader::order_rows(const ImageBlock& img) {
  const uint32_t h = img.height;
  if (!img.interlaced) {
    for (uint32_t y = 0; y < h; ++y) row_of_[y] = y;
    return;
  }
  static constexpr uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  uint32_t k = 0;
  // With 10 rows the passes meet rows 0 and 8, then 4, then 2 and 6, then the odd ones, so row 4
  // is the third decoded row: row_of_[4] = 2.
  for (int pass = 0; pass < 4; ++pass)
    for (uint32_t y = kStart[pass]; y < h; y += kStep[pass]) row_of_[y] = k++;
}

// Leaves the image's colour indices in frame_, row after row in the order of the data. The later
// steps read only the first `*produced` of them, which may be fewer than width x height.
bool GifReader::decode(const ImageBlock& img, size_t* produced) {
  *produced = 0;
  if (img.min_code_size < 1 || img.min_code_size > 11) {
    builder_error("FilmLZW");
    return false;
  }
  // Join the sub-blocks.
  size_t total = 0;
  for (size_t at = img.data; at < img.next;) {
    const size_t n = d_.at(at++);
    if (n == 0) break;
    const size_t take = std::min(n, d_.size() - at);
    total += take;
    at += take;
  }
  if (total > joined_size_) {
    joined_ = allocate<uint8_t>(total);
    joined_size_ = joined_ ? total : 0;
    if (!joined_) {
      builder_error_nomem("gifdecodeframe");
      return false;
    }
  }
  size_t filled = 0;
  for (size_t at = img.data; at < img.next;) {
    const size_t n = d_.at(at++);
    if (n == 0) break;
    const size_t take = std::min(n, d_.size() - at);
    if (take) std::memcpy(joined_.get() + filled, d_.ptr(at), take);
    filled += take;
    at += take;
  }
  // At most the canvas's pixel count, as prescan_size made the canvas cover every image, so it
  // fits frame_.
  const size_t expected = size_t{img.width} * img.height;
  return lzwd(joined_.get(), filled, frame_.get(), 0, expected, produced, img.min_code_size + 1) != 0;
}

void GifReader::dispose_previous() {
  // Disposal 3 is cleared like 2, and without the transparent bit nothing is cleared.
  if (!previous_gce_.has_transparent() || previous_gce_.disposal() < 2) return;
  const ImageBlock& p = previous_image_;
  const uint64_t x1 = std::min<uint64_t>(canvas_w_, uint64_t{p.left} + p.width);
  const uint64_t y1 = std::min<uint64_t>(canvas_h_, uint64_t{p.top} + p.height);
  for (uint64_t y = p.top; y < y1; ++y) {
    for (uint64_t x = p.left; x < x1; ++x) {
      const size_t i = y * canvas_w_ + x;
      // Clearing the mask also stops the pixel from holding on to its palette entry in
      // merge_palette.
      mask_[i] = 0;
      if (wide_)
        canvas32_[i] = 0;
      else
        canvas8_[i] = 0;
    }
  }
}

// Maps the image's colours into the canvas palette beside the colours still
// visible: a colour the palette holds keeps its entry; a new one takes the
// first entry that no visible pixel uses.  False when they do not fit.
bool GifReader::merge_palette(const ImageBlock& img, const ColourTable& table, int transparent, size_t produced,
                              uint8_t map[256]) {
  bool needed[256] = {}, marked[256] = {};
  for (size_t i = 0; i < produced; ++i) needed[frame_[i]] = true;
  // The transparent index is not painted, so it must not take up an entry.
  if (transparent >= 0) needed[transparent] = false;

  // Which entries the canvas still shows is only asked when a colour is new,
  // and before the first image nothing is shown.
  bool seen_known = frames_ == 0;
  for (int i = 0; i < 256; ++i) {
    if (!needed[i]) continue;
    const uint32_t word = table.word(static_cast<uint32_t>(i));
    // Two indices with the same colour find the same entry. In a palette not yet touched, black
    // matches entry 0 at once, because the palette begins as zeros.
    int e = 0;
    while (e < 256 && palette_[e] != word) ++e;
    if (e == 256) {
      if (!seen_known) {
        mark_visible(img, transparent, produced, marked);
        seen_known = true;
      }
      e = 0;
      while (e < 256 && marked[e]) ++e;
      // Entries already replaced need no undoing: no pixel that stays visible uses them, and the
      // visible ones that did are painted over after widen().
      if (e == 256) return false;
      palette_[e] = word;
    }
    // Holds the entry for this image, so that a later new colour cannot take it.
    marked[e] = true;
    map[i] = static_cast<uint8_t>(e);
  }
  return true;
}

// Marks the entries of the canvas pixels still seen: opaque pixels outside
// the image, and under its transparent or undecoded pixels.
void GifReader::mark_visible(const ImageBlock& img, int transparent, size_t produced, bool marked[256]) const {
  const uint64_t w = img.width;
  for (uint64_t y = 0; y < canvas_h_; ++y) {
    const size_t row = y * canvas_w_;
    const bool in_rows = y >= img.top && y < uint64_t{img.top} + img.height;
    const size_t src_start = in_rows ? size_t{row_of_[y - img.top]} * w : 0;
    const uint8_t* src = frame_.get() + src_start;
    for (uint64_t x = 0; x < canvas_w_; ++x) {
      if (!mask_[row + x]) continue;
      if (in_rows && x >= img.left && x < img.left + w) {
        const size_t k = x - img.left;
        // The image covers this pixel when it was decoded and is not transparent. With
        // `transparent` at -1 no byte matches, so each decoded pixel covers.
        if (src_start + k < produced && src[k] != transparent) continue;
      }
      marked[canvas8_[row + x]] = true;
    }
  }
}

// From here to the end of the file the canvas holds colours, not indices.
bool GifReader::widen() {
  const size_t n = canvas_w_ * canvas_h_;
  canvas32_ = allocate<uint32_t>(n);
  if (!canvas32_) {
    builder_error_nomem("gifimage32");
    return false;
  }
  for (size_t i = 0; i < n; ++i) canvas32_[i] = palette_[canvas8_[i]] >> 8;
  canvas8_.reset();
  wide_ = true;
  return true;
}

void GifReader::paint(const ImageBlock& img, const ColourTable& table, int transparent, size_t produced,
                      const uint8_t* map) {
  const uint64_t w = img.width;
  const uint64_t cols = std::min<uint64_t>(w, canvas_w_ > img.left ? canvas_w_ - img.left : 0);
  uint32_t colours[256];
  if (wide_)
    for (uint32_t i = 0; i < 256; ++i) colours[i] = table.word(i) >> 8;
  for (uint32_t iy = 0; iy < img.height; ++iy) {
    const uint64_t y = uint64_t{img.top} + iy;
    if (y >= canvas_h_) break;
    const size_t start = size_t{row_of_[iy]} * w;
    // Skips instead of stopping: in an interlaced image a lower row may have been decoded earlier.
    if (start >= produced) continue;
    // With width 100 and 250 indices decoded, the third decoded row paints 50 pixels.
    const size_t n = std::min<size_t>(cols, produced - start);
    const uint8_t* src = frame_.get() + start;
    const size_t at = y * canvas_w_ + img.left;
    uint8_t* mask = mask_.get() + at;
    if (wide_) {
      uint32_t* out = canvas32_.get() + at;
      for (size_t x = 0; x < n; ++x) {
        if (src[x] == transparent) continue;
        out[x] = colours[src[x]];
        mask[x] = 1;
      }
    } else {
      uint8_t* out = canvas8_.get() + at;
      for (size_t x = 0; x < n; ++x) {
        if (src[x] == transparent) continue;
        out[x] = map[src[x]];
        mask[x] = 1;
      }
    }
  }
}

bool GifReader::image(const ImageBlock& img) {
  const int transparent = gce_.has_transparent() ? gce_.transparent : -1;
  // Clearing comes first so that merge_palette can reuse the entries it frees; order_rows and
  // decode come before the merge because mark_visible reads their results.
  if (frames_ > 0) dispose_previous();
  order_rows(img);
  size_t produced = 0;
  if (!decode(img, &produced)) return false;

  const ColourTable& table = img.has_local ? img.local : global_;
  uint8_t map[256] = {};
  // Once wide_ is set, neither palette step runs again. Until then a merge that does not fit leads
  // to widen(), and only a lack of memory ends the read here.
  if (!wide_ && !merge_palette(img, table, transparent, produced, map) && !widen()) return false;
  paint(img, table, transparent, produced, map);

  const uint32_t cw = static_cast<uint32_t>(canvas_w_), ch = static_cast<uint32_t>(canvas_h_);
  // Without a control extension a frame lasts 8 centiseconds.
  const uint32_t delay = gce_.present ? gce_.delay : 8;
  // The pointers lead to the reader's own buffers, which the next image alters, so the callback
  // has to copy what it wants to keep.
  FilmImage picture{cw, wide_ ? cw * 4 : cw, ch, wide_ ? 32u : 8u, delay,
                    wide_ ? reinterpret_cast<const uint8_t*>(canvas32_.get()) : canvas8_.get()};
  FilmImage mask{cw, cw, ch, 8, delay, mask_.get()};
  if (!frame_cb_(context_, &picture, -1, &mask, palette_)) return false;

  previous_gce_ = gce_;
  // Used up: a following image without its own extension gets neither transparency nor delay from
  // this one.
  gce_ = ControlExtension();
  previous_image_ = img;
  ++frames_;
  return true;
}

int GifReader::read() {
  if (!read_screen()) return 0;
  prescan_size();
  if (canvas_w_ == 0 || canvas_h_ == 0) {
    builder_error("FilmFmt");
    return 0;
  }
  const uint64_t pixels = canvas_w_ * canvas_h_;
  if (pixels > kGifMaxCanvas) {
    builder_error_nomem("animfromgif");
    return 0;
  }
  canvas8_ = allocate<uint8_t>(pixels);
  mask_ = allocate<uint8_t>(pixels);
  frame_ = allocate<uint8_t>(pixels + 32);
  if (!canvas8_ || !mask_ || !frame_) {
    builder_error_nomem("animfromgif");
    return 0;
  }
  // The mask starts transparent all over, so what no image paints stays unseen; index 0 keeps each
  // canvas8_ pixel defined for widen().
  std::memset(canvas8_.get(), 0, pixels);
  std::memset(mask_.get(), 0, pixels);

  size_t at = body_;
  while (at < d_.size()) {
    const uint8_t b = d_.at(at);
    if (b == 0x21) {
      at = read_extension(at);
    } else if (b == 0x2C) {
      ImageBlock img;
      // A cut-off image header ends the reading as a trailer does; the frames already given stand
      // and the result is 1.
      if (!d_.image(at, &img)) break;
      // Told just before the first image, so that a loop extension ahead of it is counted. A file
      // with no image calls neither callback and still answers 1.
      if (!screen_told_) {
        screen_told_ = true;
        if (!screen_cb_(context_, static_cast<uint32_t>(canvas_w_), static_cast<uint32_t>(canvas_h_), loop_))
          return 0;
      }
      if (!image(img)) return 0;
      at = img.next;
    } else if (b == 0x3B) {
      break;
    } else {
      ++at;
    }
  }
  return 1;
}

}  // namespace

int animfromgif(const uint8_t* data, size_t length, PictureScreenCallback screen, PictureFrameCallback frame,
                void* context) {
  if (!data || length < 3 || std::memcmp(data, "GIF", 3) != 0) return 0;
  GifData d(data, length);
  auto reader = std::unique_ptr<GifReader>(new (std::nothrow) GifReader(d, screen, frame, context));
  if (!reader) {
    builder_error_nomem("animfromgif");
    return 0;
  }
  return reader->read();
}

int picture_load_film(const uint8_t* data, size_t length, PictureScreenCallback screen, PictureFrameCallback frame,
                      void* context) {
  // Cleared first, so a message found afterwards belongs to this read. A callback's refusal that
  // leaves no message also becomes FilmFmt.
  builder_error_clear();
  const int ok = animfromgif(data, length, screen, frame, context);
  if (!ok && !builder_message()) builder_error("FilmFmt");
  return ok;
}
