// The paste buffer on the window system's clipboard (offscreen): what other
// programs see of the program's data, and what the program makes of theirs.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cstring>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "host/clipboard/clip_exchange.h"
#include "host/clipboard/clip_services.h"
#include "host/files/filetype.h"
#include "host/clipboard/pastebuf.h"
#include "platform/clipboard.h"
#include "platform/qt/application.h"
#include "platform/qt/clipboard_qt.h"
#include "support/pastebuf_view.h"

namespace QB_FILE_NS {

QClipboard* system_clipboard() { return QGuiApplication::clipboard(); }

// A picture in the colours of its position, so that shifted pixels show.
QImage test_picture(QImage::Format format) {
  // Drawn in RGB32 first because setPixel then stores the colour exactly; conversion comes last.
  // Channels stay within a byte: red and green reach 160, blue falls from 200 to 80. Five pixels
  // of three bytes make 15 bytes a row, which a bitmap pads to 16, so a reader that ignores the
  // padding shifts the later rows.
  QImage image(5, 3, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(40 * x, 80 * y, 200 - 30 * x));
  return image.convertToFormat(format);
}

// A picture of 256 colours, one pixel of each.
QImage palette_picture() {
  QImage image(16, 16, QImage::Format_Indexed8);
  QVector<QRgb> colours;
  for (int i = 0; i < 256; ++i) colours.push_back(qRgb(i, 255 - i, (i * 7) & 255));
  image.setColorTable(colours);
  // For an indexed image setPixel takes an index into the colour table, not a colour. 16 * y + x
  // runs from 0 to 255, so every table entry is used once, and since red equals the index no two
  // entries are alike.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) image.setPixel(x, y, static_cast<uint>(16 * y + x));
  return image;
}

// Puts the Qt clipboard and default services in place for one test and restores what was installed
// before, since both are shared by the whole process.
class QtClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application comes first: QGuiApplication::clipboard() needs one to exist.
    ASSERT_NE(qt_application(), nullptr);
    previous_ = clipboard_install(qt_clipboard());
    previous_services_ = clip_services_install(ClipServices());
    // The paste buffer and the system clipboard are separate stores; both are emptied so that no
    // import can find an earlier test's data.
    pastebuf_free_all();
    system_clipboard()->clear();
  }
  void TearDown() override {
    // The services a test installed may refer to locals of its body, which are gone by now, so no
    // promise may be rendered from here on. The data is dropped first, then services and clipboard
    // go back in the reverse order of SetUp.
    system_clipboard()->clear();
    pastebuf_free_all();
    clip_services_install(previous_services_);
    clipboard_install(previous_);
  }

 private:
  Clipboard* previous_ = nullptr;
  ClipServices previous_services_;
};


TEST_F(QtClipboardTest, TextRoundTripsWithCrLf) {
  // An Err is true when it holds an error, so ASSERT_FALSE round a call means that the call
  // succeeded.
  ASSERT_FALSE(pastebuf_export_bytes(kFileTypeText, "first line\nsecond line\n"));
  EXPECT_EQ(system_clipboard()->text(), QStringLiteral("first line\r\nsecond line\r\n"));
  // Empties the program's own buffer and leaves the system clipboard alone, so the import below
  // has to read the text back from outside.
  pastebuf_clear();
  ASSERT_FALSE(pastebuf_import_any({kFileTypeText}));
  EXPECT_EQ(pastebuf_kind(), kFileTypeText);
  EXPECT_EQ(pastebuf_contents(), "first line\nsecond line\n");
}

TEST_F(QtClipboardTest, TextIsLatin1InsideAndUnicodeOutside) {
  // One byte, E9, inside the program; the same letter is the two bytes C3 A9 in the UTF-8 used
  // here to spell the expected text.
  ASSERT_FALSE(pastebuf_export_bytes(kFileTypeText, "caf\xE9"));
  EXPECT_EQ(system_clipboard()->text(), QString::fromUtf8("caf\xC3\xA9"));

  system_clipboard()->setText(QString::fromUtf8("na\xC3\xAFve 5\r\n"));
  ASSERT_FALSE(pastebuf_import_any({kFileTypeText}));
  EXPECT_EQ(pastebuf_contents(), "na\xEFve 5\n");

  // A character Latin-1 lacks (the euro sign) is refused with a message,
  // never pasted as "?".
  system_clipboard()->setText(QString::fromUtf8("na\xC3\xAFve \xE2\x82\xAC 5\r\n"));
  const Err e = pastebuf_import_any({kFileTypeText});
  ASSERT_TRUE(e.is_error());
  EXPECT_NE(std::string(e.text()).find("cannot hold"), std::string::npos) << e.text();
  // The buffer held the text of the previous import; a refused import leaves it with no kind
  // rather than with the old contents.
  EXPECT_EQ(pastebuf_kind(), -1);
}

