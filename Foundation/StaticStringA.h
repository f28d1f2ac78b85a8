// qz::StaticStringA<N>: the narrow form of qz::StaticStringW (see StaticStringW.h).
#pragma once

#include "Foundation/StaticStringW.h"

namespace qz {

template <unsigned N>
using StaticStringA = BasicStaticString<char, N>;

}  // namespace qz
