// Moving data from one window of the program to another through the data
// transfer protocol, in the same run three ways:
//   RAM exact   in memory, the DataSave's estimate the exact size: the
//               receiver's first buffer takes it all;
//   RAM zero    in memory with an estimate of 0: the data comes in steps
//               of 8192 bytes, each a RAMFetch and a RAMTransmit through
//               the event queue;
//   scrap       what a user gets from a program that cannot give data in
//               memory: the sender saves into the scrap file, says so with
//               DataLoad, and the receiver loads the file.
// Each time is the best of --rounds runs, the three ways taking turns; the
// ratios RAM / scrap should be at most 1.0.
//
//   transfer_bench [--sizes MB,MB,...] [--rounds N]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/scrap.h"
#include "desktop/core/transfer.h"
#include "host/base/flex.h"
#include "host/services/upcalls.h"

namespace {

// The windows are the protocol's ends only: the bench shows nothing.
constexpr WindowHandle kSource = 0x10003, kTarget = 0x20005;
constexpr size_t kPiece = 64 * 1024;  // what the sender writes at a time

enum class Way { kRamExact, kRamZero, kScrap };

struct Data {
  std::string bytes;
};

struct Target {
  Way way = Way::kRamExact;
  FlexAnchor buffer;
  uint32_t received = 0;
  Err error;
};

Err write_all(const char*, void* caller, int, XferWrite write, void* word) {
  const std::string& s = static_cast<Data*>(caller)->bytes;
  for (size_t at = 0; at < s.size(); at += kPiece)
    QB_TRY(write(s.data() + at, static_cast<uint32_t>(std::min(kPiece, s.size() - at)), word));
  return Err();
}

Err finish(void* caller, const char*, int32_t, int, FlexAnchor*, uint32_t length, Err so_far) {
  auto* t = static_cast<Target*>(caller);
  t->received = length;
  t->error = so_far;
  return Err();
}

// The receiver of the scrap file reads it whole.
Err load(void* caller, const char* path, int32_t type, int safe) {
  auto* t = static_cast<Target*>(caller);
  return xfer_load_or_save(finish, nullptr, &t->buffer, t, path, type, safe);
}

Err target_handler(WimpEvent* e, void* handle, int* claimed) {
  auto* t = static_cast<Target*>(handle);
  if ((e->word[0] != wimp::kUserMessage && e->word[0] != wimp::kUserMessageRecorded) || e->word[5] != 1)
    return Err();
  *claimed = 1;
  // Without a finisher the receiver names the scrap file at once.
  return xfer_reply(e, load, t->way == Way::kScrap ? nullptr : finish, nullptr, &t->buffer, t);
}

// One transfer; its time in milliseconds, or a negative number on failure.
double run(Data* data, Way way) {
  Target target;
  target.way = way;
  if (wind_register_event_handler(kTarget, nullptr, nullptr, target_handler, &target)) return -1;
  SaveDescription save;
  save.estimated_size = way == Way::kRamExact ? static_cast<int32_t>(data->bytes.size()) : 0;
  save.memory_saver = write_all;
  save.caller = data;
  save.window = kTarget;
  save.icon = -1;
  save.x = save.y = 400;
  const auto start = std::chrono::steady_clock::now();
  Err sent = xfer_send(kSource, "Bench", 0xFFD, save);
  if (!sent) wimp_drain_queue();
  const auto end = std::chrono::steady_clock::now();
  wind_deregister_event_handler(kTarget, target_handler, &target).ignore();
  const bool whole = !sent && !target.error && target.received == data->bytes.size() &&
                     std::memcmp(target.buffer.bytes(), data->bytes.data(), data->bytes.size()) == 0;
  flex_free(&target.buffer).ignore();
  if (!whole) {
    std::fprintf(stderr, "transfer failed: %s %s\n", sent.text(), target.error.text());
    return -1;
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// The best time of each way; the ways take turns, after one run of each
// to warm up, so that none meets the memory and the files in a state the
// others left for it.  False when a transfer failed.
bool best_of(int rounds, Data* data, double best[3]) {
  const Way ways[3] = {Way::kRamExact, Way::kRamZero, Way::kScrap};
  for (int i = -1; i < rounds; ++i) {
    for (int w = 0; w < 3; ++w) {
      const double t = run(data, ways[w]);
      if (t < 0) return false;
      if (i == 0 || (i > 0 && t < best[w])) best[w] = t;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {1, 10, 50};
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rounds") {
      rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--sizes") {
      sizes.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string mb; std::getline(list, mb, ',');) sizes.push_back(std::max(1, std::atoi(mb.c_str())));
    } else {
      std::fprintf(stderr, "usage: transfer_bench [--sizes MB,MB,...] [--rounds N]\n");
      return 2;
    }
  }
  set_error_box_hook([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
  // Every way ends in a block as large as the data, made anew each run:
  // keep freed memory in the heap, so that what is timed is the transfer,
  // not the system's first touch of fresh pages.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  if (Err e = scrap_start()) {
    std::fprintf(stderr, "%s\n", e.text());
    return 1;
  }
  std::printf("scrap file: %s\n", scrap_file_path());
  std::printf("%8s %14s %14s %12s %16s %16s\n", "MB", "RAM exact ms", "RAM zero ms", "scrap ms", "exact / scrap",
              "zero / scrap");
  int status = 0;
  for (int mb : sizes) {
    Data data;
    data.bytes.resize(static_cast<size_t>(mb) << 20);
    uint32_t x = 12345;
    for (char& c : data.bytes) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    double best[3] = {};
    if (!best_of(rounds, &data, best)) {
      status = 1;
      continue;
    }
    const double exact = best[0], zero = best[1], scrap = best[2];
    std::printf("%8d %14.2f %14.2f %12.2f %16.2f %16.2f\n", mb, exact, zero, scrap, exact / scrap, zero / scrap);
  }
  return status;
}
