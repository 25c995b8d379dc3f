#include "MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFocusFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include "AdvancedDialog.h"
#include "BackupRun.h"
#include "Common.h"
#include "DRAVU_IniFile.h"
#include "MonitorAutostart.h"
#include "PatternDialog.h"
#include "PatternDrive.h"
#include "PatternRows.h"
#include "RestoreDialog.h"
#include "RunJournal.h"
#include "RunLogView.h"
#include "RunState.h"
#include "ScheduleDialog.h"
#include "ScreenPacer.h"
#include "UiText.h"
#include "Version.h"
#include "WindowServices.h"

namespace {

using WindowServices::TwipsToPixels;

// Designed client area, in twips.
constexpr int kClientWidth = 6615;
constexpr int kClientHeight = 4905;
// At the minimum height the run log is this high, in twips.
constexpr int kMinLogHeight = 16;
// The steps of the progress bar's scale.
constexpr int kProgressSteps = 10000;

// A status bar text that shows as much of itself as its width holds, cut with an ellipsis at its
// end, and whole in its tool tip.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // Keeps the whole text apart, since the label itself holds only what Elide left of it. Every
  // resize cuts anew from m_whole, so a wider bar brings the end back.
  void SetWholeText(const QString& text) {
    m_whole = text;
    setToolTip(text);
    setAccessibleDescription(text);
    Elide();
  }
  // A minimum width of 0 lets the status bar shrink the label; QLabel's own hint would make a long
  // summary keep the window wide.
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Elide();
  }

 private:
  void Elide() { setText(fontMetrics().elidedText(m_whole, Qt::ElideRight, contentsRect().width())); }

  QString m_whole;
};

// The failure question's offer, and the status bar's word for a run the user stopped.
const UiText kSameForRest{"MainForm", QT_TRANSLATE_NOOP("MainForm", "この実行では以降も同じように処理する")};
const UiText kRunStopped{"MainForm", QT_TRANSLATE_NOOP("MainForm", "実行を中止しました")};
// What a screen reader calls the status line: its name, and with what it shows.
const UiText kStatusName{"MainForm", QT_TRANSLATE_NOOP("MainForm", "状態")};
//: %1 what the status line shows, such as "12/345".
const UiText kStatusNameWithText{"MainForm", QT_TRANSLATE_NOOP("MainForm", "状態: %1")};

