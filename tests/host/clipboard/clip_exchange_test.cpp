// The paste buffer's exchange with the clipboard, on the clipboard held in
// memory: formats of types, text, typed data with its length word, bitmaps
// and their file header, metafiles, and formats rendered on request.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "host/clipboard/clip_exchange.h"
#include "host/clipboard/clip_services.h"
#include "host/files/filetype.h"
#include "host/text/messages.h"
#include "host/clipboard/pastebuf.h"
#include "host/services/upcalls.h"
#include "platform/clipboard.h"
#include "support/pastebuf_view.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A bitmap: a 40-byte information header, its colour table and 4 bytes of
// pixels.
Bytes make_dib(uint32_t bits, uint32_t used, uint32_t compression = 0) {
  // A count in used wins; otherwise up to 8 bits take a full table. 8 bits with used 0 gives 256
  // entries, 1024 bytes, while 24 bits with used 0 gives none.
  uint32_t colours = used ? used : bits <= 8 ? 1u << bits : 0;
  // Compression 3 puts three 4-byte colour masks between header and pixels, so make_dib(32, 0, 3)
  // is 40 + 12 + 4 = 56 bytes. The one-pixel row takes 4 bytes at every depth, since rows are
  // padded to that.
  Bytes b(40 + 4 * colours + (compression == 3 ? 12 : 0) + 4, 0);
  put_le32(&b[0], 40);
  put_le32(&b[4], 1);
  put_le32(&b[8], 1);
  put_le16(&b[12], 1);
  put_le16(&b[14], static_cast<uint16_t>(bits));
  put_le32(&b[16], compression);
  put_le32(&b[32], used);
  return b;
}

// Gives each test an empty clipboard, an empty paste buffer and default services, and collects
// error boxes in a list instead of showing them. Whatever it replaces is remembered and put back
// afterwards.
class ClipExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_clipboard_ = clipboard_install(nullptr);
    wipe();
    pastebuf_free_all();
    // Default services hold no converters, so a test that needs a rendering has to install its
    // own, and one that does not sees the rendering fail.
    previous_services_ = clip_services_install(ClipServices());
    previous_box_ = set_error_box_hook([this](const std::string& text) { boxes.push_back(text); });
  }
  void TearDown() override {
    // This hook and the renderers that tests install capture objects that do not outlive the test,
    // so both are replaced before the buffer and clipboard are emptied. The clipboard itself goes
    // back last, because wipe works on the current one.
    set_error_box_hook(previous_box_);
    clip_services_install(previous_services_);
    pastebuf_free_all();
    wipe();
    clipboard_install(previous_clipboard_);
  }

  static void wipe() {
    Clipboard* c = clipboard_current();
    // Every open in these helpers is paired with a close: a clipboard left open could not be
    // opened by the next import or export.
    ASSERT_TRUE(c->open());
    c->empty();
    c->close();
  }
  // Puts bytes on the clipboard as another program would.
  static void put_foreign(uint32_t format, const Bytes& data) {
    Clipboard* c = clipboard_current();
    ASSERT_TRUE(c->open());
    c->empty();
    // The bytes go in raw, with no length word and no change of line ends, so a test decides
    // exactly what the import has to cope with.
    c->put(format, data.data(), data.size());
    c->close();
  }
  static bool get(uint32_t format, Bytes* out) {
    Clipboard* c = clipboard_current();
    EXPECT_TRUE(c->open());
    // Asking for a promised format makes the clipboard call for its rendering inside this call.
    // False therefore means either that the format is absent or that its rendering failed.
    const bool got = c->get(format, out);
    c->close();
    return got;
  }
  static Bytes get(uint32_t format) {
    Bytes out;
    // A missing format is recorded as a failure but does not stop the test; the caller then gets
    // empty bytes.
    EXPECT_TRUE(get(format, &out)) << format;
    return out;
  }
  static void install(const std::function<void(ClipServices*)>& change) {
    // Starts from the services in force, so a change to one keeps the others. TearDown restores
    // the whole set, and a test need not undo its change.
    ClipServices s = clip_services();
    change(&s);
    clip_services_install(s);
  }

  std::vector<std::string> boxes;

 private:
  Clipboard* previous_clipboard_ = nullptr;
  ClipServices previous_services_;
  ErrorBoxHook previous_box_;
};


