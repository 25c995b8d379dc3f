#include "ConsoleWindow.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "CommandTexts.h"
#include "Common.h"
#include "NativeText.h"

namespace {

// The signal that asked the run to stop; 0 before any. The handler runs on whichever thread takes
// the signal (any of the run's threads may), while the run's thread reads it: an atomic, which a
// handler may write only where it needs no lock.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The pipe the handler writes a byte into, so that an event loop waiting between runs wakes up.
int g_stopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int signal) {
  g_stopSignal.store(signal);
  if (g_stopPipe[1] >= 0) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_stopPipe[1], &byte, 1);
    errno = saved;
  }
}

// The progress line is drawn at most this often.
constexpr std::chrono::milliseconds kPaintInterval(250);
// A log to a file or a pipe is written out at least this often, so that a program ended at once
// (a second signal) loses no more than the last moment of its log.
constexpr std::chrono::milliseconds kLogFlushInterval(250);

void Write(std::FILE* stream, const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

bool TerminalRedrawsLines() {
  const QByteArray term = qgetenv("TERM");
  return !term.isEmpty() && term != "dumb";
}

// A status that counts files ("12/345") rather than naming a phase.
bool IsCounter(const QString& status) {
  const qsizetype slash = status.indexOf(u'/');
  if (slash <= 0 || slash == status.size() - 1) return false;
  for (const QChar c : status) {
    if (c != u'/' && !c.isDigit()) return false;
  }
  return true;
}

}  // namespace

void WriteLine(std::FILE* stream, const QString& text) {
  QByteArray bytes = NativeText::ToNative(text);
  bytes.append('\n');
  Write(stream, bytes);
  std::fflush(stream);
}

ConsoleWindow::ConsoleWindow(const QStringList& keys, const QStringList& names, std::vector<bool> selected,
                             bool continueOnError)
    : m_names(names),
      m_selected(std::move(selected)),
      m_continueOnError(continueOnError),
      m_logIsTerminal(::isatty(STDOUT_FILENO) == 1),
      m_showProgress(::isatty(STDERR_FILENO) == 1 && TerminalRedrawsLines()) {
  if (!keys.isEmpty()) m_keys = keys;
  if (!m_logIsTerminal) std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
}

