// The session's services object: the shared context below the interface.
//
// It records the session's last engine error with its formatted message and
// source position, compares text (built in or through a language driver),
// and owns the variable store, the expression coder and solver and the file
// systems of the database.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/files/fs/file_system.h"
#include "engine/session/language.h"
#include "engine/session/language_driver.h"
#include "engine/session/table_source.h"
#include "engine/session/variables.h"
#include "engine/util/error_sink.h"
#include "engine/util/sorter.h"
#include "engine/util/stack.h"

namespace vdb {

class TVdbServices : public TVdbErrorSink {
 public:
  // Answers the message of a user error code (>= 1000) given as -code.
  using UserMessageFn = std::function<std::string(int16_t negative_code)>;

  explicit TVdbServices(int16_t session_number);
  ~TVdbServices() override;
  TVdbServices(const TVdbServices&) = delete;
  TVdbServices& operator=(const TVdbServices&) = delete;

  // Errors.
  void ReportError(int16_t code, const std::string& argument) override;
  void ReportErrorAt(int16_t code, const std::u16string& source, int position);
  // Records a code with a message its reporter formatted itself (an SQL
  // syntax error names its row and column besides the code's text).
  void ReportMessage(int16_t code, const std::string& message);
  void SetPositionedError(int16_t code, const std::string& object_name, bool force,
                          const std::u16string& source, int position);
  void ClearError();
  // The last engine code, stored negated (0 = none).
  int16_t LastError() const { return last_error_; }
  const std::string& LastMessage() const { return last_message_; }
  int16_t ErrorPosition() const { return error_position_; }
  void SetErrorPosition(int16_t position) { error_position_ = position; }
  // The name the next positioned error reports as its argument.
  void SetObjectName(const std::string& name) { object_name_ = name.substr(0, 40); }
  int16_t PositionedCode() const { return positioned_code_; }
  const std::u16string& PositionedSource() const { return positioned_source_; }
  void SetUserMessageCallback(UserMessageFn fn) { user_message_ = std::move(fn); }

  // Language drivers.
  int16_t SetLanguageDriver(const std::string& name);
  int16_t TestLanguageDriver(const std::string& name);
  void ReleaseLanguageDriver();
  const std::string& LanguageDriverName() const { return driver_name_; }
  // Installs entry points found by a loader: the version and self-test rules
  // of SetLanguageDriver apply. Answers 0, -138 or -159.
  int16_t InstallDriver(const std::string& name, const TVdbDriverEntries& entries);

  // Text comparison: -1, 0 or 1; flags bit 0 case-sensitive, bit 1 wildcard.
  int CompareText(const char* a, size_t a_len, const char* b, size_t b_len, int flags) const;
  int CompareWideText(const char16_t* a, size_t a_len, const char16_t* b, size_t b_len,
                      int flags) const;
  int CompareWide(const std::u16string& a, const std::u16string& b, int flags) const {
    return CompareWideText(a.data(), a.size(), b.data(), b.size(), flags);
  }
  // The greatest text of a length, for key ranges: 8-bit 254 repeated; in
  // wide text the last character (units in pairs).
  static std::string HighText(size_t length);
  static std::u16string HighWideText(size_t length);

  // Settings.
  int16_t SessionNumber() const { return session_number_; }
  uint8_t ListSeparator() const { return list_separator_; }
  const std::string& TempDir() const { return temp_dir_; }
  void SetTempDir(const std::string& dir);
  int32_t InstanceNumber() const { return instance_number_; }
  const std::string& InstanceText() const { return instance_text_; }
  void DrawInstanceNumber();
  uint8_t DatabaseKind() const { return database_kind_; }
  void SetDatabaseKind(uint8_t kind) { database_kind_ = kind; }
  TnvFileSystem* DatabaseFileSystem() const { return database_fs_.get(); }
  void SetDatabaseFileSystem(std::unique_ptr<TnvFileSystem> fs) { database_fs_ = std::move(fs); }
  TnvFileSystem* OsFileSystem() const { return os_fs_.get(); }
  void SetOsFileSystem(std::unique_ptr<TnvFileSystem> fs) { os_fs_ = std::move(fs); }
  uint8_t CompareMode() const { return compare_mode_; }
  void SetCompareMode(uint8_t mode) { compare_mode_ = mode; }
  bool ChangeNotification() const { return change_notification_; }
  void SetChangeNotification(bool on) { change_notification_ = on; }
  bool ReadUnderLock() const { return read_under_lock_; }
  void SetReadUnderLock(bool on) { read_under_lock_ = on; }
  int32_t BlobBlockSize() const { return blob_block_size_; }
  int32_t IndexPageSize() const { return index_page_size_; }
  // The sizes index and blob files are created with from now on.
  void SetFileSizes(int32_t index_page_size, int32_t blob_block_size) {
    index_page_size_ = index_page_size;
    blob_block_size_ = blob_block_size;
  }
  uint8_t& RefreshGuard(int relation_number) { return refresh_guards_.at(relation_number); }

