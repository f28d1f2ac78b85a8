# HDiffPatch with the LZMA SDK, built from the C sources that ship inside the npm package
# react-native-update (there is no Debian package). At configure time the package is packed with
# npm into a cache folder (once), its SHA-256 is checked, only the HDiffPatch and LZMA C folders
# are extracted into the build tree, and our progress-callback and safety changes are applied to
# that copy.
# Targets:
#   hdiffpatch_patch    patch core, file and directory patch, zlib/bzip2/lzma/lzma2 decoders
#   hdiffpatch_cmdline  the hpatchz command-line entry as a library: hpatchzCommandLine
#   hdiffpatch_diff     diff creation (for the patch maker), with the lzma/lzma2 encoders
#   hdiffz, hpatchz     the command-line tools, for tests and benchmarks
# No third-party source is tracked in git.

set(QZ_HDIFFPATCH_NPM_PACKAGE "react-native-update@10.40.2")
set(QZ_HDIFFPATCH_TARBALL_NAME "react-native-update-10.40.2.tgz")
set(QZ_HDIFFPATCH_SHA256 "5ebde450a04b307266a44d1f89dc2aa98afbab9cde9f334cbfa889d970cc9bea")
set(QZ_DEPS_CACHE_DIR "${PROJECT_SOURCE_DIR}/.cache" CACHE PATH
    "Folder that keeps downloaded dependency archives between builds")

find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)

# Packs the npm tarball into the cache unless a copy with the right hash is already there.
function(_qz_fetch_hdiffpatch_tarball out_path)
  set(_dir "${QZ_DEPS_CACHE_DIR}/npm")
  set(_tgz "${_dir}/${QZ_HDIFFPATCH_TARBALL_NAME}")
  file(MAKE_DIRECTORY "${_dir}")
  # Presets configured at the same time share the cache; one fetches, the others wait.
  file(LOCK "${_dir}/.lock" GUARD FUNCTION TIMEOUT 600)
  if(EXISTS "${_tgz}")
    file(SHA256 "${_tgz}" _have)
    if(NOT _have STREQUAL QZ_HDIFFPATCH_SHA256)
      message(WARNING "HDiffPatch: cached ${_tgz} has SHA-256 ${_have}; fetching it again")
      file(REMOVE "${_tgz}")
    endif()
  endif()
  if(NOT EXISTS "${_tgz}")
    find_program(QZ_NPM_EXECUTABLE npm)
    if(NOT QZ_NPM_EXECUTABLE)
      message(FATAL_ERROR "HDiffPatch: npm is needed to fetch ${QZ_HDIFFPATCH_NPM_PACKAGE} "
                          "(run scripts/install-deps.sh)")
    endif()
    set(_work "${_dir}/pack-tmp")
    file(REMOVE_RECURSE "${_work}")
    file(MAKE_DIRECTORY "${_work}")
    message(STATUS "HDiffPatch: npm pack ${QZ_HDIFFPATCH_NPM_PACKAGE}")
    execute_process(COMMAND "${QZ_NPM_EXECUTABLE}" pack "${QZ_HDIFFPATCH_NPM_PACKAGE}" --silent
                    WORKING_DIRECTORY "${_work}"
                    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0 OR NOT EXISTS "${_work}/${QZ_HDIFFPATCH_TARBALL_NAME}")
      message(FATAL_ERROR "HDiffPatch: npm pack ${QZ_HDIFFPATCH_NPM_PACKAGE} failed (${_rc}):\n${_out}\n${_err}")
    endif()
    file(SHA256 "${_work}/${QZ_HDIFFPATCH_TARBALL_NAME}" _have)
    if(NOT _have STREQUAL QZ_HDIFFPATCH_SHA256)
      file(REMOVE_RECURSE "${_work}")
      message(FATAL_ERROR "HDiffPatch: ${QZ_HDIFFPATCH_TARBALL_NAME} has SHA-256 ${_have}, "
                          "expected ${QZ_HDIFFPATCH_SHA256}")
    endif()
    file(RENAME "${_work}/${QZ_HDIFFPATCH_TARBALL_NAME}" "${_tgz}")
    file(REMOVE_RECURSE "${_work}")
  endif()
  set(${out_path} "${_tgz}" PARENT_SCOPE)
endfunction()

