// The networking layer's side of the host's station hooks, for the host's
// own tests: plain fields that a test sets, answered while the object
// lives (one at a time).
#pragma once

#include <cstdint>

#include "host/services/station_link.h"

struct FakeStation {
  bool serves = false;
  bool transport = false;
  uint32_t identity = (7u << 16) | kStationPort;
  bool serving_request = false;  // a link's request is being served now
  bool long_names = false;       // that link's naming mode

  FakeStation() {
    current() = this;
    StationLinkHooks h;
    h.serves = [] { return current()->serves; };
    h.transport_running = [] { return current()->transport; };
    h.identity = [] { return current()->identity; };
    h.request_long_names = [] { return current()->serving_request && current()->long_names; };
    h.set_request_long_names = [](bool long_names) {
      if (current()->serving_request) current()->long_names = long_names;
    };
    station_link_set_hooks(h);
  }
  ~FakeStation() {
    station_link_set_hooks({});
    current() = nullptr;
  }
  FakeStation(const FakeStation&) = delete;
  FakeStation& operator=(const FakeStation&) = delete;

 private:
  static FakeStation*& current() {
    static FakeStation* station = nullptr;
    return station;
  }
};
