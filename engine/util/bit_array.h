// A set of bits over record numbers.
//
// Bit i is bit (i mod 8) of byte (i div 8). A bit array either owns its bytes
// or wraps bytes it was given (which must outlive it). Bits outside the set
// are ignored when written and read as 0, and operations between two sets run
// over the shorter one; bits of the last byte beyond the length are never
// changed or counted.
//
// Sixteen process-wide slots can each hold a saved copy of a set, so that a
// caller can set a result aside and take it back later.
#pragma once

#include <cstdint>
#include <vector>

namespace vdb {

class TVdbBitArray {
 public:
  static constexpr int kSlotCount = 16;

  // An owned, cleared set of `bits` bits (a negative count gives none).
  explicit TVdbBitArray(int32_t bits);
  // Wraps `bytes`, which must hold at least (bits + 7) / 8 bytes.
  TVdbBitArray(uint8_t* bytes, int32_t bits);
  TVdbBitArray(const TVdbBitArray&) = delete;
  TVdbBitArray& operator=(const TVdbBitArray&) = delete;

  int32_t bits() const { return bits_; }
  int32_t byte_count() const { return (bits_ + 7) / 8; }
  uint8_t* bytes() { return bytes_; }
  const uint8_t* bytes() const { return bytes_; }
  bool owns_bytes() const { return owns_; }

  void Set(int32_t bit);
  void Clear(int32_t bit);
  bool Test(int32_t bit) const;
  void ClearAll();

  // Each combines bits 0 .. min(bits(), other.bits()) - 1 into this set.
  void And(const TVdbBitArray& other);
  void Or(const TVdbBitArray& other);
  void AndNot(const TVdbBitArray& other);
  void CopyFrom(const TVdbBitArray& other);

  int32_t Count() const;

  // Saves a copy of this set into slot 0..15, replacing what the slot held.
  // False for a slot number outside 0..15.
  bool SaveToSlot(int slot) const;
  // Copies the slot's set into this one as CopyFrom does (bits beyond the
  // saved length keep their value). False for a slot number outside 0..15 or
  // a slot that holds nothing; the slot keeps its copy either way.
  bool RestoreFromSlot(int slot);
  // Empties a slot; a slot number outside 0..15 is ignored.
  static void FreeSlot(int slot);

 private:
  // Applies op(dest, src) byte by byte over the shorter length, keeping the
  // bits of a partial last byte that lie beyond the shorter length.
  template <typename Op>
  void Combine(const uint8_t* src, int32_t src_bits, Op op);

  int32_t bits_;
  bool owns_;
  std::vector<uint8_t> owned_;
  uint8_t* bytes_;
};

}  // namespace vdb
