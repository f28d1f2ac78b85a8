/*
 * Lookups over one constant table whose index is the resource-type number, plus a per-country rule
 * that narrows a language value to that country's allowed values.
 */
#include "QZLauncherCEF/environment/RegionCodes.h"

namespace {

constexpr std::array<RegionCode, kRegionCodeCount> kRegionCodes = {{
    {"_DV_", L"_DV_"}, {"", L""},         {"_EN_", L"_EN_"}, {"_JP_", L"_JP_"},   {"_CH_", L"_CH_"},
    {"_RU_", L"_RU_"}, {"_FR_", L"_FR_"}, {"_DE_", L"_DE_"}, {"_ES_", L"_ES_"},   {"_TW_", L"_TW_"},
    {"_SA_", L"_SA_"}, {"_PT_", L"_PT_"}, {"_TH_", L"_TH_"}, {"_ID_", L"_ID_"},   {"_TR_", L"_TR_"},
    {"_AE_", L"_AE_"}, {"_PS_", L"_PS_"}, {"_XB_", L"_XB_"}, {"_XX_", L"_XX_"},   {"_FPS_", L"_FPS_"},
    {"_MAX_", L"_MAX_"},
}};

}  // namespace

const std::array<RegionCode, kRegionCodeCount>& getResourceRegionCodes() { return kRegionCodes; }

int resourceTypeOfRegionCode(std::wstring_view code) {
  // Checked first because the table's index 1 is an empty string; "_MAX_" is not excluded here and
  // maps to 20, one below kNoResourceType.
  if (code.empty() || code == L"_KR_") return 1;
  for (std::size_t i = 0; i < kRegionCodes.size(); ++i) {
    if (code == kRegionCodes[i].wide) return static_cast<int>(i);
  }
  return kNoResourceType;
}

bool isKnownRegionCode(std::string_view code) {
  if (code == "_KR_" || code == "_SP_") return true;
  // Also needed because the empty index-1 entry would otherwise accept an empty code.
  if (code.empty() || code == kRegionCodes.back().narrow) return false;  // "_MAX_" only ends the table
  for (const RegionCode& entry : kRegionCodes) {
    if (code == entry.narrow) return true;
  }
  return false;
}

int applyRegionLanguageRule(std::wstring_view country, int value) {
  struct Rule {
    const wchar_t* country;
    std::array<int, 3> allowed;  // unused places repeat the default
    int fallback;
  };
  static constexpr Rule kRules[] = {
      {L"SA", {11, 8, 11}, 11}, {L"TR", {2, 14, 6}, 14}, {L"TH", {12, 12, 12}, 12},
      {L"ID", {2, 13, 13}, 13}, {L"GT", {1, 9, 2}, 9},
  };
  for (const Rule& rule : kRules) {
    // Countries compare exactly and case-sensitively. Example for TR: 6 is in {2, 14, 6} and is
    // kept, while 3 becomes 14; a country not listed returns value unchanged.
    if (country != rule.country) continue;
    for (int allowed : rule.allowed) {
      if (value == allowed) return value;
    }
    return rule.fallback;
  }
  return value;
}
