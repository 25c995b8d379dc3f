// What the backup run needs of the main window, and nothing more: the pattern list's rows, the
// row-to-section-key table, the caption, the status line and run log, message boxes and one
// processing of pending events. The main window implements it with widgets, the command-line
// runner with standard output and error, tests with a recorder. Called on the run's thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "Common.h"

class BackupWindow {
 public:
  enum class Icon { None, Exclamation, Information, Question, Stop };
  enum class Buttons { Ok, YesNo };
  enum class Answer { Ok, Yes, No };

  virtual ~BackupWindow() = default;

  // The pattern list: row count, a row's selection state and display text (rows from 0).
  virtual int PatternRowCount() const = 0;
  virtual bool IsPatternRowSelected(int row) const = 0;
  virtual QString PatternRowText(int row) const = 0;
  // The row-to-section-key table as the last refresh of the list left it: entry r is the
  // section key of row r; nullopt when the settings file had no section.
  virtual const std::optional<QStringList>& SectionKeys() const = 0;
  // The window's caption: the title of every message box of the run.
  virtual QString Caption() const = 0;
  // Gives the pattern list the input focus.
  virtual void FocusPatternList() = 0;
  // The run starts the pattern in `row`: its start line comes next.
  virtual void PatternStarting(int /*row*/) {}

  // The status line shows `text`; the run log gets `text` as its newest row. Both are on screen
  // at once, or within one display frame and before the next step that may take long.
  virtual void ShowStatus(const QString& text) = 0;
  virtual void AppendLog(const QString& text) = 0;
  // Paints what ShowStatus and AppendLog changed and is not on screen yet; the run calls it
  // before a step that may take long (a scan, a folder deletion, a large copy).
  virtual void FlushScreen() {}

  // A modal message box titled `title`; the first button is the default. Returns the answer.
  virtual Answer ShowMessage(const QString& text, const QString& title, Icon icon, Buttons buttons) = 0;
  // A failure question (stop sign, Yes and No, Yes the default) that offers under its text to
  // answer every later failure question of the run the same way; `sameForRest` tells whether the
  // user took that offer. By default the plain question, without the offer.
  virtual Answer AskAboutFailure(const QString& text, const QString& title, bool& sameForRest) {
    sameForRest = false;
    return ShowMessage(text, title, Icon::Stop, Buttons::YesNo);
  }

  // A warning question (warning icon, Yes and No) before a pattern deletes much of what its
  // destination holds; No is the default, so that a key pressed in haste keeps the files. By
  // default a plain Yes/No question.
  virtual Answer ConfirmDeletion(const QString& text, const QString& title) {
    return ShowMessage(text, title, Icon::Exclamation, Buttons::YesNo);
  }

  // How far the copy phase of the pattern being run has come: files and bytes of its copies done
  // and in all, and the seconds it should still take (negative while that cannot be told yet).
  // Shown a few times a second at most, and while a large file is being copied.
  struct Progress {
    std::uint64_t filesDone = 0;
    std::uint64_t filesTotal = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
    double secondsLeft = -1;
  };
  virtual void ShowProgress(const Progress& /*progress*/) {}
  // The run is past the copies of a pattern: no progress to show until the next one's.
  virtual void EndProgress() {}
  // What a pattern did, as one line (files copied with their bytes, deleted, moved to the history,
  // failed, the time it took), at its end.
  virtual void ShowSummary(const QString& /*summary*/) {}

  // A warning (OK only) that names `items` (folders, file names) after `sentence`, one per line.
  // The items are names as they are, control characters included; by default they are shown
  // escaped (Common::EscapeControls) in one message box, so that each stays on a line of its own.
  virtual void ShowList(const QString& sentence, const QStringList& items, const QString& title) {
    QString text = sentence;
    for (const QString& item : items) text += QChar(u'\n') + Common::EscapeControls(item);
    ShowMessage(text, title, Icon::Exclamation, Buttons::Ok);
  }

  // Processes the window's pending events once: the run's only yield, once per source file.
  virtual void ProcessPendingEvents() = 0;
  // Lets the window take in what the user does during a step that does not yield (the walk, the
  // clean-up phases), so that a stop request can reach the run; the window decides how often.
  virtual void KeepResponsive() {}
  // True once the user has asked to stop the run (closing the window during a run, say, or a
  // signal to the command-line runner). The run checks it after each yield, before every deletion
  // and every change of a folder time, and then ends at once, as for an abort.
  virtual bool StopRequested() const { return false; }
};
