/*
 * Builds a test database file in the narrow-text form. CreateOldFormDatabase creates a single-file
 * database and connects to it. It then defines the task and settings tables through DefineNarrow
 * and appends the given tasks to the task table through a second table object. It disconnects at
 * the end. Tables must be created while the database is connected, and the rows can only be
 * written after the task table exists.
 */
#include "app/testing/old_form_database.h"

#include "app/store/schema.h"
#include "data/field.h"
#include "data/vdb_database.h"
#include "data/vdb_table.h"

namespace plenara::testing {

namespace {

namespace vd = vdb::data;

constexpr char kName[] = "PlenaraOldForm";

// Replaces the table's field definitions with those of `def`, narrowing dtWideString to dtString
// and dtWideMemo to dtMemo. Clearing first drops any definitions the component already held. Every
// other type, every size and every non-empty specification passes through as given.
void DefineNarrow(vd::TVdbTable& table, const TableDef& def) {
  vd::TVdbFieldDefs& defs = table.FieldDefsVdb();
  defs.Clear();
  for (const FieldDef& f : def.fields) {
    TVdbDataType type = f.type;
    if (type == dtWideString) type = dtString;
    if (type == dtWideMemo) type = dtMemo;
    vd::TVdbFieldDef& d = defs.Add(std::string(f.name), type, f.size);
    if (!f.specification.empty()) d.Specification = std::string(f.specification);
  }
}

}  // namespace

void CreateOldFormDatabase(const std::string& location, const std::vector<OldFormTask>& tasks) {
  vd::TVdbDatabase::CreateDatabase(location);
  vd::TVdbDatabase db(nullptr, kName);
  db.SetDatabaseType(vd::TVdbDatabaseType::dbtSingleFile);
  db.SetIndexPageSize(4096);
  db.SetBlobBlockSize(512);
  db.SetLocation(location);
  db.SetConnected(true);
  // Each table gets its own component. CreateTable uses the definitions DefineNarrow has just set
  // on it.
  for (const TableDef* def : {&kTaskTable, &kSettingsTable}) {
    vd::TVdbTable table(nullptr, "PlenaraOldFormCreate");
    table.SetDatabaseName(kName);
    table.SetTableName(std::string(def->name));
    table.SetTableLevel(def->level);
    DefineNarrow(table, *def);
    table.CreateTable();
  }
  {
    vd::TVdbTable table(nullptr, "PlenaraOldFormTasks");
    table.SetDatabaseName(kName);
    table.SetTableName(std::string(kTaskTable.name));
    table.Open();
    int n = 0;
    for (const OldFormTask& t : tasks) {
      table.Append();
      table.FieldByName("Title").SetAsString(t.title);
      table.FieldByName("SubTitle").SetAsString(t.sub_title);
      // An empty note leaves the field unset instead of writing an empty text.
      if (!t.note.empty()) table.FieldByName("Note").SetAsString(t.note);
      table.FieldByName("Category").SetAsString(t.category);
      table.FieldByName("Hyperlink").SetAsString(t.link);
      table.FieldByName("Period").SetAsString(t.period);
      table.FieldByName("Monthdates").SetAsString(t.month_text);
      table.FieldByName("SortIndex").SetAsInteger(1);
      // The status cycles by order: the first task gets 0, the second 1, the third 2, and the
      // fourth 0 again.
      table.FieldByName("status").SetAsInteger(n++ % 3);
      // `n` was already incremented above, so the first task gets 45001, the 29th gets 45029 and
      // the 30th wraps to 45000.
      table.FieldByName("DoDate").SetAsDateTime(45000 + n % 30);
      table.Post();
    }
    table.Close();
  }
  // Disconnects only after the task table is closed.
  db.SetConnected(false);
}

}  // namespace plenara::testing
