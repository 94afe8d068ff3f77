// Stepping through records: a record window with a 100-frame layout moved
// through 10,000 records (--records N), every frame shown and repainted, against
// QSqlTableModel with QDataWidgetMapper over the same table in SQLite,
// mapped onto 100 line edits that are repainted at each step.  Both on the
// offscreen platform.
//
// Then browsing at work (alone with --work-only, over N records with
// --work-records N): Next through 20,000 records of a 12-field table
// with two more record windows open on it, the window redrawn offscreen at
// each step and an edit stored every 10th record (the other windows follow
// each store), against libsqlite3 read row by row, the 12 values painted
// with QPainter into an image of the window's size and the same UPDATEs.
#include <QApplication>
#include <QDataWidgetMapper>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QVariant>
#include <QWidget>

#include <sqlite3.h>

#include "cpu_time.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_layout_db.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/view_kinds.h"
#include "dbwindows/views/view_state.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/window_chain.h"
#include "desktop/core/handlers.h"
#include "desktop/core/template_store.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "fields/field_lookup.h"
#include "fields/value_text.h"
#include "language/scripts/language_services.h"
#include "layouts/model/catalogue_hooks.h"
#include "layouts/frames/frame_text.h"
#include "platform/qt/application.h"
#include "recordviews/windows/record_views_start.h"
#include "render/graphics/desktop_services.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/handles/database_handle.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/handles/storage_start.h"
#include "storage/cursors/store_cursor.h"

using namespace qb::recordviews;
using namespace qb::dbwindows;
using namespace qb::layouts;

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr int kFields = 100;
constexpr int kWorkFields = 12, kWorkEditEvery = 10;
// 10,000 unless "--records N" says otherwise.
int g_records = 10000;
// 20,000 unless "--work-records N" says otherwise.
int g_work_records = 20000;

// 10000 as "10,000".
std::string with_commas(int n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') out += ',';
    out += digits[i];
  }
  return out;
}

void must(const Err& e, const char* what) {
  if (e) {
    std::fprintf(stderr, "%s: %s\n", what, e.text());
    std::exit(1);
  }
}

std::string value_of(int record, int field) { return "r" + std::to_string(record) + "f" + std::to_string(field); }

using bench_layout_db::set_text;

std::string make_ours(const std::string& path, int field_count, int record_count) {
  bench_layout_db::Spec spec;
  spec.table = "Wide", spec.layout = "Form", spec.page_kind = 1;
  spec.fields = field_count, spec.records = record_count, spec.value = value_of;
  spec.frame_box = [](int i, int32_t box[4]) {
    const int32_t x = (i % 4) * 150000, y = -(i / 4) * 24000 - 20000;
    box[0] = x, box[1] = y - 20000, box[2] = x + 140000, box[3] = y;
  };
  const char* step = "";
  must(bench_layout_db::build(path, spec, &step), step);
  return path;
}

double ours(const std::string& path) {
  DocumentWindow* w = nullptr;
  must(dbwin_open_file(-1, path.c_str(), nullptr, true, &w), "open window");
  must(dbwin_refresh(w, kMoveFirst), "first");
  const int32_t asked[4] = {100, 100, 1300, 900};
  must(dbwin_open_with_panes(w, asked, false), "panes");
  QApplication::processEvents();
  auto t = Clock::now();
  for (int r = 1; r < g_records; ++r) must(dbwin_refresh(w, kMoveNext), "next");
  const double s = seconds_since(t);
  must(dbwin_close(w, Err()), "close window");
  return s;
}