TEST_F(ClipExchange, FormatsOfTypesAndBack) {
  struct Case {
    int32_t type;
    uint32_t standard;   // 0: a registered format
    const char* name;    // its name
    int32_t back;        // the type the format gives back
  } cases[] = {
      {0xFFF, kClipFormatText, "", 0xFFF},
      {0x69C, kClipFormatDib, "", 0x69C},
      {kTypeEnhMetafile, kClipFormatEnhMetafile, "", kTypeEnhMetafile},
      {kTypeWinMetafile, kClipFormatEnhMetafile, "", kTypeEnhMetafile},
      {kTypeWinMetafilePlaceable, kClipFormatEnhMetafile, "", kTypeEnhMetafile},
      {0xC27, 0, "RISCOS_00C27", 0xC27},
      {kTypeIndirect, 0, "RISCOS_42F86", kTypeIndirect},
      {0x695, 0, "RISCOS_00695", 0x695},
  };
  for (const Case& c : cases) {
    const uint32_t format = clip_format_of(c.type);
    if (c.standard) {
      EXPECT_EQ(format, c.standard) << c.type;
    }
    // Standard formats have no name here. A registered one is named by its type in five upper-case
    // hex digits, so 0xC27 becomes RISCOS_00C27.
    EXPECT_EQ(clipboard_format_name(format), c.name) << c.type;
    // The way back is not an exact inverse: the three metafile types share one format, and that
    // format gives kTypeEnhMetafile.
    EXPECT_EQ(clip_type_of(format), c.back) << c.type;
  }
  // The kind of an empty paste buffer, -1, has no format and gives 0.
  EXPECT_EQ(clip_format_of(-1), 0u);
  // Lower-case digits are read as well, although names are written in upper case.
  EXPECT_EQ(clip_type_of(clipboard_register_format("RISCOS_00c27")), 0xC27);
  // Refused in turn: no digits at all, a G among the digits, nine digits, a name without the
  // prefix, and a dash in place of the underscore.
  for (const char* other : {"RISCOS_", "RISCOS_12G45", "RISCOS_123456789", "Rich Text Format", "RISCOS-00C27"})
    EXPECT_EQ(clip_type_of(clipboard_register_format(other)), -1) << other;
  EXPECT_EQ(clip_type_of(0xBFFF), -1);
  EXPECT_EQ(clip_type_of(2), -1);
}

TEST_F(ClipExchange, TextGoesOutWithCrLfAndComesBackWithLf) {
  // An Err converts to true when it holds an error, so ASSERT_FALSE around a call means that it
  // succeeded. Only the bare LF gains a CR; the CR LF already present is not doubled.
  ASSERT_FALSE(pastebuf_export_bytes(0xFFF, "one\ntwo\r\nthree"));
  EXPECT_EQ(get(kClipFormatText), bytes_of(std::string("one\r\ntwo\r\nthree") + '\0'));
  // Emptied so that what is read back can have come only from the clipboard.
  pastebuf_clear();
  ASSERT_FALSE(pastebuf_import_any({0xFFF}));
  EXPECT_EQ(pastebuf_kind(), 0xFFF);
  EXPECT_EQ(pastebuf_contents(), "one\ntwo\nthree");
}

TEST_F(ClipExchange, ForeignTextEndsAtItsNul) {
  // The explicit 9 keeps the NUL and the four bytes after it in the string; without a length it
  // would end at the NUL and the case would test nothing.
  put_foreign(kClipFormatText, bytes_of(std::string("a\r\nb\0junk", 9)));
  ASSERT_FALSE(pastebuf_import_any({0xFFF}));
  EXPECT_EQ(pastebuf_contents(), "a\nb");
  // With no NUL the text ends where the data ends, and a lone CR becomes LF just as CR LF does.
  put_foreign(kClipFormatText, bytes_of("no nul\r"));
  ASSERT_FALSE(pastebuf_import_any({0xFFF}));
  EXPECT_EQ(pastebuf_contents(), "no nul\n");
}

