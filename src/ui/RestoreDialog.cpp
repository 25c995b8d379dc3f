/*
 * Lists the runs of one pattern's history, builds a checkable tree of the chosen point in time and
 * hands the checked part to RunRestore, which calls back into the dialog for questions, progress
 * and results. FillControls comes first: it creates the HistoryRestore that ShowPoint,
 * CheckEntries and Save work with. Choosing a run leads to ShowPoint, which fills the tree and,
 * until the user has picked a target, the default target too. The copy shares the thread with the
 * window, so CopyProgress lets events in now and then; a click or a close then sets m_stop, and
 * CopyProgress's return value passes that on.
 */
#include "RestoreDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

#include "Common.h"
#include "DRAVU_IniFile.h"
#include "DateTime.h"
#include "DialogControls.h"
#include "NativeText.h"
#include "RestoreRun.h"
#include "UiText.h"
#include "WindowServices.h"

namespace {

using DialogControls::MakeButton;
using DialogControls::MakeFolderBox;
using DialogControls::MakeLabel;
using DialogControls::SetFolderText;
using WindowServices::TwipsToPixels;

// Designed client area and its place on the screen, in twips.
constexpr int kClientWidth = 9000;
constexpr int kClientHeight = 6480;
constexpr int kScreenLeft = 1800;
constexpr int kScreenTop = 2400;
// The names a question or a warning lists at most; the rest are counted.
constexpr int kNamesShown = 10;
// How often the window takes in what the user does while a copy runs.
constexpr qint64 kEventsEveryMs = 50;

// The name column also carries each item's check state and, under Qt::UserRole, its path, so
// CheckedPaths needs no other column.
enum Column { kName, kSize, kTime };
// The designed width of the size column; a wider size text widens it.
constexpr int kSizeColumnTwips = 915;

// The two captions of CancelButton, which closes an idle dialog and stops a running copy;
// SetWorking swaps them.
const UiText kCancel{"RestoreDialog", QT_TRANSLATE_NOOP("RestoreDialog", "閉じる")};
const UiText kStop{"RestoreDialog", QT_TRANSLATE_NOOP("RestoreDialog", "中止")};

// `items` on lines of their own after `sentence` (a carriage return before each), the first
// kNamesShown of them, and how many more there are.
QString WithItems(const QString& sentence, const QStringList& items) {
  QString text = sentence;
  // Only the names are escaped: the carriage return before each is the separator and has to stay a
  // real one.
  for (qsizetype i = 0; i < items.size() && i < kNamesShown; ++i) text += u'\r' + Common::EscapeControls(items[i]);
  // With 12 items ten are named and the last line counts 2 more; with exactly 10 there is no such
  // line.
  if (items.size() > kNamesShown) {
    text += QCoreApplication::translate("RestoreDialog", "\r…ほか %1 個").arg(items.size() - kNamesShown);
  }
  return text;
}

// The text of a time in the tree: the program's general date-time text.
QString TimeText(std::int64_t seconds) { return DateTimes::GeneralText(DateTimes::FromUnixSeconds(seconds)); }

}  // namespace

QString RestoreDialog::Caption() { return tr("履歴から復元"); }

bool RestoreDialog::Offered(const QString& settingsFile, const QString& sectionName) {
  // The settings are opened anew at each call, and an empty history folder is what marks a pattern
  // without a history.
  return !DRAVU_IniFile(settingsFile).GetHistoryFolder(sectionName).isEmpty();
}