double peer(const std::string& path) {
  std::remove(path.c_str());
  double s = 0;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peer");
    db.setDatabaseName(QString::fromStdString(path));
    if (!db.open()) {
      std::fprintf(stderr, "the SQLite driver of Qt is missing (libqt6sql6-sqlite)\n");
      std::exit(1);
    }
    QSqlQuery q(db);
    QString create = "CREATE TABLE Wide (id INTEGER PRIMARY KEY";
    for (int i = 0; i < kFields; ++i) create += QString(", F%1 TEXT").arg(i);
    q.exec(create + ")");
    db.transaction();
    QString insert = "INSERT INTO Wide VALUES (?";
    for (int i = 0; i < kFields; ++i) insert += ",?";
    q.prepare(insert + ")");
    for (int r = 0; r < g_records; ++r) {
      q.bindValue(0, r);
      for (int i = 0; i < kFields; ++i) q.bindValue(i + 1, QString::fromStdString(value_of(r, i)));
      q.exec();
    }
    db.commit();
    QSqlTableModel model(nullptr, db);
    model.setTable("Wide");
    model.select();
    while (model.canFetchMore()) model.fetchMore();
    QWidget form;
    auto* grid = new QGridLayout(&form);
    QDataWidgetMapper mapper;
    mapper.setModel(&model);
    for (int i = 0; i < kFields; ++i) {
      auto* edit = new QLineEdit(&form);
      grid->addWidget(edit, i / 4, i % 4);
      mapper.addMapping(edit, i + 1);
    }
    form.resize(1200, 800);
    form.show();
    mapper.toFirst();
    QApplication::processEvents();
    auto t = Clock::now();
    for (int r = 1; r < g_records; ++r) {
      mapper.toNext();
      form.repaint();
    }
    s = seconds_since(t);
    db.close();
  }
  QSqlDatabase::removeDatabase("peer");
  return s;
}

// Processor time of the last run at work.
double g_work_cpu = 0;

// Ours at work: three windows on the file, the first stepped with Next and
// redrawn; every 10th record a field is edited and stored, which the other
// two windows follow.
double ours_at_work(const std::string& path) {
  DocumentWindow* w[3] = {};
  for (DocumentWindow*& x : w) {
    must(dbwin_open_file(-1, path.c_str(), nullptr, true, &x), "open window");
    must(dbwin_refresh(x, kMoveFirst), "first");
  }
  const int32_t asked[4] = {100, 100, 700, 500};
  must(dbwin_open_with_panes(w[0], asked, false), "panes");
  QApplication::processEvents();
  TableDesc* table = view_current_table_def(w[0]->view);
  FieldDesc* edited = table ? fieldlist_find_named(table, "F0") : nullptr;
  if (!edited) must(err_make(1, "ErNoDB"), "table");
  auto t = Clock::now();
  const CpuSpan cpu(false);
  for (int r = 1; r < g_work_records; ++r) {
    must(dbwin_refresh(w[0], kMoveNext), "next");
    if (r % kWorkEditEvery == 0) {
      must(dbwin_start_editing(w[0]), "edit");
      must(set_text(static_cast<RecordCursor*>(w[0]->view->cursor), edited, "edited" + std::to_string(r)), "value");
      must(dbwin_edit_changed(w[0]), "changed");
      must(dbwin_store_edited_record_default(w[0]), "store");
    }
    QApplication::processEvents();
  }
  const double s = seconds_since(t);
  g_work_cpu = cpu.stop();
  for (DocumentWindow* x : w) must(dbwin_close(x, Err()), "close window");
  return s;
}

