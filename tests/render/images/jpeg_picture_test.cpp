// JPEG pictures: their size, their BMP images (compared with Qt's reader,
// within 2 levels a channel: both decode through the system's library, but
// each asks it for its own pixel layout), damaged and hostile data, and
// plotting into a box.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <algorithm>
#include <cstdlib>

#include "desktop/core/coords.h"
#include "host/base/bytes.h"
#include "picture_test_support.h"
#include "platform/image_surface.h"
#include "render/images/jpeg_picture.h"

using namespace picture_test;

namespace QB_FILE_NS {

struct Bmp {
  Err error;
  Bytes bytes;  // empty: no picture
  uint32_t width() const { return get_le32(bytes.data() + 18); }
  uint32_t height() const { return get_le32(bytes.data() + 22); }
  size_t row_bytes() const { return (size_t{width()} * 3 + 3) & ~size_t{3}; }
  // Picture row y (from the top), pixel x, as 0xRRGGBB.
  uint32_t pixel(uint32_t x, uint32_t y) const {
    const uint8_t* p = bytes.data() + 54 + (height() - 1 - y) * row_bytes() + 3 * x;
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
};

Bmp decode(const Bytes& jpeg) {
  Bmp b;
  FlexAnchor anchor;
  long size = -1;
  b.error = jpeg_to_bmp(jpeg.data(), jpeg.size(), &anchor, &size);
  if (!anchor.empty()) {
    EXPECT_EQ(size, flex_size(&anchor));
    b.bytes.assign(anchor.bytes(), anchor.bytes() + size);
  } else {
    EXPECT_EQ(size, 0);
  }
  flex_free(&anchor).ignore();
  return b;
}

int channel_difference(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return d;
}

// The largest difference of any channel of any pixel from Qt's decoding.
int difference_from_qt(const std::string& path, const Bmp& ours) {
  QImageReader reader(QString::fromStdString(path), "jpeg");
  const QImage q = reader.read().convertToFormat(QImage::Format_RGB32);
  EXPECT_FALSE(q.isNull()) << path;
  EXPECT_EQ(uint32_t(q.width()), ours.width());
  EXPECT_EQ(uint32_t(q.height()), ours.height());
  if (q.isNull() || uint32_t(q.width()) != ours.width() || uint32_t(q.height()) != ours.height()) return 256;
  int worst = 0;
  for (uint32_t y = 0; y < ours.height(); ++y)
    for (uint32_t x = 0; x < ours.width(); ++x)
      worst = std::max(worst, channel_difference(ours.pixel(x, y), q.pixel(int(x), int(y)) & 0xFFFFFF));
  return worst;
}

TEST(JpegPicture, AThreeByTwoPictureIsABmpOfTwoTwelveByteRowsBottomRowFirst) {
  const Bytes jpeg = read_bytes(fixture("tiny_3x2.jpg"));
  const Bmp b = decode(jpeg);
  ASSERT_TRUE(b.error.ok());
  ASSERT_EQ(b.bytes.size(), 54u + 2 * 12);
  const uint8_t* h = b.bytes.data();
  EXPECT_EQ(h[0], 'B');
  EXPECT_EQ(h[1], 'M');
  EXPECT_EQ(get_le32(h + 2), 78u);
  EXPECT_EQ(get_le32(h + 10), 54u);
  EXPECT_EQ(get_le32(h + 14), 40u);
  EXPECT_EQ(get_le32s(h + 18), 3);
  EXPECT_EQ(get_le32s(h + 22), 2);  // positive: rows run bottom-up
  EXPECT_EQ(get_le16(h + 26), 1);
  EXPECT_EQ(get_le16(h + 28), 24);
  EXPECT_EQ(get_le32(h + 30), 0u);
  EXPECT_EQ(get_le32(h + 34), 24u);
  // The first row in the file is the picture's bottom row.
  QImage q = QImage(QString::fromStdString(fixture("tiny_3x2.jpg"))).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(q.isNull());
  for (int x = 0; x < 3; ++x) {
    const uint8_t* p = h + 54 + 3 * x;
    const uint32_t first_row = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    EXPECT_LE(channel_difference(first_row, q.pixel(x, 1) & 0xFFFFFF), 2) << x;
  }
}

TEST(JpegPicture, EveryKindOfPictureDecodesAsQtDecodesIt) {
  std::vector<std::string> files;
  for (const char* name : {"baseline.jpg", "progressive.jpg", "grey.jpg", "cmyk.jpg", "tiny_3x2.jpg", "cut_whole.jpg"})
    files.push_back(fixture(name));
  const std::vector<std::string> installed = package_files("imagemagick-6-doc", {".jpg"}, "/html/");
  ASSERT_GE(installed.size(), 5u) << "the JPEGs of imagemagick-6-doc (scripts/deps.sh installs them)";
  files.insert(files.end(), installed.begin(), installed.end());
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const Bmp b = decode(read_bytes(f));
    ASSERT_TRUE(b.error.ok());
    ASSERT_FALSE(b.bytes.empty());
    // Three bytes a pixel, whatever the picture's colour space.
    EXPECT_EQ(get_le16(b.bytes.data() + 28), 24);
    EXPECT_EQ(b.bytes.size(), 54 + b.row_bytes() * b.height());
    EXPECT_LE(difference_from_qt(f, b), 2);
  }
}

// How many rows from the top two pictures of one size share.
uint32_t rows_alike(const Bmp& a, const Bmp& b) {
  uint32_t same = 0;
  while (same < a.height()) {
    bool equal = true;
    for (uint32_t x = 0; x < a.width(); ++x) equal &= a.pixel(x, same) == b.pixel(x, same);
    if (!equal) break;
    ++same;
  }
  return same;
}

// A grey picture written by Qt, with a little noise so that every block
// holds detail.
Bytes grey_jpeg(int w, int h, bool progressive) {
  QImage image(w, h, QImage::Format_Grayscale8);
  uint32_t seed = uint32_t(w * 7919 + h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      image.scanLine(y)[x] = uint8_t((x * 255 / w + y * 3 + int((seed >> 16) % 23)) & 0xFF);
    }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(85);
  writer.setProgressiveScanWrite(progressive);
  EXPECT_TRUE(writer.write(image));
  return Bytes(bytes.begin(), bytes.end());
}

// The one component's sampling factors in the start-of-frame segment.
void set_grey_sampling(Bytes* jpeg, uint8_t factors) {
  for (size_t i = 2; i + 11 < jpeg->size(); ++i)
    if ((*jpeg)[i] == 0xFF && ((*jpeg)[i + 1] == 0xC0 || (*jpeg)[i + 1] == 0xC2) && (*jpeg)[i + 9] == 1) {
      (*jpeg)[i + 11] = factors;
      return;
    }
  FAIL() << "no one-component start of frame";
}

// Grey pictures come out of the decoder as its own sample rows and are
// spread to three bytes here, sixteen pixels at a time: every width around
// those sixteen, heights around the decoder's strips of 8 (and of 16 when
// the picture declares its one component sampled 2 x 2), both kinds of
// file, and one large enough that its rows bypass the caches.  Each pixel
// is three equal bytes, exactly Qt's grey sample.
TEST(JpegPicture, AGreyPictureOfAnyShapeIsThreeEqualBytesOfEachGreySample) {
  struct Case {
    int w, h;
    bool progressive;
    uint8_t sampling;  // 0: as written
  };
  std::vector<Case> cases;
  for (int w : {1, 2, 15, 16, 17, 31, 33, 64, 250})
    for (int h : {1, 7, 8, 9, 17}) cases.push_back({w, h, (w + h) % 2 == 0, 0});
  for (bool progressive : {false, true}) {
    cases.push_back({61, 45, progressive, 0x22});
    cases.push_back({300, 200, progressive, 0});
  }
  cases.push_back({2500, 2300, false, 0});  // a BMP of more than 16 MiB: its rows are streamed to memory
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + (c.progressive ? " progressive" : " baseline") +
                 (c.sampling ? " sampled 2 x 2" : ""));
    Bytes jpeg = grey_jpeg(c.w, c.h, c.progressive);
    if (c.sampling) set_grey_sampling(&jpeg, c.sampling);
    QByteArray bytes(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
    QBuffer buffer(&bytes);
    const QImage q = QImageReader(&buffer, "jpeg").read();
    ASSERT_EQ(q.format(), QImage::Format_Grayscale8);
    const Bmp b = decode(jpeg);
    ASSERT_TRUE(b.error.ok());
    ASSERT_EQ(b.bytes.size(), 54 + b.row_bytes() * uint32_t(c.h));
    ASSERT_EQ(b.width(), uint32_t(c.w));
    ASSERT_EQ(b.height(), uint32_t(c.h));
    int wrong = 0;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) wrong += b.pixel(uint32_t(x), uint32_t(y)) != q.constScanLine(y)[x] * 0x010101u;
      // The row's padding is zeros.
      const uint8_t* row = b.bytes.data() + 54 + size_t(c.h - 1 - y) * b.row_bytes();
      for (size_t k = size_t(c.w) * 3; k < b.row_bytes(); ++k) wrong += row[k] != 0;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Cut short, a grey picture keeps the rows above the cut like any other.
TEST(JpegPicture, AGreyPictureCutShortKeepsTheRowsAboveTheCut) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const Bytes jpeg = grey_jpeg(200, 160, progressive);
    const Bmp whole = decode(jpeg);
    const Bmp cut = decode(Bytes(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)));
    ASSERT_TRUE(cut.error.ok());
    ASSERT_EQ(cut.bytes.size(), whole.bytes.size());
    const uint32_t same = rows_alike(whole, cut);
    if (!progressive) {
      EXPECT_GE(same, 8u);  // at least the first strip of the baseline picture
    }
    EXPECT_LT(same, whole.height());
  }
}

