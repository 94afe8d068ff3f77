// Files dropped onto the frames of a record window: kept by reference on a
// Graphic field (with Ctrl, or for a type that always is), taken as bytes
// otherwise and always on a Text field; stored with the record by a move
// and read back by the tool; a picture shown from its reference; refusals
// (a Formula field, a read-only window, a value the frame cannot show)
// that beep or say so and change nothing; data handed over through the
// scrap file never kept as a reference to it.  Pictures in winshots/.
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "dbwindows/views/document_window.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/window_modes.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/scrap.h"
#include "desktop/core/transfer.h"
#include "desktop/core/upper_hooks.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_coords.h"
#include "platform/keyboard.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_commit.h"
#include "stock_database.h"
#include "support/record_window_fixture.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

int g_imports = 0;
Err count_import(int32_t, int32_t, const char*) {
  ++g_imports;
  return Err();
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string g_picture_path;
// Another window's save of a picture: the picture's bytes, wherever asked.
Err save_picture(const char* path, void*, int) {
  std::ofstream(path, std::ios::binary) << file_bytes(g_picture_path);
  return Err();
}

class FrameFileDrop : public RecordWindowTest {
 protected:
  void SetUp() override {
    start_desktop();
    // Data handed over by another window goes through the scrap file.
    ASSERT_TRUE(scrap_start().ok());
    g_imports = 0;
    old_hooks_ = upper();
    UpperHooks counting = old_hooks_;
    counting.import_file = count_import;
    set_upper_hooks(counting);
    open(make_form_database("frame_file_drop.qb1", "Shelf",
                            {{kTypeText, "Name"}, {kTypeGraphic, "Photo"}, {kTypeText, "Notes"},
                             {kTypeInteger, "Qty"}, {kTypeFormula, "Twice"}},
                            {{"Vase", nullptr, "", "2", nullptr}, {"Bowl", nullptr, "", "5", nullptr}},
                            [](FieldDesc* f) {
                              if (field_type(f) == kTypeFormula) {
                                EXPECT_FALSE(flex_set_string(&f->expression, "'Qty' * 2"));
                              }
                            }));
    settle();
    // A picture, red with a blue band, and a text file.
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(QColor(220, 0, 0));
    for (int y = 12; y < 20; ++y)
      for (int x = 0; x < 48; ++x) image.setPixel(x, y, qRgb(0, 0, 220));
    picture_ = std::string(QB_TEST_TMP) + "/frame_file_drop_photo.bmp";
    ASSERT_TRUE(image.save(picture_.c_str(), "BMP"));
    g_picture_path = picture_;
    notes_ = std::string(QB_TEST_TMP) + "/frame_file_drop_notes.txt";
    std::ofstream(notes_) << "Blue glaze";
  }
  void TearDown() override {
    keyboard_release_all();
    set_upper_hooks(old_hooks_);
    close_windows();
    wimp_queue_reset();
  }
  // The screen point at the middle of a field's frame.
  void centre_of(const char* field, int32_t* x, int32_t* y) {
    LayoutObject* o = frame_of(field);
    ASSERT_NE(o, nullptr);
    int32_t out[4] = {};
    ASSERT_TRUE(layout_box_to_screen(w_->view->first_chain, uint32_t(w_->handle),
                                     w_->scale > 0 ? w_->scale : kLayoutScale100, o->box, out)
                    .ok());
    *x = (out[0] + out[2]) / 2;
    *y = (out[1] + out[3]) / 2;
  }
  // A file dropped from the file manager onto the middle of a field's frame.
  Err drop(const char* field, const std::string& path, int32_t type, int* claimed) {
    WimpEvent e{};
    e.word[0] = wimp::kUserMessage;
    int32_t* m = e.data();
    m[wimp::kMsgAction] = wimp::kActionDataLoad;
    m[wimp::kMsgData] = int32_t(w_->handle);
    m[wimp::kMsgData + 1] = -1;
    centre_of(field, &m[wimp::kMsgData + 2], &m[wimp::kMsgData + 3]);
    m[wimp::kMsgData + 5] = type;
    std::strncpy(reinterpret_cast<char*>(m) + 44, path.c_str(), 252 - 44 - 1);
    m[wimp::kMsgSize] = int32_t((44 + path.size() + 1 + 3) & ~size_t(3));
    *claimed = 0;
    return dbwin_window_events(&e, w_, claimed);
  }
  Err drop(const char* field, const std::string& path, int32_t type) {
    int claimed = 0;
    Err e = drop(field, path, type, &claimed);
    EXPECT_EQ(claimed, 1) << field;
    return e;
  }
  const LayoutFrame* photo() { return frame_of("Photo")->frame; }
  std::string tool_records() {
    const ToolRun r = run_tool(std::string(QB_QBTOOL) + " records " + path_ + " Shelf");
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  }

  UpperHooks old_hooks_{};
  std::string picture_, notes_;
};

// What a file dropped on a field becomes: a reference or the file's bytes.
TEST_F(FrameFileDrop, AReferenceOnAGraphicFieldWithCtrlTheBytesOnATextField) {
  struct Case {
    const char* field;
    int32_t type;
    bool ctrl;
    bool reference;
  };
  const std::string sprite_path = std::string(QB_TEST_TMP) + "/frame_file_drop.ff9";
  const Case cases[] = {
      {"Photo", 0x69C, true, true},    // Ctrl: a reference
      {"Photo", 0x69C, false, false},  // a picture's bytes
      {"Photo", 0xAE7, false, true},   // a type always referred to
      {"Notes", 0xFFF, true, false},   // never a reference on text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + (c.ctrl ? " with Ctrl " : " ") + std::to_string(c.type));
    ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
    const std::string& file = c.field == std::string("Notes") ? notes_ : picture_;
    keyboard_set_down(HostKey::kCtrl, c.ctrl);
    Err e = drop(c.field, file, c.type);
    keyboard_set_down(HostKey::kCtrl, false);
    ASSERT_TRUE(e.ok()) << e.text();
    const LayoutFrame* f = frame_of(c.field)->frame;
    if (c.reference) {
      EXPECT_EQ(f->value_type, kValueIndirect);
      EXPECT_EQ(f->text, file);
    } else if (c.field == std::string("Photo")) {
      EXPECT_EQ(f->value_type, c.type);
      EXPECT_TRUE(f->text == file_bytes(file)) << f->text.size();
    } else {
      EXPECT_EQ(f->text, "Blue glaze");
    }
    EXPECT_EQ(g_imports, 0) << "a drop on a frame imports nothing";
    // Stored with the record by a move, and shown again on return.
    ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
    ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
    f = frame_of(c.field)->frame;
    if (c.reference) {
      EXPECT_EQ(f->value_type, kValueIndirect);
      EXPECT_EQ(f->text, file);
      EXPECT_NE(tool_records().find("<file " + file + ">"), std::string::npos) << tool_records();
    } else if (c.field == std::string("Photo")) {
      EXPECT_EQ(f->text.size(), file_bytes(file).size());
      EXPECT_NE(tool_records().find("<" + std::to_string(file_bytes(file).size()) + " bytes>"), std::string::npos)
          << tool_records();
    } else {
      EXPECT_EQ(shown("Notes"), "Blue glaze");
      EXPECT_NE(tool_records().find("Vase\t"), std::string::npos);
      EXPECT_NE(tool_records().find("\tBlue glaze\t"), std::string::npos) << tool_records();
    }
  }
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// The picture a reference names is what the frame shows: red with a blue
// band, in the middle of the Photo frame.
TEST_F(FrameFileDrop, APictureKeptByReferenceIsShownFromItsFile) {
  keyboard_set_down(HostKey::kCtrl, true);
  ASSERT_TRUE(drop("Photo", picture_, 0x69C).ok());
  keyboard_set_down(HostKey::kCtrl, false);
  ASSERT_TRUE(drop("Notes", notes_, 0xFFF).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  ASSERT_EQ(photo()->value_type, kValueIndirect);
  const QImage seen = picture("frame_drop_reference.png");
  int32_t x = 0, y = 0;
  centre_of("Photo", &x, &y);
  // Tolerance: a scaled picture's edges blend, its middle does not.
  const QRgb middle = pixel_at(seen, x, y);
  EXPECT_GT(qBlue(middle), 150) << std::hex << middle;
  EXPECT_LT(qRed(middle), 80) << std::hex << middle;
  const QRgb above = pixel_at(seen, x, y + 30);
  EXPECT_GT(qRed(above), 150) << std::hex << above;
  EXPECT_LT(qBlue(above), 80) << std::hex << above;
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// Drops that are refused change nothing: a Formula field and a read-only
// window beep without fetching anything; a text file on the Graphic field
// says the field shows pictures, and the frame keeps what it had.
TEST_F(FrameFileDrop, RefusedDropsBeepOrSaySoAndChangeNothing) {
  const int beeps = record_view_beeps();
  ASSERT_TRUE(drop("Twice", notes_, 0xFFF).ok());
  EXPECT_EQ(record_view_beeps(), beeps + 1);
  EXPECT_EQ(shown("Twice"), "4");

  dbwin_change_flags(w_->view->first_chain, kModeReadOnly, kModeReadOnly);
  keyboard_set_down(HostKey::kCtrl, true);
  ASSERT_TRUE(drop("Photo", picture_, 0x69C).ok());
  ASSERT_TRUE(drop("Notes", notes_, 0xFFF).ok());
  keyboard_set_down(HostKey::kCtrl, false);
  EXPECT_EQ(record_view_beeps(), beeps + 3);
  EXPECT_TRUE(photo()->text.empty());
  EXPECT_TRUE(shown("Notes").empty());
  EXPECT_EQ(w_->view->editing, 0);
  dbwin_change_flags(w_->view->first_chain, 0, kModeReadOnly);

  Err e = drop("Photo", notes_, 0xFFF);
  EXPECT_STREQ(e.token(), "ErDispType");
  EXPECT_STREQ(e.text(), "Field 'Photo' displays graphic data, not text");
  EXPECT_EQ(photo()->style.kind, uint32_t(kKindPicture));
  EXPECT_TRUE(photo()->text.empty());
  EXPECT_FALSE(frame_of("Photo")->flags & kObjValuePending);
  EXPECT_EQ(g_imports, 0);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  ASSERT_TRUE(dbwin_refresh(w_, kMoveFirst).ok());
  EXPECT_NE(tool_records().find("Vase\t\t\t2\t4"), std::string::npos) << tool_records();
  // Elsewhere on the window a file is still imported into the table.
  WimpEvent e2{};
  e2.word[0] = wimp::kUserMessage;
  int32_t* m = e2.data();
  m[wimp::kMsgAction] = wimp::kActionDataLoad;
  m[wimp::kMsgData] = int32_t(w_->handle);
  m[wimp::kMsgData + 5] = 0xDFE;
  std::strncpy(reinterpret_cast<char*>(m) + 44, notes_.c_str(), 252 - 44 - 1);
  m[wimp::kMsgSize] = int32_t((44 + notes_.size() + 1 + 3) & ~size_t(3));
  int claimed = 0;
  ASSERT_TRUE(dbwin_window_events(&e2, w_, &claimed).ok());
  EXPECT_EQ(g_imports, 1);
}

// Typing pending in the text frame is committed before the drop inserts at
// the caret, over the selection, and stays the window's edit until stored.
TEST_F(FrameFileDrop, ADropOnATextFrameGoesInAtTheCaret) {
  LayoutObject* notes = frame_of("Notes");
  ASSERT_TRUE(texted_set_caret(w_, notes->frame, 0).ok());
  type("Old ");
  ASSERT_TRUE(notes->flags & kObjValuePending);
  ASSERT_TRUE(drop("Notes", notes_, 0xFFF).ok());
  EXPECT_EQ(shown("Notes"), "Old Blue glaze");
  texted_select_range(notes->frame, 0, 4);
  ASSERT_TRUE(drop("Notes", notes_, 0xFFF).ok());
  EXPECT_EQ(shown("Notes"), "Blue glazeBlue glaze");
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  EXPECT_NE(tool_records().find("\tBlue glazeBlue glaze\t"), std::string::npos) << tool_records();
}

// Another window's save dropped with Ctrl on the Graphic field arrives in
// the scrap file, which is deleted when the transfer ends: the picture's
// bytes are kept, never a reference to the scrap file.
TEST_F(FrameFileDrop, DataHandedOverThroughTheScrapFileIsKeptAsBytes) {
  DocumentWindow* other = nullptr;
  ASSERT_TRUE(dbwin_open_file(-1, make_stock_database("frame_file_drop_other.qb1").c_str(), nullptr, true, &other)
                  .ok());
  SaveDescription save;
  save.estimated_size = 1000;
  save.file_saver = save_picture;
  save.window = w_->handle;
  centre_of("Photo", &save.x, &save.y);
  keyboard_set_down(HostKey::kCtrl, true);
  ASSERT_TRUE(xfer_send(other->handle, "Photo", 0x69C, save).ok());
  deliver();
  keyboard_set_down(HostKey::kCtrl, false);
  EXPECT_EQ(photo()->value_type, 0x69C);
  EXPECT_TRUE(photo()->text == file_bytes(picture_)) << photo()->text.size();
  EXPECT_EQ(g_imports, 0);
  ASSERT_TRUE(dbwin_refresh(w_, kMoveNext).ok());
  EXPECT_NE(tool_records().find("<" + std::to_string(file_bytes(picture_).size()) + " bytes>"), std::string::npos)
      << tool_records();
}

}  // namespace QB_FILE_NS
