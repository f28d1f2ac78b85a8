// The launcher language as the page's language index. The page lists fourteen languages by index;
// the launcher settings keep the language as a two-letter code (LANGUAGE).
// Threads: any thread (LauncherConfig guards the setting).
#pragma once

#include <cstdint>

namespace QZPatcherUtil {

// Number of languages the page offers (indexes 0 to 13).
constexpr std::uint32_t kLanguageCount = 14;

// Index of the current LANGUAGE: exact, case-sensitive codes; "ES" and "SP" read as 3, "TW" and
// "CN" as 11; any other code (also an empty one) reads as 1 (English).
std::int32_t getLanguageIndex();

// Sets LANGUAGE in memory to the code of index ("SP" for 3, "TW" for 11); an index above 13
// changes nothing.
void setLanguageByIndex(std::uint32_t index);

// The code written for index, or null for an index above 13.
const wchar_t* languageCodeForIndex(std::uint32_t index);

}  // namespace QZPatcherUtil
