/*
 * Runs the container's periodic commit rounds on a background thread. Start launches Run, which
 * wakes every kPeriodMs, or as soon as TerminateAndWait sets terminate_ under the mutex and
 * notifies. The destructor calls TerminateAndWait, so the thread is joined before the object goes.
 */
#include "engine/files/container/compound_file_thread.h"

#include <chrono>

#include "engine/files/container/compound_file_impl.h"
#include "engine/files/fs/os_env.h"

namespace vdb {

TnvCompoundFileThread::~TnvCompoundFileThread() {
  TerminateAndWait();
}

void TnvCompoundFileThread::Start() {
  thread_ = std::thread([this] { Run(); });
}

void TnvCompoundFileThread::TerminateAndWait() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminate_ = true;
  }
  wake_.notify_all();
  // The joinable check makes a second call, or a thread never started, harmless.
  if (thread_.joinable()) thread_.join();
}

void TnvCompoundFileThread::Run() {
  for (;;) {
    bool terminate;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Once told to terminate, rounds follow each other without a pause.
      wake_.wait_for(lock, std::chrono::milliseconds(kPeriodMs), [this] { return terminate_; });
      terminate = terminate_;
    }
    // On terminate, the loop ends only after a round reports idle; until then it repeats with a 1
    // ms sleep.
    bool idle = container_->CommitRound();
    if (terminate && idle) return;
    if (terminate) {
      VdbEnv().SleepMs(1);
    }
  }
}

}  // namespace vdb
