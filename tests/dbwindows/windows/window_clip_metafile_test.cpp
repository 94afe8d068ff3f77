// Copied layout data and pictures on the clipboard as enhanced metafiles:
// the objects' picture, or the picture at its natural size (images keep
// their pixels), played back here; damaged data and other types are
// refused and give nothing.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbwindows/clipboard/clip_metafile.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/clipboard/picture_metafile.h"
#include "dbwindows/views/window_chain.h"
#include "host/clipboard/clip_services.h"
#include "host/files/filetype.h"
#include "host/files/resources.h"
#include "layouts/designer/designer_place.h"
#include "layouts/frames/frame_text.h"
#include "platform/qt/application.h"
#include "platform/qt/painter_device.h"
#include "render/graphics/desktop_services.h"
#include "render/images/bmp_image.h"
#include "render/metafiles/emf_play.h"
#include "render/metafiles/emf_to_wmf.h"
#include "render/images/jpeg_picture.h"
#include "render/images/sprite_area.h"
#include "render/images/sprites.h"
#include "render/metafiles/metafile_header.h"

namespace QB_FILE_NS {

// Builds a layout holding one text object, writes it out in stored form and deletes the chain, so
// the caller gets plain bytes with nothing left to release. The checks are EXPECT because gtest's
// ASSERT returns void and cannot be used in a function with a result.
std::string layout_data_with_text() {
  WindowRecord* chain = nullptr;
  // Heights run negative from the top edge: this box is 300000 wide and 100000 high. The text box
  // below, from -60000 to -20000, lies wholly inside it.
  const int32_t box[4] = {0, -100000, 300000, 0};
  EXPECT_TRUE(dbwin_chain_new(&chain, nullptr, nullptr, box).ok());
  LayoutObject* o = nullptr;
  const int32_t text_box[4] = {20000, -60000, 200000, -20000};
  EXPECT_TRUE(dbwin_add_object(chain, 0, nullptr, text_box, 0, &o, 0, kObjHidden).ok());
  // The last argument is the text's length, so it must change along with the word: "Copied" has 6
  // characters.
  EXPECT_TRUE(frame_set_text(o->frame, 0xFFF, "Copied", 6).ok());
  std::string out;
  EXPECT_TRUE(layout_write_stored(chain, box, kCopyWhole | kCopyObjects, nullptr, &out).ok());
  EXPECT_TRUE(dbwin_delete_chain(chain, Err()).ok());
  return out;
}

TEST(ClipMetafile, CopiedLayoutDataBecomesItsPicture) {
  qt_application();
  render_install_desktop_services();
  const std::string data = layout_data_with_text();
  ASSERT_FALSE(data.empty());
  FlexAnchor emf;
  Err e = clip_render_layout_metafile(kLayoutDragType, data.data(), long(data.size()), &emf);
  ASSERT_TRUE(e.ok()) << e.text();
  const auto* bytes = reinterpret_cast<const uint8_t*>(emf.bytes());
  // The length is kept in its own variable because it is compared again after the block has been
  // freed.
  const uint32_t length = uint32_t(flex_size(&emf));
  ASSERT_TRUE(emf_check(bytes, length).ok());
  QImage image(400, 200, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The inner scope ends the painting before the image is saved and read. The device is declared
    // after the painter it draws through, so it is destroyed first.
    QPainter painter(&image);
    PainterDevice dc(&painter, QRegion(0, 0, 400, 200));
    int32_t bounds[4];
    ASSERT_TRUE(emf_bounds(bytes, length, bounds).ok());
    // No scaling, only a shift that puts the top-left of the bounds at (10, 10). With bounds[0] at
    // -5 the shift is 15, and a point at x = -5 lands on 10.
    const double m[6] = {1, 0, 0, 1, 10.0 - bounds[0], 10.0 - bounds[1]};
    ASSERT_TRUE(emf_play(bytes, length, &dc, m).ok());
  }
  image.save(QString(QB_TEST_TMP) + "/clip-metafile.png");
  int inked = 0;
  // Each comparison adds 0 or 1, so this counts the pixels that are no longer white. An RGB32
  // image reports full alpha, as qRgb does, so whole values can be compared.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) inked += image.pixel(x, y) != qRgb(255, 255, 255);
  // A low bound shows that something was drawn without fixing the exact shapes of the letters.
  EXPECT_GT(inked, 20);
  flex_free(&emf).ignore();

  // The clipboard's own service is this one once the windows are installed.
  FlexAnchor via;
  ASSERT_TRUE(clip_services().clip_render_metafile(kLayoutDragType, data.data(), long(data.size()), &via).ok());
  // Only the lengths are compared here, not the bytes.
  EXPECT_EQ(flex_size(&via), long(length));
  flex_free(&via).ignore();
}

TEST(ClipMetafile, DamagedDataAndOtherTypesGiveNothing) {
  const std::string data = layout_data_with_text();
  FlexAnchor emf;
  // Each call has a single thing wrong: bad bytes under the right type, good bytes under another
  // type, then no bytes at all. All three share one anchor, so a block left by any refusal could
  // show in the size checks.
  const std::string damaged(40, '\xFF');
  EXPECT_TRUE(clip_render_layout_metafile(kLayoutDragType, damaged.data(), long(damaged.size()), &emf).is_error());
  EXPECT_EQ(flex_size(&emf), 0);
  EXPECT_TRUE(clip_render_layout_metafile(0xAFF, data.data(), long(data.size()), &emf).is_error());
  EXPECT_TRUE(clip_render_layout_metafile(kLayoutDragType, nullptr, 0, &emf).is_error());
  EXPECT_EQ(flex_size(&emf), 0);
}

// Binary mode keeps the bytes free of newline translation. A file that cannot be opened gives an
// empty string rather than an error, so callers need a check of their own, such as the emptiness
// check in the picture loop.
std::string fixture(const char* name) {
  std::ifstream in(std::string(QB_TEST_FIXTURES) + "/pictures/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The two lookups report in opposite senses: resource_find is true on success, while a true result
// from resource_file means failure. Either failure gives an empty string.
std::string resource_bytes(const char* name) {
  ResourceBytes r;
  if (!resource_find(name, &r)) return {};
  const uint8_t* file = nullptr;
  size_t size = 0;
  if (resource_file(name, r, &file, &size)) return {};
  return std::string(reinterpret_cast<const char*>(file), size);
}

// A sprite file of one sprite of the desktop's sprite area.
std::string sprite_file(const char* name) {
  ResourceBytes area;
  if (!resource_find("WimpSpr", &area) || area.size < 16) return {};
  SpriteRef ref;
  ref.area = area.bytes;
  ref.name = name;
  ref.room = area.size;
  size_t room = 0;
  Err e;
  const uint8_t* sprite = sprite_find(ref, &room, &e);
  if (!sprite) return {};
  // The sprite's first four bytes are its length, lowest byte first: 2C 01 00 00 is 300.
  const uint32_t size = uint32_t(sprite[0]) | uint32_t(sprite[1]) << 8 | uint32_t(sprite[2]) << 16 |
                        uint32_t(sprite[3]) << 24;
  std::string file(12, '\0');
  // A sprite file leaves out the first word of a sprite area, so its offsets count from four bytes
  // before the file. The words are the sprite count, the first sprite and the end. For a 300-byte
  // sprite the file has 312 bytes and the end is 316; the sprite sits at byte 12, written as 16.
  const uint32_t words[3] = {1, 16, 16 + size};
  for (int i = 0; i < 3; ++i)
    for (int b = 0; b < 4; ++b) file[size_t(4 * i + b)] = char(words[i] >> (8 * b));
  file.append(reinterpret_cast<const char*>(sprite), size);
  return file;
}

// The metafile played on white with its top-left pixel at (4, 4).
QImage played(const std::vector<uint8_t>& emf, int32_t bounds[4]) {
  // The canvas is fixed, so anything beyond 216 by 156 pixels from the picture's top-left is cut
  // off. A larger fixture needs a larger canvas here.
  QImage image(220, 160, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PainterDevice dc(&painter, QRegion(0, 0, 220, 160));
  EXPECT_TRUE(emf_bounds(emf.data(), uint32_t(emf.size()), bounds).ok());
  // The bounds go back to the caller, and pixel (x, y) of the picture is found at (4 + x, 4 + y)
  // whatever origin the metafile uses.
  const double m[6] = {1, 0, 0, 1, 4.0 - bounds[0], 4.0 - bounds[1]};
  EXPECT_TRUE(emf_play(emf.data(), uint32_t(emf.size()), &dc, m).ok());
  // Painting must finish before the image is handed back, as the painter would otherwise still be
  // active on it.
  painter.end();
  return image;
}

// Pictures at their natural size: a BMP and a JPEG play back pixel for
// pixel as they decode; a sprite, a GIF (its transparency undrawn) and a
// Draw picture fill their own size.
TEST(ClipMetafile, PicturesBecomeThemselvesAtNaturalSize) {
  qt_application();
  render_install_desktop_services();
  std::vector<uint8_t> bmp;
  ASSERT_TRUE(bitmap_resource_bmp("INC0", &bmp));
  const std::string jpeg = fixture("baseline.jpg");
  FlexAnchor jpeg_bmp;
  long jpeg_bmp_size = 0;
  // This decode supplies the pixels expected of the JPEG case, so the test compares two routes
  // through the program and not stored values.
  ASSERT_TRUE(jpeg_to_bmp(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), &jpeg_bmp, &jpeg_bmp_size).ok());
  struct Case {
    const char* name;
    int32_t type;
    std::string data;
    std::vector<uint8_t> pixels_as;  // a BMP whose pixels it plays as, or none
  };
  // The cases hold copies of all their bytes, including those of the decoded JPEG. Cases with an
  // empty last member are checked only for having drawn something.
  const std::vector<Case> cases = {
      {"bmp", kFileTypeBmp, std::string(bmp.begin(), bmp.end()), bmp},
      {"jpeg", kFileTypeJpeg, jpeg,
       std::vector<uint8_t>(jpeg_bmp.bytes(), jpeg_bmp.bytes() + jpeg_bmp_size)},
      {"sprite", kFileTypeSprite, sprite_file("file_c85"), {}},
      {"gif", kFileTypeGif, fixture("still_transparent.gif"), {}},
      {"draw", kFileTypeDraw, resource_bytes("bool_yes"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loading helpers return an empty string on failure, so a missing fixture or resource
    // stops the test here.
    ASSERT_FALSE(c.data.empty());
    FlexAnchor emf;
    Err e = clip_services().clip_render_metafile(c.type, c.data.data(), long(c.data.size()), &emf);
    ASSERT_TRUE(e.ok()) << e.text();
    // Copying the bytes and freeing the block at once means a later failed assertion, which leaves
    // the test, does not leak this block.
    const std::vector<uint8_t> bytes(emf.bytes(), emf.bytes() + flex_size(&emf));
    flex_free(&emf).ignore();
    ASSERT_TRUE(emf_check(bytes.data(), uint32_t(bytes.size())).ok());
    int32_t bounds[4];
    const QImage image = played(bytes, bounds);
    image.save(QString(QB_TEST_TMP) + "/clip-metafile-" + c.name + ".png");
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) inked += image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(inked, 20);
    if (c.pixels_as.empty()) continue;
    BmpPixels want;
    ASSERT_TRUE(bmp_decode(c.pixels_as.data(), c.pixels_as.size(), &want).ok());
    // Bounds include both edges, hence the 1: from 0 to 31 is 32 pixels.
    EXPECT_EQ(bounds[2] - bounds[0] + 1, want.width);
    EXPECT_EQ(bounds[3] - bounds[1] + 1, want.height);
    int differing = 0;
    // Decoded rows follow one another without padding: at width 32, pixel (3, 2) is entry 67. The
    // mask drops alpha, leaving only the colours to compare.
    for (int y = 0; y < want.height; ++y)
      for (int x = 0; x < want.width; ++x)
        differing += (image.pixel(4 + x, 4 + y) & 0xFFFFFF) != (want.argb[size_t(y * want.width + x)] & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
  }
  flex_free(&jpeg_bmp).ignore();
  // The GIF's transparent pixels stay as they were.
  const std::string gif = fixture("still_transparent.gif");
  std::vector<uint8_t> emf;
  ASSERT_TRUE(picture_record_metafile(kFileTypeGif, reinterpret_cast<const uint8_t*>(gif.data()), gif.size(), &emf).ok());
  int32_t bounds[4];
  const QImage image = played(emf, bounds);
  int white = 0;
  // The loops cover just the picture's own rectangle, edges included, so the white margin around
  // it cannot satisfy the check.
  for (int y = 4; y <= 4 + bounds[3] - bounds[1]; ++y)
    for (int x = 4; x <= 4 + bounds[2] - bounds[0]; ++x) white += image.pixel(x, y) == qRgb(255, 255, 255);
  EXPECT_GT(white, 0);
}

// Data that is no picture of its type draws nothing: "ErMfEmpty", no bytes.
TEST(ClipMetafile, DamagedPicturesGiveNothing) {
  qt_application();
  render_install_desktop_services();
  const std::string junk(64, '\x5A');
  for (int32_t type : {kFileTypeBmp, kFileTypeJpeg, kFileTypeSprite, kFileTypeGif, kFileTypeDraw}) {
    SCOPED_TRACE(type);
    FlexAnchor emf;
    Err e = clip_render_layout_metafile(type, junk.data(), long(junk.size()), &emf);
    EXPECT_TRUE(e.is_error());
    EXPECT_STREQ(e.token(), "ErMfEmpty");
    EXPECT_EQ(flex_size(&emf), 0);
    // A length of zero is refused as well, even with a valid pointer.
    EXPECT_TRUE(clip_render_layout_metafile(type, junk.data(), 0, &emf).is_error());
  }
  std::vector<uint8_t> out;
  // The recorder itself also refuses a type outside the five above, without going through the
  // clipboard call.
  EXPECT_TRUE(picture_record_metafile(0xFFF, reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), &out).is_error());
}

// A metafile pasted onto the clipboard: enhanced bytes are kept as they
// are, Windows bytes (plain or placeable) become an enhanced metafile of the
// same picture; damaged bytes are refused and give nothing.
TEST(ClipMetafile, PastedMetafilesBecomeEnhancedOnes) {
  qt_application();
  render_install_desktop_services();
  const std::string gif = fixture("still_plain.gif");
  std::vector<uint8_t> emf;
  ASSERT_TRUE(picture_record_metafile(kFileTypeGif, reinterpret_cast<const uint8_t*>(gif.data()), gif.size(), &emf).ok());
  FlexAnchor out;
  // The first argument says whether the bytes are enhanced (true) or Windows ones (false).
  ASSERT_TRUE(clip_services().emf_set_bits(true, reinterpret_cast<const char*>(emf.data()), long(emf.size()), &out).ok());
  EXPECT_EQ(std::vector<uint8_t>(out.bytes(), out.bytes() + flex_size(&out)), emf);
  flex_free(&out).ignore();
  int32_t b[4];
  // The picture is drawn once as the reference for both kinds below. The bounds in b are
  // overwritten on each pass.
  const QImage want = played(emf, b);
  for (uint32_t kind : {kMetafileWindows, kMetafilePlaceable}) {
    SCOPED_TRACE(kind);
    std::vector<uint8_t> wmf;
    // A round trip: the enhanced metafile is turned into a Windows one, which the service then has
    // to turn back.
    ASSERT_TRUE(metafile_file_from_emf(kind, emf, &wmf).ok());
    ASSERT_TRUE(clip_services().emf_set_bits(false, reinterpret_cast<const char*>(wmf.data()), long(wmf.size()), &out).ok());
    const std::vector<uint8_t> converted(out.bytes(), out.bytes() + flex_size(&out));
    flex_free(&out).ignore();
    ASSERT_TRUE(emf_check(converted.data(), uint32_t(converted.size())).ok());
    // At 90 units an inch the placeable picture keeps its size; the plain
    // one fills the default extents.
    const QImage image = played(converted, b);
    // This compares the whole canvas, margin included. Differing origins do not matter, as both
    // pictures were shifted to the same corner.
    if (kind == kMetafilePlaceable) { EXPECT_EQ(image, want); }
    EXPECT_NE(image, QImage());
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) inked += image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(inked, 20);
  }
  const std::string damaged(40, '\x7F');
  // The same bytes are offered as each kind, so both paths must refuse them and leave the anchor
  // empty.
  for (bool enhanced : {true, false}) {
    EXPECT_TRUE(clip_services().emf_set_bits(enhanced, damaged.data(), long(damaged.size()), &out).is_error());
    EXPECT_EQ(flex_size(&out), 0);
  }
}

// GIF and JPEG pictures as the clipboard's bitmaps: a JPEG as it decodes, a
// GIF's first frame with its transparent pixels white; no picture, no
// bitmap.
TEST(ClipMetafile, GifAndJpegBecomeBitmaps) {
  qt_application();
  render_install_desktop_services();
  const std::string jpeg = fixture("baseline.jpg");
  FlexAnchor want;
  long want_size = 0;
  ASSERT_TRUE(jpeg_to_bmp(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), &want, &want_size).ok());
  FlexAnchor out;
  ASSERT_TRUE(clip_services().image_to_dib(kFileTypeJpeg, jpeg.data(), long(jpeg.size()), &out).ok());
  // The whole bitmap file must match, headers and length as well as pixels.
  EXPECT_EQ(std::string(out.bytes(), size_t(flex_size(&out))), std::string(want.bytes(), size_t(want_size)));
  flex_free(&out).ignore();
  flex_free(&want).ignore();

  const std::string gif = fixture("still_transparent.gif");
  ASSERT_TRUE(clip_services().image_to_dib(kFileTypeGif, gif.data(), long(gif.size()), &out).ok());
  BmpPixels bmp;
  ASSERT_TRUE(bmp_decode(reinterpret_cast<const uint8_t*>(out.bytes()), size_t(flex_size(&out)), &bmp).ok());
  flex_free(&out).ignore();
  std::vector<uint8_t> emf;
  // The same GIF goes by a second route, recorded as a metafile and played on white, to give the
  // pixels the bitmap is held against.
  ASSERT_TRUE(picture_record_metafile(kFileTypeGif, reinterpret_cast<const uint8_t*>(gif.data()), gif.size(), &emf).ok());
  int32_t bounds[4];
  const QImage image = played(emf, bounds);
  // The sizes must agree before the loop, which uses the bitmap's size to walk both pictures.
  ASSERT_EQ(bmp.width, bounds[2] - bounds[0] + 1);
  ASSERT_EQ(bmp.height, bounds[3] - bounds[1] + 1);
  int differing = 0;
  for (int y = 0; y < bmp.height; ++y)
    for (int x = 0; x < bmp.width; ++x)
      differing += (image.pixel(4 + x, 4 + y) & 0xFFFFFF) != (bmp.argb[size_t(y * bmp.width + x)] & 0xFFFFFF);
  EXPECT_EQ(differing, 0) << "the bitmap shows what the metafile shows, on white";

  const std::string junk(64, '\x11');
  // Draw is included although it has no successful case here: junk under that type must be refused
  // too.
  for (int32_t type : {kFileTypeGif, kFileTypeJpeg, kFileTypeDraw}) {
    EXPECT_TRUE(clip_services().image_to_dib(type, junk.data(), long(junk.size()), &out).is_error()) << type;
    EXPECT_EQ(flex_size(&out), 0);
  }
}

}  // namespace