TEST_F(ClipExchange, TypedDataCarriesItsLengthWord) {
  // The length is given because the data holds a NUL, which must not end it the way it ends text.
  const std::string blob("StDB\0\1\2\3", 8);
  ASSERT_FALSE(pastebuf_export_bytes(0xC27, blob));
  const Bytes on_clipboard = get(clip_format_of(0xC27));
  // The 8 bytes follow a 4-byte little-endian length, 12 in all.
  ASSERT_EQ(on_clipboard.size(), 12u);
  EXPECT_EQ(get_le32(on_clipboard.data()), 8u);
  EXPECT_EQ(Bytes(on_clipboard.begin() + 4, on_clipboard.end()), bytes_of(blob));
  pastebuf_clear();
  ASSERT_FALSE(pastebuf_import_any({0xC27}));
  EXPECT_EQ(pastebuf_kind(), 0xC27);
  EXPECT_EQ(pastebuf_contents(), blob);
}

TEST_F(ClipExchange, ALengthWordIsCutToTheDataThatCame) {
  struct Case {
    uint32_t claimed;
    const char* data;
    const char* stored;
  } cases[] = {
      {1000, "abcdef", "abcdef"},        // claims more than came
      {0xFFFFFFFF, "abcdef", "abcdef"},  // claims a negative length
      {0x80000000, "abcdef", "abcdef"},
      {2, "abcdef", "ab"},               // the rest is padding
      {0, "abcdef", ""},
  };
  // What is stored is the smaller of the claimed length and the bytes after the word: 1000 over 6
  // bytes gives 6, and 2 gives 2. The values with the top bit set must count as too long, not as
  // negative. A claim of 0 leaves an empty buffer that still has its type.
  for (const Case& c : cases) {
    Bytes b(4);
    put_le32(b.data(), c.claimed);
    for (const char* p = c.data; *p; ++p) b.push_back(static_cast<uint8_t>(*p));
    put_foreign(clip_format_of(0xC27), b);
    ASSERT_FALSE(pastebuf_import_any({0xC27})) << c.claimed;
    EXPECT_EQ(pastebuf_kind(), 0xC27);
    EXPECT_EQ(pastebuf_contents(), c.stored) << c.claimed;
  }
}

TEST_F(ClipExchange, TypedDataWithoutALengthWordIsDamaged) {
  ASSERT_FALSE(pastebuf_set_from(0xFFF, "keep", 4));
  // Three bytes, one short of a length word. The import fails before it touches the paste buffer,
  // which keeps its text.
  put_foreign(clip_format_of(0xC27), {1, 0, 0});
  Err e = pastebuf_import_any({0xC27});
  EXPECT_STREQ(e.text(), "The data on the clipboard is damaged");
  EXPECT_EQ(pastebuf_contents(), "keep");
}

TEST_F(ClipExchange, APastedBitmapGetsItsFileHeader) {
  struct Case {
    const char* what;
    Bytes dib;
    // Where the pixels start in the finished file: 14 bytes of file header, 40 of information
    // header, then the colour table or masks. With 20 colours that is 14 + 40 + 80 = 134.
    uint32_t offset;
  } cases[] = {
      {"8 bits, colours used 0", make_dib(8, 0), 54 + 1024},
      {"8 bits, 20 colours used", make_dib(8, 20), 54 + 80},
      {"24 bits: pixels right after the header", make_dib(24, 0), 54},
      {"32 bits: pixels right after the header", make_dib(32, 0), 54},
      {"32-bit bit fields: after the masks", make_dib(32, 0, 3), 54 + 12},
  };
  for (const Case& c : cases) {
    put_foreign(kClipFormatDib, c.dib);
    ASSERT_FALSE(pastebuf_import_any({0x69C})) << c.what;
    EXPECT_EQ(pastebuf_kind(), 0x69C);
    const std::string file = pastebuf_contents();
    ASSERT_EQ(file.size(), c.dib.size() + 14) << c.what;
    EXPECT_EQ(file.substr(0, 2), "BM");
    // The file header holds the whole file's size at byte 2, zeros at byte 6 and the pixel offset
    // at byte 10, all little-endian.
    EXPECT_EQ(get_le32(file.data() + 2), c.dib.size() + 14);
    EXPECT_EQ(get_le32(file.data() + 6), 0u);
    EXPECT_EQ(get_le32(file.data() + 10), c.offset) << c.what;
    EXPECT_EQ(Bytes(file.begin() + 14, file.end()), c.dib);
  }
}

