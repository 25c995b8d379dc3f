// What a restore from a history (RunRestore) needs of the window it runs in, and nothing more: its
// refusals and failures, the point in time once it is read, the question before a restore into the
// source, the progress of the copy with the answer whether to go on, and the texts of how it went.
// The restore dialog implements it with widgets, the command line with standard error. Called on
// the restore's thread only, within one call of RunRestore.
#pragma once

#include <QString>
#include <QStringList>

#include "HistoryRestore.h"

class RestoreWindow {
 public:
  virtual ~RestoreWindow() = default;

  // Nothing is restored: the history has no such run (Refuse, `reason` naming those it has), or
  // the point cannot be read or the target not made (Fail: the destination in use, a folder that
  // cannot be read or opened).
  virtual void Refuse(const QString& reason) = 0;
  virtual void Fail(const QString& failure) = 0;
  // The point in time is read, before anything is copied: the window says of it what it must (what
  // it cannot tell, its notes). False refuses it, the window having said why (a path it was asked
  // for that the point does not hold): nothing is copied.
  virtual bool PointRead(const PointInTime& point) = 0;
  // The question `sentence` about `items` (a list the window may cut short), Yes and No, No the
  // default: true for Yes.
  virtual bool Ask(const QString& sentence, const QStringList& items) = 0;

  // The copy starts, is told how far it has come before each file and at its end (false stops it
  // before the next file), and has ended, whatever ended it.
  virtual void CopyStarting() {}
  virtual bool CopyProgress(const RestoreProgress& progress) = 0;
  virtual void CopyEnded() {}

  // `sentence` with the `items` it names, one a line (the files that could not be restored).
  virtual void ShowList(const QString& sentence, const QStringList& items) = 0;
  // The copy was stopped before its end: the folder `target` holds part of the point only.
  virtual void ShowStopped(const QString& target) = 0;
  // The copy came to its end: `text` says what it restored, ended by NotExact when the point
  // read had notes.
  virtual void ShowDone(const QString& text) = 0;
  // How the text of a restore ends when the point had notes: it names where they were shown.
  virtual QString NotExact() const = 0;
};
