/*
 * Puts the program's clipboard formats on QClipboard and reads them back, translating between
 * format numbers and MIME types. Writing is a session: open, empty to start a new ClipMime, put or
 * offer formats, then close, which publishes it. Promised formats stay without data until Qt asks
 * for them through retrieveData, which has the program's render handler supply the bytes with put.
 * Reading works on whatever the clipboard holds, this program's data or another's, and needs the
 * clipboard open.
 */
#include "platform/qt/clipboard_qt.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>

#include <map>
#include <set>

#include "platform/clipboard.h"
#include "platform/dib_header.h"
#include "platform/qt/latin1.h"

namespace {

constexpr char kRegisteredPrefix[] = "RISCOS_";
constexpr char kTypedMimePrefix[] = "application/x-riscos-";
constexpr char kOtherMimePrefix[] = "application/x-quillbase-";
constexpr char kBmpMime[] = "image/bmp";
constexpr char kQtImageMime[] = "application/x-qt-image";
constexpr char kTextMime[] = "text/plain";
// Metafiles that other programs offer.
const char* const kForeignEmfMimes[] = {"image/emf", "image/x-emf"};

class QtClipboard;

// The program's data on the clipboard: the bytes of each format as they
// were put, and the formats promised but not yet rendered.
class ClipMime final : public QMimeData {
 public:
  explicit ClipMime(QtClipboard* owner) : owner_(owner) {}

  // Const, with mutable maps behind it, because a promise is rendered during Qt's const
  // retrieveData. Storing also settles the promise, so a format is in one of the two maps at most.
  void store(uint32_t format, QByteArray bytes) const {
    data_[format] = std::move(bytes);
    promised_.erase(format);
  }
  void promise(uint32_t format) {
    // Bytes already stored win over a later promise of the same format.
    if (!data_.count(format)) promised_.insert(format);
  }
  // A promise that rendering did not keep is dropped, not asked again.
  void drop_unkept(uint32_t format) const {
    if (!data_.count(format)) promised_.erase(format);
  }
  std::vector<uint32_t> promised() const { return {promised_.begin(), promised_.end()}; }

  QStringList formats() const override {
    QStringList list;
    for (const auto& entry : data_) list += qt_clipboard_mime_types(entry.first);
    for (uint32_t format : promised_) list += qt_clipboard_mime_types(format);
    return list;
  }
  bool hasFormat(const QString& mime) const override { return format_for(mime) != 0; }

 protected:
  QVariant retrieveData(const QString& mime, QMetaType type) const override;

 private:
  // Finds the format that travels under a MIME type, looking at stored data before promises. 0
  // means none, which works because put and offer refuse format 0.
  uint32_t format_for(const QString& mime) const {
    for (const auto& entry : data_)
      if (qt_clipboard_mime_types(entry.first).contains(mime)) return entry.first;
    for (uint32_t format : promised_)
      if (qt_clipboard_mime_types(format).contains(mime)) return format;
    return 0;
  }

  QtClipboard* owner_;
  mutable std::map<uint32_t, QByteArray> data_;
  mutable std::set<uint32_t> promised_;
};

// Holds up to two ClipMime objects: session_, being filled and still ours to delete, and owned_,
// published and belonging to Qt.
class QtClipboard final : public Clipboard {
 public:
  bool open() override {
    // A second open before close fails, as does one without a Qt GUI application.
    if (open_ || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !QGuiApplication::clipboard())
      return false;
    open_ = true;
    return true;
  }
  void close() override {
    // Without a call to empty() there is no session, and closing leaves the clipboard's contents
    // as they were.
    if (session_) {
      owned_ = session_;
      QGuiApplication::clipboard()->setMimeData(session_);  // the clipboard takes it over
      session_ = nullptr;
    }
    open_ = false;
  }
  bool empty() override {
    if (!open_) return false;
    // A session still here was never published, so nobody else will delete it. The system
    // clipboard itself changes only at close.
    delete session_;
    session_ = new ClipMime(this);
    return true;
  }

