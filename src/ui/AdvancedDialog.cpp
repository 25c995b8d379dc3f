#include "AdvancedDialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <functional>
#include <utility>

#include "Common.h"
#include "DRAVU_IniFile.h"
#include "DialogControls.h"
#include "WindowServices.h"

namespace {

using DialogControls::MakeButton;
using DialogControls::MakeFolderBox;
using DialogControls::MakeLabel;
using DialogControls::SetFolderText;
using WindowServices::TwipsToPixels;

// Designed client area and its place on the screen, in twips: where the pattern dialog opens.
constexpr int kClientWidth = 5970;
constexpr int kClientHeight = 3720;
constexpr int kScreenLeft = 2760;
constexpr int kScreenTop = 3750;

// The box's lines as patterns: a line feed ends a line (a carriage return before it goes with
// it); every other character counts. Empty lines are none.
QStringList PatternsOf(const QString& text) {
  // "*.bak\r\n\r\n*.tmp" splits into "*.bak\r", "\r" and "*.tmp" and gives two patterns. A line of
  // spaces stays a pattern, since nothing is trimmed.
  QStringList patterns;
  for (QString line : text.split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (!line.isEmpty()) patterns.append(line);
  }
  return patterns;
}

// True when the folder `inner` is `outer` or lies below it, letters compared as the pattern dialog
// compares its folders.
bool SameOrInside(const QString& inner, const QString& outer) {
  const QString upperInner = Common::ToUpperSameLength(inner);
  const QString upperOuter = Common::ToUpperSameLength(outer);
  // The backslash at the end of `outer` keeps a sibling with the same beginning out: C:\DATA2 is
  // not inside C:\DATA, while C:\DATA\OLD is.
  return upperInner == upperOuter || upperInner.startsWith(Common::AddBackslash(upperOuter));
}

}  // namespace

// The constructor calls this before its base class is built, so it must not depend on the state of
// the object.
QString AdvancedDialog::Caption() { return tr("詳細設定"); }

