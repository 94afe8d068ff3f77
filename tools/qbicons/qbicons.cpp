// qbicons: writes the program's icons as the desktop's icon theme lays them
// out, for installing:
//   qbicons OUTDIR
// gives OUTDIR/NxN/apps/quillbase.png and OUTDIR/NxN/mimetypes/<type>.png
// for the database, template and graph file types, at 32, 48, 64 and 128
// pixels.  Exit status 1 when a file cannot be written.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

#include "shell/app/frame_icons.h"

using namespace qb::shell;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qbicons OUTDIR\n");
    return 2;
  }
  const struct {
    int id;
    const char* folder;
    const char* name;
  } icons[] = {{128, "apps", "quillbase"},
               {129, "mimetypes", "application-x-quillbase-database"},
               {131, "mimetypes", "application-x-quillbase-template"},
               {130, "mimetypes", "application-x-quillbase-graph"}};
  const int sizes[] = {32, 48, 64, 128};
  const QString out = QString::fromLocal8Bit(argv[1]);
  for (int size : sizes) {
    for (const auto& icon : icons) {
      const QString dir = QStringLiteral("%1/%2x%2/%3").arg(out).arg(size).arg(QLatin1String(icon.folder));
      const QString file = dir + QLatin1Char('/') + QLatin1String(icon.name) + QStringLiteral(".png");
      if (!QDir().mkpath(dir) || !frame_icon_image(icon.id, size).save(file, "PNG")) {
        std::fprintf(stderr, "qbicons: cannot write %s\n", file.toLocal8Bit().constData());
        return 1;
      }
    }
  }
  return 0;
}
