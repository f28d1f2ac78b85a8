/*
 * Keeps numbered symbol and text pairs per category, in a process-wide manager that owns one table
 * per category id. getErrorText looks up the category, then the number within it, and copies the
 * pair out, falling back to "--" for both. Category ids are the computeHashW of fixed names, each
 * computed once.
 */
#include "Foundation/QZStringTable.h"

#include "Foundation/Common.h"
#include "Foundation/QZAssert.h"
#include "Foundation/QZHash.h"
#include "Foundation/StringFormatA.h"

const QZStringFormat* QZStringTable::getStringFormat(unsigned number) const {
  const auto found = _formats.find(number);
  return found == _formats.end() ? nullptr : &found->second;
}

// operator[] makes the entry or overwrites an existing one; a null argument is stored as an empty
// text.
void QZStringTable::setStringFormat(unsigned number, const wchar_t* symbol, const wchar_t* text) {
  QZStringFormat& format = _formats[number];
  format.symbol.set(symbol ? symbol : L"");
  format.text.set(text ? text : L"");
}

QZStringTableManager::QZStringTableManager() : _defaultSymbol(L"--"), _defaultShort(L"-") {}

QZStringTableManager& QZStringTableManager::getInstance() {
  static QZStringTableManager* manager = new QZStringTableManager;
  return *manager;
}

QZStringTable* QZStringTableManager::getStringTable(unsigned category) const {
  const auto found = _tables.find(category);
  if (found != _tables.end()) return found->second.get();
  // An empty map (no tables loaded yet) misses silently; only a miss among loaded tables is
  // reported, with logging suppressed for the report.
  if (!_tables.empty()) {
    // The log may be the caller: keep this report from logging into the same write.
    qz::ScopedLogWriting quiet;
    const std::string message = (qz::FormattingA("StringTable(%#)이 존재하지 않습니다!"), category).toString();
    qz::reportAssertion(nullptr, "false", message.c_str(), __FILE__, __PRETTY_FUNCTION__, __LINE__, true);
  }
  return nullptr;
}

QZStringTable& QZStringTableManager::addStringTable(unsigned category) {
  auto& slot = _tables[category];
  // An existing table is kept with its entries, so a second call returns the same table.
  if (!slot) slot = std::make_unique<QZStringTable>();
  return *slot;
}

QZErrorText QZStringTableManager::getErrorText(unsigned category, unsigned number) const {
  if (const QZStringTable* table = getStringTable(category)) {
    if (const QZStringFormat* format = table->getStringFormat(number)) {
      return {format->symbol.c_str(), format->text.c_str()};
    }
  }
  // Both fields fall back to the same "--" text.
  return {_defaultSymbol.c_str(), _defaultSymbol.c_str()};
}

namespace qz {

unsigned getStringTableCategoryId(const wchar_t* name) { return computeHashW(name); }

// Each function hashes its name once, on its first call; for example "WEB" hashes the six bytes
// W,0,E,0,B,0.
#define QZ_CATEGORY(function, name)                            \
  unsigned function() {                                        \
    static const unsigned id = getStringTableCategoryId(name); \
    return id;                                                 \
  }
QZ_CATEGORY(stringTableCategoryCutscene, L"CUTSCENE")
QZ_CATEGORY(stringTableCategoryGame, L"GAME")
QZ_CATEGORY(stringTableCategoryResource, L"RESOURCE")
QZ_CATEGORY(stringTableCategoryActionChart, L"ACTIONCHART")
QZ_CATEGORY(stringTableCategoryTool, L"TOOL")
QZ_CATEGORY(stringTableCategoryWeb, L"WEB")
QZ_CATEGORY(stringTableCategorySymbolNo, L"SymbolNo")
QZ_CATEGORY(stringTableCategoryImageSlide, L"IMAGESLIDE")
#undef QZ_CATEGORY

}  // namespace qz