// "1:05" or "2:01:05": a time to come, to the second.
QString Clock(double seconds) {
  // Rounds to the nearest second first, so 59.6 becomes 60 and reads 1:00. 65 reads 1:05; 7265
  // gives the minutes 1:05, padded to 01:05 behind 2 hours: 2:01:05.
  const auto whole = static_cast<qint64>(seconds + 0.5);
  const QString minutes = QStringLiteral("%1:%2").arg((whole / 60) % 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
  if (whole < 3600) return minutes;
  return QStringLiteral("%1:%2").arg(whole / 3600).arg(minutes.rightJustified(5, u'0'));
}

// Returns the widget in its concrete type, so that creating, naming and placing it fit into one
// assignment. The geometry is relative to the widget's parent.
template <typename Widget>
Widget* Named(Widget* widget, const char* name, QRect geometry) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

QAction* NamedAction(QAction* action, const char* name) {
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

}  // namespace

QString MainForm::AppTitle() { return QString::fromLatin1(Version::kAppTitle); }

MainForm::MainForm(const QString& settingsFile, QWidget* parent)
    : QMainWindow(parent),
      m_settingsFile(settingsFile),
      m_pacer(new ScreenPacer(this)),
      m_stateWatcher(new QFileSystemWatcher(this)) {
  setWindowTitle(AppTitle());
  setWindowIcon(WindowServices::ProgramIcon());
  setFont(WindowServices::GothicFont());
  m_client = new QWidget(this);
  m_client->setObjectName(QStringLiteral("client"));
  setCentralWidget(m_client);
  BuildControls();
  BuildStatusBar();
  BuildMenus();
  FrameFocusedList();
  ConnectCommands();

  // The client area gets its designed size; the frame and the menu bar come around it.
  const QSize designed(WindowServices::TwipsToPixelsX(kClientWidth, this),
                       WindowServices::TwipsToPixelsY(kClientHeight, this));
  m_client->resize(designed);
  resize(designed.width(),
         designed.height() + menuBar()->heightForWidth(designed.width()) + statusBar()->sizeHint().height());
  m_client->installEventFilter(this);
  Form_Load();
}

void MainForm::BuildControls() {
  QWidget* client = m_client;
  lblPattern =
      Named(new QLabel(tr("パターンリスト"), client), "lblPattern", TwipsToPixels(120, 120, 1455, 255, this));
  lstPattern = Named(new QListWidget(client), "lstPattern", TwipsToPixels(120, 360, 5175, 1860, this));
  lstPattern->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lstPattern->setSortingEnabled(false);
  lstPattern->setUniformItemSizes(true);
  lstPattern->setAccessibleName(tr("パターンリスト"));
  lstPattern->setAccessibleDescription(tr("バックアップのパターン。実行するものを選択します"));
  lstPattern->setItemDelegate(new PatternRows::Delegate(lstPattern));

  Frame1 = Named(new QWidget(client), "Frame1", TwipsToPixels(5520, 240, 975, 2055, this));
  Frame1->setFont(WindowServices::ProportionalGothicFont());
  cmdAdd = Named(new QPushButton(tr("追加"), Frame1), "cmdAdd", TwipsToPixels(0, 0, 975, 375, this));
  cmdUpdate = Named(new QPushButton(tr("修正"), Frame1), "cmdUpdate", TwipsToPixels(0, 480, 975, 375, this));
  cmdDelete = Named(new QPushButton(tr("削除"), Frame1), "cmdDelete", TwipsToPixels(0, 960, 975, 375, this));
  cmdExec = Named(new QPushButton(tr("実行"), Frame1), "cmdExec", TwipsToPixels(0, 1680, 975, 375, this));

  lstResult = Named(new RunLogView(client), "lstResult", TwipsToPixels(120, 2400, 6375, 2040, this));
  lstResult->setAccessibleName(tr("実行ログ"));
  lstResult->setAccessibleDescription(tr("実行が行った操作が 1 行ずつ、新しいものが最後に並びます"));
  lblStatus = Named(new QLabel(client), "lblStatus", TwipsToPixels(120, 4440, 6375, 375, this));
  lblStatus->setAccessibleName(kStatusName);
  // The status line never changes its size; fixed, a new text asks no layout of its container.
  lblStatus->setFixedSize(lblStatus->size());

  QWidget* order[] = {lstPattern, cmdAdd, cmdUpdate, cmdDelete, cmdExec, lstResult};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void MainForm::BuildStatusBar() {
  // Below the client area: the progress of the copies on the left while a pattern copies, the
  // last pattern's summary on the right. The status line above keeps its place and its texts.
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("statusBar"));
  bar->setSizeGripEnabled(true);
  // Each takes the whole bar in its turn: the progress while a pattern copies, else the summary.
  prgCopy = new QProgressBar(bar);
  prgCopy->setObjectName(QStringLiteral("prgCopy"));
  // A fixed scale instead of bytes: the bar counts in int, which a total above 2 GB would
  // overflow.
  prgCopy->setRange(0, kProgressSteps);
  prgCopy->setTextVisible(true);
  prgCopy->setAccessibleName(tr("コピーの進み具合"));
  prgCopy->hide();
  bar->addWidget(prgCopy, 1);
  auto* summary = new ElidedLabel(bar);
  summary->setObjectName(QStringLiteral("lblSummary"));
  // Without this a summary that looks like markup would be shown as rich text.
  summary->setTextFormat(Qt::PlainText);
  summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  summary->setAccessibleName(tr("最後のパターンの要約"));
  lblSummary = summary;
  bar->addWidget(lblSummary, 1);
}

void MainForm::BuildMenus() {
  QMenu* mnuFile = menuBar()->addMenu(tr("ファイル(&F)"));
  mnuFile->setObjectName(QStringLiteral("mnuFile"));
  mnuLogFolder = NamedAction(mnuFile->addAction(tr("実行ログのフォルダを開く(&L)")), "mnuLogFolder");
  mnuFileSep1 = NamedAction(mnuFile->addSeparator(), "mnuFileSep1");
  mnuEnd = NamedAction(mnuFile->addAction(tr("終了(&X)")), "mnuEnd");
  QMenu* mnuPattern = menuBar()->addMenu(tr("パターン(&P)"));
  mnuPattern->setObjectName(QStringLiteral("mnuPattern"));
  mnuPatternAdd = NamedAction(mnuPattern->addAction(tr("追加(&A)...")), "mnuPatternAdd");
  mnuPatternUpdate = NamedAction(mnuPattern->addAction(tr("修正(&U)...")), "mnuPatternUpdate");
  mnuPatternDelete = NamedAction(mnuPattern->addAction(tr("削除(&D)...")), "mnuPatternDelete");
  mnuPatternAdvanced = NamedAction(mnuPattern->addAction(tr("詳細設定(&S)...")), "mnuPatternAdvanced");
  mnuPatternSchedule = NamedAction(mnuPattern->addAction(tr("自動実行(&M)...")), "mnuPatternSchedule");
  mnuPatternRestore = NamedAction(mnuPattern->addAction(tr("履歴から復元(&R)...")), "mnuPatternRestore");
  mnuSep1 = NamedAction(mnuPattern->addSeparator(), "mnuSep1");
  mnuPatternExec = NamedAction(mnuPattern->addAction(tr("実行(&E)")), "mnuPatternExec");
  mnuPatternPreview = NamedAction(mnuPattern->addAction(tr("プレビュー(&V)")), "mnuPatternPreview");
  mnuPatternStop = NamedAction(mnuPattern->addAction(tr("停止(&T)")), "mnuPatternStop");
  mnuPatternStop->setShortcut(QKeySequence(Qt::Key_Escape));
  mnuPatternStop->setShortcutContext(Qt::WindowShortcut);
  mnuPatternStop->setEnabled(false);
  QMenu* mnuHelp = menuBar()->addMenu(tr("ヘルプ(&H)"));
  mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
  mnuVersion = NamedAction(mnuHelp->addAction(tr("バージョン情報(&A)...")), "mnuVersion");
}

void MainForm::FrameFocusedList() {
  // The list that has the keyboard focus is framed in the highlight colour, whatever the style
  // draws for its rows: an empty list, or one without a current row, would show nothing else.
  m_focusFrame = new QFocusFrame(m_client);
  m_focusFrame->setObjectName(QStringLiteral("focusFrame"));
  QPalette framePalette = m_focusFrame->palette();
  framePalette.setBrush(QPalette::WindowText, framePalette.brush(QPalette::Highlight));
  m_focusFrame->setPalette(framePalette);
  m_focusFollower = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    m_focusFrame->setWidget(now == lstPattern || now == lstResult ? now : nullptr);
  });
}