void ConsoleWindow::StopOnSignals() {
  if (g_stopPipe[0] < 0 && ::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_stopPipe[0] = g_stopPipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool ConsoleWindow::StopRequested() const { return g_stopSignal.load() != 0; }

int ConsoleWindow::StopSignal() { return g_stopSignal.load(); }

int ConsoleWindow::StopSignalFd() { return g_stopPipe[0]; }

BackupWindow::Answer ConsoleWindow::ConfirmDeletion(const QString& text, const QString& title) {
  if (!m_unattended) return BackupWindow::ConfirmDeletion(text, title);
  // Written as a question answered on the command line: its two parts on one line, and the answer.
  const qsizetype lineBreak = text.indexOf(u'\r');
  QString line = Common::EscapeControls(text.left(lineBreak));
  if (lineBreak >= 0) line += QStringLiteral(" / ") + Common::EscapeControls(text.mid(lineBreak + 1));
  line += CommandTexts::kAnsweredNo;
  WriteMessage(line, false);
  m_lastMessage = line;
  m_refusedQuestion = line;
  return Answer::No;
}

bool ConsoleWindow::IsPatternRowSelected(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < m_selected.size() &&
         m_selected[static_cast<std::size_t>(row)];
}

QString ConsoleWindow::PatternRowText(int row) const {
  return row >= 0 && row < m_names.size() ? m_names[row] : QString();
}

void ConsoleWindow::PatternStarting(int row) { m_pattern = PatternRowText(row); }

void ConsoleWindow::ShowStatus(const QString& text) {
  if (!m_showProgress) return;
  m_status = text;
  if (text.isEmpty()) {
    PaintProgress();
  } else {
    PaintProgressWhenDue();
  }
}

void ConsoleWindow::FlushScreen() {
  if (!m_showProgress) return;
  if (!IsCounter(m_status) && m_status != m_painted) {
    PaintProgress();
  } else {
    PaintProgressWhenDue();
  }
}

void ConsoleWindow::SetQuiet(bool quiet) {
  m_quiet = quiet;
  if (quiet) m_showProgress = false;
}

void ConsoleWindow::AppendLog(const QString& text) {
  if (m_quiet) {
    m_held.push_back({false, text});
    return;
  }
  WriteLog(text);
}

void ConsoleWindow::Note(const QString& text) { WriteMessage(Common::EscapeControls(text), true); }

void ConsoleWindow::WriteMessage(const QString& line, bool mayHold) {
  if (m_quiet && mayHold) {
    m_held.push_back({true, line});
    return;
  }
  if (m_quiet) {
    std::erase_if(m_held, [](const HeldLine& held) {
      if (held.message) WriteLine(stderr, held.text);
      return held.message;
    });
  }
  std::fflush(stdout);
  ClearProgress();
  WriteLine(stderr, line);
  if (m_showProgress) PaintProgressWhenDue();
}

void ConsoleWindow::WriteLog(const QString& text) {
  // A log line on the same terminal first takes the progress line away; the progress comes back
  // when it is next due.
  if (m_logIsTerminal) ClearProgress();
  QByteArray bytes = NativeText::ToNative(Common::EscapeControls(text));
  bytes.append('\n');
  Write(stdout, bytes);
  if (m_logIsTerminal) {
    std::fflush(stdout);
  } else {
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastLogFlush >= kLogFlushInterval) {
      std::fflush(stdout);
      m_lastLogFlush = now;
    }
  }
  if (m_showProgress) PaintProgressWhenDue();
}

void ConsoleWindow::Finish() {
  ClearProgress();
  std::fflush(stdout);
}

void ConsoleWindow::ShowList(const QString& sentence, const QStringList& items, const QString&) {
  QString text = Common::EscapeControls(sentence);
  for (const QString& item : items) text += u'\n' + Common::EscapeControls(item);
  WriteMessage(text, false);
  m_lastMessage = text;
}

BackupWindow::Answer ConsoleWindow::ShowMessage(const QString& text, const QString&, Icon icon,
                                                Buttons buttons) {
  // A question is the sentence, a carriage return and the failure's description: shown as two
  // parts on one line. Any other control character comes from a name and is escaped, a line
  // break too, so that a name never makes a line of its own.
  QString line;
  const qsizetype lineBreak = buttons == Buttons::YesNo ? text.indexOf(u'\r') : -1;
  if (lineBreak >= 0) {
    line = Common::EscapeControls(text.left(lineBreak)) + QStringLiteral(" / ") +
           Common::EscapeControls(text.mid(lineBreak + 1));
  } else {
    line = Common::EscapeControls(text);
  }
  Answer answer = Answer::Ok;
  if (buttons == Buttons::YesNo) {
    answer = m_continueOnError ? Answer::Yes : Answer::No;
    line += answer == Answer::Yes ? CommandTexts::kAnsweredYes : CommandTexts::kAnsweredNo;
  }
  // Only information (完了しました) comes in a clean run: a warning or a question means it is not one.
  const bool information = icon == Icon::Information && buttons == Buttons::Ok;
  WriteMessage(line, information);
  m_lastMessage = line;
  if (buttons == Buttons::YesNo && answer == Answer::No) m_refusedQuestion = line;
  if (buttons == Buttons::Ok && !information) m_warnings.append(line);
  return answer;
}

void ConsoleWindow::ReleaseHeldOutput() {
  std::vector<HeldLine> held;
  held.swap(m_held);
  const bool quiet = m_quiet;
  m_quiet = false;
  for (const HeldLine& line : held) {
    if (line.message) {
      WriteMessage(line.text, false);
    } else {
      WriteLog(line.text);
    }
  }
  m_quiet = quiet;
}

void ConsoleWindow::PaintProgressWhenDue() {
  if (m_progressOnScreen && m_status == m_painted) return;
  if (std::chrono::steady_clock::now() - m_lastPaint >= kPaintInterval) PaintProgress();
}

void ConsoleWindow::PaintProgress() {
  m_lastPaint = std::chrono::steady_clock::now();
  m_painted = m_status;
  if (m_status.isEmpty()) {
    ClearProgress();
    return;
  }
  QByteArray bytes("\r");
  if (!m_pattern.isEmpty()) bytes.append(NativeText::ToNative(Common::EscapeControls(m_pattern))).append("  ");
  bytes.append(NativeText::ToNative(Common::EscapeControls(m_status)));
  bytes.append("\x1b[K");
  Write(stderr, bytes);
  std::fflush(stderr);
  m_progressOnScreen = true;
}

void ConsoleWindow::ClearProgress() {
  if (!m_progressOnScreen) return;
  Write(stderr, QByteArrayLiteral("\r\x1b[K"));
  std::fflush(stderr);
  m_progressOnScreen = false;
}
