/* Finds the HDiffPatch decompressor for a compressed diff's type name (null when none fits). */
#pragma once

#include "patch_types.h"

#ifdef __cplusplus
extern "C" {
#endif

hpatch_TDecompress* qzFindDecompressPlugin(const char* compressType);

#ifdef __cplusplus
}
#endif