TEST_F(ClipExchange, ADamagedBitmapIsRefused) {
  ASSERT_FALSE(pastebuf_set_from(0xFFF, "keep", 4));
  Bytes dib = make_dib(8, 0);
  // The whole bitmap is 40 + 1024 + 4 = 1068 bytes. At 500 the header is intact but promises a
  // table that the data does not hold, so the size has to be checked against the header's own
  // figures.
  dib.resize(500);  // the colour table is cut
  put_foreign(kClipFormatDib, dib);
  EXPECT_STREQ(pastebuf_import_any({0x69C}).text(), "The data on the clipboard is damaged");
  EXPECT_EQ(pastebuf_contents(), "keep");
}

TEST_F(ClipExchange, ABmpFileGoesOutWithoutItsFileHeader) {
  const Bytes dib = make_dib(24, 0);
  // Apart from its BM the file header is all zeros, so the export cannot be relying on the size or
  // offset stored there; it drops the 14 bytes.
  std::string file = "BM" + std::string(12, '\0') + std::string(dib.begin(), dib.end());
  ASSERT_FALSE(pastebuf_export_bytes(0x69C, file));
  EXPECT_EQ(get(kClipFormatDib), dib);

  EXPECT_STREQ(pastebuf_export_bytes(0x69C, "BM").text(), "The picture is not a whole BMP file");
  // Here the length is right and only the first two letters are wrong, which is refused too.
  EXPECT_TRUE(pastebuf_export_bytes(0x69C, "XX" + file.substr(2)));
}

TEST_F(ClipExchange, MetafilesGoOutAsEnhancedMetafiles) {
  // An enhanced metafile goes out byte for byte, its inner NUL included, with neither a length
  // word nor a closing NUL added.
  ASSERT_FALSE(pastebuf_export_bytes(kTypeEnhMetafile, std::string(" EMF bytes\0kept", 15)));
  EXPECT_EQ(get(kClipFormatEnhMetafile), bytes_of(std::string(" EMF bytes\0kept", 15)));

  // Until rendering is there, a Windows metafile cannot be converted.
  EXPECT_TRUE(pastebuf_export_bytes(kTypeWinMetafile, "wmf").is_error());
  install([](ClipServices* s) {
    s->emf_set_bits = [](bool enhanced, const char* data, long length, FlexAnchor* out) {
      // False tells the converter that the source is a Windows metafile and not an enhanced one.
      EXPECT_FALSE(enhanced);
      // flex_strdup keeps the closing NUL in the block, which is why the expected clipboard data
      // ends in one. The other fake renderers below show the same.
      return flex_strdup(("EMF of " + std::string(data, static_cast<size_t>(length))).c_str(), out);
    };
  });
  ASSERT_FALSE(pastebuf_export_bytes(kTypeWinMetafilePlaceable, "wmf"));
  EXPECT_EQ(get(kClipFormatEnhMetafile), bytes_of(std::string("EMF of wmf") + '\0'));

  // Whichever metafile type is asked for, it comes in as an enhanced one.
  pastebuf_clear();
  // All metafile types map to one clipboard format, so asking for a Windows metafile finds the
  // enhanced one, and the stored kind says what really came.
  ASSERT_FALSE(pastebuf_import_any({kTypeWinMetafile}));
  EXPECT_EQ(pastebuf_kind(), kTypeEnhMetafile);
}

TEST_F(ClipExchange, PicturesPromiseFurtherFormatsByType) {
  struct Case {
    int32_t type;
    std::vector<uint32_t> promised;
  } cases[] = {
      {kFileTypeGif, {kClipFormatDib, kClipFormatEnhMetafile}},
      {kFileTypeSprite, {kClipFormatDib, kClipFormatEnhMetafile}},
      {kFileTypeJpeg, {kClipFormatDib, kClipFormatEnhMetafile}},
      {kFileTypeDraw, {kClipFormatEnhMetafile}},
      {kTypeLayoutData, {kClipFormatEnhMetafile}},
      {0xC27, {}},
      {0xFFF, {}},
  };
  for (const Case& c : cases) {
    // The word "data" is no picture of any kind: these promises follow from the type alone, and
    // the contents matter only once someone asks for a rendering.
    ASSERT_FALSE(pastebuf_export_bytes(c.type, "data")) << c.type;
    std::vector<uint32_t> pending = clipboard_current()->pending();
    // The whole list is compared, so the order of the promised formats counts as well.
    EXPECT_EQ(pending, c.promised) << c.type;
  }
  const Bytes dib = make_dib(24, 0);
  // A BMP file is looked into at export, hence the real bitmap here. Its DIB is put on the
  // clipboard at once, which leaves only the metafile as a promise.
  ASSERT_FALSE(pastebuf_export_bytes(kFileTypeBmp, "BM" + std::string(12, '\0') + std::string(dib.begin(), dib.end())));
  EXPECT_EQ(clipboard_current()->pending(), std::vector<uint32_t>{kClipFormatEnhMetafile});
}

