/*
 * Holds back a window's update requests that come within kFrameMs of the last paint, so that one
 * paint serves them all. The event filter swallows such a request and starts m_frameEnd; the
 * timer, PaintIfDue or PaintPending then has Paint send a request of its own.
 */
#include "ScreenPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

ScreenPacer::ScreenPacer(QWidget* window) : QObject(window), m_window(window) {
  m_sinceLastPaint.start();
  m_frameEnd.setSingleShot(true);
  connect(&m_frameEnd, &QTimer::timeout, this, [this] { PaintPending(); });
}

void ScreenPacer::SetActive(bool active) {
  if (active == m_active) return;
  m_active = active;
  if (active) {
    m_window->installEventFilter(this);
  } else {
    m_window->removeEventFilter(this);
    m_frameEnd.stop();
    PaintPending();
  }
}

void ScreenPacer::PaintIfDue() {
  if (m_changed && m_sinceLastPaint.elapsed() >= kFrameMs) Paint();
}

void ScreenPacer::PaintPending() {
  if (m_changed) Paint();
}

void ScreenPacer::Paint() {
  m_frameEnd.stop();
  m_changed = false;
  // Lets the filter pass the request sent below, which may come within the frame.
  m_painting = true;
  // The toolkit's own update request: repaints every dirty control of the window and flushes
  // them to the screen before it returns.
  QEvent request(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(m_window, &request);
  m_painting = false;
  m_sinceLastPaint.restart();
  ++m_paints;
}

bool ScreenPacer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window && event->type() == QEvent::UpdateRequest && !m_painting) {
    const qint64 elapsed = m_sinceLastPaint.elapsed();
    if (elapsed < kFrameMs) {
      m_changed = true;
      // At 5 ms after the last paint the timer gets 11 ms; later requests do not restart it, so
      // they cannot postpone the paint.
      if (!m_frameEnd.isActive()) m_frameEnd.start(static_cast<int>(kFrameMs - elapsed));
      return true;
    }
    m_changed = false;
    m_frameEnd.stop();
    m_sinceLastPaint.restart();
    ++m_paints;
  }
  return QObject::eventFilter(watched, event);
}
