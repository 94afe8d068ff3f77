/*
 * Opens a frame's value in another program, or sets the film state of a frame whose value is one
 * of the picture or film types. texted_open_value picks the route by value type: a reference is
 * checked and opened by its path, while other values are tested, written to a new file in a
 * private folder and opened from there. Both routes go through open_value_would_run, which refuses
 * by extension or leading bytes, and both turn the runner's code into an error with
 * shell_open_result. The folder's name is kept for the life of the process.
 */
#include "recordviews/windows/open_value.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/files/filetype.h"
#include "host/services/keys.h"
#include "host/text/messages.h"
#include "host/text/utf8.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "platform/fs.h"
#include "platform/program_runner.h"
#include "recordviews/editor/field_editor.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {

// Extensions of files the desktop starts as programs, or hands to an
// interpreter, rather than showing them.
constexpr const char* kRunnable[] = {
    "desktop", "sh",   "bash", "csh", "ksh", "zsh", "fish", "run", "bin", "out", "elf", "so",  "exe",
    "com",     "bat",  "cmd",  "msi", "scr", "pif", "vbs",  "vbe", "wsf", "ps1", "jar", "py",  "pyc",
    "pyw",     "pl",   "rb",   "php", "lua", "tcl", "appimage", "deb", "rpm", "snap", "flatpak",
    "flatpakref", "flatpakrepo", "x86_64", "AppImage", "command", "action", "apk", "lnk", "reg", "hta", "cpl"};

std::string lower(std::string s) {
  // The cast matters: a character above 127 may be negative as a char, and tolower is undefined
  // for such values.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only what follows the last dot of the leaf counts, in lower case: "a.tar.GZ" gives "gz" and
// ".sh" gives "sh", while a name with no dot or a final dot gives an empty string.
std::string extension_of(const std::string& name) {
  const std::string leaf = fs_leaf_of(name);
  const size_t dot = leaf.rfind('.');
  return dot == std::string::npos ? std::string() : lower(leaf.substr(dot + 1));
}

bool starts_with(const char* bytes, size_t length, const char* head) {
  const size_t n = std::strlen(head);
  return length >= n && std::memcmp(bytes, head, n) == 0;
}

// The run's private folder, made at the first use.
std::string& folder_name() {
  static std::string folder;  // this process only writes into it
  return folder;
}

Err private_folder(std::string* out) {
  std::string& folder = folder_name();
  struct stat st = {};
  // The folder is made again if it has been removed since. lstat does not follow links, so a
  // symbolic link standing in its place is not taken for the folder.
  if (folder.empty() || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::string base = fs_session_dir();
    if (base.empty()) base = fs_temp_dir();
    std::string pattern = base + "/quillbase-open-XXXXXX";
    // mkdtemp writes the finished name over the X's, so it needs a writable buffer ending in a
    // NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return err_make(1, "Couldn't create file '%s'", pattern.c_str());
    folder = buffer.data();  // mkdtemp makes it 0700
  }
  *out = folder;
  return Err();
}

Err refuse(const std::string& what) { return err_make(0, "ErCmd", what.c_str(), msgs_lookup("ShErrRun")); }

// Writes the bytes to a new file of the folder, mode 0600.
Err write_value(const char* bytes, size_t length, const std::string& extension, std::string* path) {
  std::string folder;
  QB_TRY(private_folder(&folder));
  std::string pattern = folder + "/QBtmpXXXXXX" + extension;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // The length tells mkstemps how much follows the six X's: 4 for ".txt". Nothing is put between
  // the two, so the extension must bring its own dot.
  const int fd = ::mkstemps(buffer.data(), int(extension.size()));
  if (fd < 0) return err_make(1, "Couldn't create file '%s'", pattern.c_str());
  *path = buffer.data();
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < length) {
    // A write may take only part of the bytes. If 4096 of 10000 are taken, the next call starts at
    // offset 4096 with 5904 left.
    const ssize_t n = ::write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of no bytes counts as a failure too, otherwise the loop could go round for ever.
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  // Some write errors are reported only at the close, so a failure here also discards the file.
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(path->c_str());
    return err_make(1, "Couldn't save file '%s'", path->c_str());
  }
  return Err();
}

