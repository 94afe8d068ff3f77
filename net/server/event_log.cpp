/*
 * Turns each report into UTF-8, keeps it in a bounded list for event_log_text, and passes it to
 * the sink if one is set, otherwise to syslog. One mutex guards the sink and the list; the syslog
 * calls run outside it.
 */
#include "net/server/event_log.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include "net/layer.h"

namespace qb::net {

namespace {

std::mutex g_sink_guard;
EventLogSink g_sink;
std::deque<std::string> g_kept;  // under g_sink_guard

const char* type_word(int type) {
  switch (type) {
    case kEventError: return "Error: ";
    case kEventWarning: return "Warning: ";
    default: return "Information: ";
  }
}

int syslog_priority(int type) {
  switch (type) {
    case kEventError: return LOG_ERR;
    case kEventWarning: return LOG_WARNING;
    default: return LOG_INFO;
  }
}

}  // namespace

std::string latin1_to_utf8(const char* text) {
  std::string out;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p < 0x80) {
      out += static_cast<char>(*p);
    } else {
      // Two bytes carry the upper two and the lower six bits: 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (*p >> 6));
      out += static_cast<char>(0x80 | (*p & 0x3F));
    }
  }
  return out;
}

void event_log_set_sink(EventLogSink sink) {
  std::lock_guard<std::mutex> lock(g_sink_guard);
  g_sink = std::move(sink);
}

void event_log_report(int type, const char* text) {
  const std::string utf8 = latin1_to_utf8(text ? text : "");
  {
    std::lock_guard<std::mutex> lock(g_sink_guard);
    g_kept.push_back(type_word(type) + utf8);
    // One entry is added at a time, so dropping one is enough to hold the limit.
    if (g_kept.size() > kEventKeep) g_kept.pop_front();
    if (g_sink) {
      // The sink runs with the lock held, so it must not report, set a sink or ask for the text
      // itself: the mutex is not recursive.
      g_sink(type, utf8);
      return;
    }
  }
  // Opened and closed around each entry, as the log source is registered
  // and deregistered around each report.
  openlog("Quillbase 2", LOG_PID, LOG_USER);
  // The text goes in as an argument, so a percent sign in it is not read as a format.
  syslog(syslog_priority(type), "%s", utf8.c_str());
  closelog();
}

void event_log_info(const char* text) { event_log_report(kEventInformation, text); }

void event_log_warning(const char* format, ...) {
  char text[kEventTextLimit + 1];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  event_log_report(kEventWarning, text);
}

std::string event_log_text() {
  std::lock_guard<std::mutex> lock(g_sink_guard);
  std::string text;
  for (const std::string& line : g_kept) text += line + "\n";
  return text;
}

}  // namespace qb::net