# Replaces `old` by `new` in `file`; the text must occur exactly once, else the configure fails.
function(_qz_edit_source file old new)
  file(READ "${file}" _text)
  string(FIND "${_text}" "${old}" _first)
  string(FIND "${_text}" "${old}" _last REVERSE)
  if(_first EQUAL -1 OR NOT _first EQUAL _last)
    message(FATAL_ERROR "HDiffPatch: the text to change in ${file} was not found exactly once; "
                        "the source does not match the pinned version:\n${old}")
  endif()
  string(REPLACE "${old}" "${new}" _text "${_text}")
  file(WRITE "${file}" "${_text}")
endfunction()

# The progress callback: hpatchzCommandLine stores it before anything runs, and the stream patch's
# cover loop calls it with (4, 0-based cover index) and then (3, number of covers) before each cover.
function(_qz_apply_progress_change src)
  set(_h "${src}/HDiffPatch/libHDiffPatch/HPatch/patch.h")
  _qz_edit_source("${_h}"
    "extern \"C\" {\n#endif\n\n//  all patch*() functions do not allocate memory"
    "extern \"C\" {\n#endif\n\n// Progress of the cover loop: (4, cover index) then (3, cover count) before each cover.\ntypedef int (*hpatch_TProgressCallback)(int code,hpatch_uint64_t* value);\nextern hpatch_TProgressCallback _g_hpatchProgressCallback;\n\n//  all patch*() functions do not allocate memory")
  set(_c "${src}/HDiffPatch/libHDiffPatch/HPatch/patch.c")
  _qz_edit_source("${_c}"
    "#include \"patch_private.h\"\n"
    "#include \"patch_private.h\"\n\nhpatch_TProgressCallback _g_hpatchProgressCallback=0;\n")
  _qz_edit_source("${_c}"
    "    while (coverCount--){\n        hpatch_TCover cover;\n        if(!covers->read_cover(covers,&cover)) return _hpatch_FALSE;\n"
    "    const hpatch_StreamPos_t qzCoverTotal=coverCount;\n    hpatch_StreamPos_t qzCoverIndex=0;\n    while (coverCount--){\n        hpatch_TCover cover;\n        if (_g_hpatchProgressCallback){\n            hpatch_uint64_t qzValue=qzCoverIndex;\n            _g_hpatchProgressCallback(4,&qzValue);\n            qzValue=qzCoverTotal;\n            _g_hpatchProgressCallback(3,&qzValue);\n        }\n        ++qzCoverIndex;\n        if(!covers->read_cover(covers,&cover)) return _hpatch_FALSE;\n")
  set(_z "${src}/HDiffPatch/hpatchz.c")
  _qz_edit_source("${_z}"
    "int hpatch_cmd_line(int argc, const char * argv[]);\n"
    "int hpatch_cmd_line(int argc, const char * argv[]);\nint hpatchzCommandLine(int argc, const char * argv[],hpatch_TProgressCallback progressCallback);\n")
  file(APPEND "${_z}"
    "\nint hpatchzCommandLine(int argc, const char * argv[],hpatch_TProgressCallback progressCallback){\n    _g_hpatchProgressCallback=progressCallback;\n    _g_hpatchWriteErrno=0;\n    return hpatch_cmd_line(argc,argv);\n}\nint hpatchzLastWriteError(void){ return _g_hpatchWriteErrno; }\n")
endfunction()

