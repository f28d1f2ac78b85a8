// The bridge is header-only; this file gives the meta-object compiler its translation unit.
#include "QZLauncherCEF/engine/qt/QtQueryBridge.h"
