/*
 * Gives each EFailureSite a fixed text through one constant table, kSiteTexts, whose row i belongs
 * to the site with value i, so a lookup is a plain index with no search. A compile-time check
 * proves that the table and the enum agree in count and order and that no text is null.
 * failureSiteText(site) hands out the stored pointer, or an empty literal for a value outside the
 * enum. failureSiteText(site, code) copies that text and fills its first "%d" with the code. All
 * the data is constant, so both lookups may run on any thread.
 */
#include "QZPatcherLib/QZFailureSite.h"

#include <iterator>

namespace {

// One table row. The site is stored beside its text only so that inSiteOrder can prove each row
// sits at the index of its own site; the lookups never read it.
struct SiteText {
  EFailureSite site;
  // Points at a string literal, so the pointer handed out stays valid for the whole run of the
  // program.
  const char* text;
};

// In the order of EFailureSite (checked below).
constexpr SiteText kSiteTexts[] = {
    {eFailureSite_LockGameFolder, "if( !lockGameFolder( workingPath ) )"},
    {eFailureSite_RecoverCommit, "if (!QZPatcherUtil::recoverInterruptedCommit(workingPath))"},
    {eFailureSite_CreateFolder, "if( !QZPatcherUtil::createPathRecursively( tempPath ) )"},
    {eFailureSite_CheckPack, "if( !QZPatcherUtil::checkPackageInfo( qzzListToUpdate[i], false ) )"},

    {eFailureSite_AdditionFiles, "if( !patchAdditionFiles(workingPath) )"},
    {eFailureSite_DownloadServerVersion,
     "if( !QZPatcherUtil::downloadFileFromPatchServer( L, kTransferVersionFileNameW, ssviFileName.c_str() ) )"},
    {eFailureSite_ParseServerVersion, "if( !QZPatcherUtil::parseServerSideVersionInfo( ssviFileName.c_str(), ssvi ) )"},
    {eFailureSite_ClientNewerThanServer, "if( ssvi._version < csvi._version )"},
    {eFailureSite_DownloadPatchFile,
     "if (!QZPatcherUtil::downloadFileFromPatchServer(kServerSidePatchDataFolderNameW, serverSideFileName_qzp, "
     "clientSideFileName_qzp, false))"},
    {eFailureSite_PatchFileSize, "if (!checkPatchFileSize(clientSideFileName_qzp, patchFileSize))"},
    {eFailureSite_PatchDiskSpace, "if( freeBytes < patchFileSize )"},
    {eFailureSite_RefetchPatchFile,
     "if (!QZPatcherUtil::downloadFileFromPatchServer(kServerSidePatchDataFolderNameW, serverSideFileName_qzp, "
     "clientSideFileName_qzp, true))"},
    {eFailureSite_PatchHalted, "if(1 == QZPatcherUtil::_g_patchHalted)"},
    {eFailureSite_ApplyPatch, "if(!QZPatcherUtil::applyPatch(clientSideQZPFile.c_str(), workingPath, errCode)) : [%d]"},
    {eFailureSite_WriteClientVersion,
     "if(!QZPatcherUtil::createClientSideVersionInfo(clientMetaFileName.c_str(), csviFileName.c_str(), csvi))"},
    {eFailureSite_VersionMismatch, "if( csvi._version != ssvi._version )"},
    {eFailureSite_AppliedVersion, "if( csvi._version != patchVersion )"},
    {eFailureSite_WriteApplyMarker, "if (!QZPatcherUtil::writeApplyMarker(workingPath, marker))"},
    {eFailureSite_InterruptedApply, "if( meta._version != marker.to && meta._version != marker.from )"},

    {eFailureSite_InstallVersion, "if (!QZPatcherUtil::getInstallClientVersion(installVersionName))"},
    {eFailureSite_InstallBinaries, "if ( !downloadBin( workingPath, installVersionName.c_str()) )"},
    {eFailureSite_InstallMeta, "if( !QZPatcherUtil::downloadAndReplaceFile( tempPath, clientMetaFileName.c_str() ) )"},
    {eFailureSite_InstallPackList,
     "if( !QZPatcherUtil::buildFileListToUpdate( clientMetaFileName.c_str(), &qzzListToUpdate, true, "
     "checkInstallMetaProgressCallback ) )"},
    {eFailureSite_InstallPackSizes,
     "if ( !QZPatcherUtil::getSizePatchList(tempPath, qzzListToUpdate, totalDownloadSize))"},
    {eFailureSite_InstallPackDownload,
     "if( !QZPatcherUtil::downloadAndReplaceFile( fileLocation, qzzListToUpdate[i]._fileName.c_str() ) )"},

    {eFailureSite_RepairNested, "if( 0 < repairDepth )"},
    {eFailureSite_DeleteClientVersion, "if( FALSE == ::DeleteFileW( csviFileName.c_str() ) )"},
    {eFailureSite_DeleteRepairFlag, "if( FALSE == ::DeleteFileW( cleanupFlagName.c_str() ) )"},
    {eFailureSite_CreateRepairFlag, "if( 0 != _wfopen_s( &fp, L\"cleanup\", L\"w\" ) )"},
    {eFailureSite_RepairVersion, "if (!QZPatcherUtil::getNewInstallClientVersion(installVersionName))"},
    {eFailureSite_RepairMeta,
     "if( !QZPatcherUtil::downloadAndReplaceFile( metafileLocation, clientMetaFileName.c_str() ) )"},
    {eFailureSite_MarkRepairInMeta, "if( !QZPatcherUtil::createCleanupFlagInMeta(clientMetaFileName.c_str()))"},
    {eFailureSite_RepairPackList,
     "if( !QZPatcherUtil::buildFileListToUpdate( clientMetaFileName.c_str(), &qzzListToUpdate, true, "
     "cleanupProgressCallback ) )"},
    {eFailureSite_RepairPackSizes,
     "if ( !QZPatcherUtil::getSizePatchList(severQzzLocation, qzzListToUpdate, totalDownloadSize))"},
    {eFailureSite_RepairDiskSpace, "if( freeBytes < totalDownloadSize )"},
    {eFailureSite_RepairBinaries, "if ( !downloadBin( workingPath, installVersionName.c_str() ) )"},
    {eFailureSite_RepairPackDownload,
     "if( !QZPatcherUtil::downloadAndReplaceFile( severFileLocation, qzzListToUpdate[i]._fileName.c_str() ) )"},
    {eFailureSite_UnmarkRepairInMeta, "if( !QZPatcherUtil::removeCleanupFlagInMeta(clientMetaFileName.c_str()))"},

    {eFailureSite_DownloadBinFolderList,
     "if( !QZPatcherUtil::downloadAndReplaceFile( binFolderListLocation, kServerSideBinFolderListFileNameW) )"},
    {eFailureSite_ReadBinFolderList, "if( !readNameList( kServerSideBinFolderListFileNameW, folders ) )"},
    {eFailureSite_BinFolderName, "if( !CheckedRelativePath::parseWide( binFolder ) )"},
    {eFailureSite_DownloadBinFileList,
     "if( !QZPatcherUtil::downloadAndReplaceFile( binFilesListLocation, kServerSideBinFilesListFileNameW) )"},
    {eFailureSite_ReadBinFileList, "if( !readNameList( kServerSideBinFilesListFileNameW, _bin_files ) )"},
    {eFailureSite_BinFileName, "if( !CheckedRelativePath::parseWide( binFile ) )"},
    {eFailureSite_DownloadBinFile, "if( !downloader->download( L, severFileLocation, _bin_files[i].c_str() ) )"},

    {eFailureSite_AdditionVersionDownload, "QZAdditionFiles::failed to downloadAndReplaceFile"},
    {eFailureSite_AdditionVersionRead,
     "if ( !QZPatcherUtil::getVersion(adsClientTmpVersionFileNamePath.c_str(), serverVersion) )"},
    {eFailureSite_AdditionListDownload,
     "if ( !QZPatcherUtil::downloadAndReplaceFile(kServerSideAdditionFilesListFileNameW, "
     "clientAdditionFilesListTmpPath.c_str()) )"},
    {eFailureSite_AdditionListParse,
     "if( !QZPatcherUtil::parseFileVersionList(clientAdditionFilesListTmpPath.c_str(), _server_files))"},
    {eFailureSite_AdditionName, "if ( !usableAdditionName(name) )"},
    {eFailureSite_AdditionFileDownload,
     "if (!QZPatcherUtil::downloadAndReplaceFile(severFileLocation, clientFileLocation))"},
    {eFailureSite_AdditionVersionCommit,
     "if (! QZPatcherUtil::renameFile(adsClientTmpVersionFileNamePath.c_str(), adsClientVersionFileNamePath.c_str()))"},
    {eFailureSite_AdditionListCommit,
     "if (!QZPatcherUtil::renameFile(clientAdditionFilesListTmpPath.c_str(), clientAdditionFilesListPath.c_str()))"},

    {eFailureSite_DownloadFromServer,
     "if( !downloader->download( location_path, filename, download_location_path, overwrite ) )"},
    {eFailureSite_ReplaceDownload, "if( !downloader->download( L, sourceFile, tmpFileName, true ) )"},
    {eFailureSite_ReplaceDownloadMissing, "if (FALSE == ::PathFileExistsW( tmpFileName ) )"},
    {eFailureSite_SharedDownload,
     "CURLcode QZCurlFileDownloader::downloadReal(const char* filePathName, const char* filename, const char* "
     "destFilename, const bool overwrite )"},
    {eFailureSite_OneTimeDownload,
     "bool QZCurlFileOneTimeDownloader::download(const char* filePathName, const char* filename, const char* "
     "destFilename, const bool overwrite )"},
    {eFailureSite_LauncherDownload,
     "if (!fileDownloader->download(L, langLuancherName.c_str(), kClientSideTempLauncherFileNameW))"},
    {eFailureSite_LauncherRename, "Launcher File Rename Failed"},
    {eFailureSite_LauncherVersion, "if( !pvMgr.modifyPatcherVersionInfo( false, true ) )"},
    {eFailureSite_RenameFile, "renameFile error"},

    {eFailureSite_MetaHead, "if( 1 != fread( &descSet._versionInfo, sizeof( descSet._versionInfo ), 1, fp ) )"},
    {eFailureSite_MetaDescriptors, "if( readElements != descSet._versionInfo._numPackages )"},
    {eFailureSite_MetaPackNumber, "if( packId > MAX_PACKAGE_NUM )"},
    {eFailureSite_MetaDuplicatePack, "if( !packageIndexSet.insert( packId ).second )"},

    {eFailureSite_ApplyLibraryLoad, "if (!applyLibrary.load())"},
    {eFailureSite_ApplyOpenStream,
     "retCode = ExaPatchApplyOpenFileArrayAsStreamW(&patchFile, fileArr, 1, EXP_OPEN_READONLY, 0)"},
    {eFailureSite_ApplyOpenChannel, "if (0 == applyChannel)"},
    {eFailureSite_ApplySetBuffering, "retCode = ExaPatchApplySetBuffering(applyChannel, 1024 * 1024 * 256, TRUE)"},
    {eFailureSite_ApplyClose, "ApplyClose"},
    {eFailureSite_HPatchApply, "if (result != THPatchResult::HPATCH_SUCCESS) {"},
    {eFailureSite_ApplyErrorBox, "void ShowErrorMessageBox(const int retCode, const wchar_t* fileName)"},
    {eFailureSite_GameExecutableMissing, "FILE* exeFile = _wfopen(executeFilename.c_str(), L\"r\");"},
    {eFailureSite_GameProcessStart, "if( !CreateProcessW( 0,"},
};

// Runs at compile time for the static_assert below. It is false unless the table has exactly
// eFailureSite_Count rows and row i names site i with a non-null text, so an enumerator added
// without its row, or a row put out of place, fails the build instead of making a lookup return
// another site's text.
constexpr bool inSiteOrder() {
  // Checked first, so the loop never compares rows past the enum's end; eFailureSite_Count is the
  // enumerator after the last site, so it equals the number of sites.
  if (std::size(kSiteTexts) != eFailureSite_Count) return false;
  for (size_t i = 0; i < std::size(kSiteTexts); ++i) {
    // The cast of i gives the site that row i must hold: row 2, for instance, must be
    // eFailureSite_CreateFolder, the third enumerator.
    if (kSiteTexts[i].site != static_cast<EFailureSite>(i) || kSiteTexts[i].text == nullptr) return false;
  }
  return true;
}
// Because this holds, failureSiteText may index kSiteTexts by the enum's value directly, and its
// never-null answer rests on the text check above.
static_assert(inSiteOrder(), "kSiteTexts holds every site once, in the order of EFailureSite");

}  // namespace

// The range test reads site as its int value, so a value made by casting any int, whether negative
// or eFailureSite_Count and up, gives the empty literal instead of reading outside the table.
const char* failureSiteText(EFailureSite site) {
  if (site < 0 || site >= eFailureSite_Count) return "";
  // In range, the enum's value is the row index, as the static_assert guarantees.
  return kSiteTexts[site].text;
}

// Builds a copy of the site's text and swaps its first "%d" for the decimal form of code. A text
// without "%d" comes back unchanged, and an out-of-range site gives an empty string. Example:
// eFailureSite_ApplyPatch with code -5 ends in "errCode)) : [-5]".
std::string failureSiteText(EFailureSite site, int code) {
  // Copies the stored text, so the replacement below never touches the shared constant table.
  std::string text = failureSiteText(site);
  // Only the first "%d" is replaced; a second one would stay as it is, and no other printf
  // directive is interpreted.
  const size_t mark = text.find("%d");
  // Replaces the two characters at mark; to_string writes a minus sign for a negative code, so the
  // text may grow or shrink.
  if (mark != std::string::npos) text.replace(mark, 2, std::to_string(code));
  return text;
}