TEST_F(QtClipboardTest, TypedDataTravelsUnderItsMimeTypeWithItsLength) {
  // The length is given because the data has a zero byte in it; built from a plain C string it
  // would end after "StDB".
  const std::string blob("StDB\0\x01\x02\xFF", 8);
  ASSERT_FALSE(pastebuf_export_bytes(kFileTypeDatabase, blob));
  const QMimeData* mime = system_clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_TRUE(mime->formats().contains("application/x-riscos-00C27")) << mime->formats().join(",").toStdString();
  const QByteArray data = mime->data("application/x-riscos-00C27");
  // Four bytes of little-endian length, then the 8 bytes of the data: 12 in all.
  ASSERT_EQ(data.size(), 12);
  EXPECT_EQ(get_le32(data.constData()), 8u);
  EXPECT_EQ(data.mid(4).toStdString(), blob);

  pastebuf_clear();
  // Text is asked for first, but only the database was exported, so the import passes over text
  // and takes the second kind.
  ASSERT_FALSE(pastebuf_import_any({kFileTypeText, kFileTypeDatabase}));
  EXPECT_EQ(pastebuf_kind(), kFileTypeDatabase);
  EXPECT_EQ(pastebuf_contents(), blob);
}

TEST_F(QtClipboardTest, ADamagedLengthFromAnotherProgramIsCut) {
  // The clipboard takes ownership of this object in setMimeData, so the test must not delete it.
  auto* mime = new QMimeData;
  QByteArray data(4, '\0');
  // The prefix claims 2147483632 bytes while five follow; the import keeps the five that are
  // there.
  put_le32(data.data(), 0x7FFFFFF0);
  data += "short";
  mime->setData("application/x-riscos-00C27", data);
  system_clipboard()->setMimeData(mime);
  ASSERT_FALSE(pastebuf_import_any({kFileTypeDatabase}));
  EXPECT_EQ(pastebuf_kind(), kFileTypeDatabase);
  EXPECT_EQ(pastebuf_contents(), "short");
}

TEST_F(QtClipboardTest, APastedEightBitPictureGetsTheFileHeader) {
  system_clipboard()->setImage(palette_picture());
  ASSERT_FALSE(pastebuf_import_any({kFileTypeBmp}));
  ASSERT_EQ(pastebuf_kind(), kFileTypeBmp);
  const std::string file = pastebuf_contents();
  // 54 is the 14-byte file header plus the 40-byte information header. Checking it first keeps the
  // reads at fixed offsets below inside the data.
  ASSERT_GT(file.size(), 54u);
  EXPECT_EQ(file.substr(0, 2), "BM");
  EXPECT_EQ(get_le32(file.data() + 2), file.size());
  EXPECT_EQ(get_le32(file.data() + 6), 0u);
  EXPECT_EQ(get_le16(file.data() + 28), 8);  // bits per pixel
  // The colour table is 256 entries of 4 bytes, so the pixels start at 54 + 1024 = 1078.
  EXPECT_EQ(get_le32(file.data() + 10), 54u + 1024u);
  const QImage back = QImage::fromData(QByteArray(file.data(), static_cast<qsizetype>(file.size())), "BMP");
  ASSERT_FALSE(back.isNull());
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(back.pixel(x, y), palette_picture().pixel(x, y)) << x << "," << y;
}

TEST_F(QtClipboardTest, APastedTrueColourPictureKeepsItsPixelsInPlace) {
  system_clipboard()->setImage(test_picture(QImage::Format_RGB32));
  ASSERT_FALSE(pastebuf_import_any({kFileTypeBmp}));
  const std::string file = pastebuf_contents();
  ASSERT_GT(file.size(), 54u);
  EXPECT_EQ(get_le16(file.data() + 28), 24);
  // Counting three masks that are not there would give 66, and a reader would start 12 bytes, or
  // four pixels, too late.
  EXPECT_EQ(get_le32(file.data() + 10), 54u) << "no masks before the pixels of an ordinary bitmap";
  const QImage back = QImage::fromData(QByteArray(file.data(), static_cast<qsizetype>(file.size())), "BMP");
  ASSERT_FALSE(back.isNull());
  const QImage original = test_picture(QImage::Format_RGB32);
  for (int y = 0; y < original.height(); ++y)
    for (int x = 0; x < original.width(); ++x) EXPECT_EQ(back.pixel(x, y), original.pixel(x, y)) << x << "," << y;
}

