// The change of a database made before texts were wide: its task table kept
// every text (names, notes, categories, links, the repetition's texts) in
// 8-bit Windows-1252, which has no place for most of the world's letters.
//
// The change is made on a copy and the copy takes the database's name only
// when it is whole, so that the database is either the old file, untouched,
// or the new one:
//  1. a shared look tells whether the task table is in the old form; only
//     then is the database opened exclusively (read only): no other program
//     may have it open, or the change waits for another start;
//  2. a backup is written to the file the caller names;
//  3. a consistent copy is written beside the database;
//  4. in the copy, every 8-bit text field of the task table becomes a wide
//     one of the same size in characters, in one ALTER TABLE (the engine
//     rebuilds the table and its indexes and commits them as one);
//  5. every task of the copy is compared with the database's, text by
//     text (Windows-1252 read exactly), and the copy is checked for damage;
//  6. the copy is renamed over the database, while the database is still
//     held, so nobody opens the old file in between.
// Any failure before step 6 removes the copy and leaves the database as it
// was.
#pragma once

#include <functional>
#include <string>

#include "app/store/data_module.h"

namespace plenara {

enum class UpgradeStep { kBackup, kCopy, kChange, kCompare, kCheck, kReplace };

// Whether the task table of the database at `location` still keeps 8-bit
// texts. DatabaseError when the database cannot be read.
bool HasNarrowText(const std::string& location);

// Steps 1 to 6 for the database at `location` (not connected in this
// process). `before` is called before each step; an exception it throws
// fails the change there, as a failure of the step would (tests use it).
TextUpgrade UpgradeTextFields(const std::string& location, const std::string& backup,
                              const std::function<void(UpgradeStep)>& before = {});

}  // namespace plenara
