// The file, colour and text-entry dialogues on Qt.
//
// The file dialogue is Qt's own, never the desktop's native one: a filter
// change must reach the program (which changes the name's extension) and the
// name box must be writable meanwhile, which native dialogues do not promise.
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "platform/common_dialogs.h"
#include "platform/qt/application.h"
#include "platform/qt/window_system_qt.h"
#include "platform/qt/latin1.h"
#include "platform/qt/latin1_validator.h"
#include "platform/qt/modal_run_qt.h"
#include "platform/qt/network_places_qt.h"
#include "platform/window_system.h"

namespace {

std::string latin1_or_marks(const QString& s) {
  std::string out;
  for (QChar c : s) out.push_back(c.unicode() > 0xFF ? '?' : static_cast<char>(c.unicode()));
  return out;
}

QString q(const std::string& latin1) { return qt_from_latin1(latin1.data(), latin1.size()); }

// "Description (pattern)", with alternatives separated by spaces.  "*.*"
// means every file here; Qt's "*.*" would want a dot in the name (and would
// put the "*" in place of a name's extension when it is picked).
// Most of the program's descriptions already end in their patterns
// ("Quillbase templates (*.qbt)"): those are not shown a second time.
QString filter_text(const FileFilter& f) {
  QStringList patterns = q(f.pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts);
  QString description = q(f.description);
  const QString shown = QLatin1Char('(') + patterns.join(QLatin1Char(';')) + QLatin1Char(')');
  if (description.endsWith(shown)) {
    description.chop(shown.size());
    while (description.endsWith(QLatin1Char(' '))) description.chop(1);
  }
  for (QString& p : patterns)
    if (p == QLatin1String("*.*")) p = QStringLiteral("*");
  const QString pattern = patterns.join(QLatin1Char(' '));
  return description + QStringLiteral(" (") + pattern + QLatin1Char(')');
}

FileTypeNamer& type_namer() {
  static FileTypeNamer namer;
  return namer;
}

// The Type column names a file's type as the program does ("Database"),
// where the program has a name for it; the window system describes the
// rest (folders among them).
class TypeNames : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (type_namer() && info.isFile()) {
      std::string path;
      if (qt_to_latin1(info.absoluteFilePath(), &path))
        if (const std::string name = type_namer()(path); !name.empty()) return q(name);
    }
    return QFileIconProvider::type(info);
  }
};

