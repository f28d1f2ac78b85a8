/* The HDiffPatch decompressors our container's deltas may use: zlib, bzip2, lzma, lzma2. */
#include "decompress_plugin_demo.h"

#include <string.h>

#include "StandIns/expapply/HDiffDecompress.h"

hpatch_TDecompress* qzFindDecompressPlugin(const char* compressType) {
  static hpatch_TDecompress* const plugins[] = {&zlibDecompressPlugin, &bz2DecompressPlugin,
                                                &lzmaDecompressPlugin, &lzma2DecompressPlugin};
  size_t i;
  if (compressType == 0 || compressType[0] == '\0') return 0; /* uncompressed: no plugin needed */
  for (i = 0; i < sizeof(plugins) / sizeof(plugins[0]); ++i)
    if (plugins[i]->is_can_open(compressType)) return plugins[i];
  return 0;
}
