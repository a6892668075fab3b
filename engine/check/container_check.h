// The check of a container file: header, allocation table, every chain, the
// free list, pages in two chains or in none, and the directory entries.
#pragma once

#include <memory>
#include <string>

#include "engine/check/check_report.h"
#include "engine/check/container_image.h"
#include "engine/files/fs/file_system.h"

namespace vdb {

// Reads the container `path` through `os` (opened read-only) and reports what
// it finds. Answers a read-only image of the inner files whose chains are
// whole, for the checks of the files inside; nullptr when the file cannot be
// read as a container (report.cannot_open()) or its allocation table cannot
// be walked (a fault). `os` must outlive the image.
std::unique_ptr<TVdbContainerImage> CheckContainer(TnvFileSystem* os, const std::string& path,
                                                   TVdbCheckReport& report);

}  // namespace vdb
