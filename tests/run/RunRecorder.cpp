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
  for (int row : selected) m_rows.at(static_cast<std::size_t>(row)).selected = true;
  if (!keys.isEmpty()) m_keys = keys;
}

void Recorder::AppendLog(const QString& text) {
  m_events.push_back("log: " + NativeText::ToNative(text).toStdString());
  if (m_onLog) m_onLog(text);
}

BackupWindow::Answer Recorder::ShowMessage(const QString& text, const QString& title, Icon icon,
                                           Buttons buttons) {
  Message message{text.toStdString(), title.toStdString(), icon, buttons, BackupWindow::Answer::Ok};
  if (buttons == Buttons::YesNo) {
    if (m_answers.empty()) {
      ADD_FAILURE() << "unscripted question: " << message.text;
      message.answer = BackupWindow::Answer::No;
    } else {
      message.answer = m_answers.front();
      m_answers.pop_front();
    }
  }
  m_messages.push_back(message);
  m_events.push_back("message: " + message.text);
  return message.answer;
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
  options.settingsFile = QString::fromStdString(ini);
  return RunBackup(*recorder, options);
}

}  // namespace runtest
