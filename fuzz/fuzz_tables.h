// The tables the language targets translate and evaluate against: a task
// table with a column of every kind the language treats apart, and a small
// category table its link column points into.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/expr/coder.h"
#include "engine/expr/solver.h"
#include "engine/expr/test_tables.h"

namespace vdb::fuzz {

// Builds one column description. Size, enum values and link table default to 0 or empty, so most
// columns need only a name and a type. The value list is moved into the description.
inline TVdbColumnDesc Column(const char16_t* name, int16_t type, int32_t size = 0,
                             std::vector<std::u16string> values = {}, uint8_t link = 0) {
  TVdbColumnDesc d;
  d.name = name;
  d.type = type;
  d.size = size;
  d.enum_values = std::move(values);
  d.link_table = link;
  return d;
}

// Column numbers of the task table, 1-based.
inline constexpr int kTaskColumns = 14;

// One session's services with the language installed over the two tables.
struct TLanguageFixture {
  using T = TVdbMemoryTable;

  // Members are built in declaration order: tasks, categories, catalog, then services. So
  // services(1) is built after both tables exist. Tasks lists its 14 columns in the 1-based order
  // that kTaskColumns counts. Its last column, Category, is a link column that points at table
  // number 2.
  TLanguageFixture()
      : tasks(u"ToDoEvents",
              {Column(u"Title", ctString, 40), Column(u"status", ctSmallInt),
               Column(u"Priority", ctSmallInt), Column(u"Note", ctMemo), Column(u"DueDate", ctDate),
               Column(u"RecordId", ctAutoInc),
               Column(u"Kind", ctEnum, 0, {u"Task", u"Recurring", u"Reminder"}),
               Column(u"Done", ctBoolean), Column(u"Start", ctTime), Column(u"Stamp", ctDateTime),
               Column(u"Amount", ctFloat), Column(u"Wide", ctWideString, 20),
               Column(u"Big", ctLargeInt), Column(u"Category", ctLink, 0, {}, 2)}),
        categories(u"Categories", {Column(u"Name", ctString, 20), Column(u"Rank", ctInteger)}),
        services(1) {
    TVdbVariant memo;
    memo.type = vtMemo;
    memo.text = u"buy milk\r\nand bread";
    memo.number = 1;
    TVdbVariant wide;
    wide.SetWide(u"\u00e4\u00f6\u00fc\u20ac");
    // Each row gives one value per column, in column order, 14 in all. Rows two and three put
    // nulls into several columns, and row three has an empty title. So evaluation meets null and
    // empty operands as well as filled ones.
    tasks.Add({T::Str(u"Apples"), T::Num(0), T::Num(1), memo, T::Num(730486), T::Num(10), T::Num(1),
               T::Num(1), T::Num(750), T::Num(36526.5), T::Num(2.5), wide, T::Num(1e12),
               T::Num(1)});
    tasks.Add({T::Str(u"van ^Gogh"), T::Num(1), T::Num(3), T::Null(), T::Num(730487), T::Num(11),
               T::Num(2), T::Num(0), T::Null(), T::Null(), T::Num(-7), T::Null(), T::Num(-3),
               T::Num(2)});
    tasks.Add({T::Str(u""), T::Num(2), T::Num(5), T::Null(), T::Null(), T::Num(12), T::Null(),
               T::Null(), T::Num(0), T::Num(0), T::Null(), T::Null(), T::Null(), T::Num(9)});
    categories.Add({T::Str(u"Home"), T::Num(3)});
    categories.Add({T::Str(u"Work"), T::Num(1)});
    // Link number and catalog number must agree. Category names table 2, and catalog.Put(2,
    // &categories) makes that number resolve. The task table is number 1, the table the targets
    // pass to SetCurrentTable.
    tasks.link_target = &categories;
    catalog.Put(1, &tasks);
    catalog.Put(2, &categories);
    services.SetTables(&catalog);
    // The language is installed last, after SetTables has handed services the catalog with both
    // tables in it.
    InstallLanguage(services);
  }

  TVdbCoreCoder& coder() { return CoderOf(services); }
  TVdbCoreSolver& solver() { return SolverOf(services); }

  TVdbMemoryTable tasks;
  TVdbMemoryTable categories;
  TVdbMemoryCatalog catalog;
  TVdbServices services;
};

}  // namespace vdb::fuzz
