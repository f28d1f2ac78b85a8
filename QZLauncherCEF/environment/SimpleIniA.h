// SimpleIni for UTF-8 text only: the narrow store is all the environment uses (Debian's package
// lacks the converter the wide store needs). Include this instead of <SimpleIni.h>.
#pragma once

#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION
#endif
#include <SimpleIni.h>
