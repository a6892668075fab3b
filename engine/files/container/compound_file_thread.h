// TnvCompoundFileThread: the commit thread of one open container. Every
// 50 ms it runs the container's commit check, which writes changed pages
// back and gives the OS locks up. Told to terminate, it goes on with its
// rounds until no OS lock is held, so the last changes reach the file.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vdb {

class TnvCompoundFileImpl;

class TnvCompoundFileThread {
 public:
  static constexpr int kPeriodMs = 50;

  explicit TnvCompoundFileThread(TnvCompoundFileImpl* container) : container_(container) {}
  ~TnvCompoundFileThread();
  TnvCompoundFileThread(const TnvCompoundFileThread&) = delete;
  TnvCompoundFileThread& operator=(const TnvCompoundFileThread&) = delete;

  void Start();
  // Tells the thread to end and waits for it.
  void TerminateAndWait();

 private:
  void Run();

  TnvCompoundFileImpl* container_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool terminate_ = false;
};

}  // namespace vdb
