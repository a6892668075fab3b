// The interface's tables: opening, creating, closing and deleting them, and
// what a caller may ask about an open one.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "engine/api/api_support.h"
#include "engine/api/statement_list.h"
#include "engine/files/index/index_file.h"
#include "engine/table/index_keys.h"

namespace vdb::api {

namespace {

// The engine code that OpenTable answers, negated, when it refuses a table's password; below it is
// the only failure mapped to kInvalidPassword, and every other negative result becomes the generic
// open or delete error.
constexpr int16_t kErrPassword = 38;

// Converts through unsigned char before std::tolower, since passing a negative char straight in is
// undefined; used to compare column and table names without regard to case.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A field name may carry a parenthesized part; this keeps what precedes the first '(', so
// "Cust(Customers)" gives "Cust", and a name without '(' comes back whole.
std::string PlainFieldName(const std::string& name) {
  const size_t open = name.find('(');
  return open == std::string::npos ? name : name.substr(0, open);
}

// Takes the text inside the last parentheses, so "Cust(Customers)" gives "Customers"; a name
// lacking either bracket, or with ')' before the last '(', gives an empty string.
std::string FieldTarget(const std::string& name) {
  const size_t open = name.rfind('(');
  const size_t close = name.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return name.substr(open + 1, close - open - 1);
}

// Maps a relation handle onto a number 1..256 through its remainder modulo 256, offset by one:
// handle 5 gives 5, 257 gives 1, and 300 gives 299 % 256 + 1 = 44.
int16_t NumberOf(int16_t relation_handle) {
  return static_cast<int16_t>((relation_handle - 1) % 256 + 1);
}

// The names of a description's fields, as an equate join writes them.
std::string FieldList(const TVdbRelation& r, const std::vector<int>& fields) {
  std::string text;
  for (int f : fields) {
    if (!text.empty()) text += ",";
    // A number outside 1..GetFieldCount() is written as digits instead of being looked up, so
    // fields {1, 9} on a three-field description whose first field is "A" give "A,9".
    text += f >= 1 && f <= r.GetFieldCount() ? PlainFieldName(r.GetFieldDescriptor(f).name)
                                             : std::to_string(f);
  }
  return text;
}

}  // namespace

}  // namespace vdb::api

using namespace vdb;
using namespace vdb::api;

extern "C" {

// Answers a positive relation handle on success. The password is cut to kPasswordRoom characters,
// and the session's password callback is asked only when the first attempt failed for the
// password, none was given and a callback is set.
int16_t EngOpenTable(int16_t session, const char* name, const char* password, int32_t key,
                     uint16_t rights, int16_t open_relation_tables) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    const std::string table = TextOf(name);
    std::string given = TextOf(password).substr(0, kPasswordRoom);
    int16_t r = s->session.OpenTable(table, given, key, rights, open_relation_tables != 0);
    if (r == -kErrPassword && given.empty() && s->password != nullptr) {
      // The table needs a password it was not given: its owner may know it.
      char asked[kCallbackPassword + 1] = {};
      int32_t asked_key = key;
      // The callback may supply both a password and a key; only a zero answer triggers the second
      // attempt, and that attempt's result then decides the returned code.
      if (s->password(session, table.c_str(), asked, &asked_key) == 0) {
        // Ends the text at its last slot even when the callback filled the whole buffer without a
        // terminator.
        asked[kCallbackPassword] = 0;
        r = s->session.OpenTable(table, std::string(asked).substr(0, kPasswordRoom), asked_key,
                                 rights, open_relation_tables != 0);
      }
    }
    // Any result of zero or below counts as failure; only the password code keeps its own meaning.
    if (r > 0) return r;
    return r == -kErrPassword ? kInvalidPassword : kCannotOpenTable;
  });
}

// Builds the engine's field list from count caller entries; a null array is refused only when
// count is positive, so a count of zero or less passes an empty list.
int16_t EngCreateTable(int16_t session, const char* name, const VdbFieldInfo* columns,
                       int16_t count, int16_t level, int16_t create_relation_tables, int32_t key,
                       const char* password, const char* language_driver) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    if (count > 0 && columns == nullptr) return kUnspecified;
    std::vector<TVdbFieldInfo> infos;
    for (int16_t i = 0; i < count; ++i) infos.push_back(FieldInfoOf(columns[i]));
    const int16_t r =
        s->session.CreateTable(TextOf(name), infos, level, create_relation_tables != 0, key,
                               TextOf(password), TextOf(language_driver));
    // Every negative engine result collapses to kCouldNotCreate.
    return r < 0 ? kCouldNotCreate : kOk;
  });
}

