#include "ConsoleWindow.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "NativeText.h"

namespace {

// The signal that asked the run to stop; 0 before any.
volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void OnStopSignal(int signal) { g_stopSignal = signal; }

constexpr std::chrono::milliseconds kFrame(33);

void Write(std::FILE* stream, const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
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
      m_showProgress(::isatty(STDERR_FILENO) == 1) {
  if (!keys.isEmpty()) m_keys = keys;
}

void ConsoleWindow::StopOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool ConsoleWindow::StopRequested() const { return g_stopSignal != 0; }

int ConsoleWindow::StopSignal() { return g_stopSignal; }

bool ConsoleWindow::IsPatternRowSelected(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < m_selected.size() &&
         m_selected[static_cast<std::size_t>(row)];
}

QString ConsoleWindow::PatternRowText(int row) const {
  return row >= 0 && row < m_names.size() ? m_names[row] : QString();
}

void ConsoleWindow::ShowStatus(const QString& text) {
  if (!m_showProgress) return;
  m_status = text;
  const auto now = std::chrono::steady_clock::now();
  if (text.isEmpty() || now - m_lastPaint >= kFrame) PaintProgress();
}

void ConsoleWindow::FlushScreen() {
  if (m_showProgress) PaintProgress();
}

void ConsoleWindow::AppendLog(const QString& text) {
  if (m_quiet) {
    m_heldLog.append(text);
    return;
  }
  ClearProgress();
  WriteLine(stdout, text);
  if (m_showProgress) PaintProgress();
}

BackupWindow::Answer ConsoleWindow::ShowMessage(const QString& text, const QString&, Icon, Buttons buttons) {
  ClearProgress();
  QString line = text;
  line.replace(QChar(u'\r'), QStringLiteral(" / "));
  Answer answer = Answer::Ok;
  if (buttons == Buttons::YesNo) {
    answer = m_continueOnError ? Answer::Yes : Answer::No;
    line += answer == Answer::Yes ? QStringLiteral(" → はい") : QStringLiteral(" → いいえ");
  }
  WriteLine(stderr, line);
  m_lastMessage = line;
  if (m_showProgress) PaintProgress();
  return answer;
}

void ConsoleWindow::ReleaseHeldLog() {
  ClearProgress();
  for (const QString& line : m_heldLog) WriteLine(stdout, line);
  m_heldLog.clear();
}

void ConsoleWindow::PaintProgress() {
  m_lastPaint = std::chrono::steady_clock::now();
  if (m_status.isEmpty()) {
    ClearProgress();
    return;
  }
  QByteArray bytes("\r");
  bytes.append(NativeText::ToNative(m_status));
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
