// The server's event log, written to the system log.
//
// Entries go to syslog under the ident "Quillbase 2" (facility user).  Texts
// are the program's Latin-1 and are written as UTF-8.  A formatted entry is
// bounded: it is cut at 511 bytes, never written past its buffer.
#pragma once

#include <functional>
#include <string>

#include "host/text/utf8.h"
#include "net/layer.h"

namespace qb::net {

// Event types as the log knows them.
inline constexpr int kEventError = 1;
inline constexpr int kEventWarning = 2;
inline constexpr int kEventInformation = 4;

// The longest formatted entry, in bytes, before conversion.
inline constexpr size_t kEventTextLimit = 511;

void event_log_report(int type, const char* text);
void event_log_info(const char* text);
void event_log_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests see the entries instead of the system log: (type, UTF-8 text).  An
// empty function restores the system log.
using EventLogSink = std::function<void(int type, const std::string& text)>;
void event_log_set_sink(EventLogSink sink);

// The entries of this run, oldest first (the last kEventKeep of them), one
// line each: "Error: ", "Warning: " or "Information: " and the UTF-8 text.
// What the server log's save writes.
inline constexpr size_t kEventKeep = 1000;
std::string event_log_text();

// Latin-1 text as UTF-8.  One overload set with the host's form for a
// string (host/text/utf8.h), which this one would hide in the namespace.
std::string latin1_to_utf8(const char* text);
using ::latin1_to_utf8;

}  // namespace qb::net
