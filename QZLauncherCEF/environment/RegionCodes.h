// The region-code table of the client languages: index = LauncherResourceType number, value = the
// code stored as SERVICE RES in "Resource.ini" ("_EN_", "_DE_" ...). Index 1, the Korean resource
// type, has an empty entry: its code "_KR_" is recognised before the table is searched.
// Thread-safe: constant data.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

struct RegionCode {
  const char* narrow;
  const wchar_t* wide;
};

constexpr std::size_t kRegionCodeCount = 21;
// LauncherResourceType / AudioResourceType value meaning "no language chosen yet".
constexpr int kNoResourceType = 21;

const std::array<RegionCode, kRegionCodeCount>& getResourceRegionCodes();

// The LauncherResourceType number of a RES value: 1 for "_KR_" and for an empty value, else the
// index of the first equal table entry, else kNoResourceType.
int resourceTypeOfRegionCode(std::wstring_view code);

// Whether code may be stored as RES: a non-empty table entry other than the end marker "_MAX_",
// "_KR_", or "_SP_" (the Spanish code the page's language choice writes).
bool isKnownRegionCode(std::string_view code);

// The client languages a region offers: for COUNTRY "SA", "TR", "TH", "ID" and "GT" a value
// outside the region's list becomes the region's default (11, 14, 12, 13, 9); other regions keep
// the value.
int applyRegionLanguageRule(std::wstring_view country, int value);
