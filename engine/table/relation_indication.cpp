// The AutoInc field's indication: the text that names what a record is
// shown as (such as "$Title:50") and the key segments the data file keeps
// of it, which are the description of index slot 1.
//
// Invariant: a table created with an AutoInc field has an indication of at
// least one key segment over its own columns; an index file cannot hold a
// key of no bytes.
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "engine/files/index/index_format.h"
#include "engine/table/index_keys.h"
#include "engine/table/relation.h"
#include "engine/table/relation_source.h"

namespace vdb {

namespace {

constexpr int16_t kErrNoIndication = 145;

std::string PlainFieldName(const std::string& name) {
  const size_t open = name.find('(');
  return open == std::string::npos ? name : name.substr(0, open);
}

// The session's tables, and besides them the table being created under
// the number it is compiled for (it is in no session yet).
class TCreationCatalog : public TVdbTableCatalog {
 public:
  TCreationCatalog(TVdbTableCatalog* outer, int number, TVdbTableSource* table)
      : outer_(outer), number_(number), table_(table) {}
  TVdbTableSource* Table(int number) override {
    if (number == number_) return table_;
    return outer_ != nullptr ? outer_->Table(number) : nullptr;
  }
  int FindTable(const std::u16string& name) override {
    return outer_ != nullptr ? outer_->FindTable(name) : 0;
  }

 private:
  TVdbTableCatalog* outer_;
  int number_;
  TVdbTableSource* table_;
};

}  // namespace

int16_t TVdbRelation::CompileIndication() {
  if (!DataFile->has_autoinc()) return 0;
  const std::string field = PlainFieldName(DataFile->field(DataFile->autoinc_field()).name);
  const std::string& text = DataFile->indication_text();
  // The file keeps segments only: an expression's text would not fit them.
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || text[first] == '(') return Fail(kErrNoIndication, field);
  TVdbTableCatalog* outer = Services.Tables();
  TCreationCatalog catalog(outer, RelationNumber, AsTableSource());
  Services.SetTables(&catalog);
  TVdbIndexDescription d;
  std::string expression;
  const int16_t r = DescriptionFromText(text, d, expression);
  Services.SetTables(outer);
  // The columns the language saw are those of a table not yet created.
  static_cast<TVdbRelationSource*>(AsTableSource())->Reset();
  if (r < 0) return r;
  // A session variable would not mean the same to the next opening.
  if (!expression.empty() || d.SegmentCount() == 0) return Fail(kErrNoIndication, field);
  for (int i = 0; i < d.SegmentCount(); ++i) {
    if (SegmentIsVariable(d.segments[i].field)) return Fail(kErrNoIndication, field);
  }
  uint8_t bytes[kIndexDescriptionSize] = {};
  d.option = 0;
  d.Encode(bytes);
  std::array<uint8_t, kIndicationSize> indication{};
  std::memcpy(indication.data(), bytes, kIndicationSize);
  DataFile->SetIndication(indication);
  return 0;
}

int16_t TVdbRelation::CheckIndication() {
  if (!DataFile->has_autoinc()) return 0;
  uint8_t bytes[kIndexDescriptionSize] = {};
  std::memcpy(bytes, DataFile->indication().data(), kIndicationSize);
  const TVdbIndexDescription d = TVdbIndexDescription::Decode(bytes);
  bool usable = d.SegmentCount() > 0 && !IsExpressionIndex(d) && IndexMatchesTable(d);
  for (int i = 0; usable && i < d.SegmentCount(); ++i) {
    usable = !SegmentIsVariable(d.segments[i].field);
  }
  if (usable) return 0;
  return Fail(kErrNoIndication, PlainFieldName(DataFile->field(DataFile->autoinc_field()).name));
}

}  // namespace vdb
