// The variable store of a session.
//
// Entries 1..512 are the session's variables (entry 1, "T-Eingabe", exists
// from the start), 513..520 the system variables. A number with bit 15 set is
// relative to the frame base, so that procedure calls get fresh variables.
// Assignment failures become engine errors of the session, never exceptions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/language.h"
#include "engine/session/variant.h"
#include "engine/util/error_sink.h"
#include "engine/util/stack.h"

namespace vdb {

// Type codes of variables.
inline constexpr int16_t kVarString = 1;
inline constexpr int16_t kVarSmallInt = 2;
inline constexpr int16_t kVarFloat = 3;
inline constexpr int16_t kVarDefinition = 11;
inline constexpr int16_t kVarWideString = 18;
inline constexpr int16_t kVarObject = 32;
inline constexpr int16_t kVarBitSet = 33;
inline constexpr int16_t kVarRecordList = 34;

// Flags byte of an entry.
inline constexpr uint8_t kVarNotOwned = 1;
inline constexpr uint8_t kVarArray = 2;
inline constexpr uint8_t kVarDefined = 8;
inline constexpr uint8_t kVarConstant = 16;

inline constexpr int kMaxVariables = 512;
inline constexpr int kSysError = 513;
inline constexpr int kSysToday = 514;
inline constexpr int kSysNow = 515;
inline constexpr int kSysLine = 516;
inline constexpr int kSysPage = 517;
inline constexpr int kSysVdbPath = 518;
inline constexpr int kSysToMargin = 519;
inline constexpr int kSysBrowser = 520;

// Lists of names the store keeps beside its variables. Stored procedures
// are the names the language resolves after its variables: a registered
// procedure's name compiles to a call of its number.
inline constexpr int kNameListProcedures = 0;
inline constexpr int kNameLists = 1;

struct TVdbNameAttributes {
  uint8_t owner = 0;
  int16_t type = 0;  // the value type the name yields, 0 when not known
  std::string code;  // the expression code the name stands for
};

class TVdbVariable {
 public:
  TVdbVariable(std::string name, uint8_t owner, int16_t type)
      : name_(std::move(name)), owner_(owner), type_(type) {}
  virtual ~TVdbVariable() = default;

  // Stream form: name (16-bit length, bytes), type (2 bytes), owner (1 byte),
  // then the value.
  virtual bool ReadValue(const uint8_t*& p, const uint8_t* end) = 0;
  virtual void WriteHeader(std::string& out) const;
  virtual void WriteValue(std::string& out) const = 0;

  const std::string& Name() const { return name_; }
  uint8_t Owner() const { return owner_; }
  int16_t Type() const { return type_; }

 private:
  std::string name_;
  uint8_t owner_;
  int16_t type_;
};

class TVdbSingleVariable : public TVdbVariable {
 public:
  // Throws std::invalid_argument for a type a single variable cannot hold.
  TVdbSingleVariable(std::string name, uint8_t owner, int16_t type, int32_t value1, int32_t value2);
  static bool IsSingleType(int16_t type);

  bool ReadValue(const uint8_t*& p, const uint8_t* end) override;
  void WriteValue(std::string& out) const override;

  int32_t value1 = 0;
  int32_t value2 = 0;
  // Types 1, 18 and 11 (the code of a definition, one byte per unit).
  std::u16string text;
  int16_t small = 0;
  double number = 0;
  int32_t handle = 0;
};

// A defined variable, also the store of an aggregate.
class TVdbDefVariable : public TVdbSingleVariable {
 public:
  using TVdbSingleVariable::TVdbSingleVariable;
  bool has_value = false;
  double total = 0;
  double count = 0;
};

class TVdbArrayVariable : public TVdbVariable {
 public:
  // upper_bounds: one per dimension (at most 11); element type 1/18 keeps
  // texts, 33 is a bit set over upper_bounds[0] + 1 record numbers, 34 a
  // record-number list; other types keep element_size bytes per element.
  TVdbArrayVariable(std::string name, uint8_t owner, int16_t type,
                    std::vector<int32_t> upper_bounds, int32_t element_size);

  bool ReadValue(const uint8_t*& p, const uint8_t* end) override;
  void WriteValue(std::string& out) const override;

  const std::vector<int32_t>& UpperBounds() const { return bounds_; }
  int32_t ElementSize() const { return element_size_; }
  size_t ElementCount() const;
  std::vector<uint8_t>& Bytes() { return bytes_; }
  std::vector<std::u16string>& Texts() { return texts_; }
  std::vector<int32_t>& Records() { return records_; }
  // Tables the record set ranges over.
  uint64_t table_mask = 0;

