// The keys of "service.ini" section SERVICE that the configuration keeps, in reading order after
// TYPE and nationType: X(name, how the value is stored, when it is taken). The name is the key's
// own spelling. Kinds: Wide text, WideLower (lower-cased), Narrow (UTF-8, at most 255 bytes),
// PlainInt (decimal, 0 for no digits), UInt32, Float, Flag (non-zero number), WebType and
// ConsolePlatform (coded texts). Rules: Always (taken even when empty), IfSet (only when non-empty),
// DevOneChar (DEV services, exactly one character), ConsoleOnly (the CS service types).
// The first nine keys are read before the nation indices.
#pragma once

#define QZ_SERVICE_KEYS(X) \
  X(AUTHENTIC_DOMAIN, Narrow, Always) \
  X(AUTHENTIC_PORT, PlainInt, Always) \
  X(PATCH_URL, Wide, Always) \
  X(DATA_URL, Wide, Always) \
  X(INFLUX_URL, Narrow, IfSet) \
  X(LUMENAPP_URL, Wide, IfSet) \
  X(LUMENAPP_SERVICEREGION, Narrow, IfSet) \
  X(isLumenAppGuildChat, Flag, IfSet) \
  X(switchResourcePath, Narrow, IfSet) \
  X(viewTradeMarketUrl, Wide, IfSet) \
  X(gameTradeMarketUrl, Wide, IfSet) \
  X(AUTH_URL, Wide, IfSet) \
  X(BILLING_URL, Wide, IfSet) \
  X(SWAPAUTH_URL, Wide, IfSet) \
  X(INGAME_COUPON_URL, Wide, IfSet) \
  X(INGAME_WEB_URL, Wide, IfSet) \
  X(INGAME_BOARD_URL, Wide, IfSet) \
  X(PS4ServerAuthrizationCode, Wide, IfSet) \
  X(WeGameClientID, Wide, IfSet) \
  X(WeGameClientSecret, Wide, IfSet) \
  X(CrcFileUrl, Wide, IfSet) \
  X(xboxAuthUrl, Wide, Always) \
  X(psAuthUrl, Wide, Always) \
  X(psWebApiUrl, Wide, Always) \
  X(timeZone, Wide, IfSet) \
  X(AuthServerRegion, Wide, IfSet) \
  X(ACCOUNT_URL, Wide, IfSet) \
  X(ProxyUrl, Wide, IfSet) \
  X(authProxyUrl, Wide, IfSet) \
  X(CRCDownloadProxyUrl, Wide, IfSet) \
  X(webAuthUrl, Wide, IfSet) \
  X(tempDX12ShaderPath, Wide, IfSet) \
  X(PS4ServiceArea, WideLower, IfSet) \
  X(PCROOMURL, Narrow, Always) \
  X(SwitchResourceLogoutUrl, Narrow, IfSet) \
  X(SERVERMANAGER_DOMAIN, Narrow, IfSet) \
  X(SERVERMANAGER_PORT, UInt32, IfSet) \
  X(testBotMode, UInt32, IfSet) \
  X(garbageCollectObjectDistance, Float, IfSet) \
  X(dontUsePublisherAuthentication, Flag, IfSet) \
  X(isUseAuthInDev, Flag, IfSet) \
  X(dontCreateUser, Flag, IfSet) \
  X(isUseServerDataTable, Flag, IfSet) \
  X(isConferenceMode, Flag, IfSet) \
  X(isLoadBinaryStaticStatus, Flag, IfSet) \
  X(isForceSequenceSkip, Flag, IfSet) \
  X(isLoadBinaryBriefActionChart, Flag, IfSet) \
  X(isUseSecureDev, Flag, IfSet) \
  X(isLastTrIdLog, Flag, IfSet) \
  X(isShowSystemMessageInKorean, Flag, IfSet) \
  X(isLoadInstanceField, Flag, IfSet) \
  X(isNotUseInstanceTutorial, Flag, IfSet) \
  X(isTestField, Flag, IfSet) \
  X(isUseVededPCRoomTest, Flag, IfSet) \
  X(isConsoleDevServer, Flag, IfSet) \
  X(isLoadDynamicBSS, Flag, IfSet) \
  X(isUseSimplePlayerAction, Flag, IfSet) \
  X(isNotDavazLauncher, Flag, IfSet) \
  X(isWeGameLauncher, Flag, IfSet) \
  X(isUseCrcCheck, Flag, IfSet) \
  X(isSelfService, Flag, IfSet) \
  X(isPSUserTiketUse, Flag, IfSet) \
  X(isUsePSAuthWeb, Flag, IfSet) \
  X(forcedXboxLargeSession, Flag, IfSet) \
  X(isUseProxy, Flag, IfSet) \
  X(isCheckServerCrcData, Flag, IfSet) \
  X(isInstanceFieldUseDBMatching, Flag, IfSet) \
  X(isUseNewChat, Flag, IfSet) \
  X(isCheckTimeNewChat, Flag, IfSet) \
  X(isUseTimeZone, Flag, IfSet) \
  X(isUseTotalAccount, Flag, IfSet) \
  X(isUseTotalAccountVer2, Flag, IfSet) \
  X(isCheckServerUUID, Flag, IfSet) \
  X(isServerSettingUseDB, Flag, IfSet) \
  X(isServerFamilySettingUseDB, Flag, IfSet) \
  X(isServerInstanceSettingUseDB, Flag, IfSet) \
  X(isServerChannelChatSettingUseDB, Flag, IfSet) \
  X(isLogLoadFileList, Flag, IfSet) \
  X(isLogSwapTest, Flag, IfSet) \
  X(isSaveLog, Flag, IfSet) \
  X(fastGuildJoin, Flag, IfSet) \
  X(isNAEUTransferTest, Flag, IfSet) \
  X(isTLogFile, Flag, IfSet) \
  X(contentsOptionsWriteLog, Flag, IfSet) \
  X(isOpenRoleGroupMember, Flag, IfSet) \
  X(isUpdateTradeEventManager, Flag, IfSet) \
  X(isIgnoreAssertAndLuaError, Flag, IfSet) \
  X(_isAccelerateUpdateMainFrm, Flag, IfSet) \
  X(isActionScriptMacroImport, Flag, IfSet) \
  X(ALLOWMULTIPLESERVICE, Flag, IfSet) \
  X(REBOOTCHARACTER, Flag, DevOneChar) \
  X(USETEXUREID, Flag, IfSet) \
  X(DYNAMICACTIONPACKAGE, Flag, IfSet) \
  X(isReleaseLoadUIXMLTexture, Flag, IfSet) \
  X(isNotUsePcRaw, Flag, IfSet) \
  X(isQuantificationMemoryProfile, Flag, IfSet) \
  X(isQuantificationMemoryProfileForServer, Flag, IfSet) \
  X(isAutoStartQuantificationMemoryProfile, Flag, IfSet) \
  X(isReverseSectorLoadProcess, Flag, IfSet) \
  X(isReduceMipmapLevelCulledObject, Flag, IfSet) \
  X(isUseObjectRenderReduce, Flag, IfSet) \
  X(doPSNPaymentLog, Flag, IfSet) \
  X(reverseSessionFactory, Flag, IfSet) \
  X(isCanLoadWolrdMapObjectLod, Flag, IfSet) \
  X(isApplyReduceObjectForgeOne, Flag, IfSet) \
  X(DoNotLoadLodLevel1, Flag, IfSet) \
  X(WEB_TYPE, WebType, IfSet) \
  X(consolePlatformType, ConsolePlatform, ConsoleOnly)
