// Test helpers for the backup run: a recorder that stands in for the main window (it records
// status texts, log lines and messages in order and answers questions from a script), and a
// writer for settings files (also used by the command-line tests).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "BackupRun.h"
#include "BackupWindow.h"
#include "DateTime.h"
#include "MessagePrinters.h"
#include "TreeFixture.h"

namespace runtest {

using fixture::PatternSpec;
using fixture::WriteSettings;

class Recorder : public BackupWindow {
 public:
  // One message box the run showed, with the answer it was given (OK for an OK box). A test
  // compares a whole message with EXPECT_EQ, or some of its fields with
  // ::testing::FieldsAre(text, title, icon, buttons, answer): `_` for a field it does not check, a
  // matcher such as ::testing::StartsWith for a text it checks only in part.
  struct Message {
    std::string text;
    std::string title;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    Answer answer = Answer::Ok;

    bool operator==(const Message&) const = default;
    friend void PrintTo(const Message& message, std::ostream* os) {
      *os << "{text ";
      PrintText(message.text, os);
      *os << ", title ";
      PrintText(message.title, os);
      *os << ", ";
      ::PrintTo(message.icon, os);
      *os << ", ";
      ::PrintTo(message.buttons, os);
      *os << ", ";
      ::PrintTo(message.answer, os);
      *os << "}";
    }
  };

  // Rows named after the patterns, with their section keys; `selected` lists the selected rows.
  Recorder(const std::vector<PatternSpec>& patterns, const std::vector<int>& selected);

  // Answers for the Yes/No questions, in order; an unscripted question fails the test.
  void Answer(BackupWindow::Answer answer) { m_answers.push_back({answer, false}); }
  // An answer to a failure question with its offer taken: the same answer for the rest of the run.
  void AnswerSameForRest(BackupWindow::Answer answer) { m_answers.push_back({answer, true}); }
  // Called with each log line after it was recorded and before the run goes on.
  void OnLog(std::function<void(const QString&)> hook) { m_onLog = std::move(hook); }
  // Called with each status text after it was recorded and before the run goes on: the moment
  // before a file's copy ("2/3") or before a phase, where a test changes a tree under the run.
  void OnStatus(std::function<void(const QString&)> hook) { m_onStatus = std::move(hook); }
  // Called at each yield with the count of yields so far, this one included.
  void OnYield(std::function<void(int)> hook) { m_onYield = std::move(hook); }
  // Called with the text of each Yes/No question while it is open, before it is answered.
  void OnQuestion(std::function<void(const std::string&)> hook) { m_onQuestion = std::move(hook); }
  // StopRequested() answers true from the `yields`-th yield on. Every yield counts, the looks the
  // run's thread takes every 100 ms while it waits for a worker's copy among them: a stop at a
  // given file's turn on workers is StopAfterChecksFrom's.
  void StopAfterYields(int yields) { m_stopAfter = yields; }
  // StopRequested() answers true from now on (a hook's way to stop the run at a chosen step).
  void RequestStop() { m_stopNow = true; }
  // StopRequested() answers true from its `checks`-th call after the status `status` was shown.
  void StopAfterChecksFrom(const std::string& status, int checks) {
    m_stopStatus = status;
    m_stopChecks = checks;
  }
  void SetRowText(int row, const QString& text) { m_rows.at(row).text = text; }

  // Everything recorded, in order: "status: ...", "log: ...", "message: ...", "summary: ...",
  // "progress: <files done>/<files> <bytes done>/<bytes>", "end progress", "focus".
  const std::vector<std::string>& Events() const { return m_events; }
  std::vector<std::string> Statuses() const { return Filter("status: "); }
  // The log lines; the date of each start and end line is checked against the time of the run
  // and replaced by "<t>".
  std::vector<std::string> Logs() const;
  const std::vector<Message>& Messages() const { return m_messages; }
  // The patterns' summaries, their time taken replaced by "<d>".
  std::vector<std::string> Summaries() const;
  const std::vector<Progress>& ProgressShown() const { return m_progress; }
  int Yields() const { return m_yields; }