 private:
  std::vector<int32_t> bounds_;
  int32_t element_size_;
  std::vector<uint8_t> bytes_;
  std::vector<std::u16string> texts_;
  std::vector<int32_t> records_;
};

struct TVdbElement {
  int16_t error = 0;  // 0 or negative engine code
  size_t element = 0;
  uint8_t* address = nullptr;  // bytes of a numeric element
};

class TVdbVariables {
 public:
  // Called with (handle, 0) when an object handle is let go, (handle, 1) when
  // it is taken.
  using ReleaseFn = std::function<void(int32_t handle, int flag)>;

  explicit TVdbVariables(TVdbErrorSink* sink);
  ~TVdbVariables();
  TVdbVariables(const TVdbVariables&) = delete;
  TVdbVariables& operator=(const TVdbVariables&) = delete;

  void SetReleaseCallback(ReleaseFn fn) { release_ = std::move(fn); }
  void SetSolver(TVdbSolver* solver) { solver_ = solver; }
  // The session stack that frames are saved on (without one, a list of the
  // store's own).
  void SetStack(TVdbStack* stack) { stack_ = stack; }
  TVdbSolver* Solver() const { return solver_; }

  // The new variable's number, or -53 ("Too many variables") / -44.
  int16_t AddVariable(const std::string& name, uint8_t owner, int16_t type, uint8_t flags,
                      int32_t value1 = 0, int32_t value2 = 0,
                      const std::vector<int32_t>* upper_bounds = nullptr);
  // Number of the variable of that name (session variables of the current
  // frame, then the system variables), 0 when none.
  int16_t Find(const std::string& name) const;
  bool Exists(int number) const;
  bool IsConstant(int number) const;
  bool IsArray(int number) const;
  TVdbVariable* Variable(int number) const;
  uint8_t Flags(int number) const;
  int Count() const { return count_; }

  // 0, 25 when the number addresses nothing, or the solver's code.
  int16_t GetValue(int number, uint8_t mode, TVdbVariant& out);
  int16_t Assign(int number, int16_t source_type, int16_t result_code, const TVdbVariant& value);
  TVdbElement ElementAddress(int number, const std::vector<int32_t>& indices, bool check);
  void AddRecordsTo(int number, std::vector<int32_t>& records) const;

  void DefineTemporary(const std::string& name, const std::string& code_text);
  void ClearTemporary() { temporary_.clear(); }
  std::string LookupTemporary(const std::string& name) const;

  // "Real", "String", "WideString", "Object" or "<Unknown type>", as
  // assignment errors name variable types.
  static const char* AssignTypeName(int16_t type);

  // A frame keeps the variables, the registered names and the kept strings
  // made since it was pushed; popping it releases them.
  void PushFrame();
  void PopFrame();

  // The name's number in its list (1-based). A name registered again in the
  // same frame keeps its number and takes the new attributes; inside a
  // deeper frame it is a new entry that hides the outer one until the frame
  // is popped. -53 when the list is full.
  int16_t RegisterName(int list, const std::string& name, const TVdbNameAttributes& attributes);
  // The innermost registration of the name, 0 when none.
  int16_t LookupName(int list, const std::string& name) const;
  const std::string* RegisteredName(int list, int number) const;
  const TVdbNameAttributes* NameAttributes(int list, int number) const;

  // Strings kept for the current frame (texts the frame's statements refer
  // to by number): the text's number, or -99 when the frame holds too many.
  int32_t KeepString(std::u16string text);
  const std::u16string* KeptString(int32_t number) const;

  void SetOwner(uint8_t owner) { owner_ = owner; }
  uint8_t Owner() const { return owner_; }
  void SetLocked(bool locked) { locked_ = locked; }
  void SetSuppressError(bool on) { suppress_error_ = on; }
  void SetSystemError(int16_t code);
  // Set while the table object analyses a condition for an index.
  bool analysing = false;

 private:
  struct Entry {
    std::unique_ptr<TVdbVariable> variable;
    uint8_t flags = 0;
  };
  struct Frame {
    int count;
    int base;
    uint8_t owner;
    uint32_t names[kNameLists];
    uint32_t strings;
  };
  struct NameEntry {
    std::string name;
    TVdbNameAttributes attributes;
  };

  int Resolve(int number) const;
  void FreeEntry(Entry& e);
  int16_t Fail(int16_t code, const std::string& argument);

  TVdbErrorSink* sink_;
  ReleaseFn release_;
  TVdbSolver* solver_ = nullptr;
  TVdbStack* stack_ = nullptr;
  std::vector<Entry> entries_;  // index 0 unused
  int count_ = 1;
  int base_ = 0;
  uint8_t owner_ = 0;
  bool suppress_error_ = false;
  bool locked_ = false;
  std::vector<std::pair<std::string, std::string>> temporary_;
  std::vector<Frame> frames_;
  std::vector<NameEntry> names_[kNameLists];
  std::vector<std::u16string> strings_;
  // Where the current frame's names and strings begin.
  uint32_t frame_names_[kNameLists] = {};
  uint32_t frame_strings_ = 0;
};

}  // namespace vdb
