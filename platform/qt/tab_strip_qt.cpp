// The tab strip on a QTabBar in the viewport of the emulated window's area.
#include <QAbstractScrollArea>
#include <QFont>
#include <QPointer>
#include <QSignalBlocker>
#include <QTabBar>

#include "platform/qt/host_window_qt.h"
#include "platform/qt/latin1.h"
#include "platform/qt/window_system_qt.h"
#include "platform/tab_strip.h"

namespace {

// Wraps a QTabBar that is a child of the given widget and may be deleted along with it. The
// QPointer then turns null, and the methods do nothing or answer with an empty value.
class QtTabStrip : public HostTabStrip {
 public:
  QtTabStrip(QWidget* parent, const char* name, Changed changed, void* owner)
      : bar_(new QTabBar(parent)), changed_(changed), owner_(owner) {
    bar_->setObjectName(qt_from_latin1(name));
    // The desktop's text face, 9 points at the desktop's 90 dots per inch.
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    bar_->setFont(font);
    bar_->setDrawBase(false);
    // Qt reports only the new index, so shown_ supplies the old one. The owner hears twice: 0 with
    // the tab being left, then 1 with the tab now current.
    QObject::connect(bar_, &QTabBar::currentChanged, [this](int index) {
      const int before = shown_;
      shown_ = index;
      if (changed_) {
        changed_(owner_, 0, before);
        changed_(owner_, 1, index);
      }
    });
  }
  ~QtTabStrip() override { delete bar_.data(); }

  void place(const PixelRect& c) override {
    if (!bar_) return;
    bar_->setGeometry(c.left, c.top, c.right - c.left, c.bottom - c.top);
    // Puts the bar behind its sibling widgets, so they are not covered by it.
    bar_->lower();
    bar_->show();
  }
  void insert(int index, const std::string& latin1) override {
    if (!bar_) return;
    // Inserting can change the current index. With signals blocked the owner is not told, so
    // shown_ is refreshed by hand, as it is after a removal.
    const QSignalBlocker quiet(bar_);
    bar_->insertTab(index, qt_from_latin1(latin1.c_str(), latin1.size()));
    shown_ = bar_->currentIndex();
  }
  void remove(int index) override {
    if (!bar_) return;
    const QSignalBlocker quiet(bar_);
    bar_->removeTab(index);
    shown_ = bar_->currentIndex();
  }
  int current() const override { return bar_ ? bar_->currentIndex() : -1; }
  int count() const override { return bar_ ? bar_->count() : 0; }
  // Signals are not blocked here, so a real change reaches the owner as a click would; choosing
  // the current tab reports nothing.
  void choose(int index) override {
    if (bar_) bar_->setCurrentIndex(index);
  }
  std::string name() const override {
    std::string out;
    if (bar_) qt_to_latin1(bar_->objectName(), &out);
    return out;
  }

 private:
  QPointer<QTabBar> bar_;
  Changed changed_;
  void* owner_;
  int shown_ = -1;
};

}  // namespace

// Returns null without a window or widget. In a scroll area the bar goes into the viewport.
std::unique_ptr<HostTabStrip> qt_tab_strip_create(HostWindow* window, const char* name, HostTabStrip::Changed changed,
                                                    void* owner) {
  QWidget* widget = window ? qt_host_widget(window) : nullptr;
  if (!widget) return nullptr;
  auto* area = qobject_cast<QAbstractScrollArea*>(widget);
  return std::make_unique<QtTabStrip>(area ? area->viewport() : widget, name, changed, owner);
}
