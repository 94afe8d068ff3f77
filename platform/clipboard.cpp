/*
 * Gives the program one current clipboard: the one installed, or else a store in this process's
 * memory. In that store, emptying and offering need an open session, and contents outlast it
 * because closing only clears a flag. An offered format has no bytes until a get calls the render
 * handler, whose put supplies them.
 */
#include "platform/clipboard.h"

#include <map>
#include <set>

namespace {

std::vector<std::string>& registered_names() {
  static std::vector<std::string> names;
  return names;
}

// A clipboard that lives in this process only: what the program puts is
// what it gets back, and promised formats are rendered on the first get().
class MemoryClipboard final : public Clipboard {
 public:
  bool open() override {
    if (open_) return false;  // sessions do not nest
    open_ = true;
    return true;
  }
  void close() override { open_ = false; }
  bool empty() override {
    if (!open_) return false;
    data_.clear();
    promised_.clear();
    return true;
  }

  bool put(uint32_t format, const void* data, size_t size) override {
    // The format being rendered may be put even with no session open. At rest rendering_ is 0, so
    // a closed put of format 0 passes here and is refused by the next test.
    if (!open_ && rendering_ != format) return false;
    if (format == 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    data_[format].assign(bytes, bytes + size);
    promised_.erase(format);
    return true;
  }
  bool offer(uint32_t format) override {
    if (!open_ || format == 0) return false;
    // Bytes already held win over a promise, yet the offer still succeeds.
    if (!data_.count(format)) promised_.insert(format);
    return true;
  }

  bool has(uint32_t format) override { return open_ && (data_.count(format) || promised_.count(format)); }
  bool get(uint32_t format, std::vector<uint8_t>* out) override {
    if (!open_) return false;
    // A get made from inside the handler does not start another rendering; it sees only stored
    // bytes.
    if (promised_.count(format) && rendering_ == 0) {
      rendering_ = format;
      call_render_handler(format);
      rendering_ = 0;
      promised_.erase(format);  // asked once: a failed rendering is not retried
    }
    auto it = data_.find(format);
    if (it == data_.end()) return false;
    *out = it->second;
    return true;
  }

  std::vector<uint32_t> pending() override { return {promised_.begin(), promised_.end()}; }

 private:
  bool open_ = false;
  uint32_t rendering_ = 0;
  std::map<uint32_t, std::vector<uint8_t>> data_;
  std::set<uint32_t> promised_;
};

Clipboard*& installed() {
  static Clipboard* current = nullptr;
  return current;
}

}  // namespace

uint32_t clipboard_register_format(const std::string& name) {
  if (name.empty()) return 0;
  std::vector<std::string>& names = registered_names();
  // A name's position is its number's offset, so entries must not be removed or reordered.
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return kClipFormatFirstRegistered + static_cast<uint32_t>(i);
  names.push_back(name);
  return kClipFormatFirstRegistered + static_cast<uint32_t>(names.size() - 1);
}

std::string clipboard_format_name(uint32_t format) {
  const std::vector<std::string>& names = registered_names();
  if (format < kClipFormatFirstRegistered || format - kClipFormatFirstRegistered >= names.size()) return {};
  return names[format - kClipFormatFirstRegistered];
}

Clipboard* clipboard_in_memory() {
  static MemoryClipboard memory;
  return &memory;
}

Clipboard* clipboard_current() {
  Clipboard* c = installed();
  return c ? c : clipboard_in_memory();
}

// Null brings back the in-memory clipboard. The result is never null, and installing it again
// restores the earlier choice.
Clipboard* clipboard_install(Clipboard* clipboard) {
  Clipboard* previous = clipboard_current();
  installed() = clipboard;
  return previous;
}