int16_t EngCloseTable(int16_t relation) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = nullptr;
    // OpenRelation also yields the owning session, so the close goes through that session.
    if (OpenRelation(relation, &s) == nullptr) return kBadRelation;
    return s->session.CloseTable(relation, true) < 0 ? kCouldNotDelete : kOk;
  });
}

int16_t EngDeleteTable(int16_t session, const char* name, const char* password, int32_t key) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    const int16_t r =
        s->session.DeleteTable(TextOf(name), TextOf(password).substr(0, kPasswordRoom), key);
    // Zero and positive engine results both count as success.
    if (r >= 0) return kOk;
    return r == -kErrPassword ? kInvalidPassword : kCouldNotDelete;
  });
}

int16_t EngFindTable(int16_t session, const char* name) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    const int number = s->session.FindTable(TextOf(name));
    // FindTable answers 0 for an unknown name, which is passed back as 0, not as an error code;
    // otherwise the table number is turned into its handle.
    return number == 0 ? int16_t{0} : s->session.HandleOf(number);
  });
}

int16_t EngGetTableHandle(int16_t session, int16_t number) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = ConnectedSession(session);
    if (s == nullptr) return kBadSession;
    // Negative numbers and numbers above kRelationsPerSession give 0; 0 itself stands for the
    // session's current relation.
    if (number < 0 || number > kRelationsPerSession) return 0;
    if (number == 0) number = s->session.CurrentRelation();
    return s->session.HandleOf(number);
  });
}

int16_t EngGetTableUseCount(int16_t relation) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = nullptr;
    if (OpenRelation(relation, &s) == nullptr) return kBadRelation;
    const int number = NumberOf(relation);
    // Adds the session's own uses of the table to those the global statement list records for the
    // same session and table number.
    return static_cast<int16_t>(s->session.UseCount(number) +
                                TStatementList::Instance().UseCount(*s, number));
  });
}

int16_t EngGetTableName(int16_t relation, char* buffer, int32_t size, int16_t with_path) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbRelation* r = OpenRelation(relation);
    if (r == nullptr) return kBadRelation;
    CopyText(TableNameOf(*r, with_path != 0), buffer, size);
    return kOk;
  });
}

int16_t EngGetLanguageDriver(int16_t relation, char* buffer) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbRelation* r = OpenRelation(relation);
    if (r == nullptr) return kBadRelation;
    std::string driver = r->Services.LanguageDriverName();
    // A driver name of "*" is reported as empty text.
    if (driver == "*") driver.clear();
    CopyText(driver, buffer, 4);
    return kOk;
  });
}

int16_t EngGetIndexNames(int16_t relation, char* buffer, int32_t size) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbRelation* r = OpenRelation(relation);
    if (r == nullptr) return kBadRelation;
    std::string names;
    // Joined with commas, none before the first name or after the last; no indexes give empty
    // text.
    for (const std::string& n : r->DataFile->index_names()) {
      if (!names.empty()) names += ",";
      names += n;
    }
    CopyText(names, buffer, size);
    return kOk;
  });
}

int16_t EngGetIndexDefinition(int16_t relation, const char* index, char* buffer, int32_t size,
                              int16_t options, int16_t flag) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbRelation* r = OpenRelation(relation);
    if (r == nullptr) return kBadRelation;
    const int slot = r->IndexByName(TextOf(index));
    if (slot < 0) return kUnknownIndex;
    // The index is opened on demand, before its description and option byte are read.
    if (r->EnsureIndexOpen(slot) != 0) return kIndexUnavailable;
    // Bits 0 and 1 of options select the two description variants independently, so options 3
    // turns both on.
    CopyText(r->GetIndexDescription(slot, (options & 1) != 0, (options & 2) != 0, flag != 0),
             buffer, size);
    const uint8_t option = r->Indexes[static_cast<size_t>(slot)]->File->description().option;
    // Apart from the error codes above, the result is 1 when the index's option byte has the
    // unique bit and 0 otherwise.
    return (option & kIndexOptionUnique) != 0 ? int16_t{1} : int16_t{0};
  });
}