  bool put(uint32_t format, const void* data, size_t size) override {
    // During rendering, bytes go to the object being asked for, even with the clipboard closed or
    // another session begun. Otherwise the new session takes them, or, with none, the data already
    // published while it is still ours.
    const ClipMime* target = rendering_ ? rendering_ : session_ ? session_ : open_ ? owned() : nullptr;
    if (!target || format == 0 || size > static_cast<size_t>(INT32_MAX)) return false;
    target->store(format, QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)));
    return true;
  }
  bool offer(uint32_t format) override {
    // Promises can be added only to a session, not to published data.
    if (!session_ || format == 0) return false;
    session_->promise(format);
    return true;
  }

  bool has(uint32_t format) override {
    const QMimeData* mime = current();
    if (!mime) return false;
    switch (format) {
      case kClipFormatText:
        return mime->hasText();
      case kClipFormatDib:
        return mime->hasFormat(kBmpMime) || mime->hasImage();
      case kClipFormatEnhMetafile:
        return !emf_mime(mime).isEmpty();
      default:
        return mime->hasFormat(qt_clipboard_mime_types(format).value(0));
    }
  }

  bool get(uint32_t format, std::vector<uint8_t>* out) override {
    const QMimeData* mime = current();
    if (!mime) return false;
    QByteArray bytes;
    switch (format) {
      case kClipFormatText: {
        // Cleared on each text request, so the flag tells only of the latest one.
        set_text_refused(false);
        if (!mime->hasText()) return false;
        // A character Latin-1 lacks is never turned into "?" silently: the
        // text is refused and the caller says why.
        std::string latin1;
        if (!qt_to_latin1(mime->text(), &latin1)) {
          set_text_refused(true);
          return false;
        }
        bytes = QByteArray(latin1.data(), static_cast<qsizetype>(latin1.size()));
        // The program's text ends in a NUL: "abc" gives 4 bytes. An empty text gives 1 byte and so
        // passes the check for empty data below.
        bytes.append('\0');
        break;
      }
      case kClipFormatDib:
        bytes = dib_of(mime);
        break;
      case kClipFormatEnhMetafile: {
        const QString type = emf_mime(mime);
        if (!type.isEmpty()) bytes = mime->data(type);
        break;
      }
      default: {
        const QString type = qt_clipboard_mime_types(format).value(0);
        if (!type.isEmpty() && mime->hasFormat(type)) bytes = mime->data(type);
        break;
      }
    }
    if (bytes.isEmpty()) return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
  }

  std::vector<uint32_t> pending() override {
    const ClipMime* mime = owned();
    return mime ? mime->promised() : std::vector<uint32_t>();
  }

  // Asks the program for a promised format of `mime`, never while another
  // is being rendered.
  void render(const ClipMime* mime, uint32_t format) {
    // A request nested inside a render returns with its promise kept, so that format can still be
    // asked for later.
    if (rendering_) return;
    rendering_ = mime;
    // The handler answers by calling put(), which rendering_ directs to `mime`.
    call_render_handler(format);
    rendering_ = nullptr;
    mime->drop_unkept(format);
  }

 private:
  // The program's data while it owns the clipboard.
  const ClipMime* owned() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Ownership is checked against the live clipboard each time. The QPointer turns null when Qt
    // deletes the object, and the comparison fails once something else has been published.
    return owned_ && clipboard && clipboard->mimeData() == owned_.data() ? owned_.data() : nullptr;
  }
  const QMimeData* current() const {
    if (!open_) return nullptr;
    return QGuiApplication::clipboard()->mimeData();
  }
  static QString emf_mime(const QMimeData* mime) {
    // The program's own type comes first, so its metafile is preferred over a foreign one offered
    // beside it.
    if (mime->hasFormat(kQtClipboardEmfMime)) return kQtClipboardEmfMime;
    for (const char* type : kForeignEmfMimes)
      if (mime->hasFormat(type)) return type;
    return {};
  }
  // The bitmap of a picture: a BMP file without its file header.
  static QByteArray dib_of(const QMimeData* mime) {
    QByteArray file;
    if (mime->hasFormat(kBmpMime)) file = mime->data(kBmpMime);
    // Without usable BMP bytes, the picture is decoded by Qt and written out as a BMP, so any
    // image format Qt can read will do.
    if (!file.startsWith("BM") && mime->hasImage()) {
      const QImage image = qvariant_cast<QImage>(mime->imageData());
      file.clear();
      QBuffer buffer(&file);
      if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "BMP")) return {};
    }
    if (!file.startsWith("BM") || file.size() <= static_cast<qsizetype>(kBmpFileHeaderSize)) return {};
    return file.mid(static_cast<qsizetype>(kBmpFileHeaderSize));
  }

  bool open_ = false;
  ClipMime* session_ = nullptr;
  QPointer<ClipMime> owned_;
  const ClipMime* rendering_ = nullptr;
};

