/*
 * Builds the text that tells a pattern's last and next run, and paints it at the right end of the
 * pattern's list row, beside the name. The text is composed from the pattern's settings, its saved
 * run state and a given moment, then stored on the list item under a role of its own. The delegate
 * reads that role back when it paints, so a row shows what was last stored and does not follow the
 * clock by itself.
 */
#include "PatternRows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QListWidgetItem>
#include <QPainter>
#include <utility>

#include "SchedulePlan.h"
#include "UiText.h"

namespace PatternRows {

namespace {

const UiText kLast{"PatternRows", QT_TRANSLATE_NOOP("PatternRows", "前回 %1 %2")};
const UiText kNext{"PatternRows", QT_TRANSLATE_NOOP("PatternRows", "次回 %1")};
const UiText kAtLogin{"PatternRows", QT_TRANSLATE_NOOP("PatternRows", "ログイン時")};
const UiText kWhenConnected{"PatternRows", QT_TRANSLATE_NOOP("PatternRows", "ドライブの接続時")};
const UiText kUnreadable{"PatternRows", QT_TRANSLATE_NOOP("PatternRows", "自動実行の設定を読み取れません")};
//: The parts of a row's text of its runs, joined.
const UiText kJoin{"PatternRows", QT_TRANSLATE_NOOP("PatternRows", "、")};

// Room between the name and the text of its runs, in pixels.
constexpr int kGap = 12;

// The room of a row's name and of the text of its runs, in pixels, in a row `area` wide where they
// need `name` and `runs`: both whole when both fit; else the one that needs no more than half of
// the room whole and the other shortened to the rest; else half each.
std::pair<int, int> Rooms(int area, int name, int runs) {
  const int room = qMax(0, area - kGap);
  // With an area of 212 the room is 200: needs of 150 and 80 give 120 and 80, 60 and 180 give 60
  // and 140, 150 and 160 give 100 each.
  if (name + runs <= room) return {name, runs};
  const int half = room / 2;
  if (runs <= half) return {room - runs, runs};
  if (name <= half) return {name, room - name};
  return {half, room - half};
}

// The year is left out: 3 September, 14:05 local time reads 9/3 14:05.
QString Moment(const QDateTime& moment) { return moment.toLocalTime().toString(QStringLiteral("M/d HH:mm")); }

}  // namespace

QString ResultText(RunState::Result result) {
  switch (result) {
    case RunState::Result::Completed:
      return QCoreApplication::translate("PatternRows", "完了");
    case RunState::Result::Failures:
      return QCoreApplication::translate("PatternRows", "失敗あり");
    case RunState::Result::Skipped:
      return QCoreApplication::translate("PatternRows", "飛ばした");
    case RunState::Result::DriveAbsent:
      return QCoreApplication::translate("PatternRows", "ドライブ未接続");
    case RunState::Result::Stopped:
      return QCoreApplication::translate("PatternRows", "実行できず");
    case RunState::Result::Aborted:
      return QCoreApplication::translate("PatternRows", "中止");
    // No result gives an empty text, as would a value without a case above.
    case RunState::Result::None:
      break;
  }
  return QString();
}

QString RunsText(const DRAVU_IniFile::Pattern& pattern, const RunState::Pattern& state, const QDateTime& now) {
  QStringList parts;
  if (state.lastRun.isValid()) parts.append(kLast.arg(Moment(state.lastRun), ResultText(state.lastResult)));
  const PatternSchedule& schedule = pattern.automation.schedule;
  // Unreadable settings replace only the part on the next run; the last run stays in the text.
  if (!pattern.automation.error.isEmpty()) {
    parts.append(kUnreadable);
  } else if (!schedule.IsNone()) {
    const SchedulePlan::Pattern input{schedule, pattern.automation.catchUp, state, false};
    const QDateTime next = SchedulePlan::NextRun(input, now);
    // A wait recorded under another schedule does not count once the schedule's text has changed.
    const bool waiting = state.waiting && state.schedule == schedule.Text();
    // The first case that applies wins: a current wait hides even a known time, and login is named
    // only when there is neither a time nor a drive connection to name.
    if (waiting || (!next.isValid() && schedule.whenDriveConnected)) {
      parts.append(kNext.arg(kWhenConnected));
    } else if (next.isValid()) {
      parts.append(kNext.arg(Moment(next)));
    } else if (schedule.atLogin) {
      parts.append(kNext.arg(kAtLogin));
    }
  }
  return parts.join(kJoin);
}

void SetRuns(QListWidgetItem* item, const QString& runs) {
  item->setData(kRunsRole, runs);
  // The tool tip keeps the whole text within reach when painting shortens it.
  item->setToolTip(runs);
  item->setData(Qt::AccessibleDescriptionRole, runs);
}

void Delegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QString runs = index.data(kRunsRole).toString();
  if (runs.isEmpty()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem row(option);
  initStyleOption(&row, index);
  const QRect area = row.rect.adjusted(4, 0, -4, 0);
  const auto [nameWidth, runsWidth] =
      Rooms(area.width(), row.fontMetrics.horizontalAdvance(row.text), row.fontMetrics.horizontalAdvance(runs));
  // Shortened before the style draws the row, so that the name does not run under the text on the
  // right.
  row.text = row.fontMetrics.elidedText(row.text, Qt::ElideRight, nameWidth);
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);
  painter->save();
  const bool selected = row.state & QStyle::State_Selected;
  painter->setPen(row.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
  painter->setFont(row.font);
  // Shortening from the left sacrifices the last run first and keeps the next run, which stands at
  // the end.
  painter->drawText(QRect(area.right() - runsWidth, area.top(), runsWidth, area.height()), Qt::AlignRight | Qt::AlignVCenter,
                    row.fontMetrics.elidedText(runs, Qt::ElideLeft, runsWidth));
  painter->restore();
}

}  // namespace PatternRows
