// The check a run makes of a pattern's stored folder paths before it touches anything: a path that
// the settings file could not give back whole, or one that is relative, is never used. Any thread.
#pragma once

#include <QString>

#include "DRAVU_IniFile.h"

// Why the pattern `sectionKey` of `store` may not run with the From, To and HistoryFolder that the
// file holds (the message the run shows, naming the setting and the path as read); empty when all
// may be used (an empty HistoryFolder is no history at all). Reads the file once.
QString StoredPathRefusal(const DRAVU_IniFile& store, const QString& sectionKey);
