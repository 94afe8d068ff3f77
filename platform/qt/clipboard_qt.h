// The clipboard of the window system, on QClipboard.
//
// Formats travel under MIME types:
//   text                 "text/plain": the program's 8-bit (Latin-1) text
//                        given to others as Unicode, and their text taken
//                        back as Latin-1 ('?' for characters it lacks);
//   bitmap               "image/bmp" (a whole BMP file) and Qt's image type,
//                        so that other programs can take it in any image
//                        format; a picture from another program comes in as
//                        a BMP file;
//   enhanced metafile    "application/x-quillbase-emf", the bytes as put;
//   "RISCOS_XXXXX"       "application/x-riscos-XXXXX", the bytes as put;
//   other registered     "application/x-quillbase-<name>".
// Promised formats are listed like the others and rendered when another
// program (or this one) first asks for their data.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class Clipboard;

// The window system's clipboard.  Opening it fails while there is no Qt
// application (qt_application()).
Clipboard* qt_clipboard();

// The MIME types that carry a format, the first being its own.
QStringList qt_clipboard_mime_types(uint32_t format);

// The MIME type of the enhanced metafile format.
inline const char kQtClipboardEmfMime[] = "application/x-quillbase-emf";
