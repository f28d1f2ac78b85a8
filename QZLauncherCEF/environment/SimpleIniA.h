// SimpleIni for UTF-8 text only: the narrow store is all the environment uses (Debian's package
// lacks the converter the wide store needs, and its prebuilt library carries the ICU variant, so
// the template's members are compiled from the header here). Include this instead of <SimpleIni.h>.
#pragma once

#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION
#endif
#ifndef SI_IMPLEMENTATION
#define SI_IMPLEMENTATION
#endif
#include <SimpleIni.h>
