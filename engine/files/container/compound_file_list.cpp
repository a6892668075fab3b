// Invariants: the list holds exactly the open, shared containers that have
// at least one client slot in use; it is changed only under its mutex, and a
// container is closed only after it left the list.
#include "engine/files/container/compound_file_list.h"

#include <mutex>
#include <vector>

#include "engine/files/fs/os_env.h"
#include "engine/files/fs/os_file_system.h"

namespace vdb {

namespace {

struct Entry {
  std::string key;
  uint32_t process;
  std::shared_ptr<TnvCompoundFileImpl> container;
};

std::mutex& ListMutex() {
  static std::mutex m;
  return m;
}

std::vector<Entry>& List() {
  static std::vector<Entry> list;
  return list;
}

// Files are the same when their full paths are: this platform's file names
// are case-sensitive, so two names that differ in case are two files.
std::string KeyOf(const std::string& file_name) {
  TnvOSFileSystem os;
  return os.ExpandFileName(file_name);
}

}  // namespace

std::shared_ptr<TnvCompoundFileImpl> TnvCompoundFileList::Join(const std::string& file_name,
                                                               bool read_only, bool exclusive,
                                                               bool shared, TnvFileSystem* os,
                                                               int32_t& slot) {
  std::lock_guard<std::mutex> lock(ListMutex());
  std::string key = KeyOf(file_name);
  if (shared) {
    // A child process inherits the list but not the commit threads: it
    // opens the file anew instead of joining its parent's containers.
    uint32_t me = VdbEnv().ProcessId();
    for (auto& e : List()) {
      if (e.key == key && e.process == me) {
        slot = e.container->TakeClientSlot();
        return e.container;
      }
    }
  }
  auto container = std::make_shared<TnvCompoundFileImpl>(file_name, read_only, exclusive, os);
  slot = container->TakeClientSlot();
  container->OpenFile(slot);
  if (shared) List().push_back({key, VdbEnv().ProcessId(), container});
  return container;
}

void TnvCompoundFileList::Leave(std::shared_ptr<TnvCompoundFileImpl>& container, int32_t slot) {
  bool close = false;
  {
    std::lock_guard<std::mutex> lock(ListMutex());
    if (container->ReleaseClientSlot(slot) == 0) {
      close = true;
      auto& list = List();
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->container == container) {
          list.erase(it);
          break;
        }
      }
    }
  }
  if (close) container->CloseFile();
  container.reset();
}

int32_t TnvCompoundFileList::Count() {
  std::lock_guard<std::mutex> lock(ListMutex());
  return static_cast<int32_t>(List().size());
}

}  // namespace vdb