// Only builds and connects the controls; the list and the tree stay empty until FillControls runs.
RestoreDialog::RestoreDialog(const QString& settingsFile, const QString& sectionName, QWidget* parent)
    : FixedDialog(Caption(), kClientWidth, kClientHeight, kScreenLeft, kScreenTop, parent),
      m_settingsFile(settingsFile),
      m_sectionName(sectionName) {
  lblRuns = MakeLabel(this, "lblRuns", tr("復元する時点"), TwipsToPixels(120, 120, 2775, 255, this));
  lstRuns = new QListWidget(this);
  lstRuns->setObjectName(QStringLiteral("lstRuns"));
  lstRuns->setGeometry(TwipsToPixels(120, 420, 2775, 4335, this));
  lstRuns->setAccessibleName(tr("復元する時点"));
  lblFiles = MakeLabel(this, "lblFiles", tr("その時点のファイル (チェックしたものを復元します)"),
                       TwipsToPixels(3015, 120, 5865, 255, this));
  tvwFiles = new QTreeWidget(this);
  tvwFiles->setObjectName(QStringLiteral("tvwFiles"));
  tvwFiles->setGeometry(TwipsToPixels(3015, 420, 5865, 4335, this));
  tvwFiles->setAccessibleName(tr("その時点のファイル"));
  tvwFiles->setAccessibleDescription(tr("チェックしたファイルとフォルダを復元します"));
  tvwFiles->setHeaderLabels({tr("名前"), tr("サイズ"), tr("更新日時")});
  tvwFiles->setColumnWidth(kName, WindowServices::TwipsToPixelsX(2505, this));
  tvwFiles->setColumnWidth(kSize, WindowServices::TwipsToPixelsX(kSizeColumnTwips, this));
  tvwFiles->setUniformRowHeights(true);
  lblNotes = MakeLabel(this, "lblNotes", QString(), TwipsToPixels(120, 4845, 8760, 495, this));
  lblNotes->setWordWrap(true);
  lblNotes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblTarget = MakeLabel(this, "lblTarget", tr("復元先"), TwipsToPixels(120, 5430, 975, 255, this));
  txtTarget = MakeFolderBox(this, "txtTarget", TwipsToPixels(1200, 5430, 5640, 270, this));
  txtTarget->setAccessibleName(tr("復元先フォルダ"));
  cmdTargetRef = MakeButton(this, "cmdTargetRef", tr("参照"), TwipsToPixels(6945, 5430, 615, 255, this));
  cmdTargetSource =
      MakeButton(this, "cmdTargetSource", tr("コピー元"), TwipsToPixels(7665, 5430, 1215, 255, this));
  cmdTargetRef->setAccessibleName(tr("復元先フォルダを参照"));
  cmdTargetSource->setAccessibleName(tr("コピー元フォルダへ復元"));
  prgRestore = new QProgressBar(this);
  prgRestore->setObjectName(QStringLiteral("prgRestore"));
  prgRestore->setGeometry(TwipsToPixels(120, 5940, 6015, 255, this));
  // The bar counts in thousandths, the unit CopyProgress computes.
  prgRestore->setRange(0, 1000);
  prgRestore->setValue(0);
  prgRestore->setTextVisible(false);
  prgRestore->setAccessibleName(tr("復元の進み具合"));
  OKButton = MakeButton(this, "OKButton", tr("復元"), TwipsToPixels(6345, 5880, 1215, 375, this));
  CancelButton = MakeButton(this, "CancelButton", kCancel, TwipsToPixels(7665, 5880, 1215, 375, this));

  QWidget* order[] = {lstRuns, tvwFiles, txtTarget, cmdTargetRef, cmdTargetSource, OKButton, CancelButton};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  // Connected before the list is filled, so that the setCurrentRow(0) in FillControls shows the
  // first point by itself.
  connect(lstRuns, &QListWidget::currentRowChanged, this, &RestoreDialog::ShowPoint);
  connect(cmdTargetRef, &QPushButton::clicked, this, [this] {
    // A cancelled picker gives no folder and leaves m_targetChosen false, so the default target
    // goes on following the chosen run.
    if (const std::optional<QString> folder = WindowServices::PickFolder(this, lblTarget->text())) {
      SetFolderText(txtTarget, *folder);
      m_targetChosen = true;
    }
  });
  connect(cmdTargetSource, &QPushButton::clicked, this, [this] {
    // m_pattern is empty when FillControls could not read the pattern, and this button is still
    // enabled then.
    if (!m_pattern) return;
    SetFolderText(txtTarget, m_pattern->from);
    m_targetChosen = true;
  });
  connect(OKButton, &QPushButton::clicked, this, &RestoreDialog::OKButton_Click);
  connect(CancelButton, &QPushButton::clicked, this, [this] {
    // During a copy the click arrives from inside CopyProgress, so it only raises the flag and
    // leaves the ending to RunRestore.
    if (m_working) {
      m_stop = true;
    } else {
      reject();
    }
  });
}

