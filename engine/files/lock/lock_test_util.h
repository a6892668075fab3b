// Test support for lock files: a quick clock, child processes, pipes to pace
// them, and readers of the raw file.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/files/fs/os_env.h"
#include "engine/files/lock/lock_file.h"
#include "engine/files/lock/lock_format.h"
#include "engine/util/error_sink.h"

namespace vdb {

// Sleeps a short real while instead of the asked time, and keeps what was
// asked, so that wait rounds can be counted without waiting them out.
class QuickEnv : public TVdbOsEnv {
 public:
  explicit QuickEnv(int real_ms = 2) : real_ms_(real_ms) {}
  void SleepMs(uint32_t ms) override {
    asked.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(real_ms_));
  }
  // Sleeps of a wait round (20..29 ms) since the last Clear.
  int WaitRounds() const {
    int n = 0;
    for (uint32_t ms : asked) n += ms >= 20 && ms <= 29 ? 1 : 0;
    return n;
  }
  void Clear() { asked.clear(); }
  std::vector<uint32_t> asked;

 private:
  int real_ms_;
};

// Installs an environment for the life of the object.
class ScopedEnv {
 public:
  explicit ScopedEnv(TVdbOsEnv* env) : old_(SetVdbEnv(env)) {}
  ~ScopedEnv() { SetVdbEnv(old_); }

 private:
  TVdbOsEnv* old_;
};

struct RecordingSink : TVdbErrorSink {
  void ReportError(int16_t code, const std::string& argument) override {
    codes.push_back(code);
    arguments.push_back(argument);
  }
  std::vector<int16_t> codes;
  std::vector<std::string> arguments;
};

struct RecordingEvents : TVdbLockFileEvents {
  void UserCleared(const std::string& name) override { cleared.push_back(name); }
  void TableLockReleased(bool wrote) override { released.push_back(wrote); }
  void EntryLost() override { ++lost; }
  std::vector<std::string> cleared;
  std::vector<bool> released;
  int lost = 0;
};

// A one-way pipe that both processes keep after fork: one side posts, the
// other awaits.
class Signal {
 public:
  Signal() {
    if (::pipe(fd_) != 0) fd_[0] = fd_[1] = -1;
  }
  ~Signal() {
    ::close(fd_[0]);
    ::close(fd_[1]);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  void Post() {
    char c = 'x';
    (void)!::write(fd_[1], &c, 1);
  }
  bool Await(int timeout_ms = 20000) {
    pollfd p{fd_[0], POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return false;
    char c;
    return ::read(fd_[0], &c, 1) == 1;
  }

 private:
  int fd_[2];
};

// A child process running body; it ends with _exit(body()) and never returns
// into the test framework. Killed children are reaped by Wait or on destruction.
class Child {
 public:
  explicit Child(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      int code = 99;
      try {
        code = body();
      } catch (...) {
      }
      ::_exit(code);
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // The exit code, or 128 + signal.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    Wait();
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline TVdbLockHeader HeaderOnDisk(const std::string& path) {
  std::vector<uint8_t> bytes = ReadAll(path);
  bytes.resize(kLockHeaderSize);
  return DecodeLockHeader(bytes.data());
}

inline std::vector<TVdbLockEntry> EntriesOnDisk(const std::string& path) {
  std::vector<uint8_t> bytes = ReadAll(path);
  std::vector<TVdbLockEntry> entries;
  for (size_t at = kLockHeaderSize; at + kLockEntrySize <= bytes.size(); at += kLockEntrySize) {
    entries.push_back(DecodeLockEntry(bytes.data() + at));
  }
  return entries;
}

// Polls the file until pred holds for its header (or the time is up).
inline bool AwaitHeader(const std::string& path,
                        const std::function<bool(const TVdbLockHeader&)>& pred,
                        int timeout_ms = 20000) {
  for (int waited = 0; waited < timeout_ms; waited += 1) {
    if (pred(HeaderOnDisk(path))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace vdb
