/*
 * Keeps the log's rows, paints those in view and moves the current and selected row by mouse and
 * keyboard. m_top is the scroll position that painting and hit testing go by: ScrollTo moves it,
 * SyncScrollBar copies it to the bar, and scrollContentsBy takes it back from the bar when the
 * user scrolls. m_syncing keeps these two directions apart. AppendRow only marks the bar as stale
 * for the next paint, while the other changes bring it in line at once.
 */
#include "RunLogView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

#include "RunLogAccessible.h"

namespace {
// Blank space left of each row's text, in pixels.
constexpr int kTextIndent = 2;
}  // namespace

RunLogView::RunLogView(QWidget* parent) : QAbstractScrollArea(parent) {
  RunLogAccessible::Install();
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setBackgroundRole(QPalette::Base);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  // The bar counts rows, not pixels, so one step is one row.
  verticalScrollBar()->setSingleStep(1);
  SyncScrollBar();
}

void RunLogView::AppendRow(const QString& text) {
  if (RowCount() >= kMaxRows) {
    m_rows.pop_front();
    m_current = std::max(-1, m_current - 1);
    m_selected = std::max(-1, m_selected - 1);
  }
  m_rows.push_back(text);
  m_current = RowCount() - 1;
  m_selected = -1;
  ScrollTo(m_current);
  // Until the next paint the bar lags behind m_top, which does no harm to the drawing, as that
  // reads m_top.
  m_scrollBarStale = true;
  viewport()->update();
}

QString RunLogView::RowText(int row) const {
  if (row < 0 || row >= RowCount()) return QString();
  return m_rows[static_cast<std::size_t>(row)];
}

void RunLogView::SetCurrentRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  m_current = row;
  m_selected = row;
  ScrollTo(row);
  SyncScrollBar();
  viewport()->update();
}

int RunLogView::TopRow() const { return m_top; }

// Only whole rows count: 100 pixels at 16 a row give 6, though a part of the seventh is painted.
// The minimum of 1 keeps paging and scrolling moving in a very low window.
int RunLogView::VisibleRowCount() const { return std::max(1, viewport()->height() / RowHeight()); }

QRect RunLogView::RowRect(int row) const {
  if (row < m_top || row >= RowCount()) return {};
  const int y = (row - m_top) * RowHeight();
  // A row cut off by the lower edge still gets its full rectangle; only one that starts at or
  // below the edge is out of view.
  if (y >= viewport()->height()) return {};
  return QRect(0, y, viewport()->width(), RowHeight());
}

// At least 1, because other methods divide by it.
int RunLogView::RowHeight() const { return std::max(1, fontMetrics().height()); }

int RunLogView::RowAt(int y) const {
  const int row = TopRow() + y / RowHeight();
  // A click in the blank space below the last row gives -1, which mousePressEvent ignores.
  return row >= 0 && row < RowCount() ? row : -1;
}

// Moves as little as it can. With 6 rows in view from row 10, row 15 changes nothing and row 16
// makes 11 the first. The clamp then pulls the view back, so that no blank space is left below the
// last row while there are rows above to show.
void RunLogView::ScrollTo(int row) {
  const int visible = VisibleRowCount();
  if (row < m_top) {
    m_top = row;
  } else if (row >= m_top + visible) {
    m_top = row - visible + 1;
  }
  m_top = std::clamp(m_top, 0, std::max(0, RowCount() - visible));
}

void RunLogView::SyncScrollBar() {
  // Setting the range or the value can call scrollContentsBy, which would overwrite m_top with a
  // value the bar holds only in passing.
  m_syncing = true;
  QScrollBar* bar = verticalScrollBar();
  const int visible = VisibleRowCount();
  bar->setPageStep(visible);
  bar->setRange(0, std::max(0, RowCount() - visible));
  bar->setValue(m_top);
  m_scrollBarStale = false;
  m_syncing = false;
}

void RunLogView::paintEvent(QPaintEvent* event) {
  // Comes before the viewport is measured, since a new range can show or hide the bar and so
  // change the width.
  if (m_scrollBarStale) SyncScrollBar();
  QPainter painter(viewport());
  const QRect area = event->rect();
  const int height = RowHeight();
  const int width = viewport()->width();
  const int top = TopRow();
  // Only rows touching the area to repaint are drawn: with row 10 at the top and 16-pixel rows, an
  // area from y 40 to 99 covers rows 12 to 16.
  const int first = top + std::max(0, area.top()) / height;
  const int last = std::min(RowCount() - 1, top + area.bottom() / height);
  const QPalette& colors = palette();
  for (int row = first; row <= last; ++row) {
    const QRect rowRect(0, (row - top) * height, width, height);
    const bool selected = row == m_selected;
    if (selected) painter.fillRect(rowRect, colors.brush(QPalette::Highlight));
    painter.setPen(colors.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawText(rowRect.adjusted(kTextIndent, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     m_rows[static_cast<std::size_t>(row)]);
    if (row == m_current && hasFocus()) {
      QStyleOptionFocusRect option;
      option.initFrom(this);
      option.rect = rowRect;
      option.backgroundColor = colors.color(selected ? QPalette::Highlight : QPalette::Base);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
  }
}

void RunLogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (m_current >= 0) ScrollTo(m_current);
  SyncScrollBar();
}

void RunLogView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const int row = RowAt(event->position().toPoint().y());
    if (row >= 0) SetCurrentRow(row);
  }
  QAbstractScrollArea::mousePressEvent(event);
}

void RunLogView::keyPressEvent(QKeyEvent* event) {
  if (RowCount() == 0) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  const int page = VisibleRowCount();
  const int from = m_current < 0 ? 0 : m_current;
  int to = from;
  switch (event->key()) {
    case Qt::Key_Up:
      to = from - 1;
      break;
    case Qt::Key_Down:
      // With no current row Down goes to the first row, not past it; Up reaches it as well,
      // through the clamp below.
      to = m_current < 0 ? 0 : from + 1;
      break;
    case Qt::Key_PageUp:
      to = from - page;
      break;
    case Qt::Key_PageDown:
      to = from + page;
      break;
    case Qt::Key_Home:
      to = 0;
      break;
    case Qt::Key_End:
      to = RowCount() - 1;
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  // The early return for an empty log ensures that the upper bound is not below 0, which
  // std::clamp requires.
  SetCurrentRow(std::clamp(to, 0, RowCount() - 1));
  event->accept();
}

void RunLogView::scrollContentsBy(int, int) {
  if (m_syncing) return;
  m_top = verticalScrollBar()->value();
  viewport()->update();
}

void RunLogView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // The row height follows the font, so the number of rows in view and the bar's range change with
  // it.
  if (event->type() == QEvent::FontChange) {
    if (m_current >= 0) ScrollTo(m_current);
    SyncScrollBar();
  }
}