int16_t EngGetLinkText(int16_t relation, int16_t master, char* buffer, int32_t size) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = nullptr;
    TApiSession* ms = nullptr;
    TVdbRelation* detail = OpenRelation(relation, &s);
    TVdbRelation* owner = OpenRelation(master, &ms);
    // Both relations must be open and belong to the same session, since the text is built from
    // that session's link tree.
    if (detail == nullptr || owner == nullptr || s != ms) return kBadRelation;
    TVdbSession& session = s->session;
    // The link tree grows from the current relation: the master's, for the
    // time of the question.
    const uint8_t current = session.CurrentRelation();
    session.SetCurrentRelation(NumberOf(master));
    int16_t result = kOk;
    std::string text;
    // A detail not linked to this master leaves the text empty and still returns kOk.
    if (detail->MasterRelation == master) {
      const int slot = detail->LinkIndex;
      if (detail->EnsureIndexOpen(slot) != 0) {
        result = kIndexUnavailable;
      } else {
        const TVdbIndexDescription& d =
            detail->Indexes[static_cast<size_t>(slot)]->File->description();
        std::vector<int> detail_fields;
        std::vector<int> master_fields;
        // An expression index contributes no field numbers, so the detail side of the join ends up
        // empty.
        for (int i = 0; i < d.SegmentCount() && !IsExpressionIndex(d); ++i) {
          detail_fields.push_back(SegmentNumber(d.segments[static_cast<size_t>(i)].field));
        }
        for (const TVdbLinkSpecSegment& spec : detail->LinkSpec) {
          // A zero field ends the link spec.
          if (spec.field == 0) break;
          master_fields.push_back(SegmentNumber(spec.field));
        }
        // The detail's index may be longer than the link: its leading fields
        // make the link.
        detail_fields.resize(std::min(detail_fields.size(), master_fields.size()));
        // With detail index fields A, B, C and a link spec of X, Y, the detail side is cut to A, B
        // and the text reads "Detail[A,B]=Master[X,Y]".
        text = detail->GetTableName() + "[" + FieldList(*detail, detail_fields) +
               "]=" + owner->GetTableName() + "[" + FieldList(*owner, master_fields) + "]";
      }
    }
    // Reached on the success and index-failure paths alike, so the caller's current relation is
    // back in place before returning.
    session.SetCurrentRelation(current);
    CopyText(text, buffer, size);
    return result;
  });
}

int16_t EngGetRelationTableName(int16_t relation, const char* column, char* buffer, int32_t size) {
  return Guarded<int16_t>([&]() -> int16_t {
    TVdbRelation* r = OpenRelation(relation);
    if (r == nullptr) return kBadRelation;
    const std::string wanted = Lower(TextOf(column));
    for (int f = 1; f <= r->GetFieldCount(); ++f) {
      const TVdbFieldDesc& d = r->GetFieldDescriptor(f);
      // Only relation-type fields count, compared on the part before '(' with case ignored; the
      // first match wins.
      if (d.type != kFtRelation || Lower(PlainFieldName(d.name)) != wanted) continue;
      std::string base = PlainFieldName(d.name);
      // At level 1 the name keeps at most eight characters, so "Orderlines" becomes "Orderlin".
      if (r->DataFile->level() == 1) base = base.substr(0, 8);
      const std::string dir = r->GetTablePath();
      // The table's directory, when it has one, is joined with a backslash and ".rel" is always
      // appended, giving e.g. "data\Orderlin.rel".
      CopyText((dir.empty() ? base : dir + "\\" + base) + ".rel", buffer, size);
      return kOk;
    }
    return kUnknownColumn;
  });
}

int16_t EngGetRelationFields(int16_t relation, int16_t related_number, char* buffer, int32_t size) {
  return Guarded<int16_t>([&]() -> int16_t {
    TApiSession* s = nullptr;
    TVdbRelation* r = OpenRelation(relation, &s);
    if (r == nullptr) return kBadRelation;
    // Looked up by number in the same session; an unknown number leaves the text empty and still
    // returns kOk.
    TVdbRelation* related = s->session.Relation(related_number);
    std::string fields;
    if (related != nullptr) {
      const std::string target = Lower(related->GetTableName());
      for (int f = 1; f <= r->GetFieldCount(); ++f) {
        const TVdbFieldDesc& d = r->GetFieldDescriptor(f);
        // Matches relation-type fields whose parenthesized target names the related table, case
        // ignored; each match is followed by a comma, the last included, e.g. "Cust,Buyer,".
        if (d.type == kFtRelation && Lower(FieldTarget(d.name)) == target) {
          fields += PlainFieldName(d.name) + ",";
        }
      }
    }
    CopyText(fields, buffer, size);
    return kOk;
  });
}

}  // extern "C"
