/*
 * Implements the bit set over either its own zeroed vector or borrowed bytes, reaching both
 * through the one pointer bytes_. Single-bit calls drop indexes outside 0..bits_-1, and clearing
 * and counting mask the partial last byte so its tail bits stay as they were. The combining
 * operations and slot restores all go through Combine, which works over the shorter of the two
 * lengths and keeps bits beyond it. Saved copies live in a static array of optional entries
 * guarded by one mutex, so any thread's set may save to or restore from any slot.
 */
#include "engine/util/bit_array.h"

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>
#include <optional>

namespace vdb {

namespace {

// Keeps the saved length with the bytes, so a restore is bounded by it rather than by the bytes'
// capacity.
struct SavedSet {
  int32_t bits = 0;
  std::vector<uint8_t> bytes;
};

// Slots are shared by every session of the process.
std::mutex& SlotMutex() {
  // A function-local static is built on first use with thread-safe initialization, so the order of
  // static setup across files does not matter.
  static std::mutex mutex;
  return mutex;
}

std::array<std::optional<SavedSet>, TVdbBitArray::kSlotCount>& Slots() {
  static std::array<std::optional<SavedSet>, TVdbBitArray::kSlotCount> slots;
  return slots;
}

bool ValidSlot(int slot) {
  return slot >= 0 && slot < TVdbBitArray::kSlotCount;
}

}  // namespace

// bytes_ points into owned_; copying is deleted and no move is declared, so the pointer cannot be
// left aimed at another object's vector.
TVdbBitArray::TVdbBitArray(int32_t bits) : bits_(std::max<int32_t>(bits, 0)), owns_(true) {
  owned_.assign(static_cast<size_t>(byte_count()), 0);
  bytes_ = owned_.data();
}

// A null pointer gives zero bits, so no call ever dereferences it.
TVdbBitArray::TVdbBitArray(uint8_t* bytes, int32_t bits)
    : bits_(bytes == nullptr ? 0 : std::max<int32_t>(bits, 0)), owns_(false), bytes_(bytes) {}

void TVdbBitArray::Set(int32_t bit) {
  if (bit < 0 || bit >= bits_) return;
  // Bit 9 lands in byte 1 under mask 0x02.
  bytes_[bit / 8] = static_cast<uint8_t>(bytes_[bit / 8] | (1u << (bit % 8)));
}

void TVdbBitArray::Clear(int32_t bit) {
  if (bit < 0 || bit >= bits_) return;
  bytes_[bit / 8] = static_cast<uint8_t>(bytes_[bit / 8] & ~(1u << (bit % 8)));
}

bool TVdbBitArray::Test(int32_t bit) const {
  if (bit < 0 || bit >= bits_) return false;
  return (bytes_[bit / 8] >> (bit % 8)) & 1u;
}

void TVdbBitArray::ClearAll() {
  const int32_t whole = bits_ / 8;
  std::fill(bytes_, bytes_ + whole, uint8_t{0});
  if (bits_ % 8 != 0) {
    // For 12 bits, byte 0 is zeroed whole and byte 1 loses only its low four bits (mask 0x0F).
    const uint8_t inside = static_cast<uint8_t>((1u << (bits_ % 8)) - 1);
    bytes_[whole] = static_cast<uint8_t>(bytes_[whole] & ~inside);
  }
}

template <typename Op>
void TVdbBitArray::Combine(const uint8_t* src, int32_t src_bits, Op op) {
  const int32_t n = std::min(bits_, src_bits);
  const int32_t whole = n / 8;
  for (int32_t i = 0; i < whole; ++i) bytes_[i] = op(bytes_[i], src[i]);
  if (n % 8 != 0) {
    // With n = 10 the mask is 0x03: the result goes into bits 8 and 9 and the rest of byte 1 keeps
    // its old value.
    const uint8_t inside = static_cast<uint8_t>((1u << (n % 8)) - 1);
    const uint8_t combined = op(bytes_[whole], src[whole]);
    bytes_[whole] = static_cast<uint8_t>((combined & inside) | (bytes_[whole] & ~inside));
  }
}

void TVdbBitArray::And(const TVdbBitArray& other) {
  Combine(other.bytes_, other.bits_,
          [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a & b); });
}

void TVdbBitArray::Or(const TVdbBitArray& other) {
  Combine(other.bytes_, other.bits_,
          [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a | b); });
}

void TVdbBitArray::AndNot(const TVdbBitArray& other) {
  Combine(other.bytes_, other.bits_,
          [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a & ~b); });
}

void TVdbBitArray::CopyFrom(const TVdbBitArray& other) {
  // A copy onto itself would change nothing, so it returns at once.
  if (&other == this) return;
  Combine(other.bytes_, other.bits_, [](uint8_t, uint8_t b) { return b; });
}

int32_t TVdbBitArray::Count() const {
  const int32_t whole = bits_ / 8;
  int32_t count = 0;
  for (int32_t i = 0; i < whole; ++i) count += std::popcount(bytes_[i]);
  if (bits_ % 8 != 0) {
    const uint8_t inside = static_cast<uint8_t>((1u << (bits_ % 8)) - 1);
    count += std::popcount(static_cast<uint8_t>(bytes_[whole] & inside));
  }
  return count;
}

bool TVdbBitArray::SaveToSlot(int slot) const {
  if (!ValidSlot(slot)) return false;
  SavedSet saved;
  saved.bits = bits_;
  // The copy takes whole bytes, tail bits included; Combine masks them when they are restored.
  saved.bytes.assign(bytes_, bytes_ + byte_count());
  std::lock_guard<std::mutex> lock(SlotMutex());
  Slots()[static_cast<size_t>(slot)] = std::move(saved);
  return true;
}

bool TVdbBitArray::RestoreFromSlot(int slot) {
  if (!ValidSlot(slot)) return false;
  // The lock stays held while Combine reads the saved bytes, so a concurrent save or free cannot
  // replace them mid-copy.
  std::lock_guard<std::mutex> lock(SlotMutex());
  const std::optional<SavedSet>& saved = Slots()[static_cast<size_t>(slot)];
  if (!saved) return false;
  Combine(saved->bytes.data(), saved->bits, [](uint8_t, uint8_t b) { return b; });
  return true;
}

void TVdbBitArray::FreeSlot(int slot) {
  if (!ValidSlot(slot)) return;
  std::lock_guard<std::mutex> lock(SlotMutex());
  Slots()[static_cast<size_t>(slot)].reset();
}

}  // namespace vdb
