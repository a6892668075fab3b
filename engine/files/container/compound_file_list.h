// The process-wide list of open containers. Every connection that joins a
// container already open in this process under the same file name shares
// its object (pages, caches, commit thread). The list has its own lock, so
// that sessions may open and close databases from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/files/container/compound_file_impl.h"

namespace vdb {

class TnvCompoundFileList {
 public:
  // Joins the container named file_name (when shared) or opens it, and
  // takes a client slot. Open failures raise EInOutError and leave nothing
  // registered.
  static std::shared_ptr<TnvCompoundFileImpl> Join(const std::string& file_name, bool read_only,
                                                   bool exclusive, bool shared, TnvFileSystem* os,
                                                   int32_t& slot);
  // Gives the slot up; the last client removes the container from the list
  // and closes it.
  static void Leave(std::shared_ptr<TnvCompoundFileImpl>& container, int32_t slot);
  // Containers in the list.
  static int32_t Count();
};

}  // namespace vdb