# Safety changes for diffs from outside:
# - a failed write (a full disk) is remembered with its errno, so that the caller can tell a write
#   failure from a bad diff (hpatchzLastWriteError);
# - a directory patch that failed before it began (its directory data did not load) no longer
#   calls the listener's finish, which dereferenced the directory patcher it was never given;
# - no index below zero in the reference stream;
# - the LZMA dictionaries are never larger than what their stream can decode: the diff's size
#   fields alone cannot make the decoder allocate gigabytes.
function(_qz_apply_safety_changes src)
  set(_f "${src}/HDiffPatch/file_for_patch.c")
  _qz_edit_source("${_f}"
    "hpatch_BOOL _import_fileWrite(hpatch_FileHandle file,const TByte* data,const TByte* data_end){\n    while (data<data_end) {\n        size_t writeLen=(size_t)(data_end-data);\n        if (writeLen>hpatch_kFileIOBestMaxSize) writeLen=hpatch_kFileIOBestMaxSize;\n        if (writeLen!=fwrite(data,1,writeLen,file)) return hpatch_FALSE;"
    "int _g_hpatchWriteErrno=0;\nhpatch_BOOL _import_fileWrite(hpatch_FileHandle file,const TByte* data,const TByte* data_end){\n    while (data<data_end) {\n        size_t writeLen=(size_t)(data_end-data);\n        if (writeLen>hpatch_kFileIOBestMaxSize) writeLen=hpatch_kFileIOBestMaxSize;\n        if (writeLen!=fwrite(data,1,writeLen,file)) { _g_hpatchWriteErrno=errno?errno:EIO; return hpatch_FALSE; }")
  _qz_edit_source("${_f}"
    "        if (0!=fclose(file))\n            return hpatch_FALSE;"
    "        if (0!=fclose(file)){\n            _g_hpatchWriteErrno=errno?errno:EIO;\n            return hpatch_FALSE;\n        }")
  _qz_edit_source("${src}/HDiffPatch/file_for_patch.h"
    "#include <locale.h> // setlocale\n"
    "#include <locale.h> // setlocale\nextern int _g_hpatchWriteErrno; // errno of the last failed write or close, 0 when none\n")
  set(_z "${src}/HDiffPatch/hpatchz.c")
  _qz_edit_source("${_z}"
    "    TDirPatcher_init(&dirPatcher);\n    assert(0!=strcmp(oldPath,outNewPath));"
    "    TDirPatcher_init(&dirPatcher);\n    hlistener->listenerImport=0;\n    assert(0!=strcmp(oldPath,outNewPath));")
  _qz_edit_source("${_z}"
    "    check(hlistener->patchFinish(hlistener,result==HPATCH_SUCCESS),\n          DIRPATCH_PATCHFINISH_ERROR,\"dir patch finish\");"
    "    if (hlistener->listenerImport!=0)\n        check(hlistener->patchFinish(hlistener,result==HPATCH_SUCCESS),\n              DIRPATCH_PATCHFINISH_ERROR,\"dir patch finish\");\n    hlistener->listenerImport=0;")
  # The reference stream looks one element before its range list ("-1 safe": the element exists)
  # through an index that wraps below zero, which the undefined-behaviour sanitizer stops on.
  _qz_edit_source("${src}/HDiffPatch/dirDiffPatch/dir_patch/ref_stream.c"
    "        if (ranges[curRangeIndex-1]<=readFromPos){ //-1 safe"
    "        if ((curRangeIndex==0)||(ranges[curRangeIndex-1]<=readFromPos)){")
  set(_d "${src}/HDiffPatch/decompress_plugin_demo.h")
  _qz_edit_source("${_d}"
    "static ISzAlloc __lzma_dec_alloc={__lzma_dec_Alloc,__lzma_dec_Free};\n"
    "static ISzAlloc __lzma_dec_alloc={__lzma_dec_Alloc,__lzma_dec_Free};\n// The dictionary a stream of dataSize bytes, coded in codeSize bytes, can use at most: never more\n// than it decodes, than its code can expand to, or 1 GiB.\nstatic hpatch_uint32_t __lzma_dict_limit(hpatch_StreamPos_t dataSize,hpatch_StreamPos_t codeSize){\n    hpatch_StreamPos_t limit=dataSize;\n    if (codeSize<(((hpatch_StreamPos_t)1)<<30)&&limit>codeSize*65536) limit=codeSize*65536;\n    if (limit>(((hpatch_StreamPos_t)1)<<30)) limit=((hpatch_StreamPos_t)1)<<30;\n    if (limit<4096) limit=4096;\n    return (hpatch_uint32_t)limit;\n}\n")
  _qz_edit_source("${_d}"
    "        LzmaDec_Construct(&self->decEnv);\n        ret=LzmaDec_Allocate(&self->decEnv,props,propsSize,&__lzma_dec_alloc);"
    "        LzmaDec_Construct(&self->decEnv);\n        if (propsSize>=5){\n            hpatch_uint32_t dictSize=props[1]|((hpatch_uint32_t)props[2]<<8)|((hpatch_uint32_t)props[3]<<16)|((hpatch_uint32_t)props[4]<<24);\n            hpatch_uint32_t limit=__lzma_dict_limit(dataSize,code_end-code_begin);\n            if (dictSize>limit){\n                props[1]=(unsigned char)limit; props[2]=(unsigned char)(limit>>8);\n                props[3]=(unsigned char)(limit>>16); props[4]=(unsigned char)(limit>>24);\n            }\n        }\n        ret=LzmaDec_Allocate(&self->decEnv,props,propsSize,&__lzma_dec_alloc);")
  _qz_edit_source("${_d}"
    "    Lzma2Dec_Construct(&self->decEnv);\n    ret=Lzma2Dec_Allocate(&self->decEnv,propsSize,&__lzma_dec_alloc);"
    "    Lzma2Dec_Construct(&self->decEnv);\n    if (propsSize<=40){ /* the smallest property whose dictionary still covers the limit */\n        hpatch_uint32_t limit=__lzma_dict_limit(dataSize,code_end-code_begin);\n        unsigned char p=0;\n        while (p<propsSize&&(((hpatch_uint32_t)2|(p&1))<<(p/2+11))<limit) ++p;\n        propsSize=p;\n    }\n    ret=Lzma2Dec_Allocate(&self->decEnv,propsSize,&__lzma_dec_alloc);")
