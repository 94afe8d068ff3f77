/*
 * Gives the program an off-screen picture to draw on through a DeviceContext, backed by a QImage
 * that can be read pixel by pixel or saved as PNG. The two factories check the size, make sure the
 * Qt application exists and differ in the resolution and printer flag they pass on.
 */
#include <QImage>
#include <QPainter>

#include "platform/image_surface.h"
#include "platform/qt/application.h"
#include "platform/qt/window_system_qt.h"
#include "platform/qt/painter_device.h"

namespace {

class QtImageSurface : public ImageSurface {
 public:
  QtImageSurface(int32_t w, int32_t h, int32_t resolution, bool printer) : image_(w, h, QImage::Format_RGB32) {
    image_.fill(Qt::white);
    painter_.begin(&image_);
    device_ = std::make_unique<PainterDevice>(&painter_, QRegion(0, 0, w, h), resolution, printer);
  }
  ~QtImageSurface() override {
    // The device holds a pointer to the painter and the painter draws on the image, so they are
    // taken down in that order.
    device_.reset();
    painter_.end();
  }
  DeviceContext* device() override { return device_.get(); }
  int32_t width() const override { return image_.width(); }
  int32_t height() const override { return image_.height(); }
  uint32_t pixel(int32_t x, int32_t y) const override {
    // Outside the image the answer is 0, the same as for black.
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return 0;
    const QRgb p = image_.pixel(x, y);
    // Red goes in the low byte, the reverse of QRgb: red 255, green 128, blue 0 gives 0x000080FF.
    return static_cast<uint32_t>(qRed(p)) | (static_cast<uint32_t>(qGreen(p)) << 8) |
           (static_cast<uint32_t>(qBlue(p)) << 16);
  }
  bool save_png(const char* path) override {
    // The raster painter writes straight into the image's memory.
    return image_.save(QString::fromLocal8Bit(path), "PNG");
  }

 private:
  QImage image_;
  QPainter painter_;
  std::unique_ptr<PainterDevice> device_;
};

}  // namespace

std::unique_ptr<ImageSurface> image_surface_create_page(int32_t width, int32_t height, int32_t resolution) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || resolution <= 0) return nullptr;
  qt_application();  // fonts need the application
  return std::make_unique<QtImageSurface>(width, height, resolution, true);
}

std::unique_ptr<ImageSurface> qt_image_surface_create(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  qt_application();
  return std::make_unique<QtImageSurface>(width, height, 90, false);
}
