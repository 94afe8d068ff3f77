// Window-system windows for emulated windows, on Qt widgets.
#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QWidget>

#include "platform/host_window.h"
#include "platform/qt/application.h"

namespace {

// The widget of an emulated window.  Closing it from the window system is
// the emulation's decision (it arrives as a close request), so the widget
// does not close itself.
class EmulatedWidget : public QWidget {
 public:
  explicit EmulatedWidget(Qt::WindowFlags flags) : QWidget(nullptr, flags) {
    setAttribute(Qt::WA_ShowWithoutActivating);
  }

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

class QtHostWindow : public HostWindow {
 public:
  QtHostWindow(Kind kind, const char* resource_name) : kind_(kind), name_(resource_name ? resource_name : "") {}
  ~QtHostWindow() override { delete widget_.data(); }

  Kind kind() const override { return kind_; }
  bool exists() const override { return !widget_.isNull(); }

  bool create() override {
    if (widget_) return true;
    qt_application();
    const Qt::WindowFlags flags = kind_ == Kind::kDialogue ? Qt::Dialog : Qt::Window;
    widget_ = new EmulatedWidget(flags);
    widget_->setObjectName(QString::fromLatin1(name_.c_str()));
    return true;
  }

  PixelRect client_rect() const override {
    if (!widget_) return {};
    const QPoint tl = widget_->mapToGlobal(QPoint(0, 0));
    return {tl.x(), tl.y(), tl.x() + widget_->width(), tl.y() + widget_->height()};
  }

  PixelRect outer_rect() const override {
    if (!widget_) return {};
    if (widget_->isWindow()) {
      const QRect r = widget_->frameGeometry();
      return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
    return client_rect();
  }

  void place(const PixelRect& client, HostWindow* behind, bool was_closed) override {
    if (!widget_) return;
    QPoint at(client.left, client.top);
    if (QWidget* parent = widget_->parentWidget()) at = parent->mapFromGlobal(at);
    widget_->setGeometry(at.x(), at.y(), client.right - client.left, client.bottom - client.top);
    if (!widget_->isVisible()) widget_->show();
    auto* other = dynamic_cast<QtHostWindow*>(behind);
    if (other && other->widget_ && other->widget_->parentWidget() == widget_->parentWidget())
      widget_->stackUnder(other->widget_);
    else
      widget_->raise();
  }

  void hide() override {
    if (widget_) widget_->hide();
  }
  bool visible() const override { return widget_ && widget_->isVisible(); }

  void scroll_by(int32_t dx, int32_t dy) override {
    if (widget_) widget_->scroll(dx, dy);
  }
  void scroll_rect(const PixelRect& clip, int32_t dx, int32_t dy) override {
    if (widget_) widget_->scroll(dx, dy, QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top));
  }
  void invalidate(const PixelRect& r) override {
    if (widget_) widget_->update(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
  }
  void refresh() override {
    if (widget_) widget_->update();
  }

  void set_pane_parent(HostWindow* parent) override {
    if (!widget_) return;
    auto* p = dynamic_cast<QtHostWindow*>(parent);
    const bool shown = widget_->isVisible();
    if (p && p->widget_)
      widget_->setParent(p->widget_, Qt::Widget);
    else
      widget_->setParent(nullptr, kind_ == Kind::kDialogue ? Qt::Dialog : Qt::Window);
    if (shown) widget_->show();
  }

 private:
  Kind kind_;
  std::string name_;
  QPointer<QWidget> widget_;
};

}  // namespace

std::unique_ptr<HostWindow> qt_host_window_factory(HostWindow::Kind kind, const char* resource_name, bool,
                                                   int32_t) {
  auto w = std::make_unique<QtHostWindow>(kind, resource_name);
  // Editor windows exist from the start; a dialogue's is made when it opens.
  if (kind != HostWindow::Kind::kDialogue && !w->create()) return nullptr;
  return w;
}
