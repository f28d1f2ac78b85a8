// The two numberings of the launcher's languages and the mapping between them: resource types
// (the option files' LauncherResourceType: KR 1, EN 2, JP 3, CH 4, RU 5, FR 6, DE 7, SP 8, TW 9,
// PT 11, TH 12, ID 13, TR 14, PL 15) and launcher language indexes (KR 0, EN 1, CH 2, SP 3, PT 4,
// TR 5, FR 6, TH 7, ID 8, RU 9). The mapping is not symmetric: index 2 maps back to TW, and JP,
// DE and PL have no index. Pure functions, any thread.
#pragma once

namespace client {

// 14 for a resource type without a language index.
int resourceTypeToLanguageIndex(int resource_type);
// 21 for an index without a resource type.
int languageIndexToResourceType(int language_index);

}  // namespace client