  int PatternRowCount() const override { return static_cast<int>(m_rows.size()); }
  bool IsPatternRowSelected(int row) const override {
    return row >= 0 && row < PatternRowCount() && m_rows[static_cast<std::size_t>(row)].selected;
  }
  QString PatternRowText(int row) const override { return m_rows.at(static_cast<std::size_t>(row)).text; }
  const std::optional<QStringList>& SectionKeys() const override { return m_keys; }
  QString Caption() const override { return QStringLiteral("Wexan File Backup"); }
  void FocusPatternList() override { m_events.push_back("focus"); }
  void ShowStatus(const QString& text) override {
    m_events.push_back("status: " + text.toStdString());
    if (!m_stopStatus.empty() && text.toStdString() == m_stopStatus) m_stopStatusSeen = true;
    if (m_onStatus) m_onStatus(text);
  }
  void AppendLog(const QString& text) override;
  BackupWindow::Answer ShowMessage(const QString& text, const QString& title, Icon icon,
                                   Buttons buttons) override;
  BackupWindow::Answer AskAboutFailure(const QString& text, const QString& title, bool& sameForRest) override;
  void ShowProgress(const Progress& progress) override;
  void EndProgress() override { m_events.push_back("end progress"); }
  void ShowSummary(const QString& summary) override { m_events.push_back("summary: " + summary.toStdString()); }
  void ProcessPendingEvents() override {
    ++m_yields;
    if (m_onYield) m_onYield(m_yields);
  }
  bool StopRequested() const override {
    if (m_stopStatusSeen && ++m_checksSinceStatus >= m_stopChecks) return true;
    return m_stopNow || (m_stopAfter > 0 && m_yields >= m_stopAfter);
  }

 private:
  struct Row {
    QString text;
    bool selected = false;
  };
  struct Scripted {
    BackupWindow::Answer answer;
    bool sameForRest;
  };
  std::vector<std::string> Filter(const std::string& prefix) const;
  BackupWindow::Answer Ask(Message& message, bool& sameForRest);

  std::vector<Row> m_rows;
  std::optional<QStringList> m_keys;
  std::vector<std::string> m_events;
  std::vector<Message> m_messages;
  bool m_stopNow = false;
  std::deque<Scripted> m_answers;
  std::vector<Progress> m_progress;
  std::function<void(const QString&)> m_onLog;
  std::function<void(const QString&)> m_onStatus;
  std::function<void(int)> m_onYield;
  std::function<void(const std::string&)> m_onQuestion;
  int m_yields = 0;
  int m_stopAfter = 0;
  std::string m_stopStatus;
  bool m_stopStatusSeen = false;
  int m_stopChecks = 0;
  mutable int m_checksSinceStatus = 0;
  DateTime m_created = DateTimes::Now();
};

using Strings = std::vector<std::string>;

// The start line, `body` and the end line of one pattern, dates as Recorder::Logs() shows them.
Strings Framed(const std::string& name, const Strings& body, bool ended = true);

// A temporary folder with the folders src and dst and a settings file, and runs of its patterns
// with a fresh recorder each.
class RunTreeTest : public ::testing::Test {
 protected:
  void SetUp() override;

  PatternSpec Pattern(bool subFolder, bool overWrite, bool fileDelete) const {
    return {"1", "P", src, dst, subFolder, overWrite, fileDelete};
  }
  // Writes the patterns to the settings file and runs the rows `selected` with a fresh recorder;
  // `script` prepares the recorder.
  RunResult RunRows(const std::vector<PatternSpec>& patterns, const std::vector<int>& selected,
                    const std::function<void(Recorder&)>& script = {}, RunOptions options = {});
  RunResult RunOne(const PatternSpec& pattern, const std::function<void(Recorder&)>& script = {},
                   RunOptions options = {}) {
    return RunRows({pattern}, {0}, script, std::move(options));
  }

  fixture::TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  const std::string ini = tmp / "wexan.ini";
  std::unique_ptr<Recorder> recorder;
};

}  // namespace runtest
