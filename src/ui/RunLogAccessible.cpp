/*
 * Presents a run log to assistive technology as a list with one item per row. Install hands
 * Factory to Qt, Factory wraps a RunLogView in a LogInterface, and that makes a RowInterface the
 * first time child is asked for a row. A row object holds just the view and a row number and asks
 * the view at each call, so nothing here needs updating when rows come or go.
 */
#include "RunLogAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QScrollBar>
#include <map>

#include "RunLogView.h"

namespace {

// One row of a run log, as long as the log lives; it reads the row's text when asked, so that it
// stays right as rows come and the oldest go.
class RowInterface : public QAccessibleInterface {
 public:
  RowInterface(RunLogView* view, int row) : m_view(view), m_row(row) {}

  // The guarded pointer turns null when the view is destroyed, so an item that outlives its view
  // reports itself invalid instead of reaching into freed memory.
  bool isValid() const override { return m_view != nullptr && m_row < m_view->RowCount(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return m_view != nullptr ? m_view->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text kind) const override {
    return kind == QAccessible::Name && isValid() ? m_view->RowText(m_row) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect row = m_view->RowRect(m_row);
    // RowRect answers in viewport coordinates, Qt expects screen coordinates. A row out of view
    // keeps an empty size.
    return QRect(m_view->viewport()->mapToGlobal(row.topLeft()), row.size());
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.selectable = true;
    state.focusable = true;
    if (!isValid()) return state;
    state.selected = m_view->SelectedRow() == m_row;
    state.focused = m_view->hasFocus() && m_view->CurrentRow() == m_row;
    state.invisible = m_view->RowRect(m_row).isNull();
    state.readOnly = true;
    return state;
  }

 private:
  QPointer<RunLogView> m_view;
  int m_row;
};

// The run log as a list of its rows. The rows' interfaces are made when first asked for, and
// given back to Qt with the list's.
class LogInterface : public QAccessibleWidget {
 public:
  explicit LogInterface(RunLogView* view) : QAccessibleWidget(view, QAccessible::List) {}
  ~LogInterface() override {
    // Qt deletes the interface object together with its id, so the rows need no delete of their
    // own.
    for (const auto& [row, id] : m_rows) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return View()->RowCount(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    auto found = m_rows.find(index);
    if (found == m_rows.end()) {
      // Registering hands the new object to Qt; m_rows keeps the id alone, so asking twice for row
      // 5 gives the same object.
      found = m_rows.emplace(index, QAccessible::registerAccessibleInterface(new RowInterface(View(), index)))
                  .first;
    }
    return QAccessible::accessibleInterface(found->second);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (const auto& [row, id] : m_rows) {
      if (QAccessible::accessibleInterface(id) == child) return row;
    }
    return -1;
  }
  // Walks down from the first row in view and stops at the first one without a rectangle, so the
  // cost follows the height of the view, not the length of the log.
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint at = View()->viewport()->mapFromGlobal(QPoint(x, y));
    for (int row = View()->TopRow(); row < View()->RowCount(); ++row) {
      const QRect rect = View()->RowRect(row);
      if (rect.isNull()) break;
      if (rect.contains(at)) return child(row);
    }
    return QAccessibleWidget::childAt(x, y);
  }

 private:
  RunLogView* View() const { return static_cast<RunLogView*>(widget()); }

  mutable std::map<int, QAccessible::Id> m_rows;
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (className == u"RunLogView" && object != nullptr && object->isWidgetType()) {
    return new LogInterface(static_cast<RunLogView*>(object));
  }
  // Null tells Qt to go on looking for another interface for the object.
  return nullptr;
}

}  // namespace

namespace RunLogAccessible {

void Install() {
  // The initializer of a static runs once, so each RunLogView can call this from its constructor.
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
}

}  // namespace RunLogAccessible
