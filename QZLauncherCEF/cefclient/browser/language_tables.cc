/*
 * Maps resource types to language indexes with a switch, and indexes back to types with a lookup
 * table.
 */
#include "QZLauncherCEF/cefclient/browser/language_tables.h"

namespace client {

int resourceTypeToLanguageIndex(int resource_type) {
  switch (resource_type) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    // CH (4) and TW (9) share index 2, which maps back only to 9.
    case 9: return 2;
    case 5: return 9;
    case 6: return 6;
    case 8: return 3;
    case 11: return 4;
    case 12: return 7;
    case 13: return 8;
    case 14: return 5;
    default: return 14;
  }
}

int languageIndexToResourceType(int language_index) {
  static constexpr int kTypes[] = {1, 2, 9, 8, 11, 14, 6, 12, 13, 5};
  // Indexes outside 0 to 9 give 21.
  if (language_index < 0 || language_index >= static_cast<int>(sizeof(kTypes) / sizeof(kTypes[0]))) return 21;
  return kTypes[language_index];
}

}  // namespace client