AdvancedDialog::AdvancedDialog(const QString& settingsFile, const QString& sectionName, QWidget* parent)
    : FixedDialog(Caption(), kClientWidth, kClientHeight, kScreenLeft, kScreenTop, parent),
      m_settingsFile(settingsFile),
      m_sectionName(sectionName) {
  lblExclude = MakeLabel(this, "lblExclude", tr("除外するパターン（1行に1つ）"),
                         TwipsToPixels(120, 240, 3855, 255, this));
  txtExclude = new QPlainTextEdit(this);
  txtExclude->setObjectName(QStringLiteral("txtExclude"));
  txtExclude->setGeometry(TwipsToPixels(120, 540, 5730, 1455, this));
  txtExclude->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtExclude->setTabChangesFocus(true);
  lblHistory = MakeLabel(this, "lblHistory", tr("履歴フォルダ"), TwipsToPixels(120, 2160, 1095, 255, this));
  txtHistory = MakeFolderBox(this, "txtHistory", TwipsToPixels(1320, 2160, 2775, 270, this));
  txtHistory->setAccessibleName(tr("履歴フォルダ"));
  txtHistory->setAccessibleDescription(
      tr("置き換えたファイルと削除したファイルを移すフォルダ。参照ボタンで選びます"));
  cmdHistoryRef = MakeButton(this, "cmdHistoryRef", tr("参照"), TwipsToPixels(4200, 2160, 615, 255, this));
  cmdHistoryClear =
      MakeButton(this, "cmdHistoryClear", tr("解除"), TwipsToPixels(4920, 2160, 615, 255, this));
  lblDays = MakeLabel(this, "lblDays", tr("保存日数"), TwipsToPixels(120, 2640, 1095, 255, this));
  txtDays = new QSpinBox(this);
  txtDays->setObjectName(QStringLiteral("txtDays"));
  txtDays->setGeometry(TwipsToPixels(1320, 2640, 975, 270, this));
  txtDays->setRange(0, kMaxHistoryDays);
  txtDays->setValue(DRAVU_IniFile::kDefaultHistoryDays);
  lblDaysUnit =
      MakeLabel(this, "lblDaysUnit", tr("日（0 はすべて保存）"), TwipsToPixels(2400, 2640, 2655, 255, this));
  // What a screen reader says of the boxes and of the two buttons beside the folder.
  txtExclude->setAccessibleName(tr("除外するパターン"));
  txtExclude->setAccessibleDescription(tr("1行に1つ"));
  txtDays->setAccessibleName(lblDays->text());
  txtDays->setAccessibleDescription(lblDaysUnit->text());
  cmdHistoryRef->setAccessibleName(tr("履歴フォルダを参照"));
  cmdHistoryClear->setAccessibleName(tr("履歴フォルダを解除"));
  OKButton = MakeButton(this, "OKButton", QStringLiteral("OK"), TwipsToPixels(3360, 3240, 1215, 375, this));
  CancelButton = MakeButton(this, "CancelButton", tr("ｷｬﾝｾﾙ"), TwipsToPixels(4680, 3240, 1215, 375, this));

  QWidget* order[] = {txtExclude, txtHistory, cmdHistoryRef, cmdHistoryClear,
                      txtDays,    OKButton,   CancelButton};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  connect(cmdHistoryRef, &QPushButton::clicked, this, [this] {
    if (const std::optional<QString> folder = WindowServices::PickFolder(this, lblHistory->text())) {
      SetFolderText(txtHistory, *folder);
    }
  });
  connect(cmdHistoryClear, &QPushButton::clicked, this, [this] { txtHistory->clear(); });
  connect(OKButton, &QPushButton::clicked, this, &AdvancedDialog::OKButton_Click);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void AdvancedDialog::FillControls() {
  const DRAVU_IniFile::Pattern pattern = DRAVU_IniFile(m_settingsFile).GetPattern(m_sectionName);
  txtExclude->setPlainText(pattern.exclude.join(u'\n'));
  // As in the pattern dialog, a folder path that the file could not give back whole is not offered
  // for saving again.
  SetFolderText(txtHistory, pattern.historyFolder.IsWhole() ? pattern.historyFolder.text : QString());
  // A larger number in the file appears as kMaxHistoryDays, and saving then writes that smaller
  // number back.
  txtDays->setValue(qMin(pattern.historyDays, kMaxHistoryDays));
}

bool AdvancedDialog::CheckEntries() {
  const QString history = txtHistory->text();
  if (history.isEmpty()) return true;
  const DRAVU_IniFile::Pattern pattern = DRAVU_IniFile(m_settingsFile).GetPattern(m_sectionName);
  const QString& from = pattern.from.text;
  const QString& to = pattern.to.text;
  const QString historyName = Common::RemoveSpaces(lblHistory->text());
  QString refusal;
  if (!from.isEmpty() && SameOrInside(history, from)) {
    refusal = tr("%1 には コピー元 かそのサブフォルダは指定できません").arg(historyName);
  } else if (!to.isEmpty() && Common::ToUpperSameLength(history) == Common::ToUpperSameLength(to)) {
    refusal = tr("%1 と コピー先 が同じです").arg(historyName);
  } else if (!to.isEmpty() && SameOrInside(to, history)) {
    refusal = tr("%1 には コピー先 を含むフォルダは指定できません").arg(historyName);
  }
  if (refusal.isEmpty()) return true;
  Warn(refusal);
  cmdHistoryRef->setFocus();
  return false;
}

bool AdvancedDialog::Save() {
  DRAVU_IniFile store(m_settingsFile);
  // A text that would not read back as it stands is refused before anything is written, as in the
  // pattern dialog; the exclusion patterns are read whole, so their length is no reason.
  const QStringList patterns = PatternsOf(txtExclude->toPlainText());
  // The patterns are checked in their joined form, the single value they are stored as. The days
  // need no check, being a number within the spin box's range.
  const std::pair<const QLabel*, QString> refusals[] = {
      {lblExclude, DRAVU_IniFile::WholeValueRefusal(DRAVU_IniFile::JoinExcludeValue(patterns))},
      {lblHistory, DRAVU_IniFile::ValueRefusal(txtHistory->text())}};
  for (const auto& [label, refusal] : refusals) {
    if (refusal.isEmpty()) continue;
    // Only the first refusal is shown, under its label's text, and nothing has been written by
    // then.
    Warn(WindowServices::SettingsWriteFailure(store.SettingsFilePath(),
                                              Common::RemoveSpaces(label->text()) + QStringLiteral(": ") + refusal));
    return false;
  }
  // The lambdas hold references to `store` and `patterns`, which end with this method, so they
  // must have run by the time WriteAll returns.
  return WriteAll(store, {
                             [&] { store.SetExcludePatterns(m_sectionName, patterns); },
                             [&] { store.SetHistoryFolder(m_sectionName, txtHistory->text()); },
                             [&] { store.SetHistoryDays(m_sectionName, txtDays->value()); },
                         });
}