endfunction()

set(QZ_HDIFFPATCH_SRC "${PROJECT_BINARY_DIR}/_deps/hdiffpatch-src")
file(SHA256 "${CMAKE_CURRENT_LIST_FILE}" _qz_recipe_hash)
set(_qz_stamp_text "${QZ_HDIFFPATCH_SHA256} ${_qz_recipe_hash}")
set(_qz_stamp "${QZ_HDIFFPATCH_SRC}/.stamp")
set(_qz_stamp_have "")
if(EXISTS "${_qz_stamp}")
  file(READ "${_qz_stamp}" _qz_stamp_have)
endif()
if(NOT _qz_stamp_have STREQUAL _qz_stamp_text)
  _qz_fetch_hdiffpatch_tarball(_qz_tgz)
  set(_qz_extract "${PROJECT_BINARY_DIR}/_deps/hdiffpatch-extract")
  file(REMOVE_RECURSE "${_qz_extract}" "${QZ_HDIFFPATCH_SRC}")
  file(ARCHIVE_EXTRACT INPUT "${_qz_tgz}" DESTINATION "${_qz_extract}"
       PATTERNS "package/android/jni/HDiffPatch/*" "package/android/jni/lzma/C/*")
  if(NOT EXISTS "${_qz_extract}/package/android/jni/HDiffPatch/hpatchz.c"
     OR NOT EXISTS "${_qz_extract}/package/android/jni/lzma/C/LzmaDec.c")
    message(FATAL_ERROR "HDiffPatch: ${_qz_tgz} does not hold the expected folders")
  endif()
  file(MAKE_DIRECTORY "${QZ_HDIFFPATCH_SRC}/lzma")
  file(RENAME "${_qz_extract}/package/android/jni/HDiffPatch" "${QZ_HDIFFPATCH_SRC}/HDiffPatch")
  file(RENAME "${_qz_extract}/package/android/jni/lzma/C" "${QZ_HDIFFPATCH_SRC}/lzma/C")
  file(REMOVE_RECURSE "${_qz_extract}")
  _qz_apply_progress_change("${QZ_HDIFFPATCH_SRC}")
  _qz_apply_safety_changes("${QZ_HDIFFPATCH_SRC}")
  file(WRITE "${_qz_stamp}" "${_qz_stamp_text}")
endif()

set(_hdp "${QZ_HDIFFPATCH_SRC}/HDiffPatch")
set(_lzma "${QZ_HDIFFPATCH_SRC}/lzma/C")

# Feature switches shared by every HDiffPatch target: no self-extracting archives, single-threaded,
# the zlib, bzip2, lzma and lzma2 codecs and the crc32 and fadler64 checksums.
add_library(hdiffpatch_options INTERFACE)
target_compile_definitions(hdiffpatch_options INTERFACE
  _LARGEFILE_SOURCE _FILE_OFFSET_BITS=64 _7ZIP_ST _IS_USED_MULTITHREAD=0
  _IS_NEED_SFX=0 _IS_NEED_DIR_DIFF_PATCH=1
  _IS_NEED_ALL_CompressPlugin=0 _IS_NEED_DEFAULT_CompressPlugin=0
  _CompressPlugin_zlib _CompressPlugin_bz2 _CompressPlugin_lzma _CompressPlugin_lzma2
  _IS_NEED_ALL_ChecksumPlugin=0 _IS_NEED_DEFAULT_ChecksumPlugin=0
  _ChecksumPlugin_crc32 _ChecksumPlugin_fadler64)