RestoreDialog::~RestoreDialog() = default;

void RestoreDialog::closeEvent(QCloseEvent* event) {
  // A copy in progress is stopped after its current file; the dialog closes when it has ended.
  if (m_working) {
    // RunRestore is still on the stack here, as the event came in through CopyProgress; ignoring
    // it keeps the window in place until the copy has returned.
    m_stop = true;
    event->ignore();
    return;
  }
  FixedDialog::closeEvent(event);
}

void RestoreDialog::FillControls() {
  QString refusal;
  m_pattern = HistoryRestore::ReadPattern(DRAVU_IniFile(m_settingsFile), m_sectionName, refusal);
  if (!m_pattern) {
    OKButton->setEnabled(false);
    lblNotes->setText(refusal);
    Warn(refusal);
    return;
  }
  m_restore = std::make_unique<HistoryRestore>(*m_pattern);
  std::vector<HistoryRun> runs;
  QString failure;
  // A failure to list is told but does not end the method: whatever runs were found are still
  // offered, and an empty list is dealt with below.
  if (!m_restore->ListRuns(runs, failure)) Warn(failure);
  // Walked from the back, so that the newest run, the last in the vector, takes row 0.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    QString when = run->start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Runs that started in the same second would read alike: the first shows 02:30:00, the third
    // 02:30:00-3.
    if (run->sequence > 1) when += u'-' + QString::number(run->sequence);  // a later run of that second
    QString text = tr("%1 の前").arg(when);
    if (!run->recorded) text += tr(" (記録なし)");
    auto* item = new QListWidgetItem(text, lstRuns);
    // The run's name goes along as data because the row's text is made for reading; ChosenRun
    // hands this name to the restore.
    item->setData(Qt::UserRole, run->name);
  }
  if (lstRuns->count() == 0) {
    OKButton->setEnabled(false);
    lblNotes->setText(tr("履歴にはまだこのパターンの実行がありません"));
    return;
  }
  // Changes the current row from none to 0, which fires ShowPoint.
  lstRuns->setCurrentRow(0);
}

QString RestoreDialog::ChosenRun() const {
  const QListWidgetItem* item = lstRuns->currentItem();
  return item != nullptr ? item->data(Qt::UserRole).toString() : QString();
}

