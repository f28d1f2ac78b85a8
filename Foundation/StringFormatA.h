// qz::FormattingA: the narrow form of qz::Formatting (see StringFormat.h).
#pragma once

#include "Foundation/StringFormat.h"

namespace qz {

using FormattingA = BasicFormatting<char>;

}  // namespace qz