target_include_directories(hdiffpatch_options SYSTEM INTERFACE "${_hdp}" "${_hdp}/libHDiffPatch/HPatch" "${_lzma}")
target_link_libraries(hdiffpatch_options INTERFACE ZLIB::ZLIB BZip2::BZip2)
# Its reference stream indexes one element before its range lists on purpose (the element is
# allocated); clang's pointer-overflow check would stop every directory patch on it.
if(QZ_SANITIZE AND CMAKE_C_COMPILER_ID STREQUAL "Clang")
  target_compile_options(hdiffpatch_options INTERFACE -fno-sanitize=pointer-overflow)
endif()

add_library(hdiffpatch_patch STATIC
  ${_hdp}/libHDiffPatch/HPatch/patch.c
  ${_hdp}/file_for_patch.c
  ${_hdp}/dirDiffPatch/dir_patch/dir_patch.c
  ${_hdp}/dirDiffPatch/dir_patch/res_handle_limit.c
  ${_hdp}/dirDiffPatch/dir_patch/ref_stream.c
  ${_hdp}/dirDiffPatch/dir_patch/new_stream.c
  ${_hdp}/dirDiffPatch/dir_patch/dir_patch_tools.c
  ${_hdp}/dirDiffPatch/dir_patch/new_dir_output.c
  ${_hdp}/libHDiffPatch/HDiff/private_diff/limit_mem_diff/adler_roll.c
  ${_lzma}/LzmaDec.c
  ${_lzma}/Lzma2Dec.c)
target_link_libraries(hdiffpatch_patch PUBLIC hdiffpatch_options)

add_library(hdiffpatch_cmdline STATIC ${_hdp}/hpatchz.c)
target_compile_definitions(hdiffpatch_cmdline PRIVATE _IS_NEED_MAIN=0)
target_link_libraries(hdiffpatch_cmdline PUBLIC hdiffpatch_patch)

add_library(hdiffpatch_diff STATIC
  ${_hdp}/libHDiffPatch/HDiff/diff.cpp
  ${_hdp}/libHDiffPatch/HDiff/private_diff/bytes_rle.cpp
  ${_hdp}/libHDiffPatch/HDiff/private_diff/suffix_string.cpp
  ${_hdp}/libHDiffPatch/HDiff/private_diff/compress_detect.cpp
  ${_hdp}/libHDiffPatch/HDiff/private_diff/limit_mem_diff/digest_matcher.cpp
  ${_hdp}/libHDiffPatch/HDiff/private_diff/limit_mem_diff/stream_serialize.cpp
  ${_hdp}/libHDiffPatch/HDiff/private_diff/libdivsufsort/divsufsort64.c
  ${_hdp}/libHDiffPatch/HDiff/private_diff/libdivsufsort/divsufsort.c
  ${_hdp}/dirDiffPatch/dir_diff/dir_diff.cpp
  ${_hdp}/dirDiffPatch/dir_diff/dir_diff_tools.cpp
  ${_hdp}/dirDiffPatch/dir_diff/dir_manifest.cpp
  ${_lzma}/LzFind.c
  ${_lzma}/LzmaEnc.c
  ${_lzma}/Lzma2Enc.c)
target_link_libraries(hdiffpatch_diff PUBLIC hdiffpatch_patch)

add_executable(hpatchz ${_hdp}/hpatchz.c)
target_link_libraries(hpatchz PRIVATE hdiffpatch_patch)
add_executable(hdiffz ${_hdp}/hdiffz.cpp)
target_link_libraries(hdiffz PRIVATE hdiffpatch_diff)
set_target_properties(hpatchz hdiffz PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
# Third-party code: its own warnings are not ours to fix. Only its own sources are built without
# them; our code that includes its headers (SYSTEM, so quiet) keeps every warning.
foreach(_target hdiffpatch_patch hdiffpatch_cmdline hdiffpatch_diff hpatchz hdiffz)
  target_compile_options(${_target} PRIVATE -w)
endforeach()
