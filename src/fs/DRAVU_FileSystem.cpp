#include "DRAVU_FileSystem.h"
