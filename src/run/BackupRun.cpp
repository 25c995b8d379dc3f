#include "BackupRun.h"
RunResult RunBackup(BackupWindow&, const RunOptions&) { return {}; }
