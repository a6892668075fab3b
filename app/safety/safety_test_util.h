// What the safety tests share: a folder of their own with a database file
// of the in-memory data module in it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/store/codes.h"
#include "app/store/task_record.h"
#include "app/testing/memory_data_module.h"

namespace plenara::safety_test {

class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/plenara-safety-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // The names in a folder below this one ("" for this one), sorted.
  std::vector<std::string> Names(const std::string& sub = "") const {
    std::vector<std::string> out;
    const std::string dir = sub.empty() ? path_ : path_ + "/" + sub;
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

inline std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Flips a byte in the middle: the file is damaged.
inline void Damage(const std::string& path) {
  std::string bytes = Read(path);
  bytes[bytes.size() / 2] ^= 0x20;
  Write(path, bytes);
}

inline TaskRecord NamedTask(const std::string& name) {
  TaskRecord t;
  t.Title = t.SubTitle = name;
  t.SortIndex = Code(SortIndex::kLive);
  t.status = Code(TaskStatus::kNotStarted);
  t.typedo = Code(TaskType::kTask);
  return t;
}

// A database file at `path` holding tasks of these names.
inline void MakeDatabase(const std::string& path, const std::vector<std::string>& names) {
  testing::MemoryDataModule data;
  data.use_files = true;
  data.CreateDatabase(path);
  data.Open(path);
  for (const std::string& n : names) data.tasks().Add(NamedTask(n));
  data.Close();
}

// The names of the live tasks of an open data module, in table order.
inline std::vector<std::string> TaskNames(testing::MemoryDataModule& data) {
  std::vector<std::string> out;
  for (const TaskRecord& t : data.tasks().All()) out.push_back(t.Title.value_or(""));
  return out;
}

}  // namespace plenara::safety_test
