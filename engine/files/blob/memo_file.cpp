// Memo files: texts as chains of 256-byte blocks.
//
// Data of a chain: the text in Windows-1252 with CR (13) as the only line
// separator, then a 0 byte. The block holding the terminator ends the chain;
// a text that exactly fills its blocks is followed by a block holding only
// the terminator. Walks stop at the terminator and never visit more blocks
// than the file has.
#include "engine/files/blob/memo_file.h"

#include <cstring>
#include <unordered_set>

#include "engine/files/table/file_codes.h"
#include "engine/util/byte_order.h"

namespace vdb {

using namespace le;  // NOLINT(build/namespaces)

namespace fc = file_codes;

namespace {
constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
constexpr uint8_t kCtrlZ = 26;

bool IsTerminator(uint8_t c) {
  return c == 0 || c == kCtrlZ;
}
}  // namespace

int16_t TVdbMemoFile::DamagedCode() const {
  return fc::kMemoDamaged;
}
int16_t TVdbMemoFile::OpenErrorCode() const {
  return fc::kCannotOpenMemo;
}

template <typename Visit>
int32_t TVdbMemoFile::Walk(int32_t first, Visit visit) {
  if (!ValidBlock(first)) return Damaged();
  int32_t b = first;
  // A damaged header may claim far more blocks than the file has, so a loop
  // is found by the block coming round again, not by counting to highest_.
  // Most texts take a few blocks: those are compared in place, and only a
  // long chain pays for a set.
  constexpr int kFew = 32;
  int32_t few[kFew];
  std::unordered_set<int32_t> seen;
  for (int32_t steps = 0; steps < highest_; ++steps) {
    if (steps < kFew) {
      for (int i = 0; i < steps; ++i) {
        if (few[i] == b) return Damaged();
      }
      few[steps] = b;
      if (steps == kFew - 1) seen.insert(few, few + kFew);
    } else if (!seen.insert(b).second) {
      return Damaged();
    }
    if (int16_t r = ReadBlock(b, spare_.data()); r < 0) return r;
    const uint8_t* data = spare_.data() + 4;
    const uint8_t* end = data + data_size();
    // The text ends at a 0 or a Ctrl-Z, whichever comes first.
    const auto* stop = static_cast<const uint8_t*>(std::memchr(data, 0, data_size()));
    if (stop == nullptr) stop = end;
    if (const void* z = std::memchr(data, kCtrlZ, static_cast<size_t>(stop - data))) {
      stop = static_cast<const uint8_t*>(z);
    }
    visit(data, static_cast<int32_t>(stop - data));
    if (stop < end) return b;
    b = GetI32(spare_.data()) & kLinkMask;
    if (!ValidBlock(b)) return Damaged();
  }
  return Damaged();  // more blocks than the file has: the chain loops
}

int16_t TVdbMemoFile::Read(int32_t first, std::string& value, bool flat) {
  value.clear();
  if (first == 0) return 0;
  if (int16_t r = CheckUsable(false); r < 0) return r;
  int32_t r = Walk(first, [&](const uint8_t* data, int32_t n) {
    // Runs without a line break are taken whole.
    const uint8_t* at = data;
    const uint8_t* end = data + n;
    while (at < end) {
      const auto left = static_cast<size_t>(end - at);
      const auto* cr = static_cast<const uint8_t*>(std::memchr(at, kCR, left));
      const auto* lf = static_cast<const uint8_t*>(std::memchr(at, kLF, left));
      const uint8_t* brk = cr == nullptr ? lf : (lf == nullptr || cr < lf ? cr : lf);
      if (brk == nullptr) brk = end;
      value.append(reinterpret_cast<const char*>(at), static_cast<size_t>(brk - at));
      if (brk == end) break;
      if (*brk == kCR && !flat) {
        value.append("\r\n");
      } else {
        value.push_back(' ');
      }
      at = brk + 1;
    }
  });
  if (r < 0) {
    value.clear();
    return static_cast<int16_t>(r);
  }
  return 0;
}

int16_t TVdbMemoFile::ReadValue(int32_t first, std::string& value) {
  return Read(first, value, false);
}

int16_t TVdbMemoFile::ReadFlat(int32_t first, std::string& value) {
  return Read(first, value, true);
}

int32_t TVdbMemoFile::MemoLength(int32_t first) {
  if (first == 0) return 0;
  if (int16_t r = CheckUsable(false); r < 0) return r;
  int64_t length = 0;
  int32_t r = Walk(first, [&](const uint8_t* data, int32_t n) {
    length += n;
    for (int32_t i = 0; i < n; ++i)
      if (data[i] == kCR) ++length;
  });
  if (r < 0) return r;
  return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

int16_t TVdbMemoFile::DeleteValue(int32_t first) {
  if (first == 0) return 0;
  if (int16_t r = CheckUsable(true); r < 0) return r;
  int32_t last = Walk(first, [](const uint8_t*, int32_t) {});
  if (last < 0) return static_cast<int16_t>(last);
  // spare_ still holds the last block.
  return FreeChain(first, last, spare_.data());
}

int32_t TVdbMemoFile::WriteValue(int32_t old_first, std::string_view value) {
  if (int16_t r = CheckUsable(true); r < 0) return r;
  if (old_first > 0) {
    if (int16_t r = DeleteValue(old_first); r < 0) return r;
  }
  size_t end = 0;
  while (end < value.size() && !IsTerminator(static_cast<uint8_t>(value[end]))) ++end;
  if (end == 0) return 0;

  const Snapshot before = Save();
  const int32_t room = data_size();
  uint8_t* data = block_.data() + 4;
  std::memset(block_.data(), 0, block_.size());
  int32_t used = 0;
  int32_t first = 0;
  auto fail = [&](int32_t r) {
    Restore(before);
    return r;
  };
  for (size_t i = 0; i < end; ++i) {
    uint8_t c = static_cast<uint8_t>(value[i]);
    if (c == kCR && i + 1 < end && value[i + 1] == '\n') ++i;
    if (c == kLF) c = kCR;
    data[used++] = c;
    if (used == room) {
      int32_t a = Allocate(block_.data(), false);
      if (a < 0) return fail(a);
      if (first == 0) first = a;
      used = 0;
      std::memset(block_.data(), 0, block_.size());
    }
  }
  data[used] = 0;
  int32_t a = Allocate(block_.data(), true);
  if (a < 0) return fail(a);
  if (first == 0) first = a;
  if (int16_t r = WriteHeader(); r < 0) return fail(r);
  return first;
}

int16_t TVdbMemoFile::CheckBlocks() {
  if (int16_t r = CheckUsable(false); r < 0) return r;
  const int32_t n = highest_;
  // A header that claims more blocks than the file holds is damaged; it is
  // not walked block by block.
  int32_t size = low_->Size();
  if (size < 0) return LowFailure(static_cast<int16_t>(size), false);
  if (int64_t{n} + 1 > size / block_size_) return Damaged();
  std::vector<int32_t> link(n + 1, 0);
  std::vector<uint8_t> ends(n + 1, 0);  // the block holds a terminator
  for (int32_t b = 1; b <= n; ++b) {
    if (int16_t r = ReadBlock(b, spare_.data()); r < 0) return r;
    link[b] = GetI32(spare_.data()) & kLinkMask;
    const uint8_t* data = spare_.data() + 4;
    for (int32_t i = 0; i < data_size(); ++i)
      if (IsTerminator(data[i])) {
        ends[b] = 1;
        break;
      }
  }
  // 0 unseen, 1 free, 2 in a value's chain.
  std::vector<uint8_t> owner(n + 1, 0);
  for (int32_t b = first_free_, steps = 0; b >= 1 && b <= n; b = link[b], ++steps) {
    if (owner[b] != 0 || steps > n) return Damaged();
    owner[b] = 1;
  }
  std::vector<uint8_t> successor(n + 1, 0);
  for (int32_t b = 1; b <= n; ++b) {
    if (owner[b] != 0 || ends[b]) continue;
    if (!ValidBlock(link[b])) return Damaged();
    successor[link[b]] = 1;
  }
  for (int32_t head = 1; head <= n; ++head) {
    if (owner[head] != 0 || successor[head]) continue;
    for (int32_t b = head;; b = link[b]) {
      if (owner[b] != 0) return Damaged();
      owner[b] = 2;
      if (ends[b]) break;
    }
  }
  // A block no head reaches lies on a loop of its own.
  for (int32_t b = 1; b <= n; ++b)
    if (owner[b] == 0) return Damaged();
  return 0;
}

}  // namespace vdb
