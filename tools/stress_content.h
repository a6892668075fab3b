// What the stress tool writes into ToDoEvents: every record's content follows
// from a token ("s7k3.2.118": run, process, sequence number), which leads its
// title and its note, so that the record can be recognised, its duplicates
// found and every field compared with what it must hold.
#pragma once

#include <cstdint>
#include <string>

#include "tools/todo_table.h"

namespace vdb::stress {

// The run name of a plain run ("s<seed>") or of one crash round
// ("s<seed>k<round>").
std::string RunName(uint64_t seed);
std::string RunName(uint64_t seed, int round);
std::string Token(const std::string& run, int proc, int64_t seq);

// The task a token stands for: generated from the token's hash, its title and
// note led by the token.
todo::Task TaskFor(const std::string& token);
// The token at the start of a title ("" when there is none).
std::string TokenOf(const std::string& title);

// Writes the task's fields into rec after blanking it, as an append would
// (RecordId and Subref = id); the Note reference is left 0.
int16_t BuildRecord(TVdbDataFile& f, uint8_t* rec, const todo::Task& t, int32_t id);

// Compares a stored record with the one the token stands for under id (the
// note's reference taken from the stored record; the note read from the memo
// file). "" when equal, else the first difference.
std::string CompareRecord(TVdbRelation& r, const uint8_t* stored, const std::string& token,
                          int32_t id);

}  // namespace vdb::stress
