/*
 * Checks the lock file's byte layout against hand-written bytes. Headers and entries are encoded,
 * compared at fixed offsets, then decoded back and compared field by field. Further cases pin the
 * 12-character name limit, which entry values count as plausible, and the exact text of a log
 * line, padding included.
 */
#include "engine/files/lock/lock_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/files/lock/lock_log.h"

namespace vdb {
namespace {

TEST(LockFormat, HeaderBytesAreLittleEndianAtTheirOffsets) {
  TVdbLockHeader h;
  h.table_value = 0x01020304;
  h.second_value = 7;
  h.lock_state = -1;
  h.change_counter = -2;
  h.users = 3;
  h.waiting = 4;
  h.waiting_rw = 5;
  h.mode1 = 1;
  h.mode2 = 0;
  uint8_t buf[kLockHeaderSize];
  EncodeLockHeader(h, buf);
  // 0x01020304 goes low byte first as 4,3,2,1, and lock_state -1 is 0xFF at 5. change_counter -2
  // is 0xFFFFFFFE, so it is written FE FF FF FF at 6..9, followed by users, waiting, waiting_rw,
  // mode1 and mode2.
  const std::vector<uint8_t> expected = {4,    3,    2, 1, 7, 0xFF, 0xFE, 0xFF,
                                         0xFF, 0xFF, 3, 4, 5, 1,    0};
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + kLockHeaderSize), expected);

  TVdbLockHeader back = DecodeLockHeader(buf);
  EXPECT_EQ(back.table_value, h.table_value);
  EXPECT_EQ(back.lock_state, -1);
  EXPECT_EQ(back.change_counter, -2);
  EXPECT_EQ(back.waiting_rw, 5);
  EXPECT_EQ(back.mode1, 1);
}

TEST(LockFormat, EntryBytesAreLittleEndianAtTheirOffsets) {
  TVdbLockEntry e;
  e.connection_id = 0x11223344;
  e.user_name = "Conn17";
  e.in_use = 1;
  e.mode = kLockModeMemo;
  e.table_lock = -1;
  e.record = 0x00050007;
  uint8_t buf[kLockEntrySize];
  EncodeLockEntry(e, buf);
  // 0x11223344 puts 0x44 at byte 0 and 0x11 at byte 3, and record 0x00050007 puts 7 at byte 24 and
  // 5 at byte 26.
  EXPECT_EQ(buf[0], 0x44);
  EXPECT_EQ(buf[3], 0x11);
  EXPECT_EQ(buf[4], 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 5), 6), "Conn17");
  EXPECT_EQ(buf[11], 0) << "the rest of the name field is zero";
  EXPECT_EQ(buf[17], 1);
  EXPECT_EQ(buf[18], 2);
  EXPECT_EQ(buf[19], 0xFF);
  for (int i = 20; i < 24; ++i) EXPECT_EQ(buf[i], 0) << "liveness byte " << i;
  EXPECT_EQ(buf[24], 7);
  EXPECT_EQ(buf[26], 5);

  TVdbLockEntry back = DecodeLockEntry(buf);
  EXPECT_EQ(back.connection_id, e.connection_id);
  EXPECT_EQ(back.user_name, "Conn17");
  EXPECT_EQ(back.table_lock, -1);
  EXPECT_EQ(back.record, e.record);
}

TEST(LockFormat, NamesAreCutToTwelveCharacters) {
  TVdbLockEntry e;
  e.user_name = "a-very-long-user-name";
  uint8_t buf[kLockEntrySize];
  EncodeLockEntry(e, buf);
  EXPECT_EQ(buf[4], 12);
  EXPECT_EQ(DecodeLockEntry(buf).user_name, "a-very-long-");
  buf[4] = 200;  // a length byte beyond the field
  // Decoding clamps the length byte 200 to 12, so only the name field's own bytes are read.
  EXPECT_EQ(DecodeLockEntry(buf).user_name.size(), 12u);
}

TEST(LockFormat, ImpossibleEntryValues) {
  struct Case {
    uint8_t in_use;
    int8_t table_lock;
    uint8_t mode;
    int32_t record;
    bool plausible;
  } cases[] = {
      {0, 0, 0, 0, true},   {1, 1, 1, 7, true},    {1, -1, 3, 0, true},  {1, 1, 4, 0, true},
      {2, 0, 0, 0, false},  {1, 2, 0, 0, false},   {1, -2, 0, 0, false}, {1, 0, 8, 0, false},
      {1, 0, 0, -1, false}, {255, 0, 0, 0, false},
  };
  // Mode 3 (both mode bits) and mode 4 (the upgrade mark) pass, while 8 is an unknown bit; table
  // locks 2 and -2 fall outside -1..1.
  for (const Case& c : cases) {
    TVdbLockEntry e;
    e.in_use = c.in_use;
    e.table_lock = c.table_lock;
    e.mode = c.mode;
    e.record = c.record;
    EXPECT_EQ(LockEntryPlausible(e), c.plausible)
        << int{c.in_use} << " " << int{c.table_lock} << " " << int{c.mode} << " " << c.record;
  }
}

TEST(LockLog, LineFormat) {
  TVdbLockHeader h;
  h.users = 2;
  h.lock_state = -1;
  h.waiting = 1;
  h.waiting_rw = 0;
  // %5s and %7s pad on the left, so "Ann" gets two leading spaces, and %2d shows 0 as " 0"; a name
  // longer than 5, as in the next case, is printed whole.
  EXPECT_EQ(FormatLockLogLine("Ann", "LockW", 42, h),
            "  Ann   LockW         42: Users = 2, Locks = -1, Waiting = 1, WaitRW = 0\r\n");
  EXPECT_EQ(FormatLockLogLine("Conn123456", "Open", -7, TVdbLockHeader{}),
            "Conn123456    Open         -7: Users = 0, Locks =  0, Waiting = 0, WaitRW = 0\r\n");
}

}  // namespace
}  // namespace vdb
