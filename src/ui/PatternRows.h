// What the pattern list shows of each pattern beside its name: its last run (when, and how it came
// out) and its next run by its schedule, as one short text drawn at the right of the row in the
// list's dimmer colour, and given whole as the row's tool tip and accessible description. The row's
// own text stays the pattern's name. User-interface thread only.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStyledItemDelegate>

#include "DRAVU_IniFile.h"
#include "RunState.h"

class QListWidgetItem;

namespace PatternRows {

// The item data role that holds a row's text of its runs.
inline constexpr int kRunsRole = Qt::UserRole + 1;

// "前回 6/10 02:30 完了、次回 6/11 02:30": the runs of `pattern` as its state `state` tells them at
// `now`; empty for a pattern that has neither run nor a schedule.
QString RunsText(const DRAVU_IniFile::Pattern& pattern, const RunState::Pattern& state, const QDateTime& now);
// The word of a run's result: 完了, 失敗あり, 飛ばした, ドライブ未接続, 実行できず, 中止.
QString ResultText(RunState::Result result);
// Gives `item` the text of its runs (tool tip and accessible description too).
void SetRuns(QListWidgetItem* item, const QString& runs);

// Draws a row's name as the style does, shortened where needed to leave room for the text of its
// runs, which it draws at the right.
class Delegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace PatternRows