TEST(JpegPicture, TheSizeIsInDrawUnitsTwoOsUnitsAPixel) {
  int32_t w = -1, h = -1;
  const Bytes jpeg = read_bytes(fixture("baseline.jpg"));
  jpeg_read_size(jpeg.data(), jpeg.size(), &w, &h);
  EXPECT_EQ(w, 64 * 512);
  EXPECT_EQ(h, 48 * 512);
}

TEST(JpegPicture, APictureCutShortKeepsTheRowsAboveTheCut) {
  const Bmp whole = decode(read_bytes(fixture("cut_whole.jpg")));
  const Bmp cut = decode(read_bytes(fixture("cut_short.jpg")));
  ASSERT_TRUE(cut.error.ok());
  ASSERT_EQ(cut.bytes.size(), whole.bytes.size());  // the whole picture, decoded as far as the data goes
  const uint32_t same = rows_alike(whole, cut);
  // The picture's rows come in bands of 16; the data holds four, and the
  // smoothing of colour joins each band's last row to the next band's first.
  EXPECT_GE(same, 63u);
  EXPECT_LT(same, whole.height());  // and not the rest
}

TEST(JpegPicture, DataThatIsNoPictureMeasuresNothingAndDecodesToNothing) {
  const Bytes full = read_bytes(fixture("baseline.jpg"));
  const std::vector<Bytes> cases = {
      {}, {'G', 'I', 'F', '8', '9', 'a'}, Bytes(full.begin(), full.begin() + 20), Bytes(300, 0xFF)};
  for (const Bytes& data : cases) {
    int32_t w = -1, h = -1;
    jpeg_read_size(data.data(), data.size(), &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    const Bmp b = decode(data);
    EXPECT_TRUE(b.error.ok());
    EXPECT_TRUE(b.bytes.empty());
  }
}

// The start-of-frame segment's height and width.
void set_size(Bytes* jpeg, uint16_t w, uint16_t h) {
  for (size_t i = 2; i + 9 < jpeg->size(); ++i) {
    if ((*jpeg)[i] == 0xFF && ((*jpeg)[i + 1] == 0xC0 || (*jpeg)[i + 1] == 0xC2)) {
      (*jpeg)[i + 5] = uint8_t(h >> 8);
      (*jpeg)[i + 6] = uint8_t(h);
      (*jpeg)[i + 7] = uint8_t(w >> 8);
      (*jpeg)[i + 8] = uint8_t(w);
      return;
    }
  }
  FAIL() << "no start of frame";
}

TEST(JpegPicture, APictureOver256MiBIsOutOfMemory) {
  Bytes jpeg = read_bytes(fixture("baseline.jpg"));
  set_size(&jpeg, 30000, 30000);
  int32_t w = 0, h = 0;
  jpeg_read_size(jpeg.data(), jpeg.size(), &w, &h);
  EXPECT_EQ(w, 30000 * 512);
  const Bmp b = decode(jpeg);
  EXPECT_TRUE(b.error.is_error());
  EXPECT_STREQ(b.error.text(), "Not enough memory available");
  EXPECT_TRUE(b.bytes.empty());
}

// A progressive picture whose last scan comes again and again: the library
// warns and goes on, so the scans are counted.
Bytes with_repeated_last_scan(int repeats) {
  const Bytes p = read_bytes(fixture("progressive.jpg"));
  size_t last_sos = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i)
    if (p[i] == 0xFF && p[i + 1] == 0xDA) last_sos = i;
  const size_t eoi = p.size() - 2;
  Bytes out(p.begin(), p.begin() + long(eoi));
  for (int i = 0; i < repeats; ++i) out.insert(out.end(), p.begin() + long(last_sos), p.begin() + long(eoi));
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

TEST(JpegPicture, APictureOfMoreThanAThousandScansIsRefused) {
  EXPECT_FALSE(decode(with_repeated_last_scan(900)).bytes.empty());
  const Bmp endless = decode(with_repeated_last_scan(1100));
  EXPECT_TRUE(endless.error.ok());
  EXPECT_TRUE(endless.bytes.empty());
}

TEST(JpegPicture, APictureIsPlottedIntoItsBox) {
  auto image = image_surface_create(160, 120);
  ASSERT_NE(image, nullptr);
  output_set_screen(image->device());
  output_set_origin(0, 238);  // device pixel (0, 0) is OS (0, 238..239)
  const std::string path = fixture("baseline.jpg");
  const Bytes jpeg = read_bytes(path);
  // Twice the picture's size (64 x 48 pixels: 128 x 96 OS units), from OS (16, 40).
  const int32_t box[4] = {16, 40, 16 + 256, 40 + 192};
  ASSERT_TRUE(jpeg_plot_box(jpeg.data(), jpeg.size(), box).ok());
  // Nothing happens for data that is no picture.
  const Bytes junk(100, 0x55);
  ASSERT_TRUE(jpeg_plot_box(junk.data(), junk.size(), box).ok());
  const PixelRect r = os_box_to_device(box[0], box[1], box[2], box[3]);
  EXPECT_EQ(r, (PixelRect{8, 3, 136, 99}));
  output_set_screen(nullptr);
  ASSERT_TRUE(image->save_png((std::string(QB_TEST_TMP) + "/jpeg-frame.png").c_str()));

  const QImage q = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
  int worst = 0;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) {
      const uint32_t bgr = image->pixel(x, y);
      const uint32_t rgb = (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
      if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) {
        ASSERT_EQ(rgb, 0xFFFFFFu) << x << "," << y;  // outside the box: untouched
        continue;
      }
      worst = std::max(worst, channel_difference(rgb, q.pixel((x - r.left) / 2, (y - r.top) / 2) & 0xFFFFFF));
    }
  }
  EXPECT_LE(worst, 2);
}

}  // namespace
