/*
 * Tests the memo file (256-byte blocks) and the blob file on every test file system kind. Each
 * test writes values, then reads raw file bytes to check headers, links and lengths at block
 * number × block size. Damage tests patch bytes under the open objects and expect the damaged code
 * reported with the file name. Fault-injecting file systems fail or count calls to show that
 * failures leave the free list intact and that walks stay short.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/files/blob/blob_file.h"
#include "engine/files/blob/memo_file.h"
#include "engine/files/fs/fault_file_system.h"
#include "engine/files/table/file_codes.h"
#include "engine/files/table/test_file_systems.h"
#include "engine/util/byte_order.h"

namespace vdb {

using namespace le;  // NOLINT(build/namespaces)
namespace {

using testing_fs::FsKind;
using testing_fs::Patch;
using testing_fs::ReadAll;
using testing_fs::RecordingSink;
using testing_fs::TestFileSystem;

class BlockFileTest : public ::testing::TestWithParam<FsKind> {
 protected:
  // The members are constructed in declaration order, so tfs exists before fs takes its pointer.
  // The sink exists before both files keep it.
  BlockFileTest() : tfs(GetParam()), fs(tfs.get()), memo(fs, &sink), blob(fs, &sink) {}

  // The memo's block size 0 is ignored because memo blocks are fixed. A blob block size of 0
  // selects 4096.
  void OpenBoth(int32_t key = 0, int32_t blob_block = 512) {
    memo.Configure("T.mmo", key, fmOpenReadWrite | fmShareDenyNone, 0);
    blob.Configure("T.blb", key, fmOpenReadWrite | fmShareDenyNone, blob_block);
    ASSERT_EQ(memo.CreateBlockFile(), 0);
    ASSERT_EQ(blob.CreateBlockFile(), 0);
    ASSERT_EQ(memo.OpenBlockFile(), 0);
    ASSERT_EQ(blob.OpenBlockFile(), 0);
  }

  // For example, b = 2 with size 256 gives bytes 512..767. A file too short for the block gives an
  // empty vector.
  std::vector<uint8_t> Block(const std::string& name, int32_t size, int32_t b) {
    std::vector<uint8_t> all = ReadAll(fs, name);
    if (all.size() < static_cast<size_t>((b + 1) * size)) return {};
    return std::vector<uint8_t>(all.begin() + b * size, all.begin() + (b + 1) * size);
  }

  TestFileSystem tfs;
  TnvFileSystem* fs;
  RecordingSink sink;
  TVdbMemoFile memo;
  TVdbBlobFile blob;
};

// Each new file is exactly one header block: first free 1, highest 0, then its block size.
TEST_P(BlockFileTest, NewFilesHaveAHeaderBlock) {
  OpenBoth(0, 0);
  struct Case {
    const char* name;
    int32_t size;
  };
  for (Case c : {Case{"T.mmo", 256}, Case{"T.blb", 4096}}) {
    std::vector<uint8_t> b = ReadAll(fs, c.name);
    ASSERT_EQ(b.size(), static_cast<size_t>(c.size)) << c.name;
    EXPECT_EQ(GetI32(&b[0]), 1);
    EXPECT_EQ(GetI32(&b[4]), 0);
    EXPECT_EQ(GetI32(&b[8]), c.size);
  }
  EXPECT_EQ(blob.block_size(), 4096);
  EXPECT_FALSE(memo.damaged());
}

// A memo block holds 252 data bytes. A stored text is its line breaks as a lone CR plus a NUL
// terminator. Reading gives CR LF back and stops at the first NUL. 251 characters plus the
// terminator fit one block. 600 + 1 = 601 bytes need three blocks, since 2 × 252 = 504.
TEST_P(BlockFileTest, MemoTexts) {
  OpenBoth();
  struct Case {
    const char* what;
    std::string text;
    std::string read;                 // as read back
    int blocks;                       // blocks the chain takes
    std::vector<uint8_t> first_data;  // start of the first block's data
  };
  const Case cases[] = {
      {"CR LF", "ab\r\nc", "ab\r\nc", 1, {'a', 'b', 13, 'c', 0}},
      {"lone LF", "x\ny", "x\r\ny", 1, {'x', 13, 'y', 0}},
      {"ends at NUL", std::string("ok\0more", 7), "ok", 1, {'o', 'k', 0}},
      {"251 characters", std::string(251, 'q'), std::string(251, 'q'), 1, {'q'}},
      {"252 characters", std::string(252, 'r'), std::string(252, 'r'), 2, {'r'}},
      {"600 characters", std::string(600, 's'), std::string(600, 's'), 3, {'s'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptying first makes each value start at block 1, so highest equals its block count.
    ASSERT_EQ(memo.EmptyBlockFile(), 0);
    int32_t ref = memo.WriteValue(0, c.text);
    ASSERT_EQ(ref, 1);
    EXPECT_EQ(memo.highest(), c.blocks);
    // Header plus blocks: for 600 characters, 256 × 4 = 1024 bytes.
    EXPECT_EQ(ReadAll(fs, "T.mmo").size(), static_cast<size_t>(256 * (c.blocks + 1)));
    std::vector<uint8_t> b1 = Block("T.mmo", 256, 1);
    EXPECT_TRUE(std::equal(c.first_data.begin(), c.first_data.end(), b1.begin() + 4));
    std::vector<uint8_t> last = Block("T.mmo", 256, c.blocks);
    EXPECT_EQ(GetI32(&last[0]), -1);
    if (c.blocks > 1) {
      EXPECT_EQ(GetI32(&b1[0]), 2);
    }
    std::string back;
    ASSERT_EQ(memo.ReadValue(ref, back), 0);
    EXPECT_EQ(back, c.read);
    EXPECT_EQ(memo.MemoLength(ref), static_cast<int32_t>(c.read.size()));
    EXPECT_EQ(memo.CheckBlocks(), 0);
  }
  // The text of exactly one block: the second block holds only the terminator.
  ASSERT_EQ(memo.EmptyBlockFile(), 0);
  ASSERT_EQ(memo.WriteValue(0, std::string(252, 'r')), 1);
  EXPECT_EQ(Block("T.mmo", 256, 2)[4], 0);
  std::string flat;
  // The 252-character text holds blocks 1 and 2, so block 3 is next. ReadFlat shows each line
  // break as one space.
  ASSERT_EQ(memo.WriteValue(0, "a\r\nb\nc"), 3);
  ASSERT_EQ(memo.ReadFlat(3, flat), 0);
  EXPECT_EQ(flat, "a b c");
  // An empty text allocates nothing and frees the old one.
  EXPECT_EQ(memo.WriteValue(3, ""), 0);
  // The freed block 3 becomes the head of the free list.
  EXPECT_EQ(memo.first_free(), 3);
  EXPECT_EQ(memo.ReadValue(0, flat), 0);
  EXPECT_EQ(flat, "");
}

// The first blob block holds 504 data bytes, the others 508 each. For 1013 bytes, ReadHead gives
// rest = 509, so 1 + (509 + 507) / 508 = 3 blocks.
TEST_P(BlockFileTest, BlobLengths) {
  OpenBoth();
  struct Case {
    int32_t length;
    int blocks;
  };
  for (Case c : {Case{1, 1}, Case{504, 1}, Case{505, 2}, Case{504 + 508, 2}, Case{504 + 509, 3}}) {
    SCOPED_TRACE(c.length);
    ASSERT_EQ(blob.EmptyBlockFile(), 0);
    std::string value(c.length, '\0');
    // The pattern includes zero bytes, showing that blob values are not cut at a NUL.
    for (int i = 0; i < c.length; ++i) value[i] = static_cast<char>(i * 7);
    ASSERT_EQ(blob.WriteValue(0, value), 1);
    EXPECT_EQ(blob.highest(), c.blocks);
    std::vector<uint8_t> b1 = Block("T.blb", 512, 1);
    EXPECT_EQ(GetI32(&b1[4]), c.length);
    EXPECT_EQ(GetI32(&b1[0]), c.blocks == 1 ? -1 : 2);
    std::string back;
    ASSERT_EQ(blob.ReadValue(1, back), 0);
    EXPECT_EQ(back, value);
  }
  EXPECT_EQ(blob.WriteValue(0, ""), 0);
}

// 1200 bytes need 3 blocks, since 504 + 508 < 1200. 600 bytes need 2.
TEST_P(BlockFileTest, FreedBlocksAreReusedLastFreedFirst) {
  OpenBoth();
  const std::string three(1200, 'a'), two(600, 'b'), one(10, 'c');
  ASSERT_EQ(blob.WriteValue(0, three), 1);  // blocks 1, 2, 3
  ASSERT_EQ(blob.WriteValue(0, two), 4);    // blocks 4, 5
  ASSERT_EQ(blob.DeleteValue(1), 0);        // free: 1 2 3, then append
  ASSERT_EQ(blob.DeleteValue(4), 0);        // free: 4 5 1 2 3
  EXPECT_EQ(blob.first_free(), 4);
  EXPECT_EQ(GetI32(&Block("T.blb", 512, 0)[0]), 4);
  // A new value over an old one frees the old chain first and takes it back.
  int32_t ref = blob.WriteValue(0, two);
  EXPECT_EQ(ref, 4);
  ref = blob.WriteValue(ref, three);  // frees 4 5 first: takes 4 5 1
  EXPECT_EQ(ref, 4);
  EXPECT_EQ(GetI32(&Block("T.blb", 512, 5)[0]), 1);
  EXPECT_EQ(blob.first_free(), 2);
  // Block 3, the tail of the first freed chain, links to the append point 6.
  EXPECT_EQ(blob.WriteValue(0, one), 2);
  EXPECT_EQ(blob.WriteValue(0, one), 3);
  EXPECT_EQ(blob.WriteValue(0, one), 6);  // the free list is used up: append
  EXPECT_EQ(blob.highest(), 6);
  std::string back;
  ASSERT_EQ(blob.ReadValue(4, back), 0);
  EXPECT_EQ(back, three);

  // The same for memos, and the file survives a reopen.
  ASSERT_EQ(memo.WriteValue(0, std::string(300, 'm')), 1);
  // 300 + 1 bytes fill blocks 1 and 2. Rewriting block 1 frees both, reuses 1, and leaves 2 at the
  // head of the list.
  ASSERT_EQ(memo.WriteValue(0, "x"), 3);
  ASSERT_EQ(memo.WriteValue(1, "short"), 1);
  EXPECT_EQ(memo.first_free(), 2);
  memo.CloseBlockFile();
  ASSERT_EQ(memo.OpenBlockFile(), 0);
  EXPECT_EQ(memo.first_free(), 2);
  EXPECT_EQ(memo.CheckBlocks(), 0);
  ASSERT_EQ(memo.ReadValue(1, back), 0);
  EXPECT_EQ(back, "short");
}

// The plain header still shows first free 2 and highest 1. The text is not found anywhere in the
// raw bytes.
TEST_P(BlockFileTest, BlocksAreEncipheredButNotTheHeader) {
  OpenBoth(0x1234567);
  ASSERT_EQ(memo.WriteValue(0, "secret text"), 1);
  std::vector<uint8_t> all = ReadAll(fs, "T.mmo");
  EXPECT_EQ(GetI32(&all[0]), 2);
  EXPECT_EQ(GetI32(&all[4]), 1);
  EXPECT_EQ(std::string(all.begin(), all.end()).find("secret"), std::string::npos);
  std::string back;
  ASSERT_EQ(memo.ReadValue(1, back), 0);
  EXPECT_EQ(back, "secret text");
}

// Block 2's link is set to 1 (a block met twice), 77 (above highest 3) and 0 (the header). Each
// operation must answer the damaged code and leave first free at 4.
TEST_P(BlockFileTest, DamagedChainsGiveErrorsNotEndlessWalks) {
  OpenBoth();
  ASSERT_EQ(memo.WriteValue(0, std::string(600, 'm')), 1);   // 1 -> 2 -> 3
  ASSERT_EQ(blob.WriteValue(0, std::string(1200, 'b')), 1);  // 1 -> 2 -> 3
  struct Case {
    const char* what;
    int32_t link_of_block_2;
  };
  for (Case c : {Case{"loop", 1}, Case{"outside", 77}, Case{"header", 0}}) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> link(4);
    PutI32(link.data(), c.link_of_block_2);
    Patch(fs, "T.mmo", 2 * 256, link);
    Patch(fs, "T.blb", 2 * 512, link);
    std::string v;
    sink.reports.clear();
    EXPECT_EQ(memo.ReadValue(1, v), -file_codes::kMemoDamaged);
    EXPECT_EQ(sink.last(), std::make_pair(file_codes::kMemoDamaged, std::string("T.mmo")));
    EXPECT_EQ(memo.MemoLength(1), -file_codes::kMemoDamaged);
    EXPECT_EQ(memo.DeleteValue(1), -file_codes::kMemoDamaged);
    EXPECT_EQ(memo.CheckBlocks(), -file_codes::kMemoDamaged);
    EXPECT_EQ(blob.ReadValue(1, v), -file_codes::kBlobDamaged);
    EXPECT_EQ(blob.DeleteValue(1), -file_codes::kBlobDamaged);
    EXPECT_EQ(sink.last(), std::make_pair(file_codes::kBlobDamaged, std::string("T.blb")));
    // A damaged chain leaves the file as it was.
    EXPECT_EQ(memo.first_free(), 4);
    EXPECT_EQ(blob.first_free(), 4);
    EXPECT_TRUE(memo.damaged());
  }
  std::string v;
  // Block 9 is above highest, so the chain start itself is rejected.
  EXPECT_EQ(memo.ReadValue(9, v), -file_codes::kMemoDamaged);
  // A blob length the file cannot hold.
  std::vector<uint8_t> huge(4);
  // About 2^31 bytes need far more blocks than highest 3, so ReadHead refuses before reading
  // further. A negative length is refused the same way.
  PutI32(huge.data(), 0x7FFFFFF0);
  Patch(fs, "T.blb", 512 + 4, huge);
  EXPECT_EQ(blob.ReadValue(1, v), -file_codes::kBlobDamaged);
  PutI32(huge.data(), -5);
  Patch(fs, "T.blb", 512 + 4, huge);
  EXPECT_EQ(blob.ReadValue(1, v), -file_codes::kBlobDamaged);
}

// After deleting 5, the free list is 5 → 6. Relinking block 3 makes block 2, and then block 5,
// reachable from two chains.
TEST_P(BlockFileTest, CheckBlocksFindsABlockInTwoChains) {
  OpenBoth();
  ASSERT_EQ(memo.WriteValue(0, std::string(300, 'a')), 1);  // 1 -> 2
  ASSERT_EQ(memo.WriteValue(0, std::string(300, 'b')), 3);  // 3 -> 4
  ASSERT_EQ(memo.WriteValue(0, "c"), 5);
  ASSERT_EQ(memo.DeleteValue(5), 0);
  EXPECT_EQ(memo.CheckBlocks(), 0);
  std::vector<uint8_t> link(4);
  PutI32(link.data(), 2);  // block 3 now also leads to block 2
  Patch(fs, "T.mmo", 3 * 256, link);
  EXPECT_EQ(memo.CheckBlocks(), -file_codes::kMemoDamaged);
  PutI32(link.data(), 5);  // block 3 leads into the free list
  Patch(fs, "T.mmo", 3 * 256, link);
  EXPECT_EQ(memo.CheckBlocks(), -file_codes::kMemoDamaged);
}

// The blob is recreated for each case and its 12 header bytes overwritten. A size of 0 reads as
// 4096, beyond the 512-byte file: damaged, yet Allocate grows the file and still writes block 1.
// Sizes -4, 8 and 65769 leave the file unusable. First free 9 grows the file to 9 × 512 and writes
// block 9. A first free at or above the link mask answers "full" before any block is touched, so
// highest stays 0.
TEST_P(BlockFileTest, ImplausibleHeaders) {
  OpenBoth();
  struct Case {
    const char* what;
    int32_t first_free, highest, block_size;
    bool damaged;
    int16_t write_result;  // of a one-block blob
  };
  const Case cases[] = {
      {"plausible", 1, 0, 512, false, 1},
      {"block size 0 means 4096", 1, 0, 0, true, 1},  // the file is shorter than one 4096 block
      {"negative block size", 1, 0, -4, true, -file_codes::kBlobDamaged},
      {"block size 65769", 1, 0, 65769, true, -file_codes::kBlobDamaged},
      {"block size 8", 1, 0, 8, true, -file_codes::kBlobDamaged},
      {"first free past the end", 9, 0, 512, true, 9},
      {"no block numbers left", 0x0FFFFFFF, 0, 512, true, -file_codes::kBlockFileFull},
      {"first free the largest number", 0x7FFFFFFF, 0, 512, true, -file_codes::kBlockFileFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    blob.CloseBlockFile();
    fs->DeleteFile("T.blb");
    blob.Configure("T.blb", 0, fmOpenReadWrite | fmShareDenyNone, 512);
    ASSERT_EQ(blob.CreateBlockFile(), 0);
    std::vector<uint8_t> h(12);
    PutI32(&h[0], c.first_free);
    PutI32(&h[4], c.highest);
    PutI32(&h[8], c.block_size);
    Patch(fs, "T.blb", 0, h);
    ASSERT_EQ(blob.OpenBlockFile(), 0);
    EXPECT_EQ(blob.damaged(), c.damaged);
    EXPECT_EQ(blob.WriteValue(0, "abc"), c.write_result);
    if (c.write_result == -file_codes::kBlockFileFull) {
      EXPECT_EQ(blob.highest(), 0);
    }
  }
  // Memo files always use 256-byte blocks, whatever the header says.
  Patch(fs, "T.mmo", 8, {0, 2, 0, 0});
  memo.CloseBlockFile();
  ASSERT_EQ(memo.OpenBlockFile(), 0);
  EXPECT_EQ(memo.block_size(), 256);
  EXPECT_FALSE(memo.damaged());

  // The failed open reports the cannot-open code. Later reads answer the same code because the
  // file is not open.
  TVdbMemoFile missing(fs, &sink);
  missing.Configure("None.mmo", 0, fmOpenReadWrite, 0);
  EXPECT_EQ(missing.OpenBlockFile(), -file_codes::kCannotOpenMemo);
  EXPECT_EQ(sink.last(), std::make_pair(file_codes::kCannotOpenMemo, std::string("None.mmo")));
  std::string v;
  EXPECT_EQ(missing.ReadValue(1, v), -file_codes::kCannotOpenMemo);
}

// The other object opened before the write, so its header is stale (highest 0) until RereadHeader.
TEST_P(BlockFileTest, RereadingTheHeaderSeesAnotherUsersBlocks) {
  // Two users of one memo file: the second must allocate after what the
  // first wrote, not over it, once it has read the header again.
  OpenBoth();
  TVdbMemoFile other(fs, &sink);
  other.Configure("T.mmo", 0, fmOpenReadWrite | fmShareDenyNone, 0);
  ASSERT_EQ(other.OpenBlockFile(), 0);
  const int32_t a = memo.WriteValue(0, std::string(600, 'a'));
  ASSERT_GT(a, 0);
  ASSERT_EQ(other.RereadHeader(), 0);
  EXPECT_EQ(other.highest(), memo.highest());
  const int32_t b = other.WriteValue(0, "b");
  ASSERT_GT(b, memo.highest());
  ASSERT_EQ(memo.RereadHeader(), 0);
  std::string text;
  ASSERT_EQ(memo.ReadValue(a, text), 0);
  EXPECT_EQ(text, std::string(600, 'a'));
  ASSERT_EQ(memo.ReadValue(b, text), 0);
  EXPECT_EQ(text, "b");
  EXPECT_TRUE(memo.is_open());
}

// The first block write of the next text succeeds and the second fails. WriteValue restores first
// free and highest, and the failure makes the file refuse writes and deletes. The test expects no
// further write calls. The block already written keeps its free-list link to 2, so after reopening
// CheckBlocks passes and block 1 is reused.
TEST_P(BlockFileTest, AFailedWriteLeavesTheFreeListAndRefusesWrites) {
  OpenBoth();
  memo.CloseBlockFile();
  TVdbFaultFileSystem faulty(fs);
  TVdbMemoFile m(&faulty, &sink);
  m.Configure("T.mmo", 0, fmOpenReadWrite | fmShareDenyNone, 0);
  ASSERT_EQ(m.OpenBlockFile(), 0);
  ASSERT_EQ(m.WriteValue(0, std::string(600, 'a')), 1);  // 1 2 3
  ASSERT_EQ(m.DeleteValue(1), 0);
  // The second block of the next text fails: nothing is taken from the list.
  faulty.FailAt(FsOp::kWrite, 2);
  EXPECT_EQ(m.WriteValue(0, std::string(600, 'b')), -kLowWriteFailed);
  EXPECT_EQ(m.first_free(), 1);
  EXPECT_EQ(m.highest(), 3);
  faulty.ClearFaults();
  EXPECT_EQ(m.WriteValue(0, "c"), -file_codes::kWriteError);
  EXPECT_EQ(m.DeleteValue(1), -file_codes::kWriteError);
  EXPECT_EQ(faulty.Calls(FsOp::kWrite), 0u);
  m.CloseBlockFile();
  ASSERT_EQ(m.OpenBlockFile(), 0);
  EXPECT_EQ(m.CheckBlocks(), 0);
  EXPECT_EQ(m.WriteValue(0, std::string(600, 'd')), 1);
  std::string back;
  ASSERT_EQ(m.ReadValue(1, back), 0);
  EXPECT_EQ(back, std::string(600, 'd'));
}

// A header claiming millions of blocks must not make a looping chain cost
// millions of reads.
TEST_P(BlockFileTest, HeadersClaimingHugeFilesDoNotLengthenWalks) {
  // With highest 4000000, 4000001 × 512 still fits 32 bits, so highest is not clamped. The blob
  // length 0x7FFFFF00 needs about 4.2 million blocks, more than that, so ReadHead fails at once.
  // The memo loop 2 → 1 must be caught without walking millions of blocks.
  OpenBoth();
  ASSERT_EQ(memo.WriteValue(0, std::string(600, 'm')), 1);   // 1 -> 2 -> 3
  ASSERT_EQ(blob.WriteValue(0, std::string(1200, 'b')), 1);  // 1 -> 2 -> 3
  memo.CloseBlockFile();
  blob.CloseBlockFile();
  std::vector<uint8_t> word(4);
  PutI32(word.data(), 1);  // block 2 leads back to block 1
  Patch(fs, "T.mmo", 2 * 256, word);
  PutI32(word.data(), 4000000);
  Patch(fs, "T.mmo", 4, word);
  Patch(fs, "T.blb", 4, word);
  PutI32(word.data(), 0x7FFFFF00);  // a length the file cannot hold
  Patch(fs, "T.blb", 512 + 4, word);
  TVdbFaultFileSystem counting(fs);
  TVdbMemoFile m(&counting, &sink);
  TVdbBlobFile b(&counting, &sink);
  m.Configure("T.mmo", 0, fmOpenReadWrite | fmShareDenyNone, 0);
  b.Configure("T.blb", 0, fmOpenReadWrite | fmShareDenyNone, 512);
  ASSERT_EQ(m.OpenBlockFile(), 0);
  ASSERT_EQ(b.OpenBlockFile(), 0);
  counting.ClearFaults();
  std::string v;
  EXPECT_EQ(m.ReadValue(1, v), -file_codes::kMemoDamaged);
  EXPECT_EQ(m.MemoLength(1), -file_codes::kMemoDamaged);
  EXPECT_EQ(b.ReadValue(1, v), -file_codes::kBlobDamaged);
  EXPECT_TRUE(v.empty());
  EXPECT_LT(counting.Calls(FsOp::kRead), 20u);
}

// Random damage to links and lengths gives errors, never a hang or a read
// outside a block.
TEST_P(BlockFileTest, RandomDamageEndsInErrorsOrValues) {
  // Six memos (100..600 characters) and six blobs (300..1800 bytes) are written, and the third of
  // each is deleted so the free lists hold a chain. Results in the rounds are not checked: the
  // test passes when nothing hangs or crashes.
  OpenBoth();
  std::vector<int32_t> memos, blobs;
  for (int i = 1; i <= 6; ++i) {
    memos.push_back(memo.WriteValue(0, std::string(100 * i, static_cast<char>('a' + i))));
    blobs.push_back(blob.WriteValue(0, std::string(300 * i, static_cast<char>(i))));
  }
  ASSERT_EQ(memo.DeleteValue(memos[2]), 0);
  ASSERT_EQ(blob.DeleteValue(blobs[2]), 0);
  memo.CloseBlockFile();
  blob.CloseBlockFile();
  const std::vector<uint8_t> good_memo = ReadAll(fs, "T.mmo"), good_blob = ReadAll(fs, "T.blb");
  // A fixed seed makes every run damage the same bytes.
  std::mt19937 rng(4);
  for (int round = 0; round < 60; ++round) {
    for (auto [name, good, size] :
         {std::tuple{"T.mmo", &good_memo, 256}, std::tuple{"T.blb", &good_blob, 512}}) {
      std::vector<uint8_t> bad = *good;
      for (int k = 0; k < 2; ++k) {
        // A link word or a blob length, set to a small or any value.
        int32_t block = static_cast<int32_t>(rng() % (bad.size() / size));
        int32_t value =
            rng() % 2 ? static_cast<int32_t>(rng() % 40) - 2 : static_cast<int32_t>(rng());
        PutI32(&bad[block * size + (rng() % 2 ? 4 : 0)], value);
      }
      // The files are rewritten through raw file system calls while both objects are closed.
      fs->DeleteFile(name);
      int32_t h = fs->FileCreate(name);
      fs->FileWrite(h, bad.data(), static_cast<int32_t>(bad.size()), 0);
      fs->FileClose(h);
    }
    ASSERT_EQ(memo.OpenBlockFile(), 0);
    ASSERT_EQ(blob.OpenBlockFile(), 0);
    std::string v;
    for (int32_t ref : memos) {
      memo.ReadValue(ref, v);
      memo.MemoLength(ref);
    }
    memo.CheckBlocks();
    for (int32_t ref : blobs) blob.ReadValue(ref, v);
    memo.DeleteValue(memos[0]);
    blob.DeleteValue(blobs[0]);
    memo.WriteValue(0, std::string(700, 'w'));
    blob.WriteValue(0, std::string(1500, 'w'));
    memo.CloseBlockFile();
    blob.CloseBlockFile();
  }
}

// Runs every test once for each kind from AllFsKinds, named by FsKindName.
INSTANTIATE_TEST_SUITE_P(FileSystems, BlockFileTest, ::testing::ValuesIn(testing_fs::AllFsKinds()),
                         testing_fs::FsKindName);

}  // namespace
}  // namespace vdb
