#include "DRAVU_IniFile.h"