void MainForm::ConnectCommands() {
  // The state file is replaced on every write, which ends a watch on the file: its folder tells.
  const auto runStateChanged = [this] {
    WatchRunState();
    if (!m_running) ShowRuns();
  };
  connect(m_stateWatcher, &QFileSystemWatcher::directoryChanged, this, runStateChanged);
  connect(m_stateWatcher, &QFileSystemWatcher::fileChanged, this, runStateChanged);
  connect(cmdAdd, &QPushButton::clicked, this, &MainForm::AddCommand);
  connect(mnuPatternAdd, &QAction::triggered, this, &MainForm::AddCommand);
  connect(cmdUpdate, &QPushButton::clicked, this, &MainForm::EditCommand);
  connect(mnuPatternUpdate, &QAction::triggered, this, &MainForm::EditCommand);
  connect(lstPattern, &QListWidget::itemDoubleClicked, this, [this] {
    if (!m_running) EditCommand();
  });
  connect(cmdDelete, &QPushButton::clicked, this, &MainForm::DeleteCommand);
  connect(mnuPatternDelete, &QAction::triggered, this, &MainForm::DeleteCommand);
  connect(cmdExec, &QPushButton::clicked, this, &MainForm::RunCommand);
  connect(mnuPatternExec, &QAction::triggered, this, &MainForm::RunCommand);
  connect(mnuPatternPreview, &QAction::triggered, this, &MainForm::PreviewCommand);
  connect(mnuPatternStop, &QAction::triggered, this, &MainForm::StopCommand);
  connect(mnuPatternAdvanced, &QAction::triggered, this, &MainForm::AdvancedCommand);
  connect(mnuPatternSchedule, &QAction::triggered, this, &MainForm::ScheduleCommand);
  connect(mnuPatternRestore, &QAction::triggered, this, &MainForm::RestoreCommand);
  connect(lstPattern, &QListWidget::itemSelectionChanged, this, &MainForm::UpdateAdvancedCommand);
  connect(mnuLogFolder, &QAction::triggered, this, &MainForm::OpenLogFolder);
  connect(mnuEnd, &QAction::triggered, this, &QWidget::close);
  connect(mnuVersion, &QAction::triggered, this, &MainForm::ShowVersion);
}

MainForm::~MainForm() {
  // The controls go in ~QWidget, after this destructor: the focus that leaves them then must not
  // reach a handler of a MainForm that is no more.
  disconnect(m_focusFollower);
}

// Takes the distances that Form_Resize keeps from the designed arrangement, so the client must
// still have its designed size here. In twips, before the conversion to pixels: the button frame
// starts 6615 - 5520 = 1095 from the right edge, and the pattern list ends 6615 - 5295 = 1320 from
// it.
void MainForm::Form_Load() {
  const int width = m_client->width();
  const int height = m_client->height();
  m_frameFromRight = width - Frame1->x();
  // QRect::right() is x + width - 1, so the further 1 taken off gives the true gap to the edge;
  // the same goes for bottom() below.
  m_patternListFromRight = width - lstPattern->geometry().right() - 1;
  m_statusFromBottom = height - lblStatus->y();
  m_logFromRight = width - lstResult->geometry().right() - 1;
  m_logFromBottom = height - lstResult->geometry().bottom() - 1;
  // The smallest width is 1095 + 1455 = 2550 twips, which leaves the pattern list 2550 - 1320 -
  // 120 = 1110 wide, so its width stays positive.
  m_minClientWidth = m_frameFromRight + lblPattern->width();
  // In twips 2400 + 16 + 465 = 2881: the log keeps its top and its gap to the bottom and gives up
  // nearly all its height.
  m_minClientHeight = lstResult->y() + WindowServices::TwipsToPixelsY(kMinLogHeight, this) + m_logFromBottom;
  m_client->setMinimumSize(m_minClientWidth, m_minClientHeight);
}

