/*
 * Takes one snapshot of a pattern and turns the verdict on its source, destination and history
 * paths, in that order, into a message for the user. The first refused path decides the message,
 * so later ones go unmentioned.
 */
#include "StoredPathCheck.h"

#include "RunTexts.h"

namespace {

QString Refusal(const QString& setting, const ProfileText& path) {
  using Verdict = DRAVU_IniFile::PathVerdict;
  switch (DRAVU_IniFile::Verdict(path)) {
    case Verdict::Usable:
      return QString();
    case Verdict::Cut:
      return RunTexts::kStoredPathCut.arg(setting, path.text);
    case Verdict::Undecodable:
      return RunTexts::kStoredPathUndecodable.arg(setting, path.text);
    case Verdict::Relative:
      return RunTexts::kStoredPathRelative.arg(setting, path.text);
  }
  // Reached only by a verdict that matches no case above, which then refuses nothing.
  return QString();
}

}  // namespace

QString StoredPathRefusal(const DRAVU_IniFile& store, const QString& sectionKey) {
  const DRAVU_IniFile::Pattern pattern = store.GetPattern(sectionKey);
  if (QString refusal = Refusal(RunTexts::kSourceSetting, pattern.from); !refusal.isEmpty()) return refusal;
  if (QString refusal = Refusal(RunTexts::kDestinationSetting, pattern.to); !refusal.isEmpty()) return refusal;
  return Refusal(RunTexts::kHistorySetting, pattern.historyFolder);
}
