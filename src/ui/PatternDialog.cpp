#include "PatternDialog.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>
#include <utility>

#include "Common.h"
#include "DRAVU_IniFile.h"
#include "DialogControls.h"
#include "WindowServices.h"

namespace {

using DialogControls::MakeButton;
using DialogControls::MakeCheckBox;
using DialogControls::MakeFolderBox;
using DialogControls::MakeLabel;
using DialogControls::SetFolderText;
using WindowServices::TwipsToPixels;

// Designed client area and its place on the screen, in twips.
constexpr int kClientWidth = 5970;
constexpr int kClientHeight = 3240;
constexpr int kScreenLeft = 2760;
constexpr int kScreenTop = 3750;

// `text` without its leading and trailing ASCII blanks (U+0020 only).
QString TrimBlanks(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text[first] == u' ') ++first;
  while (last > first && text[last - 1] == u' ') --last;
  return text.mid(first, last - first);
}

}  // namespace

QString PatternDialog::Caption() { return tr("パターン設定"); }

PatternDialog::PatternDialog(const QString& settingsFile, QWidget* parent)
    : FixedDialog(Caption(), kClientWidth, kClientHeight, kScreenLeft, kScreenTop, parent),
      m_settingsFile(settingsFile) {
  lblName = MakeLabel(this, "lblName", tr("名　　称"), TwipsToPixels(120, 240, 735, 255, this));
  txtName = new QLineEdit(this);
  txtName->setObjectName(QStringLiteral("txtName"));
  txtName->setGeometry(TwipsToPixels(960, 240, 3855, 270, this));
  txtName->setMaxLength(std::numeric_limits<int>::max());
  lblFrom = MakeLabel(this, "lblFrom", tr("コピー元"), TwipsToPixels(120, 720, 735, 255, this));
  txtFrom = MakeFolderBox(this, "txtFrom", TwipsToPixels(960, 720, 3855, 270, this));
  cmdFromRef = MakeButton(this, "cmdFromRef", tr("参照"), TwipsToPixels(4920, 720, 615, 255, this));
  lblTo = MakeLabel(this, "lblTo", tr("コピー先"), TwipsToPixels(120, 1080, 735, 255, this));
  txtTo = MakeFolderBox(this, "txtTo", TwipsToPixels(960, 1080, 3855, 270, this));
  cmdToRef = MakeButton(this, "cmdToRef", tr("参照"), TwipsToPixels(4920, 1080, 615, 255, this));
  // What a screen reader says of the name box (its label is spaced out for the eye), of the two
  // folder boxes, which cannot be typed into, and of the two 参照 buttons, which look alike.
  txtName->setAccessibleName(tr("名称"));
  cmdFromRef->setAccessibleName(tr("コピー元フォルダを参照"));
  cmdToRef->setAccessibleName(tr("コピー先フォルダを参照"));
  txtFrom->setAccessibleName(tr("コピー元フォルダ"));
  txtFrom->setAccessibleDescription(
      tr("参照ボタンで選ぶか、ファイルマネージャーからフォルダをドロップします"));
  txtTo->setAccessibleName(tr("コピー先フォルダ"));
  txtTo->setAccessibleDescription(txtFrom->accessibleDescription());
  // A folder dragged from a file manager fills a box as its 参照 button would.
  DialogControls::AcceptFolderDrops(txtFrom);
  DialogControls::AcceptFolderDrops(txtTo);
  chkSubFolder = MakeCheckBox(this, "chkSubFolder", tr("サブフォルダもコピーする"), false,
                              TwipsToPixels(960, 1560, 2655, 255, this));
  chkOverWrite = MakeCheckBox(this, "chkOverWrite", tr("更新されたファイルは上書きする"), true,
                              TwipsToPixels(960, 1920, 3255, 255, this));
  chkDelete = MakeCheckBox(this, "chkDelete", tr("削除されたファイルはコピー先からも削除する"), false,
                           TwipsToPixels(960, 2280, 4335, 255, this));
  OKButton = MakeButton(this, "OKButton", QStringLiteral("OK"), TwipsToPixels(3360, 2760, 1215, 375, this));
  CancelButton = MakeButton(this, "CancelButton", tr("ｷｬﾝｾﾙ"), TwipsToPixels(4680, 2760, 1215, 375, this));

  // The focus moves in the order of the controls; the read-only folder boxes take it too, so
  // that their paths can be selected and copied.
  QWidget* order[] = {txtName,      txtFrom,      cmdFromRef, txtTo,    cmdToRef,
                      chkSubFolder, chkOverWrite, chkDelete,  OKButton, CancelButton};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  connect(cmdFromRef, &QPushButton::clicked, this, [this] { PickFolder(lblFrom, txtFrom); });
  connect(cmdToRef, &QPushButton::clicked, this, [this] { PickFolder(lblTo, txtTo); });
  connect(OKButton, &QPushButton::clicked, this, &PatternDialog::OKButton_Click);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void PatternDialog::FillControls() {
  if (m_sectionName.isEmpty()) return;
  const DRAVU_IniFile::Pattern pattern = DRAVU_IniFile(m_settingsFile).GetPattern(m_sectionName);
  txtName->setText(pattern.name);
  // A folder path that the file could not give back whole is not offered for saving: saved, its
  // beginning would become a path of its own, naming another folder. The box stays empty, so that
  // OK asks for a folder.
  SetFolderText(txtFrom, pattern.from.IsWhole() ? pattern.from.text : QString());
  SetFolderText(txtTo, pattern.to.IsWhole() ? pattern.to.text : QString());
  chkSubFolder->setChecked(Common::ToCheckState(pattern.subFolder) == 1);
  chkOverWrite->setChecked(Common::ToCheckState(pattern.overWrite) == 1);
  chkDelete->setChecked(Common::ToCheckState(pattern.fileDelete) == 1);
}

void PatternDialog::PickFolder(const QLabel* label, QLineEdit* target) {
  if (const std::optional<QString> folder = WindowServices::PickFolder(this, label->text())) {
    SetFolderText(target, *folder);
  }
}

bool PatternDialog::CheckEntries() {
  using Common::RemoveSpaces;
  const QString name = RemoveSpaces(lblName->text());
  const QString from = RemoveSpaces(lblFrom->text());
  const QString to = RemoveSpaces(lblTo->text());
  const auto fail = [this](const QString& text, QWidget* focus) {
    Warn(text);
    focus->setFocus();
    return false;
  };

  if (TrimBlanks(txtName->text()).isEmpty()) return fail(tr("%1 を入力して下さい").arg(name), txtName);
  if (txtFrom->text().isEmpty()) return fail(tr("%1 を指定して下さい").arg(from), cmdFromRef);
  if (txtTo->text().isEmpty()) return fail(tr("%1 を指定して下さい").arg(to), cmdToRef);

  const QString upperFrom = Common::ToUpperSameLength(txtFrom->text());
  const QString upperTo = Common::ToUpperSameLength(txtTo->text());
  if (upperFrom == upperTo) {
    return fail(tr("%1 と %2 が同じです").arg(from, to), cmdFromRef);
  }
  if (chkSubFolder->isChecked() && upperTo.startsWith(Common::AddBackslash(upperFrom))) {
    //: %1 the check box "copy subfolders too" as it reads, %2 and %3 the labels of the destination
    //: and the source folder.
    return fail(tr("%1場合、%2 には %3 のサブフォルダは指定できません").arg(chkSubFolder->text(), to, from),
                cmdToRef);
  }
  return true;
}

bool PatternDialog::Save() {
  DRAVU_IniFile store(m_settingsFile);
  // A text that would not read back as it stands is refused before anything is written, so that a
  // refusal never leaves half a pattern in the file.
  const std::pair<const QLabel*, QString> texts[] = {
      {lblName, txtName->text()}, {lblFrom, txtFrom->text()}, {lblTo, txtTo->text()}};
  for (const auto& [label, text] : texts) {
    if (const QString refusal = DRAVU_IniFile::ValueRefusal(text); !refusal.isEmpty()) {
      Warn(WindowServices::SettingsWriteFailure(store.SettingsFilePath(),
                                                Common::RemoveSpaces(label->text()) + QStringLiteral(": ") + refusal));
      return false;
    }
  }
  if (m_sectionName.isEmpty()) {
    const std::optional<QString> key = store.NewSectionName();
    if (!key) {
      Warn(tr("これ以上パターンを追加できません"));
      return false;
    }
    m_sectionName = *key;
  }

  // The six settings in their order; the first write that fails stops the save.
  return WriteAll(store, {
                             [&] { store.SetBackupName(m_sectionName, txtName->text()); },
                             [&] { store.SetBackupFrom(m_sectionName, txtFrom->text()); },
                             [&] { store.SetBackupTo(m_sectionName, txtTo->text()); },
                             [&] { store.SetNeedsSubFolder(m_sectionName, chkSubFolder->isChecked()); },
                             [&] { store.SetNeedsOverWrite(m_sectionName, chkOverWrite->isChecked()); },
                             [&] { store.SetNeedsDelete(m_sectionName, chkDelete->isChecked()); },
                         });
}
