/*
 * Starts detached pthreads that wait at a gate before running their routine. start() fills a Gate
 * and shares it between the returned handle and the new thread; thread_main waits until it is
 * open, which it is from the start unless the thread was to be suspended, and resume() opens it.
 * Priority and sleeping act on the calling thread and need no handle.
 */
#include "platform/host_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

struct HostThread::Gate {
  std::mutex guard;
  std::condition_variable opened;
  bool open = false;
  Routine routine = nullptr;
  void* context = nullptr;
};

namespace {

struct Launch {
  std::shared_ptr<HostThread::Gate> gate;
};

void* thread_main(void* arg) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(arg));
  // The thread's own share keeps the gate alive when the handle is dropped first.
  std::shared_ptr<HostThread::Gate> gate = std::move(launch->gate);
  launch.reset();
  {
    std::unique_lock<std::mutex> lock(gate->guard);
    // The predicate covers a resume() that came before the wait, as well as spurious wakeups.
    gate->opened.wait(lock, [&] { return gate->open; });
  }
  gate->routine(gate->context);
  return nullptr;
}

}  // namespace

std::unique_ptr<HostThread> HostThread::start(Routine routine, void* context, size_t stack_size,
                                              bool suspended) {
  auto gate = std::make_shared<Gate>();
  gate->routine = routine;
  gate->context = context;
  gate->open = !suspended;

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return nullptr;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size != 0) {
    if (stack_size < kMinimumStack) stack_size = kMinimumStack;
    if (stack_size < static_cast<size_t>(PTHREAD_STACK_MIN)) stack_size = PTHREAD_STACK_MIN;
    pthread_attr_setstacksize(&attr, stack_size);
  }
  auto* launch = new Launch{gate};
  pthread_t id;
  const int rc = pthread_create(&id, &attr, thread_main, launch);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // The new thread frees the launch block, so it is freed here only when no thread was made.
    delete launch;
    return nullptr;
  }
  return std::unique_ptr<HostThread>(new HostThread(std::move(gate)));
}

HostThread::~HostThread() = default;

void HostThread::resume() {
  {
    std::lock_guard<std::mutex> lock(gate_->guard);
    gate_->open = true;
  }
  gate_->opened.notify_all();
}

void HostThread::set_priority_of_caller(int level) {
  // Lower nice values run sooner; unprivileged callers are refused, which
  // leaves the thread at its priority.
  static const int kNice[3] = {0, -2, -5};
  // Levels outside 0 to 2 are ignored; they would index past the table.
  if (level < 0 || level > 2) return;
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNice[level]);
}

void HostThread::sleep_ms(unsigned ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