TEST_F(QtClipboardTest, OtherProgramsSeeTheProgramsBitmapAsAnImage) {
  QByteArray file;
  QBuffer buffer(&file);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(test_picture(QImage::Format_RGB32).save(&buffer, "BMP"));
  ASSERT_FALSE(pastebuf_export_bytes(kFileTypeBmp, file.toStdString()));
  const QMimeData* mime = system_clipboard()->mimeData();
  // The program's bitmap goes out byte for byte, file header included.
  EXPECT_EQ(mime->data("image/bmp"), file);
  const QImage image = system_clipboard()->image();
  ASSERT_FALSE(image.isNull());
  // Pixel (3, 1) is red 120, green 80, blue 110: three different values, so swapped channels would
  // show.
  EXPECT_EQ(image.pixel(3, 1), test_picture(QImage::Format_RGB32).pixel(3, 1));
}

TEST_F(QtClipboardTest, APromiseIsRenderedWhenAnotherProgramAsks) {
  int calls = 0;
  // Starts from a copy of the installed services, so that only the one hook changes.
  ClipServices s = clip_services();
  s.clip_render_metafile = [&](int32_t type, const char* data, long length, FlexAnchor* out) {
    ++calls;
    EXPECT_EQ(type, kFileTypeDraw);
    EXPECT_EQ(std::string(data, static_cast<size_t>(length)), "Draw");
    // The copy includes the terminating zero, which is why four bytes are expected below for
    // "EMF".
    return flex_strdup("EMF", out);
  };
  clip_services_install(s);
  ASSERT_FALSE(pastebuf_export_bytes(kFileTypeDraw, "Draw"));
  const QMimeData* mime = system_clipboard()->mimeData();
  EXPECT_TRUE(mime->hasFormat(kQtClipboardEmfMime));
  EXPECT_TRUE(mime->hasFormat("application/x-riscos-00AFF"));
  // Exporting only announces the metafile; the renderer has not run yet.
  EXPECT_EQ(calls, 0);
  // Only the metafile is owed. The Draw data is not listed, as it needs no rendering.
  EXPECT_EQ(clipboard_current()->pending(), std::vector<uint32_t>{kClipFormatEnhMetafile});
  EXPECT_EQ(mime->data(kQtClipboardEmfMime), QByteArray("EMF", 4));
  EXPECT_EQ(mime->data(kQtClipboardEmfMime), QByteArray("EMF", 4));
  // The second request is answered from the first rendering, so the count stays at one.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(clipboard_current()->pending().empty());

  // And the program takes its own metafile back as an enhanced metafile.
  ASSERT_FALSE(pastebuf_import_any({kTypeEnhMetafile}));
  EXPECT_EQ(pastebuf_kind(), kTypeEnhMetafile);
  EXPECT_EQ(pastebuf_contents(), std::string("EMF", 4));
}

TEST_F(QtClipboardTest, ASpriteIsOfferedAsAnImageAndRenderedOnRequest) {
  QByteArray file;
  QBuffer buffer(&file);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(test_picture(QImage::Format_RGB32).save(&buffer, "BMP"));
  ClipServices s = clip_services();
  // Ignores the sprite and hands back the prepared bitmap, so the test covers the offer and the
  // request, not the conversion.
  s.sprite_to_dib = [&](const char*, long, FlexAnchor* bmp) {
    QB_TRY(flex_alloc(file.size(), bmp));
    std::memcpy(bmp->bytes(), file.constData(), static_cast<size_t>(file.size()));
    return Err();
  };
  clip_services_install(s);
  ASSERT_FALSE(pastebuf_export_bytes(kFileTypeSprite, "sprite area"));
  // The image is offered on the strength of the promise; asking for it on the next line is what
  // needs the bitmap.
  EXPECT_TRUE(system_clipboard()->mimeData()->hasImage());
  const QImage image = system_clipboard()->image();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.pixel(2, 2), test_picture(QImage::Format_RGB32).pixel(2, 2));
}

TEST_F(QtClipboardTest, RenderingAllBeforeLeavingKeepsThePromises) {
  ClipServices s = clip_services();
  s.clip_render_metafile = [](int32_t, const char*, long, FlexAnchor* out) { return flex_strdup("EMF", out); };
  clip_services_install(s);
  ASSERT_FALSE(pastebuf_export_bytes(kFileTypeDraw, "Draw"));
  pastebuf_render_all();
  // Checked before the data is read, since reading would itself render a promise and hide one left
  // over.
  EXPECT_TRUE(clipboard_current()->pending().empty());
  EXPECT_EQ(system_clipboard()->mimeData()->data(kQtClipboardEmfMime), QByteArray("EMF", 4));
}

}  // namespace QB_FILE_NS
