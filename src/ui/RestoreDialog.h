// The modal dialog 履歴から復元 for one pattern with a history folder: the points in time its
// history offers (just before each run, newest first), the tree of the chosen one with sizes and
// times and a check box for each file and folder (all checked at first), the target folder
// (chosen with the folder picker; a new folder beside the destination at first) and the
// progress of the copy. 復元 checks the target as the command line does (a missing or empty
// folder outside the pattern's folders), then restores the checked part through the restore's one
// sequence (RunRestore), which the dialog serves as its window: for the source folder itself it
// asks first with what it would replace; then it copies and closes. One object serves one
// showing. User-interface thread only.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FixedDialog.h"
#include "HistoryRestore.h"
#include "RestoreWindow.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class RestoreDialog : public FixedDialog, private RestoreWindow {
  Q_OBJECT

 public:
  // A dialog on the pattern `sectionName` of the settings file `settingsFile`.
  RestoreDialog(const QString& settingsFile, const QString& sectionName, QWidget* parent = nullptr);
  ~RestoreDialog() override;

  const QString& SectionName() const { return m_sectionName; }

  // The dialog's caption: also the title of its message boxes.
  static QString Caption();
  // True when the pattern `sectionName` has a history folder to restore from.
  static bool Offered(const QString& settingsFile, const QString& sectionName);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The runs of the history, newest first, the newest chosen.
  void FillControls() override;
  // The tree of the point in time chosen in the list.
  void ShowPoint();
  // A target folder and something checked.
  bool CheckEntries() override;
  // Restores the checked part of the point chosen into the target (RunRestore); false (the dialog
  // stays open) after No or when nothing could be done.
  bool Save() override;
  // The restore's window: its messages as boxes of the dialog, its progress in the bar while the
  // controls wait, 中止 and Escape stopping it; the notes are in the dialog already.
  void Refuse(const QString& reason) override { Warn(reason); }
  void Fail(const QString& failure) override { Warn(failure); }
  bool PointRead(const PointInTime&) override { return true; }
  bool Ask(const QString& sentence, const QStringList& items) override;
  void CopyStarting() override;
  bool CopyProgress(const RestoreProgress& progress) override;
  void CopyEnded() override { SetWorking(false); }
  void ShowList(const QString& sentence, const QStringList& items) override;
  void ShowStopped(const QString& target) override;
  void ShowDone(const QString& text) override;
  QString NotExact() const override;
  // The paths checked in the tree, as few as name them all; empty for everything.
  std::vector<std::string> CheckedPaths() const;
  // The run chosen in the list, or empty.
  QString ChosenRun() const;
  // Lets the user work with the controls, or not while a copy runs.
  void SetWorking(bool working);

  QString m_settingsFile;
  QString m_sectionName;
  std::optional<RestorePattern> m_pattern;
  std::unique_ptr<HistoryRestore> m_restore;
  bool m_targetChosen = false;  // the target is the user's, not the default
  bool m_working = false;
  bool m_stop = false;
  QElapsedTimer m_sinceEvents;  // since the window last took in what the user does, during a copy

  QLabel* lblRuns;
  QListWidget* lstRuns;
  QLabel* lblFiles;
  QTreeWidget* tvwFiles;
  QLabel* lblNotes;
  QLabel* lblTarget;
  QLineEdit* txtTarget;
  QPushButton* cmdTargetRef;
  QPushButton* cmdTargetSource;
  QProgressBar* prgRestore;
  QPushButton* OKButton;
  QPushButton* CancelButton;
};