// The tree and the notes are cleared before anything can fail, so a point that cannot be read
// leaves an empty tree, which CheckEntries turns away, and not the files of the point shown
// before.
void RestoreDialog::ShowPoint() {
  tvwFiles->clear();
  lblNotes->clear();
  const QString run = ChosenRun();
  if (run.isEmpty() || !m_restore) return;
  // With the destination /mnt/b and a run named r1 the default is "/mnt/b-復元-r1", a folder beside
  // the destination. m_pattern has a value whenever m_restore exists, since FillControls makes the
  // one from the other.
  if (!m_targetChosen) SetFolderText(txtTarget, tr("%1-復元-%2").arg(m_pattern->to, run));
  PointInTime point;
  QString failure;
  const HistoryRestore::ReadResult read = m_restore->Read(run, point, failure);
  // Called before the result is looked at, so that the failing path releases too.
  m_restore->Release();
  if (read != HistoryRestore::ReadResult::Read) {
    lblNotes->setText(failure);
    Warn(failure);
    return;
  }
  if (!point.notes.isEmpty()) {
    lblNotes->setText(tr("注意: ") + Common::EscapeControls(point.notes.join(QStringLiteral(" / "))));
  }
  // A folder's entries follow it in the tree's order, so that its item is there before theirs.
  tvwFiles->setUpdatesEnabled(false);
  const QFontMetrics metrics(tvwFiles->font());
  int widestSize = 0;
  QHash<QByteArray, QTreeWidgetItem*> folders;
  for (const auto& [path, entry] : point.entries) {
    // "a/b/c.txt" is split into the parent key "a/b" and the name "c.txt"; a path without a slash
    // belongs at the top level.
    const std::size_t slash = path.rfind('/');
    // A folder not in the table gives a null parent, and the item then lands at the top level
    // under its last name alone.
    QTreeWidgetItem* parent =
        slash == std::string::npos ? nullptr : folders.value(QByteArray(path.data(), static_cast<qsizetype>(slash)));
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvwFiles);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    item->setText(kName, Common::EscapeControls(NativeText::FromNative(name)));
    // The path is kept in its own bytes: the text shown has been converted and escaped, so the
    // path could not be got back from it.
    item->setData(kName, Qt::UserRole, QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    Qt::ItemFlags flags = item->flags() | Qt::ItemIsUserCheckable;
    if (entry.kind == PointEntry::Kind::Folder) {
      // With this flag a folder with children takes its check state from them, and checking or
      // unchecking it does the same to them. CheckedPaths relies on this to tell whole folders
      // from partly checked ones.
      flags |= Qt::ItemIsAutoTristate;
      folders.insert(QByteArray(path.data(), static_cast<qsizetype>(path.size())), item);
    } else {
      item->setText(kSize, Common::DataSizeText(entry.size));
      item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
      widestSize = std::max(widestSize, metrics.horizontalAdvance(item->text(kSize)));
    }
    // An entry of unknown origin has its time left blank.
    if (entry.origin != PointEntry::Origin::Unknown) item->setText(kTime, TimeText(entry.mtimeSeconds));
    item->setFlags(flags);
    // A folder is checked before its children exist; one that stays empty keeps this state of its
    // own, so empty folders can be chosen too.
    item->setCheckState(kName, Qt::Checked);
  }
  // Every size shows whole, in folders not yet opened too ("1000 バイト", "1000 bytes"): the text
  // and the item's margins on either side, as the style gives them.
  const int textMargin = tvwFiles->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tvwFiles) + 1;
  // With a style margin of 2 the text margin is 3, so a widest text of 70 pixels asks for 76; the
  // designed width stays when it is larger.
  tvwFiles->setColumnWidth(
      kSize, std::max(WindowServices::TwipsToPixelsX(kSizeColumnTwips, this), widestSize + 2 * textMargin));
  tvwFiles->setUpdatesEnabled(true);
}

// A wholly checked folder is named by its own path and not entered. If "a" holds "a/x" and "a/y",
// both checked, the result is "a"; with "a/y" unchecked it is "a/x" alone, as a partly checked
// folder is entered but not named itself.
std::vector<std::string> RestoreDialog::CheckedPaths() const {
  std::vector<std::string> paths;
  // A std::function, since the lambda has to call itself by name for the children.
  const std::function<void(const QTreeWidgetItem*)> collect = [&](const QTreeWidgetItem* item) {
    switch (item->checkState(kName)) {
      case Qt::Checked:
        paths.push_back(item->data(kName, Qt::UserRole).toByteArray().toStdString());
        break;
      case Qt::PartiallyChecked:
        for (int i = 0; i < item->childCount(); ++i) collect(item->child(i));
        break;
      case Qt::Unchecked:
        break;
    }
  };
  for (int i = 0; i < tvwFiles->topLevelItemCount(); ++i) collect(tvwFiles->topLevelItem(i));
  return paths;
}

// Stops at the first thing amiss, so that one message comes at a time, and moves the focus to a
// control where it can be put right.
bool RestoreDialog::CheckEntries() {
  if (!m_restore || ChosenRun().isEmpty()) {
    Warn(tr("復元する時点を選択して下さい"));
    lstRuns->setFocus();
    return false;
  }
  if (CheckedPaths().empty()) {
    Warn(tr("復元するファイルを選択して下さい"));
    tvwFiles->setFocus();
    return false;
  }
  if (const QString refusal = m_restore->TargetRefusal(txtTarget->text(), true); !refusal.isEmpty()) {
    Warn(refusal);
    cmdTargetRef->setFocus();
    return false;
  }
  return true;
}

