// The tokens of VellixSQL.
//
// Every token has a one-byte code: reserved words, symbols and the token
// classes share one numbering, which error messages and callers see. Some
// codes stand for two spellings (ASC and ASCENDING, "<>" and "!=", "+" and
// "||"); NUMERIC reads as NULL, and DAT is reserved without a use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vdb {

enum TSqlToken : uint8_t {
  tkAdd = 0,
  tkAlter = 1,
  tkAnd = 2,
  tkAs = 3,
  tkAsc = 4,
  tkStar = 5,
  tkBetween = 6,
  tkBy = 7,
  tkColumn = 8,
  tkComma = 9,
  tkContaining = 10,
  tkCreate = 11,
  tkDat = 12,
  tkDataType = 13,
  tkDelete = 14,
  tkDesc = 15,
  tkDistinct = 16,
  tkSlash = 17,
  tkDot = 18,
  tkDrop = 19,
  tkEnd = 20,
  tkEqual = 21,
  tkGreaterEqual = 22,
  tkLessEqual = 23,
  tkBang = 24,
  tkFalse = 25,
  tkFor = 26,
  tkFrom = 27,
  tkFull = 28,
  tkGroup = 29,
  tkGreater = 30,
  tkHas = 31,
  tkHaving = 32,
  tkIdentifier = 33,
  tkIn = 34,
  tkIndex = 35,
  tkInner = 36,
  tkInsert = 37,
  tkInto = 38,
  tkIs = 39,
  tkJoin = 40,
  tkKey = 41,
  tkLanguage = 42,
  tkOpen = 43,
  tkLeft = 44,
  tkLess = 45,
  tkLike = 46,
  tkMinus = 47,
  tkModify = 48,
  tkNot = 49,
  tkNotEqual = 50,
  tkNull = 51,
  tkNumber = 52,
  tkOn = 53,
  tkOr = 54,
  tkOrder = 55,
  tkOuter = 56,
  tkParameter = 57,
  tkPassword = 58,
  tkPlus = 60,
  tkPrecision = 61,
  tkDollarName = 62,
  tkRename = 63,
  tkRight = 64,
  tkClose = 65,
  tkSelect = 66,
  tkSemicolon = 67,
  tkSet = 68,
  tkString = 69,
  tkTable = 70,
  tkTo = 71,
  tkTrue = 72,
  tkUnique = 73,
  tkUpdate = 74,
  tkValues = 75,
  tkWhere = 76,
};

// The reserved word an identifier spells (any case), or tkIdentifier.
TSqlToken ReservedWord(std::u16string_view word);

// How error messages name a token: its word or symbol, or for a class
// "<identifier>", "<column or table name>", "<string>", "<number>",
// "<data type>", "<parameter>" or "<end of statement>".
const char* TokenName(uint8_t token);

}  // namespace vdb
