/*
 * Maps the launcher's LANGUAGE code to the page's numeric index and back, using two tables: the
 * written codes are indexed directly, and the accepted codes are scanned in order so that several
 * codes can lead to one index. Reading and writing are not inverses for every code: "CN" reads as
 * 11 and "ES" as 3, but they are written back as "TW" and "SP".
 */
#include "QZPatcherLib/QZPatcherUtilLanguage.h"

#include <string>

#include "QZLauncherCEF/environment/LauncherConfig.h"

namespace QZPatcherUtil {
namespace {

// Codes written for each index, in index order.
constexpr const wchar_t* kWrittenCodes[kLanguageCount] = {L"KR", L"EN", L"CH", L"SP", L"PT", L"TR", L"FR",
                                                          L"TH", L"ID", L"RU", L"PL", L"TW", L"JP", L"DE"};

struct AcceptedCode {
  const wchar_t* code;
  std::int32_t index;
};
// Codes accepted when reading, in the order they are compared.
constexpr AcceptedCode kAcceptedCodes[] = {
    {L"KR", 0}, {L"EN", 1}, {L"CH", 2}, {L"TW", 11}, {L"CN", 11}, {L"ES", 3}, {L"SP", 3}, {L"PT", 4},
    {L"TR", 5}, {L"DE", 13}, {L"FR", 6}, {L"TH", 7}, {L"ID", 8},  {L"RU", 9}, {L"PL", 10}, {L"JP", 12},
};
constexpr std::int32_t kFallbackIndex = 1;

}  // namespace

std::int32_t getLanguageIndex() {
  const std::wstring language = LauncherConfig::getInstance()->getLanguage();
  // Exact wide-string equality, so "en" or "EN " match nothing and fall back to index 1.
  for (const auto& accepted : kAcceptedCodes)
    if (language == accepted.code) return accepted.index;
  return kFallbackIndex;
}

void setLanguageByIndex(std::uint32_t index) {
  if (const wchar_t* code = languageCodeForIndex(index)) LauncherConfig::getInstance()->setLanguage(code);
}

const wchar_t* languageCodeForIndex(std::uint32_t index) {
  return index < kLanguageCount ? kWrittenCodes[index] : nullptr;
}

}  // namespace QZPatcherUtil
