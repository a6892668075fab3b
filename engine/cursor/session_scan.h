// The session's walk for the selection functions of the language: a linked
// scan rooted at the current relation over the tables a selection ranges
// over, holding their shared locks for the whole walk and putting every
// table back on its record (and record buffer) afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/cursor/link_state.h"
#include "engine/session/table_source.h"

namespace vdb {

class TVdbSession;
class TVdbRelation;

class TVdbSessionScan : public TVdbTableScan {
 public:
  // A root among the tables is walked like the others (the scan then has
  // no fixed root).
  TVdbSessionScan(TVdbSession& session, int root, uint64_t tables);
  ~TVdbSessionScan() override;
  bool Next() override;

 private:
  struct Saved {
    TVdbRelation* relation;
    int32_t current;
    std::vector<uint8_t> record;
    std::array<uint8_t, kKeyBufferSize> key;
  };

  TVdbSession& session_;
  int root_;
  uint64_t tables_;
  TVdbLinkedScan scan_;
  std::vector<Saved> saved_;
  bool started_ = false;
  bool row_ = false;
};

}  // namespace vdb
