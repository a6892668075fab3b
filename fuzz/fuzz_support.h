// Pieces every fuzz target shares: a quiet environment, an error sink that
// drops what it hears, and a reader that cuts the fuzzer's bytes into the
// small decisions and payloads a target needs.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/files/fs/os_env.h"
#include "engine/util/error_sink.h"

// The entry point libFuzzer calls, and the replay program too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace vdb::fuzz {

// Retry loops and closing containers sleep; a fuzzer has no one to wait for.
class TQuietEnv : public TVdbOsEnv {
 public:
  void SleepMs(uint32_t) override {}
  uint32_t Random(uint32_t range) override { return range == 0 ? 0 : state_++ % range; }
  double Now() override { return 45000.5; }  // a fixed day, noon

 private:
  std::atomic<uint32_t> state_{0};  // the commit thread asks too
};

inline void InstallQuietEnv() {
  static TQuietEnv env;
  static bool done = (SetVdbEnv(&env), true);
  (void)done;
}

class TNullSink : public TVdbErrorSink {
 public:
  void ReportError(int16_t, const std::string&) override { ++reports; }
  int reports = 0;
};

class TInput {
 public:
  TInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  // The bytes up to the next 0 byte (which is consumed) or the end.
  std::string Line() {
    std::string s;
    while (pos_ < size_ && data_[pos_] != 0) s.push_back(static_cast<char>(data_[pos_++]));
    if (pos_ < size_) ++pos_;
    return s;
  }
  std::string Rest() {
    std::string s(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return s;
  }
  size_t remaining() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Windows-1252 text as the language's UTF-16 would hold it: each byte one
// character (the code page's differences do not matter to a fuzzer).
inline std::u16string Widen(const std::string& s) {
  std::u16string w;
  w.reserve(s.size());
  for (unsigned char c : s) w.push_back(static_cast<char16_t>(c));
  return w;
}

}  // namespace vdb::fuzz
