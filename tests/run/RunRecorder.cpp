/*
 * Turns each call a backup run makes on its window into a prefixed string in one ordered list,
 * which the readers later filter by prefix. Questions go through one function that takes the
 * scripted answers from the front of a queue. Times differ from run to run, so the readers put
 * placeholders in their stead and tests can compare fixed text. RunRows() ties it together:
 * settings are written, a recorder is made and scripted, and only then does the run start.
 */
#include "RunRecorder.h"

#include <sys/stat.h>

#include <fstream>

#include "NativeText.h"

namespace runtest {

Recorder::Recorder(const std::vector<PatternSpec>& patterns, const std::vector<int>& selected) {
  QStringList keys;
  for (const PatternSpec& p : patterns) {
    m_rows.push_back({QString::fromStdString(p.name), false});
    keys.append(QString::fromStdString(p.key));
  }
  // A row outside the patterns throws here instead of being passed over.
  for (int row : selected) m_rows.at(static_cast<std::size_t>(row)).selected = true;
  // Without patterns the keys stay unset, which is not the same as an empty list.
  if (!keys.isEmpty()) m_keys = keys;
}

void Recorder::AppendLog(const QString& text) {
  // The event keeps the text converted by ToNative(), while the hook gets it as the run passed it.
  m_events.push_back("log: " + NativeText::ToNative(text).toStdString());
  if (m_onLog) m_onLog(text);
}

BackupWindow::Answer Recorder::Ask(Message& message, bool& sameForRest) {
  sameForRest = false;
  // The hook runs before the queue is looked at, so it can still add the answer to this very
  // question.
  if (m_onQuestion) m_onQuestion(message.text);
  if (m_answers.empty()) {
    // Marks the test as failed without ending it; the answer No lets the run go on to its end.
    ADD_FAILURE() << "unscripted question: " << message.text;
    message.answer = BackupWindow::Answer::No;
  } else {
    message.answer = m_answers.front().answer;
    sameForRest = m_answers.front().sameForRest;
    m_answers.pop_front();
  }
  // Stored only now, since the list takes a copy and the answer has to be in it.
  m_messages.push_back(message);
  m_events.push_back("message: " + message.text);
  return message.answer;
}

BackupWindow::Answer Recorder::ShowMessage(const QString& text, const QString& title, Icon icon,
                                           Buttons buttons) {
  Message message{text.toStdString(), title.toStdString(), icon, buttons, BackupWindow::Answer::Ok};
  bool sameForRest = false;
  if (buttons == Buttons::YesNo) {
    // Ask() records the message itself, so this branch returns before the lines below would record
    // it again.
    const BackupWindow::Answer answer = Ask(message, sameForRest);
    EXPECT_FALSE(sameForRest) << "a question without the offer to answer the rest the same: " << message.text;
    return answer;
  }
  m_messages.push_back(message);
  m_events.push_back("message: " + message.text);
  return message.answer;
}

BackupWindow::Answer Recorder::AskAboutFailure(const QString& text, const QString& title, bool& sameForRest) {
  Message message{text.toStdString(), title.toStdString(), Icon::Stop, Buttons::YesNo, BackupWindow::Answer::No};
  return Ask(message, sameForRest);
}

void Recorder::ShowProgress(const Progress& progress) {
  EXPECT_LE(progress.filesDone, progress.filesTotal);
  EXPECT_LE(progress.bytesDone, progress.bytesTotal);
  m_progress.push_back(progress);
  m_events.push_back("progress: " + std::to_string(progress.filesDone) + "/" + std::to_string(progress.filesTotal) +
                     " " + std::to_string(progress.bytesDone) + "/" + std::to_string(progress.bytesTotal));
}

std::vector<std::string> Recorder::Summaries() const {
  std::vector<std::string> out;
  for (std::string summary : Filter("summary: ")) {
    // The time taken is the last word: "所要時間 0:03" becomes "所要時間 <d>".
    const std::size_t at = summary.rfind(' ');
    if (at != std::string::npos) summary = summary.substr(0, at + 1) + "<d>";
    out.push_back(summary);
  }
  return out;
}

std::vector<std::string> Recorder::Filter(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& e : m_events) {
    if (e.rfind(prefix, 0) == 0) out.push_back(e.substr(prefix.size()));
  }
  return out;
}

std::vector<std::string> Recorder::Logs() const {
  const DateTime now = DateTimes::Now();
  std::vector<std::string> out;
  for (std::string line : Filter("log: ")) {
    for (const std::string marker : {" ◆◆◆ Start : ", " ◆◆◆ End : "}) {
      const std::size_t at = line.find(marker);
      if (line.rfind("◆◆◆ ", 0) != 0 || at == std::string::npos) continue;
      const QString date = QString::fromStdString(line.substr(at + marker.size()));
      bool matches = false;
      // A DateTime counts in days, so 1/86400 is one second. Each second from one before the
      // recorder was made to one after now is tried: made at 10:00:00 and read at 10:00:02, that
      // is 09:59:59 to 10:00:03. The extra half second keeps rounding from dropping the last step.
      for (DateTime t = m_created - 1.0 / 86400; t <= now + 1.5 / 86400 && !matches; t += 1.0 / 86400) {
        matches = DateTimes::GeneralText(t) == date;
      }
      EXPECT_TRUE(matches) << "the date of \"" << line << "\" is not the general text of the run's time";
      line = line.substr(0, at + marker.size()) + "<t>";
    }
    out.push_back(line);
  }
  return out;
}

Strings Framed(const std::string& name, const Strings& body, bool ended) {
  Strings out{"◆◆◆ " + name + " ◆◆◆ Start : <t>"};
  out.insert(out.end(), body.begin(), body.end());
  if (ended) out.push_back("◆◆◆ " + name + " ◆◆◆ End : <t>");
  return out;
}

void RunTreeTest::SetUp() {
  ::mkdir(src.c_str(), 0755);
  ::mkdir(dst.c_str(), 0755);
}

RunResult RunTreeTest::RunRows(const std::vector<PatternSpec>& patterns, const std::vector<int>& selected,
                               const std::function<void(Recorder&)>& script, RunOptions options) {
  WriteSettings(ini, patterns);
  recorder = std::make_unique<Recorder>(patterns, selected);
  if (script) script(*recorder);
  // Set last, so a settings file given in the options is replaced; the other options reach the run
  // as the test gave them.
  options.settingsFile = QString::fromStdString(ini);
  return RunBackup(*recorder, options);
}

}  // namespace runtest
