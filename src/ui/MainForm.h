// The main window: the pattern list with its row-to-section-key table, the four command buttons,
// the menus, the run log and the status line. It is the BackupWindow a run started from it
// reports to. Owns its controls, the table and the log; user-interface thread only.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <optional>

#include "BackupWindow.h"
#include "DRAVU_IniFile.h"

class QAction;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class RunLogView;
class ScreenPacer;

class QFileSystemWatcher;
class QFocusFrame;

class MainForm : public QMainWindow, public BackupWindow {
  Q_OBJECT

 public:
  // A main window on the settings file `settingsFile` (the program passes the file beside the
  // executable). Its list stays empty until the window is first activated.
  explicit MainForm(const QString& settingsFile, QWidget* parent = nullptr);
  ~MainForm() override;

  // The window's caption, also the title of the run's and the window's message boxes.
  static QString AppTitle();

  // The executable that runs the monitor (wexan-backup): when set, saving a schedule writes the
  // monitor's autostart entry and starts the monitor, and removing the last one removes the entry.
  // Unset, schedules are saved and nothing else happens.
  void SetMonitorProgram(const QString& program) { m_monitorProgram = program; }
  bool IsRunning() const { return m_running; }
  // The window's paint pacer (for tests and benchmarks).
  const ScreenPacer& Pacer() const { return *m_pacer; }

  // BackupWindow
  int PatternRowCount() const override;
  bool IsPatternRowSelected(int row) const override;
  QString PatternRowText(int row) const override;
  const std::optional<QStringList>& SectionKeys() const override { return m_sectionKeys; }
  QString Caption() const override { return windowTitle(); }
  void FocusPatternList() override;
  void ShowStatus(const QString& text) override;
  void AppendLog(const QString& text) override;
  void FlushScreen() override;
  Answer ShowMessage(const QString& text, const QString& title, Icon icon, Buttons buttons) override;
  // The failure question with the check box that answers the rest of the run the same way.
  Answer AskAboutFailure(const QString& text, const QString& title, bool& sameForRest) override;
  Answer ConfirmDeletion(const QString& text, const QString& title) override;
  // The status bar: the progress bar of the copies, and the last pattern's summary on its right.
  void ShowProgress(const Progress& progress) override;
  void EndProgress() override;
  void ShowSummary(const QString& summary) override;
  void ProcessPendingEvents() override;
  // During the walk and the clean-up phases: pending events processed at most ten times a second,
  // so that closing the window can stop the run there too.
  void KeepResponsive() override;
  bool StopRequested() const override { return m_stopRequested; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Form_Load();
  void Form_Resize();
  void RefreshPatternList();
  void AddCommand();
  void EditCommand();
  void DeleteCommand();
  // Opens 詳細設定 for the one selected pattern.
  void AdvancedCommand();
  // Opens 自動実行 for the one selected pattern.
  void ScheduleCommand();
  // Brings the monitor's autostart entry in line with the schedules, starting the monitor when
  // the entry is written; a failure is warned of.
  void UpdateAutostart();
  // Shows beside each pattern's name its last and next run (the patterns as the list's last
  // refresh read them, the runs as the state file says now).
  void ShowRuns();
  // Watches the folder of the runs' state and its file, as far as they exist, so that a run the
  // monitor makes while the window is open shows in the list.
  void WatchRunState();
  // At the first activation: the scheduled runs that did not complete since the window was last
  // opened, with the offer to open the folder of the kept run logs.
  void ShowFailedScheduledRuns();
  // Opens the folder of the kept run logs in the desktop's file manager.
  void OpenLogFolder();
  // Opens 履歴から復元 for the one selected pattern.
  void RestoreCommand();
  // 詳細設定 can be chosen when exactly one pattern is selected and no run is in progress;
  // 履歴から復元 too when that pattern has a history folder.
  void UpdateAdvancedCommand();
  // Runs the selected patterns; a preview as a dry run that changes nothing.
  void RunCommand();
  void PreviewCommand();
  void RunSelected(bool preview);
  // Stops the run in progress as closing the window does, and leaves the window open.
  void StopCommand();
  // The status bar's summary, whole in its tool tip.
  void SetSummary(const QString& text);
  void ShowVersion();
  // The selected rows of the pattern list, in row order.
  QList<int> SelectedRows() const;
  // The one selected row; nothing when none or several are, `none` or `several` then shown and
  // the pattern list given the focus.
  std::optional<int> OneSelectedRow(const QString& none, const QString& several);
  // The parts the window is built of: its controls in their designed places, its menus, the frame
  // that marks the list with the focus, and what each command is connected to.
  void BuildControls();
  void BuildStatusBar();
  void BuildMenus();
  void FrameFocusedList();
  void ConnectCommands();
  void Warn(const QString& text);
  // A message box during a run or outside it; a run's paint pacing pauses while it is open.
  Answer Ask(const QString& text, const QString& title, Icon icon, Buttons buttons,
             std::optional<Answer> defaultAnswer);
  // Disables the commands that change the list or start a run, and brings them back as they were.
  void LockCommands();
  void UnlockCommands();

  QString m_settingsFile;
  QString m_monitorProgram;
  std::optional<QStringList> m_sectionKeys;
  // The patterns' settings as the list's last refresh read them, row by row.
  std::vector<DRAVU_IniFile::Pattern> m_patterns;
  bool m_activated = false;
  bool m_running = false;
  bool m_stopRequested = false;
  bool m_closeAfterRun = false;
  QList<bool> m_lockedStates;
  ScreenPacer* m_pacer;
  QElapsedTimer m_sinceEvents;

  // Layout measures taken when the window is loaded, in pixels of the client area.
  int m_frameFromRight = 0;        // A: left edge of Frame1 to the right edge
  int m_patternListFromRight = 0;  // B: right edge of lstPattern to the right edge
  int m_statusFromBottom = 0;      // C: top of lblStatus to the bottom edge
  int m_logFromRight = 0;          // D: right edge of lstResult to the right edge
  int m_logFromBottom = 0;         // E: bottom of lstResult to the bottom edge
  int m_minClientWidth = 0;
  int m_minClientHeight = 0;

  QWidget* m_client;
  QFocusFrame* m_focusFrame;
  QMetaObject::Connection m_focusFollower;  // moves m_focusFrame with the focus
  QFileSystemWatcher* m_stateWatcher;       // see WatchRunState
  QLabel* lblPattern;
  QListWidget* lstPattern;
  QWidget* Frame1;
  QPushButton* cmdAdd;
  QPushButton* cmdUpdate;
  QPushButton* cmdDelete;
  QPushButton* cmdExec;
  RunLogView* lstResult;
  QLabel* lblStatus;
  QProgressBar* prgCopy;
  QLabel* lblSummary;
  QAction* mnuLogFolder;
  QAction* mnuFileSep1;
  QAction* mnuEnd;
  QAction* mnuPatternAdd;
  QAction* mnuPatternUpdate;
  QAction* mnuPatternDelete;
  QAction* mnuPatternAdvanced;
  QAction* mnuPatternSchedule;
  QAction* mnuPatternRestore;
  QAction* mnuSep1;
  QAction* mnuPatternExec;
  QAction* mnuPatternPreview;
  QAction* mnuPatternStop;
  QAction* mnuVersion;
};
