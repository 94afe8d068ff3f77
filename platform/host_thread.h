// Threads of the host, with the two things std::thread lacks: a stack size
// chosen by the caller, and starting suspended until resumed.
//
// Threads run detached: the handle can be dropped while the thread goes on,
// and a thread may drop its own handle, as the program's threads do when
// they end.
#pragma once

#include <cstddef>
#include <memory>

class HostThread {
 public:
  static constexpr size_t kMinimumStack = 256 * 1024;

  using Routine = void (*)(void* context);

  // Starts `routine(context)` on a new thread.  A stack size of 0 takes the
  // host's default; any other is at least kMinimumStack: the sizes the
  // program asks for were made for another host's frames, and C++ library
  // calls (and sanitizers) need far more.  When `suspended`, the routine
  // waits until resume().  Null when the host cannot make a thread.
  static std::unique_ptr<HostThread> start(Routine routine, void* context, size_t stack_size,
                                           bool suspended);
  ~HostThread();
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;

  // Lets a suspended thread run; does nothing to a running one.
  void resume();

  // Priority of the calling thread: 0 normal, 1 above normal, 2 highest.
  // Raising the priority needs privileges that a desktop user rarely has;
  // then the thread simply keeps its priority.
  static void set_priority_of_caller(int level);
  static void sleep_ms(unsigned ms);

  struct Gate;  // shared by the handle and the thread

 private:
  explicit HostThread(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  std::shared_ptr<Gate> gate_;
};