// The reverse of dib_of: puts a file header in front of the bitmap. Empty when no header can be
// made for these bytes.
QByteArray bmp_file_of(const QByteArray& dib) {
  uint8_t header[kBmpFileHeaderSize];
  if (!dib_file_header(reinterpret_cast<const uint8_t*>(dib.constData()), static_cast<size_t>(dib.size()), header))
    return {};
  return QByteArray(reinterpret_cast<const char*>(header), kBmpFileHeaderSize) + dib;
}

// Called by Qt when someone wants the data of a type. A promised format is rendered first, then
// the stored bytes are converted to what the type calls for. Missing or empty data gives an
// invalid QVariant.
QVariant ClipMime::retrieveData(const QString& mime, QMetaType type) const {
  const uint32_t format = format_for(mime);
  if (format == 0) return QMimeData::retrieveData(mime, type);
  if (!data_.count(format)) owner_->render(this, format);
  const auto it = data_.find(format);
  if (it == data_.end() || it->second.isEmpty()) return {};
  const QByteArray& bytes = it->second;
  switch (format) {
    case kClipFormatText: {
      // Text stops at its first NUL, so "abc", NUL, "xyz" gives "abc"; without one, all of it is
      // used.
      const qsizetype end = bytes.indexOf('\0');
      const QString text = QString::fromLatin1(bytes.constData(), end < 0 ? bytes.size() : end);
      // Qt may ask for a string or for raw bytes; the bytes are given as UTF-8.
      if (type.id() == QMetaType::QString) return text;
      return text.toUtf8();
    }
    case kClipFormatDib: {
      const QByteArray file = bmp_file_of(bytes);
      if (file.isEmpty()) return {};
      if (mime == QLatin1String(kQtImageMime)) return QImage::fromData(file, "BMP");
      return file;
    }
    default:
      return bytes;
  }
}

}  // namespace

// Order matters: has() and get() look up registered formats by the first type alone, while
// format_for accepts any in the list.
QStringList qt_clipboard_mime_types(uint32_t format) {
  switch (format) {
    case kClipFormatText:
      return {kTextMime};
    case kClipFormatDib:
      return {kBmpMime, kQtImageMime};
    case kClipFormatEnhMetafile:
      return {kQtClipboardEmfMime};
    default:
      break;
  }
  const std::string name = clipboard_format_name(format);
  // A format without a name has no types, so it is neither listed nor found.
  if (name.empty()) return {};
  // sizeof counts the closing NUL, hence the 1 taken off: "RISCOS_" is 7 characters, and
  // "RISCOS_ABC" leaves "ABC".
  const size_t prefix = sizeof kRegisteredPrefix - 1;
  if (name.compare(0, prefix, kRegisteredPrefix) == 0)
    return {QLatin1String(kTypedMimePrefix) + QString::fromLatin1(name.substr(prefix).c_str())};
  return {QLatin1String(kOtherMimePrefix) + QString::fromLatin1(name.c_str())};
}

Clipboard* qt_clipboard() {
  // Made on the first call and kept until the program exits, so the owner_ pointers in published
  // data stay valid.
  static QtClipboard clipboard;
  return &clipboard;
}
