#include "DRAVU_FileInfo.h"