// A file named by a reference: refused when it could be run.
Err check_referenced(const std::string& path) {
  struct stat st = {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // One execute bit, whether for owner, group or others, is enough to refuse.
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return refuse(path);
    // Room for the longest opening that open_value_would_run looks for, "[Desktop Entry]" at 15
    // bytes.
    char head[64] = {};
    size_t got = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      const ssize_t n = ::read(fd, head, sizeof head);
      // After a failed read the length is 0, which matches none of the openings and leaves the
      // name to decide.
      got = n > 0 ? size_t(n) : 0;
      ::close(fd);
    }
    if (open_value_would_run(path, head, got)) return refuse(path);
  } else if (open_value_would_run(path, nullptr, 0)) {
    return refuse(path);
  }
  return Err();
}

}  // namespace

// Either test alone is enough. The extension is compared in lower case on both sides, so
// "Report.PY" matches "py"; with null bytes only the name is judged.
bool open_value_would_run(const std::string& name, const char* bytes, size_t length) {
  const std::string ext = extension_of(name);
  if (!ext.empty())
    for (const char* r : kRunnable)
      if (ext == lower(r)) return true;
  if (!bytes) return false;
  // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
  // of the escape.
  return starts_with(bytes, length, "\x7f" "ELF") || starts_with(bytes, length, "#!") ||
         starts_with(bytes, length, "MZ") || starts_with(bytes, length, "[Desktop Entry]") ||
         starts_with(bytes, length, "\xEF\xBB\xBF" "#!") || starts_with(bytes, length, "\xCA\xFE\xBA\xBE") ||
         starts_with(bytes, length, "\xCF\xFA\xED\xFE");
}

Err shell_open_result(const std::string& command, int code) {
  if (code == 0) return Err();
  const char* why = msgs_lookup(code == ENOENT ? "ShErr2" : code == EACCES ? "ShErr5" : "ShErr31");
  return err_make(0, "ErCmd", command.c_str(), why);
}

// Empty until the folder has first been made.
std::string open_value_folder() { return folder_name(); }

Err texted_open_value(DocumentWindow* window, LayoutFrame* f, bool shift) {
  (void)window;
  if (!f) return Err();
  // Editing ends before the value's type and text are read below; if that fails, nothing is
  // opened.
  QB_TRY(texted_finish_edit());
  const int32_t type = f->value_type;
  // Handled before the empty-text check, so these types never beep for want of text.
  if (type == kValueGif || type == kValueFilm || type == kValueFilmB) {
    frame_set_film_state(f, shift ? -2 : -1);
    f->repaint_state = 1;
    return frame_redraw(f, 0, -2);
  }
  if (f->text.empty()) {
    record_view_beep();
    return Err();
  }
  if (type == kValueIndirect) {
    // The reference is the path up to its first NUL.
    const std::string path(f->text.c_str());
    if (path.empty()) {
      record_view_beep();
      return Err();
    }
    QB_TRY(check_referenced(path));
    return shell_open_result(path, program_runner().open_document(latin1_to_utf8(path), ""));
  }
  const std::string extension = filetype_extension(type);
  // Tested before anything is written, so a refused value leaves no file behind. "QBtmp" can stand
  // in for the final name because only the extension and the bytes are looked at.
  if (open_value_would_run("QBtmp" + extension, f->text.data(), f->text.size()))
    return refuse("QBtmp" + extension);
  std::string path;
  QB_TRY(write_value(f->text.data(), f->text.size(), extension, &path));
  return shell_open_result(path, program_runner().open_document(path, ""));
}

}  // namespace qb::recordviews