// Keeps the distances to the right and bottom edges. Both lists take up a change in width, while a
// change in height goes to the log alone.
void MainForm::Form_Resize() {
  if (!(windowState() & Qt::WindowMinimized)) {
    // The client area never becomes smaller than its minimum, a minimized window aside.
    const QSize client = m_client->size();
    // The window grows by what the client lacks, since the parts around the client keep their
    // size.
    if (client.width() < m_minClientWidth) resize(width() + m_minClientWidth - client.width(), height());
    if (client.height() < m_minClientHeight) resize(width(), height() + m_minClientHeight - client.height());
  }
  // Read only now, because the resizes above may have changed the client and come back here
  // through eventFilter.
  const int width = m_client->width();
  const int height = m_client->height();
  Frame1->move(width - m_frameFromRight, Frame1->y());
  lstPattern->resize(width - m_patternListFromRight - lstPattern->x(), lstPattern->height());
  lblStatus->move(lblStatus->x(), height - m_statusFromBottom);
  lstResult->resize(width - m_logFromRight - lstResult->x(), height - m_logFromBottom - lstResult->y());
}

bool MainForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && !m_activated) {
    RefreshPatternList();
    m_activated = true;
    // Once the window is on screen, not inside its activation.
    QTimer::singleShot(0, this, &MainForm::ShowFailedScheduledRuns);
  } else if (event->type() == QEvent::WindowActivate && !m_running) {
    // The monitor may have run patterns meanwhile.
    ShowRuns();
  }
  return QMainWindow::event(event);
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_client && event->type() == QEvent::Resize) Form_Resize();
  return QMainWindow::eventFilter(watched, event);
}

// Closes at once when no run is on. During a run a Yes becomes a request to stop, and RunSelected,
// still on the stack, calls close() again after RunBackup has returned.
void MainForm::closeEvent(QCloseEvent* event) {
  if (!m_running) {
    event->accept();
    return;
  }
  // A run in progress stops after its current file; the window closes when it has ended.
  event->ignore();
  // A stop is already on its way, so no second question is asked.
  if (m_stopRequested) return;
  if (Ask(tr("バックアップを実行中です。処理を中止して終了しますか？"), AppTitle(), Icon::Question,
          Buttons::YesNo, Answer::No) == Answer::Yes) {
    m_stopRequested = true;
    m_closeAfterRun = true;
  }
}

void MainForm::RefreshPatternList() {
  lstPattern->setFocus();
  lstPattern->clear();
  {
    // One reading of the file for the whole list, so that listing takes time in proportion to its
    // size.
    const DRAVU_IniFile::PatternList list = DRAVU_IniFile(m_settingsFile).GetPatternList(m_patterns);
    m_sectionKeys = list.keys;
    lstPattern->addItems(list.names);
  }
  ShowRuns();
  cmdUpdate->setEnabled(lstPattern->count() > 0);
  cmdDelete->setEnabled(cmdUpdate->isEnabled());
  cmdExec->setEnabled(cmdUpdate->isEnabled());
  mnuPatternUpdate->setEnabled(cmdUpdate->isEnabled());
  mnuPatternDelete->setEnabled(cmdDelete->isEnabled());
  mnuPatternExec->setEnabled(cmdExec->isEnabled());
  mnuPatternPreview->setEnabled(cmdExec->isEnabled());
  UpdateAdvancedCommand();
}

void MainForm::UpdateAdvancedCommand() {
  mnuPatternAdvanced->setEnabled(!m_running && SelectedRows().size() == 1);
  mnuPatternSchedule->setEnabled(mnuPatternAdvanced->isEnabled());
  mnuPatternRestore->setEnabled(mnuPatternAdvanced->isEnabled() && m_sectionKeys &&
                                RestoreDialog::Offered(m_settingsFile, m_sectionKeys->value(SelectedRows().front())));
}

// Walks the rows from top to bottom, so the result is ascending in whatever order the user
// selected them.
QList<int> MainForm::SelectedRows() const {
  QList<int> rows;
  for (int row = 0; row < lstPattern->count(); ++row) {
    if (lstPattern->item(row)->isSelected()) rows.append(row);
  }
  return rows;
}