class FileDialogue : public QFileDialog, public FileDialogueControl {
 public:
  explicit FileDialogue(const FileDialogueRequest& r) : request_(r) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    // One provider for every dialogue, living on past each: a dialogue's
    // model may still ask it while the dialogue is being taken apart.
    static TypeNames type_names;
    setIconProvider(&type_names);
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    setWindowTitle(q(r.title));
    // A proposed name with a folder in it opens in that folder, with its
    // leaf in the name box.
    std::string proposed = r.file_name, directory = r.directory;
    if (const size_t slash = proposed.rfind('/'); slash != std::string::npos && directory.empty()) {
      directory = slash == 0 ? "/" : proposed.substr(0, slash);
      proposed.erase(0, slash + 1);
    }
    if (!directory.empty()) setDirectory(q(directory));
    QStringList filters;
    for (const FileFilter& f : r.filters) filters << filter_text(f);
    if (!filters.isEmpty()) {
      setNameFilters(filters);
      if (r.filter_index >= 1 && r.filter_index <= filters.size()) selectNameFilter(filters[r.filter_index - 1]);
    }
    if (!r.default_extension.empty()) setDefaultSuffix(q(r.default_extension));
    if (!proposed.empty()) set_file_name(proposed);
    show_whole_details();
    connect(this, &QFileDialog::filterSelected, this, [this](const QString&) {
      if (request_.on_filter_change) request_.on_filter_change(*this);
    });
    // The network's places, beside the host's folders: a database chosen
    // there is opened as if its name had been typed.
    if (!r.save && r.network_places.list) {
      auto* places = new QPushButton(q(r.network_places.button), this);
      places->setObjectName(QStringLiteral("networkPlacesButton"));
      places->setAutoDefault(false);
      if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(places, grid->rowCount(), 0, 1, 2, Qt::AlignLeft);
      connect(places, &QPushButton::clicked, this, [this] {
        const std::string chosen = network_places_choose(this, request_.network_places);
        if (chosen.empty()) return;
        if (QLineEdit* box = name_box()) box->setText(q(chosen));
        accept();
      });
    }
  }

  int filter_index() const override {
    if (auto* combo = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) return combo->currentIndex() + 1;
    return static_cast<int>(nameFilters().indexOf(selectedNameFilter())) + 1;
  }
  std::string file_name() const override { return latin1_or_marks(name_text()); }
  void set_file_name(const std::string& latin1) override {
    const QString name = q(latin1);
    selectFile(name);
    // selectFile leaves a name box that has the focus alone.
    if (QLineEdit* box = name_box(); box && box->text() != name) box->setText(name);
  }
  void set_default_extension(const std::string& latin1) override { setDefaultSuffix(q(latin1)); }

  // The chosen path, once accepted.
  std::string path() const { return path_; }
  bool refused() const { return refused_; }

  void accept() override {
    refused_ = false;
    // A file of another station's share (//HOST/SHARE/...) is no file of
    // this host that the dialogue could find: the name goes back as typed,
    // for the station to open through its server.  One that Latin-1 cannot
    // hold is refused as any other name would be, never looked for here.
    if (const QString typed = name_text(); !request_.save && typed.startsWith(QStringLiteral("//")) &&
                                           typed.size() > 2 && typed[2] != QLatin1Char('/')) {
      std::string latin1;
      if (!qt_to_latin1(typed, &latin1)) return refuse();
      path_ = latin1;
      QDialog::accept();
      return;
    }
    const QStringList files = selectedFiles();
    const QString chosen = files.isEmpty() ? QString() : files.first();
    std::string latin1;
    if (!chosen.isEmpty() && !qt_to_latin1(chosen, &latin1)) return refuse();
    path_ = latin1;
    QFileDialog::accept();
  }

 private:
  // The name cannot be used: said, and the dialogue stays for another.
  void refuse() {
    refused_ = true;
    window_system_message_box(request_.not_latin1_message.empty() ? std::string("?") : request_.not_latin1_message,
                              {});
    // Back to the name, ready for another.
    activateWindow();
    if (QLineEdit* box = name_box()) {
      box->setFocus(Qt::OtherFocusReason);
      box->selectAll();
    }
  }
  // The list of files shows each file's size, type and date whole: those
  // columns take the room their texts need and the name takes the rest
  // (at their first widths Qt cut all three short, "14....KiB").
  void show_whole_details() {
    auto* list = findChild<QTreeView*>(QStringLiteral("treeView"));
    QHeaderView* header = list ? list->header() : nullptr;
    if (!header || header->count() < 2) return;
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  QLineEdit* name_box() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }
  QString name_text() const {
    if (QLineEdit* box = name_box()) return box->text();
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
  }

  FileDialogueRequest request_;
  std::string path_;
  bool refused_ = false;
};

class FileSession : public QtModalSession {
 public:
  explicit FileSession(FileDialogue* d) : d_(d) {}
  ModalKind kind() const override { return ModalKind::kFileDialogue; }
  QWidget* widget() const override { return d_; }
  bool accept() override {
    if (ended_) return true;
    d_->accept();
    if (d_->refused()) return false;
    ended_ = true;
    return true;
  }
  void cancel() override {
    if (ended_) return;
    ended_ = true;
    d_->reject();
  }
  void select_filter(int index) override {
    // As the user picks it: through the filter box, whose change the dialogue
    // reports like any other.
    if (auto* combo = d_->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
      combo->setCurrentIndex(index - 1);
      Q_EMIT combo->activated(index - 1);
      Q_EMIT combo->textActivated(combo->itemText(index - 1));
    } else if (index >= 1 && index <= d_->nameFilters().size()) {
      d_->selectNameFilter(d_->nameFilters()[index - 1]);
    }
  }
  std::string file_name() const override { return d_->file_name(); }
  void set_file_name(const std::string& utf8) override {
    if (QLineEdit* box = d_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      box->setText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    else
      d_->selectFile(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
  }

 private:
  FileDialogue* d_;
};

// The colour dialogue ends as any dialogue box does, and takes a colour.
class ColourSession : public QtDialogueBoxSession {
 public:
  explicit ColourSession(QColorDialog* d) : QtDialogueBoxSession(d), colours_(d) {}
  ModalKind kind() const override { return ModalKind::kColourDialogue; }
  void set_colour(uint32_t c) override {
    colours_->setCurrentColor(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  }

 private:
  QColorDialog* colours_;
};

class TextSession : public QtDialogueBoxSession {
 public:
  TextSession(QDialog* d, QLineEdit* edit) : QtDialogueBoxSession(d), edit_(edit) {}
  ModalKind kind() const override { return ModalKind::kTextEntry; }
  // Inserting goes through the edit's length limit and its validator, as
  // typing does.
  void type(const std::string& utf8) override {
    for (QChar c : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))) edit_->insert(QString(c));
  }
  std::string text() const override { return edit_->text().toStdString(); }

 private:
  QLineEdit* edit_;
};

}  // namespace

