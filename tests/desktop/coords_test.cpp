// Coordinate tables for the screen, a 600 dpi printer and a metafile.
#include <gtest/gtest.h>

#include "desktop/core/coords.h"
#include "host/base/bytes.h"
#include "platform/metafile.h"
#include "platform/screen.h"

namespace QB_FILE_NS {

class Printer600 : public DeviceContext {
 public:
  int32_t resolution_x() const override { return 600; }
  int32_t resolution_y() const override { return 600; }
  void printing_offset(int32_t* x, int32_t* y) const override {
    *x = 50;
    *y = 60;
  }
  void set_viewport_origin(int32_t x, int32_t y) override {
    vx = x;
    vy = y;
  }
  int32_t vx = 0, vy = 0;
};

struct OutputReset {
  ~OutputReset() {
    output_device_end();
    output_set_print_scale(65536, 0, 0);
    output_set_origin(0, 0);
  }
};

TEST(Coordinates, Screen) {
  OutputReset reset;
  output_set_origin(100, 1000);
  struct Case {
    int32_t x, y;
    DevicePoint expected;
  } cases[] = {
      {101, 1001, {0, 0}},   // x shifted, y first made 1000
      {100, 1000, {0, 0}},
      {102, 998, {1, 1}},
      {99, 1002, {-1, -1}},  // shifts round towards minus infinity
      {300, 0, {100, 500}},
  };
  for (const Case& c : cases) EXPECT_EQ(os_point_to_device(c.x, c.y), c.expected) << c.x << "," << c.y;
  EXPECT_EQ(os_box_to_device(100, 800, 300, 1000), (PixelRect{0, 0, 100, 100}));
  // Draw units: 1/256 OS unit, divided first (towards zero), y not made even.
  EXPECT_EQ(draw_point_to_device(101 * 256, 999 * 256), (DevicePoint{0, 0}));
  EXPECT_EQ(draw_point_to_device(300 * 256 + 255, 0), (DevicePoint{100, 500}));
}

TEST(Coordinates, PrinterAt600DotsPerInch) {
  OutputReset reset;
  Printer600 printer;
  output_device_origin(&printer);
  EXPECT_EQ(printer.vx, -50);  // the viewport starts at the printable area
  EXPECT_EQ(printer.vy, -60);
  EXPECT_TRUE(output_state().printer);
  struct Case {
    int32_t scale, x, y;
    DevicePoint expected;
  } cases[] = {
      {65536, 180, -180, {600, 600}},  // one inch
      {32768, 180, -180, {300, 300}},  // at half size
      {65536, 0, 0, {0, 0}},
      {65536, 1, -1, {3, 7}},          // 3.33 rounds down; y -1 is made -2 first: 6.67 rounds up
      {65536, 90, 181, {300, -600}},   // y made even: 180
  };
  for (const Case& c : cases) {
    output_set_print_scale(c.scale, 0, 0);
    EXPECT_EQ(os_point_to_device(c.x, c.y), c.expected) << c.scale << " " << c.x << "," << c.y;
  }
  output_set_print_scale(65536, 10, 20);
  EXPECT_EQ(os_box_to_device(0, -180, 180, 0), (PixelRect{10, 20, 610, 620}));
  EXPECT_EQ(draw_point_to_device(180 * 256, -180 * 256), (DevicePoint{610, 620}));
  output_device_end();
  EXPECT_FALSE(output_state().printer);
}

TEST(Coordinates, MetafileRecordsHalfOsUnitsWithYNegated) {
  OutputReset reset;
  output_set_origin(100, 1000);
  ASSERT_EQ(metafile_begin(), 1);
  EXPECT_EQ(metafile_begin(), 0);  // one at a time
  EXPECT_EQ(os_point_to_device(200, -400), (DevicePoint{100, 200}));
  EXPECT_EQ(os_box_to_device(0, -100, 40, 0), (PixelRect{0, 0, 20, 50}));
  const uint32_t handle = metafile_end();
  ASSERT_NE(handle, 0u);  // even with nothing drawn
  const std::vector<uint8_t>* bytes = metafile_bytes(handle);
  ASSERT_NE(bytes, nullptr);
  ASSERT_GE(bytes->size(), 108u);
  EXPECT_EQ(get_le32(bytes->data()), 1u);                     // header record
  EXPECT_EQ(get_le32(bytes->data() + 40), 0x464D4520u);       // " EMF"
  EXPECT_EQ(get_le32(bytes->data() + 48), bytes->size());     // total bytes
  EXPECT_EQ(get_le32(bytes->data() + 52), 2u);                // header and end
  EXPECT_EQ(bytes->at(88), 'Q');                              // the description
  EXPECT_EQ(get_le32(bytes->data() + bytes->size() - 20), 14u);  // end record
  metafile_delete(handle);
  EXPECT_EQ(metafile_bytes(handle), nullptr);
  EXPECT_EQ(metafile_end(), 0u);
}

TEST(Coordinates, ScreenPixelsAndScreenOsUnits) {
  screen_set_pixels(800, 600);  // 1600 x 1200 OS units
  EXPECT_EQ(os_point_to_screen(0, 1198), (DevicePoint{0, 0}));
  EXPECT_EQ(os_point_to_screen(200, 398), (DevicePoint{100, 400}));
  EXPECT_EQ(os_box_to_screen(200, 398, 400, 598), (PixelRect{100, 300, 200, 400}));
  int32_t x, y;
  screen_point_to_os(100, 400, &x, &y);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 398);
  int32_t box[4];
  screen_box_to_os(PixelRect{100, 300, 200, 400}, box);
  EXPECT_EQ(box[0], 200);
  EXPECT_EQ(box[1], 398);
  EXPECT_EQ(box[2], 400);
  EXPECT_EQ(box[3], 598);
}

}  // namespace
