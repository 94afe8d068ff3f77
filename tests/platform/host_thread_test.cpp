/*
 * Starts threads with small stack requests and checks that the size each one reads from its own
 * attributes, handed back through a shared atomic, reaches HostThread::kMinimumStack.
 */
#include "platform/host_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>

namespace QB_FILE_NS {

std::atomic<size_t> g_stack{0};

void note_stack(void*) {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  g_stack = size;
}

TEST(HostThread, SmallStacksAreRaisedToTheMinimum) {
  for (size_t asked : {size_t{4096}, size_t{20480}, size_t{8192}}) {
    // Zero marks "not reported yet"; without this reset the wait below would end at once on the
    // previous round's size.
    g_stack = 0;
    auto thread = HostThread::start(note_stack, nullptr, asked, false);
    ASSERT_NE(thread, nullptr);
    while (g_stack.load() == 0) std::this_thread::yield();
    EXPECT_GE(g_stack.load(), HostThread::kMinimumStack) << asked;
  }
}

}  // namespace
