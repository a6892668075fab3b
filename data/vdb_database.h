// TVdbDatabase: the connection component. A connected database holds one
// engine session with its database (a directory of table files or a
// single-file container) open; the datasets that name it by DatabaseName
// work through that session.
//
// Every database component is in one process-wide list, guarded by a lock:
// datasets find their database there, and the engine's password callback
// finds the component of its session. Datasets are attached to the
// database they opened through, and are closed before it disconnects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/component.h"
#include "data/types.h"

namespace vdb::data {

class TVdbDataSet;
class TVdbDatabase;

using TVdbDatabaseNotify = std::function<void(TVdbDatabase&)>;
// Asked for the password (and key) of a protected table; setting retry gives
// them to the engine, leaving it false lets the open fail.
using TVdbPasswordEvent = std::function<void(TVdbDatabase& sender, const std::string& table_name,
                                             std::string& password, int32_t& key, bool& retry)>;
// The process-wide password handler: answers retry.
using TVdbPasswordHandler =
    std::function<bool(const std::string& table_name, std::string& password, int32_t& key)>;

class TVdbDatabase : public TComponent {
 public:
  explicit TVdbDatabase(TComponent* owner = nullptr, std::string name = "");
  // Disconnects when connected.
  ~TVdbDatabase() override;

  // The component's name; the database name follows it while it was the
  // default.
  void SetName(const std::string& name) override;

  bool Connected() const { return session_ > 0; }
  void SetConnected(bool on);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // The name datasets use (case-insensitive); by default the component's.
  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(const std::string& name);
  bool AutoDatabaseName() const { return auto_name_; }
  void SetAutoDatabaseName(bool on);
  // A directory or a single-file database.
  const std::string& Location() const { return location_; }
  void SetLocation(const std::string& location);
  const std::string& PrivateDir() const { return private_dir_; }
  void SetPrivateDir(const std::string& dir) { private_dir_ = dir; }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool on);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool on);
  TVdbDatabaseType DatabaseType() const { return database_type_; }
  void SetDatabaseType(TVdbDatabaseType type);
  TVdbFlushMode FlushMode() const { return flush_mode_; }
  void SetFlushMode(TVdbFlushMode mode) { flush_mode_ = mode; }
  int32_t IndexPageSize() const { return index_page_size_; }
  void SetIndexPageSize(int32_t size);
  int32_t BlobBlockSize() const { return blob_block_size_; }
  void SetBlobBlockSize(int32_t size);

  TVdbDatabaseNotify BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  TVdbPasswordEvent OnPassword;

  // The engine session (0 while disconnected).
  int16_t SessionHandle() const { return session_; }
  // The directory table names are relative to: "\" for a single-file
  // database, else the location.
  std::string DatabaseDirectory() const;
  // The tables of the connected database: the names of their data files
  // without ".dat", sorted. EDatabaseError when not connected.
  std::vector<std::string> TableNames() const;
  // The datasets opened through this database, oldest first.
  const std::vector<TVdbDataSet*>& DataSets() const { return datasets_; }
  void AttachDataSet(TVdbDataSet* dataset);
  void DetachDataSet(TVdbDataSet* dataset);
  // OnPassword, else the process-wide handler: whether a password was given
  // (upper-cased and cut to 40 characters).
  bool AskPassword(const std::string& table_name, std::string& password, int32_t& key);

  // Makes a new, empty single-file database; a file already there fails.
  static void CreateDatabase(const std::string& path);

  // The database a dataset with that database name uses, connected: the
  // component of that name; else, for the name of an existing file, the
  // component on that file (one is made for it when there is none); else
  // the first component made.
  static TVdbDatabase& DatabaseFor(std::string_view database_name);
  static TVdbDatabase* Find(std::string_view database_name);
  static void SetPasswordHandler(TVdbPasswordHandler handler);

 private:
  void Connect();
  void Disconnect();
  void CheckDisconnectedName() const;
  static int16_t PasswordCallback(int16_t session, const char* table_name, char* password,
                                  int32_t* key);

  int16_t session_ = 0;
  std::string database_name_;
  bool auto_name_ = false;
  std::string location_;
  std::string private_dir_;
  bool exclusive_ = false;
  bool read_only_ = false;
  TVdbDatabaseType database_type_ = TVdbDatabaseType::dbtDirectory;
  TVdbFlushMode flush_mode_ = TVdbFlushMode::tfmDefault;
  int32_t index_page_size_ = 4096;
  int32_t blob_block_size_ = 512;
  std::vector<TVdbDataSet*> datasets_;
};

}  // namespace vdb::data
