// The run log's list box: one text row per entry, newest last, at most kMaxRows rows, single
// selection. Rows live in a deque, so appending and dropping the oldest row cost the same at any
// row count, and the view paints only the rows in sight (all rows have one height). The scroll
// bar is brought in line with the rows when the view is painted, not at every append, so that a
// run that logs thousands of rows between two paints pays for one scroll-bar update only. Owned
// by the main window; user-interface thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QRect>
#include <QString>
#include <deque>

class RunLogView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The largest 16-bit signed value: the log never holds more rows.
  static constexpr int kMaxRows = 32767;

  explicit RunLogView(QWidget* parent = nullptr);

  // Appends `text` as the newest row, first dropping the oldest when the log is full; the new row
  // becomes the current row, scrolled into view, and no row is left selected.
  void AppendRow(const QString& text);

  int RowCount() const { return static_cast<int>(m_rows.size()); }
  // The text of `row` (from 0); the empty text for a row that does not exist.
  QString RowText(int row) const;
  // The current row, -1 when there is none.
  int CurrentRow() const { return m_current; }
  // The selected row, -1 when no row is selected.
  int SelectedRow() const { return m_selected; }
  // Makes `row` the current and selected row and scrolls it into view.
  void SetCurrentRow(int row);
  // The first row in view, and how many rows fit wholly in view (at least 1).
  int TopRow() const;
  int VisibleRowCount() const;
  // Where `row` is drawn in the viewport; an empty rectangle when it is out of view.
  QRect RowRect(int row) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* event) override;

 private:
  int RowHeight() const;
  int RowAt(int y) const;
  // Moves the first row in view so that `row` is in view.
  void ScrollTo(int row);
  // Brings the scroll bar's range and position in line with the rows and the first row in view.
  void SyncScrollBar();

  std::deque<QString> m_rows;
  int m_current = -1;
  int m_selected = -1;
  int m_top = 0;  // the first row in view
  bool m_scrollBarStale = false;
  bool m_syncing = false;
};
