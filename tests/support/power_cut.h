// A power cut at every sync boundary of a piece of work.
//
// The work runs once through a fault-injecting file system to count its
// syncs (of files and of folders).  Then, for every boundary (before each
// sync, and after the last one), it runs again, the process stopped at that
// sync, and the power goes: what was not synced is lost, kept, or kept in
// part (each 512-byte sector old or new, the folder's name changes kept up
// to one of them, from a few seeds).  The files are then read back as the
// next start of the program would: they must hold exactly the state before
// the work or exactly the state after it, and the state after whenever the
// work had reported success before the cut.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "host/base/error.h"
#include "platform/fault_fs.h"

struct PowerCutFigures {
  int cut_points = 0;  // boundaries, each cut in every way
  int cuts = 0;        // runs
  int exact_old = 0;
  int exact_new = 0;
  int mixed = 0;       // neither
  int unreadable = 0;  // the state could not be read
  int reported_but_lost = 0;

  PowerCutFigures& operator+=(const PowerCutFigures& o) {
    cut_points += o.cut_points;
    cuts += o.cuts;
    exact_old += o.exact_old;
    exact_new += o.exact_new;
    mixed += o.mixed;
    unreadable += o.unreadable;
    reported_but_lost += o.reported_but_lost;
    return *this;
  }
  std::string text() const {
    return std::to_string(cut_points) + " cut points, " + std::to_string(cuts) + " cuts: " +
           std::to_string(exact_old) + " exactly old, " + std::to_string(exact_new) + " exactly new, " +
           std::to_string(mixed) + " mixed, " + std::to_string(unreadable) + " unreadable, " +
           std::to_string(reported_but_lost) + " reported done but lost";
  }
};

struct PowerCutWork {
  // Puts the files back as before the work.
  std::function<void()> reset;
  // Does the work through `fs` (installed by the callee or not, as it
  // needs): the work's own result, and *done set when it reported
  // success (what follows it, a close say, may still be under way).
  std::function<Err(FaultFs* fs, bool* done)> run;
  // The state of the files as the program reads them at its next start
  // (through the host's file system); a text starting "(unreadable)" when
  // they cannot be read.
  std::function<std::string()> state;
};

// Counts into `figures`; the expectations are checked as it goes.
inline void power_cut_sweep(const PowerCutWork& work, PowerCutFigures* figures) {
  work.reset();
  const std::string before = work.state();
  FaultFs counting;
  bool done = false;
  const Err e = work.run(&counting, &done);
  ASSERT_FALSE(e) << e.text();
  ASSERT_TRUE(done);
  const std::string after = work.state();
  ASSERT_NE(before, after);
  const int syncs = counting.calls(FsOp::kSync) + counting.calls(FsOp::kSyncDir);
  ASSERT_GT(syncs, 0);

  struct Way {
    FaultFs::Cut cut;
    uint32_t seed;
    const char* name;
  };
  static const Way kWays[] = {{FaultFs::Cut::kLoseAll, 0, "all unsynced lost"},
                              {FaultFs::Cut::kKeepAll, 0, "all unsynced kept"},
                              {FaultFs::Cut::kKeepSome, 1, "some sectors kept (1)"},
                              {FaultFs::Cut::kKeepSome, 2, "some sectors kept (2)"},
                              {FaultFs::Cut::kKeepSome, 3, "some sectors kept (3)"}};
  for (int at = 0; at <= syncs; ++at) {
    ++figures->cut_points;
    for (const Way& way : kWays) {
      SCOPED_TRACE("power cut " + std::string(at < syncs ? "at sync " + std::to_string(at) : "after the last sync") +
                   " of " + std::to_string(syncs) + ", " + way.name);
      work.reset();
      FaultFs fault;
      if (at < syncs) fault.stop_at_sync(at);
      done = false;
      work.run(&fault, &done).ignore();
      EXPECT_EQ(fault.stopped(), at < syncs);
      EXPECT_TRUE(fault.power_cut(way.cut, way.seed));
      const std::string now = work.state();
      if (std::getenv("QB_POWER_CUT_TRACE"))
        std::printf("cut %d/%d %s: %s%s\n", at, syncs, way.name, now == before ? "old" : now == after ? "new" : "other",
                    done ? " (reported done)" : "");
      ++figures->cuts;
      if (now.rfind("(unreadable)", 0) == 0) {
        ++figures->unreadable;
        ADD_FAILURE() << "unreadable after the cut: " << now.substr(0, 300);
      } else if (now == before) {
        ++figures->exact_old;
      } else if (now == after) {
        ++figures->exact_new;
      } else {
        ++figures->mixed;
        ADD_FAILURE() << "neither the old state nor the new one: " << now.substr(0, 300);
      }
      if (done && now != after) {
        ++figures->reported_but_lost;
        ADD_FAILURE() << "reported done, and the cut took it back";
      }
    }
  }
}