TEST_F(ClipExchange, APromiseIsRenderedFromWhatWasCopied) {
  std::vector<std::string> asked;
  install([&](ClipServices* s) {
    s->clip_render_metafile = [&](int32_t type, const char* data, long length, FlexAnchor* out) {
      asked.push_back(std::string(filetype_hex_text(type)) + ":" + std::string(data, static_cast<size_t>(length)));
      return flex_strdup("metafile", out);
    };
  });
  ASSERT_FALSE(pastebuf_export_bytes(kFileTypeDraw, "Draw picture"));
  EXPECT_TRUE(asked.empty()) << "nothing is rendered before someone asks";
  // The paste buffer is used for something else meanwhile.
  ASSERT_FALSE(pastebuf_set_from(0xFFF, "other", 5));
  EXPECT_EQ(get(kClipFormatEnhMetafile), bytes_of(std::string("metafile") + '\0'));
  EXPECT_EQ(asked, std::vector<std::string>{"AFF:Draw picture"});
  get(kClipFormatEnhMetafile);
  // The first request stored its result on the clipboard, so the second is answered from there
  // without calling the renderer.
  EXPECT_EQ(asked.size(), 1u) << "rendered once";
}

TEST_F(ClipExchange, ASpriteIsRenderedAsABitmap) {
  const Bytes dib = make_dib(32, 0);
  install([&](ClipServices* s) {
    s->sprite_to_dib = [&](const char* area, long length, FlexAnchor* bmp) {
      EXPECT_EQ(std::string(area, static_cast<size_t>(length)), "sprite area");
      // The converter delivers a whole BMP file, 14 bytes of file header before the bitmap. Those
      // bytes are dropped on the way to the clipboard, so the test gets back the bare dib. QB_TRY
      // hands an allocation error to the caller.
      QB_TRY(flex_alloc(static_cast<long>(14 + dib.size()), bmp));
      std::memcpy(bmp->bytes(), "BM", 2);
      std::memcpy(bmp->bytes() + 14, dib.data(), dib.size());
      return Err();
    };
  });
  ASSERT_FALSE(pastebuf_export_bytes(kFileTypeSprite, "sprite area"));
  EXPECT_EQ(get(kClipFormatDib), dib);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ClipExchange, GifAndJpegPicturesAreRenderedAsBitmaps) {
  const Bytes dib = make_dib(24, 0);
  std::vector<std::string> asked;
  install([&](ClipServices* s) {
    // One converter serves both picture types and tells them apart by the type it is given, which
    // the record in asked checks.
    s->image_to_dib = [&](int32_t type, const char* data, long length, FlexAnchor* bmp) {
      asked.push_back(std::string(filetype_hex_text(type)) + ":" + std::string(data, static_cast<size_t>(length)));
      QB_TRY(flex_alloc(static_cast<long>(14 + dib.size()), bmp));
      std::memcpy(bmp->bytes(), "BM", 2);
      std::memcpy(bmp->bytes() + 14, dib.data(), dib.size());
      return Err();
    };
  });
  ASSERT_FALSE(pastebuf_export_bytes(kFileTypeGif, "GIF89a"));
  EXPECT_EQ(get(kClipFormatDib), dib);
  ASSERT_FALSE(pastebuf_export_bytes(kFileTypeJpeg, "JFIF"));
  EXPECT_EQ(get(kClipFormatDib), dib);
  EXPECT_EQ(asked, (std::vector<std::string>{"695:GIF89a", "C85:JFIF"}));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ClipExchange, ARenderingThatFailsIsReported) {
  // No converter is installed, yet the export succeeds and makes its promises. The lack shows only
  // when a format is asked for.
  ASSERT_FALSE(pastebuf_export_bytes(kFileTypeGif, "GIF89a"));
  Bytes out;
  // The program asking just gets no data; the user learns the reason from the error box, one for
  // each failed request.
  EXPECT_FALSE(get(kClipFormatEnhMetafile, &out));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("does not understand"), std::string::npos) << boxes[0];
  // Nor its bitmap, without the rendering's converter.
  EXPECT_FALSE(get(kClipFormatDib, &out));
  EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(ClipExchange, IndirectDataIsOfferedByItsFilesType) {
  TestDir dir("clip_indirect");
  const std::string path = dir.path("picture.gif");
  std::ofstream(path) << "GIF89a...";
  std::vector<std::string> asked;
  install([&](ClipServices* s) {
    s->clip_render_metafile = [&](int32_t type, const char* data, long length, FlexAnchor* out) {
      asked.push_back(std::string(filetype_hex_text(type)) + ":" + std::string(data, static_cast<size_t>(length)));
      return flex_strdup("metafile", out);
    };
  });
  // Indirect data is a path. The path goes out under its own type, and the further formats are
  // chosen by the type of the file it names.
  ASSERT_FALSE(pastebuf_export_bytes(kTypeIndirect, path));
  const Bytes named = get(clip_format_of(kTypeIndirect));
  // The first 4 bytes are the length word, as with other typed data.
  EXPECT_EQ(std::string(named.begin() + 4, named.end()), path);
  EXPECT_EQ(clipboard_current()->pending(), (std::vector<uint32_t>{kClipFormatDib, kClipFormatEnhMetafile}));
  get(kClipFormatEnhMetafile);
  // The renderer gets the file's type and contents, not kTypeIndirect and the path.
  EXPECT_EQ(asked, std::vector<std::string>{"695:GIF89a..."});

  // A named file that is not there promises nothing more.
  ASSERT_FALSE(pastebuf_export_bytes(kTypeIndirect, dir.path("gone.gif")));
  EXPECT_TRUE(clipboard_current()->pending().empty());
}

