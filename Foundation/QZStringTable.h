// String tables: QZStringTableManager maps a category id (the hash of its name) to a QZStringTable,
// which maps a number to a QZStringFormat (an interned symbol and text). The Foundation's log asks
// the "SymbolNo" table for the symbol and text of an error number; when no table is loaded the
// lookup yields "--" and "--".
//
// Thread rules: tables are added during start-up (before other threads look up); lookups are
// read-only and may run on any thread afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Foundation/InGameStringW.h"

struct QZStringFormat {
  qz::InGameStringW symbol;
  qz::InGameStringW text;
};

class QZStringTable {
 public:
  // The format of `number`, or null when the table has none.
  const QZStringFormat* getStringFormat(unsigned number) const;
  void setStringFormat(unsigned number, const wchar_t* symbol, const wchar_t* text);

 private:
  std::map<unsigned, QZStringFormat> _formats;
};

struct QZErrorText {
  std::wstring symbol;
  std::wstring text;
};

class QZStringTableManager {
 public:
  QZStringTableManager();

  // The process-wide manager: made on first use, never destroyed (logs may run during exit).
  static QZStringTableManager& getInstance();

  // The table of `category`, or null. A miss while other tables are loaded raises an assertion
  // report, since a loaded set of tables should hold every category that is asked for.
  QZStringTable* getStringTable(unsigned category) const;
  // The table of `category`, made empty when missing.
  QZStringTable& addStringTable(unsigned category);

  // The symbol and text of `number` in `category`, else "--" and "--".
  QZErrorText getErrorText(unsigned category, unsigned number) const;

 private:
  std::map<unsigned, std::unique_ptr<QZStringTable>> _tables;
  qz::InGameStringW _defaultSymbol;  // "--"
  qz::InGameStringW _defaultShort;   // "-"
};

namespace qz {

// Category ids: computeHashW of the category names.
unsigned getStringTableCategoryId(const wchar_t* name);
unsigned stringTableCategoryCutscene();     // "CUTSCENE"
unsigned stringTableCategoryGame();         // "GAME"
unsigned stringTableCategoryResource();     // "RESOURCE"
unsigned stringTableCategoryActionChart();  // "ACTIONCHART"
unsigned stringTableCategoryTool();         // "TOOL"
unsigned stringTableCategoryWeb();          // "WEB"
unsigned stringTableCategorySymbolNo();     // "SymbolNo"
unsigned stringTableCategoryImageSlide();   // "IMAGESLIDE"

}  // namespace qz