  // Installed by the session: whether an index of a relation is used by a
  // cursor, and the notice that one was removed (relation, index slot).
  using IndexInUseFn = std::function<bool(int16_t relation, int index)>;
  using IndexRemovedFn = std::function<void(int16_t relation, int index)>;
  // The relation handle of a relation number of this session.
  using RelationHandleFn = std::function<int16_t(int relation_number)>;
  void SetIndexCallbacks(IndexInUseFn in_use, IndexRemovedFn removed) {
    index_in_use_ = std::move(in_use);
    index_removed_ = std::move(removed);
  }
  bool IndexInUse(int16_t relation, int index) const {
    return index_in_use_ ? index_in_use_(relation, index) : false;
  }
  void IndexRemoved(int16_t relation, int index) const {
    if (index_removed_) index_removed_(relation, index);
  }
  void SetRelationHandleCallback(RelationHandleFn fn) { relation_handle_ = std::move(fn); }
  int16_t RelationHandle(int relation_number) const {
    return relation_handle_ ? relation_handle_(relation_number) : 0;
  }

  // The tables the expression language sees (set by the session).
  TVdbTableCatalog* Tables() const { return tables_; }
  void SetTables(TVdbTableCatalog* tables) { tables_ = tables; }

  TVdbStack& Stack() { return stack_; }
  TVdbSorter& Sorter() { return sorter_; }
  TVdbVariables& Variables() { return *variables_; }
  TVdbCoder* Coder() const { return coder_.get(); }
  TVdbSolver* Solver() const { return solver_.get(); }
  void SetCoder(std::unique_ptr<TVdbCoder> coder) { coder_ = std::move(coder); }
  void SetSolver(std::unique_ptr<TVdbSolver> solver);

 private:
  int16_t session_number_;
  uint8_t list_separator_ = ',';
  std::string temp_dir_;
  int32_t instance_number_ = 0;
  std::string instance_text_ = "0";
  TVdbStack stack_;
  TVdbSorter sorter_{&stack_};
  std::unique_ptr<TVdbVariables> variables_;
  std::unique_ptr<TVdbCoder> coder_;
  std::unique_ptr<TVdbSolver> solver_;
  uint8_t database_kind_ = 0;
  std::unique_ptr<TnvFileSystem> database_fs_;
  std::unique_ptr<TnvFileSystem> os_fs_;
  std::string driver_name_ = "*";
  TVdbDriverLibrary driver_library_;
  TVdbDriverEntries driver_;
  uint8_t compare_mode_ = 0;
  int16_t last_error_ = 0;
  std::string last_message_;
  int16_t error_position_ = 0;
  bool change_notification_ = false;
  bool read_under_lock_ = false;
  TVdbTableCatalog* tables_ = nullptr;
  int32_t blob_block_size_ = 512;
  int32_t index_page_size_ = 4096;
  int16_t positioned_code_ = 0;
  std::u16string positioned_source_;
  std::string object_name_;
  int16_t positioned_position_ = 0;
  std::array<uint8_t, 63> refresh_guards_{};
  UserMessageFn user_message_;
  IndexInUseFn index_in_use_;
  IndexRemovedFn index_removed_;
  RelationHandleFn relation_handle_;
};

}  // namespace vdb