void file_dialogue_set_type_namer(FileTypeNamer namer) { type_namer() = std::move(namer); }
bool file_dialogue_set_type_namer_installed() { return static_cast<bool>(type_namer()); }

FileDialogueAnswer qt_file_dialogue_run(const FileDialogueRequest& request, const ModalIdle& idle) {
  qt_application();
  FileDialogue dialogue(request);
  FileSession session(&dialogue);
  const int result = qt_modal_run(session, idle, [&dialogue] { return dialogue.exec(); });
  FileDialogueAnswer answer;
  answer.filter_index = dialogue.filter_index();
  if (result == QDialog::Accepted) {
    answer.chosen = true;
    answer.path = dialogue.path();
  }
  return answer;
}

bool qt_colour_dialogue_run(const std::string& title, uint32_t initial, uint32_t custom[16], uint32_t* chosen,
                         const ModalIdle& idle) {
  qt_application();
  auto colour = [](uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
  auto word = [](const QColor& c) {
    return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 | static_cast<uint32_t>(c.blue()) << 16;
  };
  const int count = std::min(QColorDialog::customCount(), 16);
  for (int i = 0; i < count; ++i) QColorDialog::setCustomColor(i, colour(custom[i]));
  QColorDialog dialogue(colour(initial));
  dialogue.setOption(QColorDialog::DontUseNativeDialog, true);
  dialogue.setWindowTitle(q(title));
  ColourSession session(&dialogue);
  const int result = qt_modal_run(session, idle, [&dialogue] { return dialogue.exec(); });
  for (int i = 0; i < count; ++i) custom[i] = word(QColorDialog::customColor(i));
  if (result != QDialog::Accepted) return false;
  *chosen = word(dialogue.currentColor());
  return true;
}

bool qt_text_entry_dialogue_run(const std::string& title, std::string* text, size_t max_characters,
                             const ModalIdle& idle, const std::string& prompt) {
  qt_application();
  QDialog dialogue;
  dialogue.setWindowTitle(q(title));
  auto* layout = new QVBoxLayout(&dialogue);
  QLabel* label = prompt.empty() ? nullptr : new QLabel(q(prompt), &dialogue);
  if (label) layout->addWidget(label);
  auto* edit = new QLineEdit(&dialogue);
  if (label) label->setBuddy(edit);
  edit->setObjectName(QStringLiteral("1210"));
  edit->setValidator(new Latin1Validator(edit));
  edit->setMaxLength(static_cast<int>(std::min<size_t>(max_characters, 32767)));
  edit->setText(q(*text));
  edit->selectAll();
  edit->setMinimumWidth(300);
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialogue);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialogue, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialogue, &QDialog::reject);
  layout->addWidget(buttons);
  TextSession session(&dialogue, edit);
  const int result = qt_modal_run(session, idle, [&dialogue] { return dialogue.exec(); });
  if (result != QDialog::Accepted) return false;
  std::string out;
  if (!qt_to_latin1(edit->text(), &out)) out = latin1_or_marks(edit->text());
  if (out.size() > max_characters) out.resize(max_characters);
  *text = out;
  return true;
}
