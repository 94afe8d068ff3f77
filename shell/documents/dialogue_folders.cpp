/*
 * Finds the folder part of a Latin-1 path and gives it back only if it exists as a directory now.
 */
#include "shell/documents/dialogue_folders.h"

#include <QFileInfo>
#include <QString>

#include "dbwindows/views/document_window.h"
#include "host/text/utf8.h"
#include "shell/layer.h"

namespace qb::shell {

std::string dialogue_folder_of_path(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (path.rfind("//", 0) == 0 || slash == std::string::npos) return "";
  // For "/a.qb1" the part before the slash is empty, so the root is named outright.
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  return QFileInfo(QString::fromStdString(latin1_to_utf8(folder))).isDir() ? folder : "";
}

std::string dialogue_folder_of(const DocumentWindow* w) {
  return w && w->view ? dialogue_folder_of_path(w->view->file_name) : "";
}

}  // namespace qb::shell
