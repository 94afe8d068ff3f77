// Helpers shared by the desktop tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "desktop/core/template_file.h"
#include "host/base/bytes.h"
#include "host/files/resources.h"
#include "platform/host_window.h"

namespace testsupport {

// A file that cannot be opened gives an empty vector and no error, so a wrong path shows up only
// in the test that uses the bytes.
inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The Template file of the test windows (tests/desktop/templates).
inline const std::vector<uint8_t>& test_templates() {
  // The file is read on the first call and kept; later calls share the same bytes.
  static const std::vector<uint8_t> file = read_file(QB_TEST_TEMPLATES);
  return file;
}

// A resource of the program's form (length word, then the file) for as long
// as it lives; it hides a built-in resource of the same name.
class ScopedResource {
 public:
  ScopedResource(std::string name, const std::vector<uint8_t>& file) : name_(std::move(name)) {
    // The length word counts itself: a file of 10 bytes makes a resource of 14, with 14 in its
    // first word.
    std::vector<uint8_t> bytes(4 + file.size());
    put_le32(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::memcpy(bytes.data() + 4, file.data(), file.size());
    resource_add(name_.c_str(), bytes.data(), bytes.size()).ignore();
  }
  // Removal goes by name, so the name is kept as a member for the object's whole life.
  ~ScopedResource() { resource_remove(name_.c_str()); }

 private:
  std::string name_;
};

// A Template file of windows without icons, one per name.
inline std::vector<uint8_t> empty_windows_file(const std::vector<std::string>& names) {
  // The layout is a 16-byte header, 24 bytes of index for each name, 4 zero bytes that end the
  // index, then the window blocks. With two names the blocks start at 68 and 156.
  std::vector<uint8_t> f(16 + 24 * names.size() + 4, 0);
  put_le32(f.data(), 0xFFFFFFFFu);
  for (size_t i = 0; i < names.size(); ++i) {
    const size_t e = 16 + 24 * i;
    // The block is appended at the end of this round, so the present size is its offset. This has
    // to be read before the insert.
    put_le32(&f[e], static_cast<uint32_t>(f.size()));
    // This size has to match the 88 bytes of the block made below.
    put_le32(&f[e + 4], 88);
    put_le32(&f[e + 8], 1);
    // The name field has 12 bytes: "ab" becomes 'a', 'b', 13 and nine zeros. A name can have at
    // most 11 characters if its terminator is to fit.
    for (size_t j = 0; j < 12; ++j)
      f[e + 12 + j] = j < names[i].size() ? static_cast<uint8_t>(names[i][j]) : (j == names[i].size() ? 13 : 0);
    std::vector<uint8_t> block(88, 0);
    put_le32(&block[40 + 4], static_cast<uint32_t>(-400));  // extent 0, -400, 400, 0
    put_le32(&block[40 + 8], 400);
    put_le32(&block[64], 1);
    f.insert(f.end(), block.begin(), block.end());
  }
  return f;
}

// A workspace for indirected strings.
struct Workspace {
  // The workspace is attached to the vector's own storage, so the vector must not be resized
  // afterwards. It is declared before ws and therefore destroyed after it.
  explicit Workspace(size_t size) : memory(size, 0) { ws.attach(memory.data(), size).ignore(); }
  ~Workspace() { ws.detach(); }
  std::vector<char> memory;
  TemplateWorkspace ws;
};

// A window-system window that records what the emulation asked of it.
class FakeHostWindow : public HostWindow {
 public:
  FakeHostWindow(Kind kind, std::string name, bool scaled) : kind_(kind), name(std::move(name)), scaled(scaled) {}
  Kind kind() const override { return kind_; }
  bool exists() const override { return made; }
  // A test clears can_create to make this fail; exists() then answers false as well.
  bool create() override {
    made = can_create;
    return made;
  }
  PixelRect client_rect() const override { return client; }
  // The frame is 4 pixels at the left, right and bottom and 20 at the top: a client area of 100,
  // 100, 300, 200 gives 96, 80, 304, 204.
  PixelRect outer_rect() const override { return {client.left - 4, client.top - 20, client.right + 4, client.bottom + 4}; }
  // Placing also shows the window. Only the last position is kept, while the count tells how often
  // it was asked for.
  void place(const PixelRect& c, HostWindow*, bool was_closed) override {
    client = c;
    shown = true;
    ++placed;
    last_was_closed = was_closed;
  }
  void hide() override { shown = false; }
  bool visible() const override { return shown; }
  void scroll_by(int32_t dx, int32_t dy) override {
    // Scrolls are summed, so 5 down and 5 back leave 0.
    scrolled_x += dx;
    scrolled_y += dy;
  }
  void scroll_rect(const PixelRect&, int32_t, int32_t) override {}
  void invalidate(const PixelRect& r) override { invalidated = r; }
  void refresh() override { ++refreshed; }
  void set_pane_parent(HostWindow* p) override { parent = p; }
  void caret_create(int32_t height) override { caret_height = height; }
  void caret_destroy() override {
    caret_height = 0;
    caret_shown = false;
  }
  void caret_move(int32_t x, int32_t y) override {
    caret_x = x;
    caret_y = y;
  }
  // The parameter hides the member of the same name, which is the window's own visibility. A caret
  // without a height stays hidden, so showing it before caret_create has no effect.
  void caret_show(bool shown) override { caret_shown = shown && caret_height > 0; }

  Kind kind_;
  std::string name;
  bool scaled;
  bool made = false, can_create = true, shown = false, last_was_closed = false;
  int placed = 0, refreshed = 0;
  int32_t scrolled_x = 0, scrolled_y = 0;
  PixelRect client, invalidated;
  HostWindow* parent = nullptr;
  int32_t caret_height = 0, caret_x = 0, caret_y = 0;
  bool caret_shown = false;
};

// The fakes made by fake_factory, newest last.
inline std::vector<FakeHostWindow*>& fakes() {
  // These pointers own nothing: the factory's caller holds the windows, and an entry may be used
  // only while its window lives. Entries are not removed when a window goes.
  static std::vector<FakeHostWindow*> made;
  return made;
}

inline std::unique_ptr<HostWindow> fake_factory(HostWindow::Kind kind, const char* name, bool scaled, int32_t) {
  auto w = std::make_unique<FakeHostWindow>(kind, name, scaled);
  // A dialogue is left unmade, so exists() is false until the program calls create() itself.
  if (kind != HostWindow::Kind::kDialogue) w->create();
  // The pointer is noted before the return hands ownership to the caller.
  fakes().push_back(w.get());
  return w;
}

}  // namespace testsupport
