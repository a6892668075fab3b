/*
 * Derives repeatable test tasks from text tokens and checks stored records against them. A token
 * joins a run name ("s" and the seed, optionally "k" and a round), a process number and a sequence
 * number. TaskFor seeds a Mersenne Twister with the token's hash, so the same token always yields
 * the same task, and puts the token at the front of the title and note so TokenOf can recover it
 * from a stored title. BuildRecord turns a task and an id into record bytes. CompareRecord
 * rebuilds the expected record and compares it with a stored one field by field, returning an
 * empty string on a match or a description of the first difference.
 */
#include "tools/stress_content.h"

#include <random>
#include <vector>

namespace vdb::stress {

namespace {

constexpr size_t kTitleRoom = 50;

// 32-bit FNV-1a over the bytes, so the seed depends only on the token's text and not on the
// platform's std::hash.
uint32_t Hash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// Control characters become spaces and long text is cut to 60 characters plus "...", so a report
// stays on one line.
std::string Printable(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  if (s.size() > 60) s = s.substr(0, 60) + "...";
  return s;
}

// A field's value as text, for a report.
std::string Describe(TVdbDataFile& f, const uint8_t* rec, int field) {
  std::string text;
  // Tries the field as text first, then as an integer, and gives "?" when neither works.
  if (f.GetString(rec, field, text) == 0) return text;
  int64_t n = 0;
  if (f.GetInt(rec, field, n) == 0) return std::to_string(n);
  return "?";
}

}  // namespace

std::string RunName(uint64_t seed) {
  return "s" + std::to_string(seed);
}

std::string RunName(uint64_t seed, int round) {
  return RunName(seed) + "k" + std::to_string(round);
}

std::string Token(const std::string& run, int proc, int64_t seq) {
  return run + "." + std::to_string(proc) + "." + std::to_string(seq);
}

todo::Task TaskFor(const std::string& token) {
  std::mt19937 rng(Hash(token));
  todo::Task t = todo::MakeTask(rng);
  // The title becomes the token, a space, then the task's title, cut to 50 characters; a
  // 9-character token such as "s7k2.3.15" leaves 40 for the task's own title.
  t.title = (token + " " + t.title).substr(0, kTitleRoom);
  t.note = token + ": " + t.note;
  return t;
}

std::string TokenOf(const std::string& title) {
  const size_t space = title.find(' ');
  // An empty result means the title holds no space.
  return space == std::string::npos ? std::string() : title.substr(0, space);
}

int16_t BuildRecord(TVdbDataFile& f, uint8_t* rec, const todo::Task& t, int32_t id) {
  // Blanking first gives every field a blank value before the id and task fields are set; the
  // first nonzero code is returned.
  f.BlankRecord(rec);
  if (const int16_t rc = f.SetInt(rec, todo::kRecordId, id); rc != 0) return rc;
  return todo::SetTaskFields(f, rec, t, id);
}

std::string CompareRecord(TVdbRelation& r, const uint8_t* stored, const std::string& token,
                          int32_t id) {
  TVdbDataFile& f = *r.DataFile;
  const todo::Task t = TaskFor(token);
  std::vector<uint8_t> want(static_cast<size_t>(f.record_size()));
  if (BuildRecord(f, want.data(), t, id) != 0) return "cannot build the record of " + token;
  const int note_at = r.FieldOffset(todo::kNote);
  const int note_size = f.field(todo::kNote).storage();
  // The note's bytes in the record are taken from the stored record rather than built, and the
  // note text is checked separately below by reading the memo.
  std::copy(stored + note_at, stored + note_at + note_size, want.begin() + note_at);
  for (int field = 1; field <= f.field_count(); ++field) {
    const TVdbFieldDesc& d = f.field(field);
    const int at = r.FieldOffset(field);
    // Fields count from 1; fields that are not stored or have a negative offset are skipped.
    if (!d.stored() || at < 0) continue;
    if (!std::equal(stored + at, stored + at + d.storage(), want.begin() + at)) {
      const std::string have = Describe(f, stored, field);
      const std::string expect = Describe(f, want.data(), field);
      return "field \"" + d.name + "\" differs (stored \"" + Printable(have) + "\", expected \"" +
             Printable(expect) + "\")";
    }
  }
  std::string note;
  const int16_t rc = r.ReadMemo(todo::kNote, note, stored);
  // Only a negative code counts as a read failure.
  if (rc < 0) return "its note cannot be read (error " + std::to_string(rc) + ")";
  if (note != t.note)
    return "its note differs (stored \"" + Printable(note) + "\", expected \"" + Printable(t.note) +
           "\")";
  return "";
}

}  // namespace vdb::stress