void sqlite_must(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// The peer at work: the rows read one by one in key order, the 12 values
// painted into an image as large as the window, the same UPDATE every
// 10th row.
double peer_at_work(const std::string& path) {
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  sqlite_must(sqlite3_open(path.c_str(), &db), db, "open");
  std::string create = "CREATE TABLE Work (id INTEGER PRIMARY KEY";
  for (int i = 0; i < kWorkFields; ++i) create += ", F" + std::to_string(i) + " TEXT";
  sqlite_must(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), db, "create");
  sqlite_must(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  std::string insert = "INSERT INTO Work VALUES (?";
  for (int i = 0; i < kWorkFields; ++i) insert += ",?";
  sqlite3_stmt* ins = nullptr;
  sqlite_must(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &ins, nullptr), db, "prepare");
  for (int r = 0; r < g_work_records; ++r) {
    sqlite3_bind_int(ins, 1, r);
    for (int i = 0; i < kWorkFields; ++i) {
      const std::string v = value_of(r, i);
      sqlite3_bind_text(ins, i + 2, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
    }
    sqlite_must(sqlite3_step(ins), db, "insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite_must(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");

  std::string select = "SELECT id";
  for (int i = 0; i < kWorkFields; ++i) select += ", F" + std::to_string(i);
  sqlite3_stmt* row = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite_must(sqlite3_prepare_v2(db, (select + " FROM Work WHERE id = ?").c_str(), -1, &row, nullptr), db, "select");
  sqlite_must(sqlite3_prepare_v2(db, "UPDATE Work SET F0 = ? WHERE id = ?", -1, &update, nullptr), db, "update");
  QImage image(600, 400, QImage::Format_RGB32);
  auto t = Clock::now();
  const CpuSpan cpu(false);
  for (int r = 1; r < g_work_records; ++r) {
    sqlite3_bind_int(row, 1, r);
    sqlite_must(sqlite3_step(row), db, "row");
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::white);
    for (int i = 0; i < kWorkFields; ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, i + 1));
      p.drawRect(10 + (i % 4) * 145, 10 + (i / 4) * 30, 140, 24);
      p.drawText(14 + (i % 4) * 145, 28 + (i / 4) * 30, QString::fromUtf8(text ? text : ""));
    }
    p.end();
    sqlite3_reset(row);
    if (r % kWorkEditEvery == 0) {
      const std::string v = "edited" + std::to_string(r);
      sqlite3_bind_text(update, 1, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(update, 2, r);
      sqlite_must(sqlite3_step(update), db, "update");
      sqlite3_reset(update);
    }
  }
  const double s = seconds_since(t);
  g_work_cpu = cpu.stop();
  sqlite3_finalize(row);
  sqlite3_finalize(update);
  sqlite3_close(db);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0) g_records = std::max(2, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--work-records") == 0) g_work_records = std::max(2, std::atoi(argv[i + 1]));
  }
  bool work_only = false;
  for (int i = 1; i < argc; ++i) work_only = work_only || std::strcmp(argv[i], "--work-only") == 0;
  // Each line shows as soon as its block ends, also into a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* step = "";
  must(bench_layout_db::start_windows(&step), step);
  const std::string dir = "/tmp/quillbase-record-step-" + std::to_string(getpid());
  const std::string ours_path = dir + ".qb1", peer_path = dir + ".sqlite";
  if (!work_only) {
    make_ours(ours_path, kFields, g_records);
    const double a = ours(ours_path), b = peer(peer_path);
    std::printf("%s records through 100 frames: ours %.3f s, QSqlTableModel and QDataWidgetMapper %.3f s: ours/peer %.2f\n",
                with_commas(g_records).c_str(), a, b, a / b);
    std::remove(ours_path.c_str());
    std::remove(peer_path.c_str());
  }
  make_ours(ours_path, kWorkFields, g_work_records);
  const double c = ours_at_work(ours_path);
  const double c_cpu = g_work_cpu;
  const double d = peer_at_work(peer_path);
  const double d_cpu = g_work_cpu;
  std::printf("%d records of 12 fields, three windows, every 10th stored: ours %.3f s, libsqlite3 and QPainter %.3f s: ours/peer %.2f\n",
              g_work_records, c, d, c / d);
  std::printf("  processor time: ours %.3f s, peer %.3f s: ours/peer %.2f\n", c_cpu, d_cpu, c_cpu / d_cpu);
  std::remove(ours_path.c_str());
  std::remove(peer_path.c_str());
  window_delete_all();
  return 0;
}