void MainForm::Warn(const QString& text) {
  WindowServices::ShowMessage(this, text, AppTitle(), Icon::Exclamation, Buttons::Ok);
}

void MainForm::AddCommand() {
  if (m_running) return;
  PatternDialog dialog(m_settingsFile);
  if (!dialog.ShowDialog(this)) return;
  RefreshPatternList();
  // The new pattern is selected, so that the commands for one pattern act on it at once.
  if (m_sectionKeys) {
    const qsizetype row = m_sectionKeys->indexOf(dialog.SectionName());
    if (row >= 0 && row < lstPattern->count()) {
      lstPattern->setCurrentRow(static_cast<int>(row), QItemSelectionModel::ClearAndSelect);
    }
  }
}

// Gives the row, or warns with the text that fits the case and gives nullopt, so callers return
// without a message of their own. The focus moves after the box has closed and so lands on the
// list.
std::optional<int> MainForm::OneSelectedRow(const QString& none, const QString& several) {
  const QList<int> rows = SelectedRows();
  if (rows.size() == 1) return rows.front();
  Warn(rows.isEmpty() ? none : several);
  lstPattern->setFocus();
  return std::nullopt;
}

void MainForm::EditCommand() {
  if (m_running) return;
  const std::optional<int> selected =
      OneSelectedRow(tr("修正するパターンを選択して下さい"), tr("修正するパターンを1つだけ選択して下さい"));
  if (!selected) return;
  const int row = *selected;
  {
    const QString key = m_sectionKeys->at(row);
    const QString to = DRAVU_IniFile(m_settingsFile).GetBackupTo(key);
    PatternDialog dialog(m_settingsFile);
    dialog.SetSectionName(key);
    if (dialog.ShowDialog(this)) {
      // Another destination is on another drive, or on none.
      DRAVU_IniFile store(m_settingsFile);
      if (store.GetBackupTo(key) != to) {
        if (const QString error = PatternDrive::Remember(store, key, true); !error.isEmpty()) {
          Warn(WindowServices::SettingsWriteFailure(store.SettingsFilePath(), error));
        }
      }
      RefreshPatternList();
    }
  }
  if (row < lstPattern->count()) lstPattern->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void MainForm::DeleteCommand() {
  if (m_running) return;
  const std::optional<int> selected =
      OneSelectedRow(tr("削除するパターンを選択して下さい"), tr("削除するパターンを1つだけ選択して下さい"));
  if (!selected) return;
  const int row = *selected;
  const QString question = tr("[%1] を削除します").arg(lstPattern->item(row)->text());
  if (WindowServices::ShowMessage(this, question, AppTitle(), Icon::Question, Buttons::YesNo, Answer::No) !=
      Answer::Yes) {
    return;
  }
  QString error;
  QString settingsPath;
  {
    DRAVU_IniFile store(m_settingsFile);
    store.RemoveSection(m_sectionKeys->at(row));
    error = store.LastWriteError();
    settingsPath = store.SettingsFilePath();
  }
  // A pattern added later gets this key again: it must not inherit these runs.
  if (error.isEmpty()) RunState(m_settingsFile).Forget(m_sectionKeys->at(row));
  RefreshPatternList();
  if (!error.isEmpty()) Warn(WindowServices::SettingsWriteFailure(settingsPath, error));
  UpdateAutostart();
}

void MainForm::AdvancedCommand() {
  if (m_running) return;
  const QList<int> rows = SelectedRows();
  // No warning is needed: the menu entry is enabled for exactly one selected row.
  if (rows.size() != 1) return;
  const int row = rows.front();
  AdvancedDialog dialog(m_settingsFile, m_sectionKeys->at(row));
  dialog.ShowDialog(this);
  // The pattern's name and place are unchanged: the list stays as it is, its row selected.
  if (row < lstPattern->count()) lstPattern->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
  // The dialog may have changed the history settings, so the offer to restore is asked for again;
  // selecting the same row sends no signal that would do it.
  UpdateAdvancedCommand();
}

void MainForm::ScheduleCommand() {
  if (m_running) return;
  const QList<int> rows = SelectedRows();
  if (rows.size() != 1) return;
  const int row = rows.front();
  ScheduleDialog dialog(m_settingsFile, m_sectionKeys->at(row));
  if (dialog.ShowDialog(this)) {
    UpdateAutostart();
    RefreshPatternList();
  }
  if (row < lstPattern->count()) lstPattern->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
  UpdateAdvancedCommand();
}

void MainForm::UpdateAutostart() {
  if (m_monitorProgram.isEmpty()) return;
  const MonitorAutostart::Outcome outcome = MonitorAutostart::Update(m_monitorProgram, m_settingsFile);
  if (!outcome.error.isEmpty()) {
    Warn(tr("自動実行をログイン時に始めるための設定を書き込めませんでした: %1").arg(outcome.error));
  }
  // The monitor starts now, not only at the next login; one that runs already keeps the watch.
  // The folder of its state is made first, so that the list follows its runs from the start.
  if (outcome.scheduled) QDir().mkpath(QFileInfo(RunState::FileFor(m_settingsFile)).absolutePath());
  if (outcome.scheduled && !MonitorAutostart::StartMonitor(m_monitorProgram, m_settingsFile)) {
    Warn(tr("自動実行を始められませんでした: %1").arg(m_monitorProgram));
  }
}

void MainForm::WatchRunState() {
  const QString file = RunState::FileFor(m_settingsFile);
  const QString folder = QFileInfo(file).absolutePath();
  if (!m_stateWatcher->directories().contains(folder) && QFileInfo(folder).isDir()) m_stateWatcher->addPath(folder);
  if (!m_stateWatcher->files().contains(file) && QFileInfo::exists(file)) m_stateWatcher->addPath(file);
}

void MainForm::ShowRuns() {
  WatchRunState();
  if (!m_sectionKeys) return;
  const std::vector<DRAVU_IniFile::Pattern>& patterns = m_patterns;
  const std::vector<RunState::Pattern> states = RunState(m_settingsFile).Get(*m_sectionKeys);
  const QDateTime now = QDateTime::currentDateTime();
  for (int row = 0; row < lstPattern->count() && static_cast<std::size_t>(row) < patterns.size(); ++row) {
    const auto at = static_cast<std::size_t>(row);
    PatternRows::SetRuns(lstPattern->item(row), PatternRows::RunsText(patterns[at], states[at], now));
  }
}

void MainForm::ShowFailedScheduledRuns() {
  if (!m_sectionKeys || !QFileInfo::exists(RunState::FileFor(m_settingsFile))) return;
  RunState state(m_settingsFile);
  const QDateTime since = state.WindowOpened();
  const std::vector<RunState::Pattern> states = state.Get(*m_sectionKeys);
  QStringList failed;
  for (int row = 0; row < lstPattern->count() && static_cast<std::size_t>(row) < states.size(); ++row) {
    const RunState::Pattern& run = states[static_cast<std::size_t>(row)];
    const bool bad = run.lastResult != RunState::Result::Completed && run.lastResult != RunState::Result::DriveAbsent &&
                     run.lastResult != RunState::Result::None;
    if (run.lastScheduled && bad && (!since.isValid() || run.lastRun > since)) {
      failed.append(tr("%1: %2 %3")
                        .arg(Common::EscapeControls(lstPattern->item(row)->text()),
                             run.lastRun.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                             PatternRows::ResultText(run.lastResult)));
    }
  }
  state.SetWindowOpened(QDateTime::currentDateTime());
  if (failed.isEmpty()) return;
  const QString text = tr("前回ウィンドウを開いてから、次の自動実行は完了しませんでした") + u'\n' + failed.join(u'\n') +
                       u'\r' + tr("実行ログのフォルダを開きますか？");
  if (WindowServices::ShowMessage(this, text, AppTitle(), Icon::Exclamation, Buttons::YesNo, Answer::No) ==
      Answer::Yes) {
    OpenLogFolder();
  }
}

void MainForm::RestoreCommand() {
  // An enabled entry means that UpdateAdvancedCommand found one selected row and its key, which
  // the next line relies on.
  if (m_running || !mnuPatternRestore->isEnabled()) return;
  RestoreDialog dialog(m_settingsFile, m_sectionKeys->at(SelectedRows().front()));
  dialog.ShowDialog(this);
}

void MainForm::OpenLogFolder() {
  const QString folder = RunJournal::Folder();
  // Creates the folder when it does not exist yet, so that there is something to open; one that
  // exists counts as success.
  if (!QDir().mkpath(folder)) {
    Warn(tr("%1 を作成できませんでした").arg(folder));
    return;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
    Warn(tr("%1 を開けませんでした").arg(folder));
  }
}

void MainForm::RunCommand() { RunSelected(false); }

void MainForm::PreviewCommand() { RunSelected(true); }

void MainForm::RunSelected(bool preview) {
  if (m_running) return;
  m_running = true;
  m_stopRequested = false;
  LockCommands();
  UpdateAdvancedCommand();
  mnuPatternStop->setEnabled(true);
  SetSummary(QString());
  m_pacer->SetActive(true);
  RunOptions options;
  options.settingsFile = m_settingsFile;
  options.dryRun = preview;
  options.markPreview = preview;
  options.confirmMassDeletion = true;
  const RunResult result = RunBackup(*this, options);
  m_pacer->SetActive(false);
  EndProgress();
  // A stop the run's summary does not tell (it came after the last pattern's) is said here.
  if (m_stopRequested && result.outcome == RunOutcome::Aborted && !result.stopped) SetSummary(kRunStopped);
  mnuPatternStop->setEnabled(false);
  UnlockCommands();
  m_running = false;
  UpdateAdvancedCommand();
  ShowRuns();
  m_stopRequested = false;
  if (m_closeAfterRun) {
    m_closeAfterRun = false;
    close();
  }
}

// Raises the flag and interrupts nothing itself; RunSelected clears it once the run has returned.
void MainForm::StopCommand() {
  if (m_running) m_stopRequested = true;
}

// Remembers every state before disabling, because some commands are already off when the list is
// empty. UnlockCommands reads the states by position, so the four buttons must stay ahead of the
// five actions, in the same order in both methods.
void MainForm::LockCommands() {
  const QList<QObject*> commands = {cmdAdd,           cmdUpdate,        cmdDelete,      cmdExec,
                                    mnuPatternAdd,    mnuPatternUpdate, mnuPatternDelete, mnuPatternExec,
                                    mnuPatternPreview};
  m_lockedStates.clear();
  for (QObject* command : commands) {
    if (auto* button = qobject_cast<QPushButton*>(command)) {
      m_lockedStates.append(button->isEnabled());
      button->setEnabled(false);
    } else if (auto* action = qobject_cast<QAction*>(command)) {
      m_lockedStates.append(action->isEnabled());
      action->setEnabled(false);
    }
  }
}

// Puts the states back by position: cmdAdd is 0, cmdExec 3, mnuPatternAdd 4 + 0 = 4 and
// mnuPatternPreview 4 + 4 = 8. A state that was not recorded counts as enabled.
void MainForm::UnlockCommands() {
  const QList<QPushButton*> buttons = {cmdAdd, cmdUpdate, cmdDelete, cmdExec};
  const QList<QAction*> actions = {mnuPatternAdd, mnuPatternUpdate, mnuPatternDelete, mnuPatternExec,
                                   mnuPatternPreview};
  for (qsizetype i = 0; i < buttons.size(); ++i) buttons[i]->setEnabled(m_lockedStates.value(i, true));
  for (qsizetype i = 0; i < actions.size(); ++i) {
    actions[i]->setEnabled(m_lockedStates.value(buttons.size() + i, true));
  }
}

void MainForm::ShowVersion() {
  const QString text =
      AppTitle() + u'\r' +
      QStringLiteral("Version %1.%2.%3").arg(Version::kMajor).arg(Version::kMinor).arg(Version::kRevision) +
      u'\r' + QString::fromUtf8(Version::kCopyright);
  WindowServices::ShowMessage(this, text, tr("%1 のバージョン情報").arg(AppTitle()), Icon::None, Buttons::Ok);
}

int MainForm::PatternRowCount() const { return lstPattern->count(); }

// A row outside the list has a null item and counts as not selected; PatternRowText gives an empty
// text for it.
bool MainForm::IsPatternRowSelected(int row) const {
  const QListWidgetItem* item = lstPattern->item(row);
  return item != nullptr && item->isSelected();
}

QString MainForm::PatternRowText(int row) const {
  const QListWidgetItem* item = lstPattern->item(row);
  return item != nullptr ? item->text() : QString();
}

void MainForm::FocusPatternList() { lstPattern->setFocus(); }

void MainForm::ShowStatus(const QString& text) {
  lblStatus->setText(text);
  // The name a screen reader reads says what the line shows, as the line does.
  lblStatus->setAccessibleName(text.isEmpty() ? kStatusName.Text() : kStatusNameWithText.arg(text));
  m_pacer->NoteChange();
  m_pacer->PaintIfDue();
}

void MainForm::AppendLog(const QString& text) {
  // A control character in a name (a line break, ESC) is shown as its escape, so that every entry
  // keeps to its one row.
  lstResult->AppendRow(Common::EscapeControls(text));
  m_pacer->NoteChange();
  m_pacer->PaintIfDue();
}

// Paints what has been held back without asking whether a paint is due.
void MainForm::FlushScreen() { m_pacer->PaintPending(); }

// Passes on no default answer, unlike ConfirmDeletion.
BackupWindow::Answer MainForm::ShowMessage(const QString& text, const QString& title, Icon icon,
                                           Buttons buttons) {
  return Ask(text, title, icon, buttons, std::nullopt);
}

// Suspends the pacing as Ask does, but needs its own call because of the check box. `sameForRest`
// belongs to the caller and is passed straight through.
BackupWindow::Answer MainForm::AskAboutFailure(const QString& text, const QString& title, bool& sameForRest) {
  const bool pacing = m_pacer->IsActive();
  m_pacer->SetActive(false);
  const Answer answer = WindowServices::ShowMessageWithCheckBox(this, text, title, Icon::Stop, kSameForRest, sameForRest);
  m_pacer->SetActive(pacing);
  return answer;
}

// No is the default, so a deletion takes a deliberate Yes.
BackupWindow::Answer MainForm::ConfirmDeletion(const QString& text, const QString& title) {
  return Ask(text, title, Icon::Exclamation, Buttons::YesNo, Answer::No);
}

void MainForm::ShowProgress(const Progress& progress) {
  // The share done: of the bytes when there are any, else of the files.
  const double share = progress.bytesTotal > 0
                           ? static_cast<double>(progress.bytesDone) / static_cast<double>(progress.bytesTotal)
                           : progress.filesTotal > 0
                                 ? static_cast<double>(progress.filesDone) / static_cast<double>(progress.filesTotal)
                                 : 1.0;
  // The casts cut off instead of rounding: 1000 of 3000 bytes give 3333 steps and 33%, and a share
  // of 0.999 still reads 99%. Without bytes, 3 of 4 files give 7500 steps; with neither, the bar
  // is full.
  prgCopy->setValue(static_cast<int>(share * kProgressSteps));
  QString text = tr("%1%  %2 / %3  %4 / %5 件")
                     .arg(static_cast<int>(share * 100))
                     .arg(Common::DataSizeText(progress.bytesDone), Common::DataSizeText(progress.bytesTotal))
                     .arg(progress.filesDone)
                     .arg(progress.filesTotal);
  // A negative value leaves the remaining time out of the text.
  if (progress.secondsLeft >= 0) text += tr("  残り %1").arg(Clock(progress.secondsLeft));
  // Qt's placeholders (%p, %v, %m) do not occur in the text: a percent sign is followed by a blank.
  prgCopy->setFormat(text);
  prgCopy->setToolTip(text);
  prgCopy->setAccessibleDescription(text);
  // The first report of a copy swaps the summary for the bar; EndProgress swaps them back.
  if (!prgCopy->isVisible()) {
    lblSummary->hide();
    prgCopy->show();
    // The bar's first appearance is taken in at the next yield, however soon it comes.
    m_sinceEvents.invalidate();
  }
  m_pacer->NoteChange();
  m_pacer->PaintIfDue();
}

void MainForm::EndProgress() {
  prgCopy->hide();
  prgCopy->reset();
  // Nothing of the last copies is left for a screen reader or a tool tip to tell.
  prgCopy->setFormat(QString());
  prgCopy->setToolTip(QString());
  prgCopy->setAccessibleDescription(QString());
  lblSummary->show();
}

// Notes the change without asking for a paint; a later yield or flush brings it to the screen.
void MainForm::ShowSummary(const QString& summary) {
  SetSummary(summary);
  m_pacer->NoteChange();
}

// The unchecked cast holds because BuildStatusBar stores an ElidedLabel here; the two must change
// together.
void MainForm::SetSummary(const QString& text) { static_cast<ElidedLabel*>(lblSummary)->SetWholeText(text); }

BackupWindow::Answer MainForm::Ask(const QString& text, const QString& title, Icon icon, Buttons buttons,
                                   std::optional<Answer> defaultAnswer) {
  // The screen is brought up to date before the box appears, and paints freely while it is open.
  const bool pacing = m_pacer->IsActive();
  m_pacer->SetActive(false);
  const Answer answer = WindowServices::ShowMessage(this, text, title, icon, buttons, defaultAnswer);
  // Puts back the state that was found, so that a question asked while pacing is off leaves it
  // off.
  m_pacer->SetActive(pacing);
  return answer;
}

// A yield of the run: a stop or a close request is handled inside processEvents, nested in the
// run, which is why the commands test m_running.
void MainForm::ProcessPendingEvents() {
  // Each look at the window system costs a poll of its connection, a few microseconds: at every
  // one of thousands of small files that is most of what the window adds to a run. The window
  // takes in what the user did at most every 10 ms, well within what a click or a key waits
  // for; the screen is brought up to date as the pacer allows at every yield.
  constexpr qint64 kEventsEveryMs = 10;
  if (!m_sinceEvents.isValid() || m_sinceEvents.elapsed() >= kEventsEveryMs) {
    QCoreApplication::processEvents();
    // Started after the events have been handled, so that time spent in them, such as an open
    // question, does not count towards the interval.
    m_sinceEvents.start();
  }
  m_pacer->PaintIfDue();
}

// A sparser yield on the same clock as ProcessPendingEvents: within 100 ms of the last look by
// either method it returns without even painting. An invalid clock, as ShowProgress leaves it when
// the bar appears, lets the next call through.
void MainForm::KeepResponsive() {
  constexpr qint64 kEventsEveryMs = 100;
  if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < kEventsEveryMs) return;
  QCoreApplication::processEvents();
  m_sinceEvents.start();
  m_pacer->PaintIfDue();
}