bool RestoreDialog::Save() {
  // The run, the paths and the target are taken from the controls once, before the copy begins.
  // The switch names each outcome and has no default, so that a compiler can warn when a new one
  // is added.
  switch (RunRestore(*m_restore, {ChosenRun(), CheckedPaths(), txtTarget->text(), true}, *this)) {
    case RestoreOutcome::Refused:
    case RestoreOutcome::Failed:
    case RestoreOutcome::Declined:
      return false;
    // A stopped or uncertain restore counts as done: files may be in the target already, so the
    // dialog does not stay open as if nothing had happened.
    case RestoreOutcome::Stopped:
    case RestoreOutcome::Restored:
    case RestoreOutcome::Uncertain:
      break;
  }
  return true;
}

bool RestoreDialog::Ask(const QString& sentence, const QStringList& items) {
  // Only a plain Yes lets the restore go on; any other answer counts as a refusal.
  return WindowServices::ShowMessage(this, WithItems(sentence, items), Caption(),
                                     WindowServices::Icon::Question, WindowServices::Buttons::YesNo,
                                     WindowServices::Answer::No) == WindowServices::Answer::Yes;
}

void RestoreDialog::CopyStarting() {
  SetWorking(true);
  // Not started: the first look at the events comes before the first file, so that the grey
  // controls and 中止 are on the screen however long that file takes, and a stop asked for at
  // once ends the copy before it.
  m_sinceEvents.invalidate();
}

bool RestoreDialog::CopyProgress(const RestoreProgress& p) {
  // Bytes measure the progress: 300 of 1200 gives 250. When the files are all empty their number
  // does instead, 1 of 4 giving 250 as well, and with nothing to copy the bar is full. Multiplying
  // before dividing matters, as the integer quotient alone would stay 0 until the end.
  const std::uint64_t done = p.totalBytes > 0 ? p.bytes * 1000 / p.totalBytes
                                              : (p.totalFiles > 0 ? p.files * 1000 / p.totalFiles : 1000);
  prgRestore->setValue(static_cast<int>(done));
  prgRestore->setFormat(tr("%1/%2 ファイル").arg(p.files).arg(p.totalFiles));
  if (!m_sinceEvents.isValid() || m_sinceEvents.elapsed() >= kEventsEveryMs) {
    QCoreApplication::processEvents();
    // Restarted after the events, so that the time spent on them does not count towards the next
    // interval.
    m_sinceEvents.start();
  }
  // Read after the events have been handled, so a stop clicked just now takes effect with this
  // very call.
  return !m_stop;
}

void RestoreDialog::ShowList(const QString& sentence, const QStringList& items) {
  Warn(WithItems(sentence, items));
}

void RestoreDialog::ShowStopped(const QString& target) {
  Warn(tr("復元を中止しました。%1 には途中までしか復元していません").arg(target));
}

void RestoreDialog::ShowDone(const QString& text) {
  WindowServices::ShowMessage(this, text, Caption(), WindowServices::Icon::Information,
                              WindowServices::Buttons::Ok);
}

QString RestoreDialog::NotExact() const {
  // The text opens with its own full stop, so it must follow a sentence that has none.
  return tr("。注意に書いた理由により、その時点のとおりとは限りません");
}

void RestoreDialog::SetWorking(bool working) {
  m_working = working;
  // Cleared at both ends of a copy, so that a stop asked for in one copy cannot end the next
  // before its first file.
  m_stop = false;
  // CancelButton is left out, as it has to stay usable to stop the copy.
  for (QWidget* control : std::initializer_list<QWidget*>{lstRuns, tvwFiles, cmdTargetRef, cmdTargetSource, OKButton}) {
    control->setEnabled(!working);
  }
  prgRestore->setTextVisible(working);
  // Set back only at the start; after a copy the bar stays where it ended.
  if (working) prgRestore->setValue(0);
  CancelButton->setText(working ? kStop : kCancel);
}