TEST_F(ClipExchange, RenderingAllKeepsEveryPromise) {
  install([](ClipServices* s) {
    s->clip_render_metafile = [](int32_t, const char*, long, FlexAnchor* out) { return flex_strdup("mf", out); };
  });
  ASSERT_FALSE(pastebuf_export_bytes(kFileTypeDraw, "Draw"));
  // Turns what is pending into real data, so that the clipboard no longer needs the paste buffer
  // to answer. The later get finds the finished metafile.
  pastebuf_render_all();
  EXPECT_TRUE(clipboard_current()->pending().empty());
  EXPECT_EQ(get(kClipFormatEnhMetafile), bytes_of(std::string("mf") + '\0'));
}

TEST_F(ClipExchange, ImportTakesTheFirstTypeOfTheListThatIsThere) {
  ASSERT_FALSE(pastebuf_export_bytes(0xC27, "database"));
  // The list is in order of preference: 0x42F80 is not on the clipboard, so 0xC27 is taken and
  // 0xFFF is not reached.
  ASSERT_FALSE(pastebuf_import_any({0x42F80, 0xC27, 0xFFF}));
  EXPECT_EQ(pastebuf_kind(), 0xC27);
  EXPECT_EQ(pastebuf_contents(), "database");

  // None of them: the paste buffer is emptied, and that is no error.
  ASSERT_FALSE(pastebuf_import_any({0x42F80, 0xFFF}));
  EXPECT_EQ(pastebuf_kind(), -1);

  // A clipboard that cannot be opened empties it too.
  ASSERT_FALSE(pastebuf_set_from(0xFFF, "x", 1));
  Clipboard* c = clipboard_current();
  // The test holds the clipboard open itself, so the import's own attempt to open it fails. It
  // must be closed again before TearDown, whose wipe opens it once more.
  ASSERT_TRUE(c->open());
  ASSERT_FALSE(pastebuf_import_any({0xC27}));
  c->close();
  EXPECT_EQ(pastebuf_kind(), -1);
}

TEST_F(ClipExchange, AnEmptyPasteBufferIsNotExported) {
  ASSERT_FALSE(pastebuf_export_bytes(0xC27, "first"));
  pastebuf_clear();
  ASSERT_FALSE(pastebuf_export());
  // The earlier export is still there, 4 bytes of length and the 5 of "first": exporting an empty
  // buffer does not wipe the clipboard.
  EXPECT_EQ(get(clip_format_of(0xC27)).size(), 9u);
}

}  // namespace QB_FILE_NS
