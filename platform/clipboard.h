// The clipboard shared with other programs, as the paste buffer uses it.
//
// Data on the clipboard is held in formats named by numbers: three standard
// ones (text, a device-independent bitmap, an enhanced metafile) and formats
// registered by name, which get numbers from 0xC000 on.  The same name
// always gives the same number within the process.
//
// A session is open() ... close(): empty() makes the program the owner and
// drops what was there; put() then stores data in a format and offer()
// promises a format without its data.  When someone asks for an offered
// format, the clipboard calls the render handler with the format, and the
// handler supplies the data with put() (no session is open then).  get()
// and has() read the clipboard inside a session.
//
// The implementation in use is installed with clipboard_install(): the
// desktop installs the window system's (platform/qt/clipboard_qt.h); until
// then, and in tools and tests, a clipboard held in this process's memory
// serves.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Text: 8-bit characters, lines ended by CR LF, NUL-terminated.
inline constexpr uint32_t kClipFormatText = 1;
// A BMP file without its 14-byte file header.
inline constexpr uint32_t kClipFormatDib = 8;
// The bytes of an enhanced metafile.
inline constexpr uint32_t kClipFormatEnhMetafile = 14;
// Numbers of registered formats start here.
inline constexpr uint32_t kClipFormatFirstRegistered = 0xC000;

using ClipRenderHandler = std::function<void(uint32_t format)>;

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Starts a session; false when the clipboard cannot be had now.
  virtual bool open() = 0;
  // Ends the session; what was put since empty() is now offered to others.
  virtual void close() = 0;
  // Drops everything on the clipboard and makes the program its owner.
  virtual bool empty() = 0;

  // Stores `size` bytes in `format`, replacing earlier data of the format.
  // Inside a session after empty(), or while a format is being rendered.
  virtual bool put(uint32_t format, const void* data, size_t size) = 0;
  // Promises `format` without its data (inside a session after empty()).
  virtual bool offer(uint32_t format) = 0;

  // Whether the clipboard holds (or promises) `format`.  Inside a session.
  virtual bool has(uint32_t format) = 0;
  // The data of `format`, rendering a promised format first.  False when
  // there is none.  Inside a session.
  virtual bool get(uint32_t format, std::vector<uint8_t>* out) = 0;

  // The formats that the program promised and nobody has asked for yet,
  // while the program still owns the clipboard.
  virtual std::vector<uint32_t> pending() = 0;

  // The handler that supplies promised formats.
  void set_render_handler(ClipRenderHandler handler) { render_handler_ = std::move(handler); }

  // Whether the last get() of text found text that holds a character the
  // program's 8-bit character set lacks, and refused it rather than
  // changing it.
  bool text_refused() const { return text_refused_; }

 protected:
  void set_text_refused(bool refused) { text_refused_ = refused; }

  // Asks the handler for `format`; false when there is no handler.
  bool call_render_handler(uint32_t format) {
    if (!render_handler_) return false;
    render_handler_(format);
    return true;
  }

 private:
  ClipRenderHandler render_handler_;
  bool text_refused_ = false;
};

// The number of the format registered under `name` (registered now when
// new).  0 for an empty name.
uint32_t clipboard_register_format(const std::string& name);
// The name a format was registered under; "" for the standard formats and
// for numbers never registered.
std::string clipboard_format_name(uint32_t format);

// The clipboard in use; never null.
Clipboard* clipboard_current();
// Installs `clipboard` (null: the one in memory) and returns the one it
// replaced.  The caller keeps ownership.
Clipboard* clipboard_install(Clipboard* clipboard);
// The clipboard held in this process's memory (the default).
Clipboard* clipboard_in_memory();
