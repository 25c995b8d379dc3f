// Paces the repaints of one top-level window while a backup run works on the user-interface
// thread: every change takes effect at once, but the window is painted at most once per display
// frame, and always when asked before a step that may take long. While pacing is on, the
// toolkit's deferred update requests that arrive within a frame of the last paint are held back
// and painted at the next due point (the next change or yield past the frame, an explicit flush,
// or a timer at the end of the frame, so nothing stays unpainted while events are processed).
// Owned by its window; user-interface thread only.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

class ScreenPacer : public QObject {
 public:
  // One display frame.
  static constexpr int kFrameMs = 16;

  explicit ScreenPacer(QWidget* window);

  // Turns pacing on or off; turning it off paints what is pending.
  void SetActive(bool active);
  bool IsActive() const { return m_active; }

  // Notes that a control of the window has changed and is not painted yet.
  void NoteChange() { m_changed = true; }
  // Paints what is pending when the last paint is at least one frame old.
  void PaintIfDue();
  // Paints what is pending now.
  void PaintPending();

  // How many paints the pacer let through or made itself (for tests and benchmarks).
  int PaintCount() const { return m_paints; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Paint();

  QWidget* m_window;
  QElapsedTimer m_sinceLastPaint;
  QTimer m_frameEnd;
  bool m_active = false;
  bool m_changed = false;  // a change or a held-back update request waits for its paint
  bool m_painting = false;
  int m_paints = 0;
};
