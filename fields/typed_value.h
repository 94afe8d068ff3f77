// Stand-in for the typed values of the fields subsystem, until the real one lands.
#pragma once

#include <cstdint>

#include "fields/field_type.h"
#include "host/flex.h"

enum : uint32_t { kContentText = 0xFFF, kContentDraw = 0xAFF };

struct TextValue {
  const FlexAnchor* anchor = nullptr;
  uint32_t offset = 0;
  int32_t length = 0;
  uint32_t content_type = 0;
  const char* bytes() const { return anchor && anchor->bytes() ? anchor->bytes() + offset : ""; }
};

struct DateValue {
  int32_t year;
  uint32_t packed;  // month 23-26, day 17-22, hour 12-16, minute 6-11, second 0-5
};
constexpr int32_t kNoYear = 0x7FFFFFFF;
constexpr uint32_t kPackedNone = 0x1FFFF;
inline uint32_t date_pack(int month, int day, int hour, int minute, int second) {
  return (static_cast<uint32_t>(month & 15) << 23) | (static_cast<uint32_t>(day & 63) << 17) |
         (static_cast<uint32_t>(hour & 31) << 12) | (static_cast<uint32_t>(minute & 63) << 6) |
         static_cast<uint32_t>(second & 63);
}
inline int date_month(uint32_t packed) { return static_cast<int>((packed >> 23) & 15); }
inline int date_day(uint32_t packed) { return static_cast<int>((packed >> 17) & 63); }
inline int date_hour(uint32_t packed) { return static_cast<int>((packed >> 12) & 31); }
inline int date_minute(uint32_t packed) { return static_cast<int>((packed >> 6) & 63); }
inline int date_second(uint32_t packed) { return static_cast<int>(packed & 63); }

struct IntervalValue {
  int32_t part[6];
};
constexpr int32_t kIntervalAbsent = 0x7FFFFFFF;

struct TypedValue {
  TypedValue() : text() {}
  union {
    TextValue text;
    int32_t word;
    double real;
    DateValue date;
    IntervalValue interval;
    void* object;
  };
};

constexpr int32_t kBoolNull = 2;
constexpr int32_t kIntNull = 0x7FFFFFFF;
double real_null();
