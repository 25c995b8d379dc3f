// The status line and the run log of a real main window: the bound of 32,767 rows, the last row
// in view without a highlight, empty texts, and that what ShowStatus and AppendLog change reaches
// the screen: at once past a frame, and before FlushScreen returns.
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "MainForm.h"
#include "RunLogView.h"
#include "TreeFixture.h"
#include "UiTestSupport.h"

using namespace Qt::StringLiterals;

namespace {

using uitest::PaintProbe;

// Each test gets its own form and settings folder, so log rows and status text never carry over
// between tests.
class RunLogTest : public ::testing::Test {
 protected:
  // A failed wait inside ShowAndActivate ends only that helper, but gtest then skips the test
  // body, because the constructor recorded a fatal failure.
  RunLogTest() : form(QString::fromStdString(dir / "wexan.ini")) { uitest::ShowAndActivate(&form); }

  RunLogView* Log() { return form.findChild<RunLogView*>("lstResult"); }
  QLabel* Status() { return form.findChild<QLabel*>("lblStatus"); }

  // Must stay declared before form: members are built in this order and destroyed in reverse, so
  // the path handed to form comes from a finished dir, and form is gone before dir.
  fixture::TempDir dir;
  MainForm form;
};

TEST_F(RunLogTest, LogKeepsAtMost32767RowsDroppingTheOldest) {
  BackupWindow& window = form;
  // Fills the log to exactly its limit with "0" to "32766". Nothing has been dropped yet, so row 0
  // is still "0".
  for (int i = 0; i < RunLogView::kMaxRows; ++i) window.AppendLog(QString::number(i));
  ASSERT_EQ(Log()->RowCount(), 32767);
  EXPECT_EQ(Log()->RowText(0), "0");
  // Each further append has to drop one row from the top. After five, "0" to "4" are gone and row
  // 0 is "5", while the last index stays 32766.
  for (int i = 0; i < 5; ++i) {
    window.AppendLog(QStringLiteral("new %1").arg(i));
    EXPECT_EQ(Log()->RowCount(), 32767);
    EXPECT_EQ(Log()->RowText(32766), QStringLiteral("new %1").arg(i));
  }
  EXPECT_EQ(Log()->RowText(0), "5");
  EXPECT_EQ(Log()->CurrentRow(), 32766);
  EXPECT_EQ(Log()->SelectedRow(), -1);
  EXPECT_LE(Log()->TopRow(), 32766);
  // The sum is the first row below the view: with a top row of 32750 and 17 visible rows it is
  // 32767, so row 32766 is shown.
  EXPECT_GT(Log()->TopRow() + Log()->VisibleRowCount(), 32766) << "the newest row is in view";
}

TEST_F(RunLogTest, AppendedRowIsCurrentInViewAndNotHighlighted) {
  BackupWindow& window = form;
  // Starting without a current row makes the first pass show that AppendLog itself moves it to 0.
  Log()->SetCurrentRow(-1);
  for (int i = 0; i < 40; ++i) {
    // The null text at row 20 must still take a row, or the index checks from there on would be
    // off by one.
    window.AppendLog(i == 20 ? QString() : QStringLiteral("追加: file%1.txt").arg(i));
    EXPECT_EQ(Log()->CurrentRow(), i);
    EXPECT_EQ(Log()->SelectedRow(), -1);
    EXPECT_LE(Log()->TopRow(), i);
    EXPECT_GT(Log()->TopRow() + Log()->VisibleRowCount(), i);
  }
  EXPECT_EQ(Log()->RowText(20), "") << "an empty text is an empty row";
  EXPECT_EQ(Log()->RowCount(), 40);
  // If all 40 rows fitted, the view checks in the loop would hold without any scrolling.
  EXPECT_GT(Log()->TopRow(), 0) << "the log scrolled";
}

TEST_F(RunLogTest, ScrollBarFollowsTheLogOnScreenAndScrollsIt) {
  BackupWindow& window = form;
  for (int i = 0; i < 500; ++i) window.AppendLog(QString::number(i));
  window.FlushScreen();
  QScrollBar* bar = Log()->verticalScrollBar();
  // The bar counts top rows, not rows: with 20 visible rows its maximum is 480, where row 499 is
  // the last one shown.
  EXPECT_EQ(bar->maximum(), 500 - Log()->VisibleRowCount());
  EXPECT_EQ(bar->value(), Log()->TopRow());
  EXPECT_EQ(Log()->TopRow(), 500 - Log()->VisibleRowCount());
  bar->setValue(10);
  EXPECT_EQ(Log()->TopRow(), 10);
  window.AppendLog("500");
  EXPECT_EQ(Log()->TopRow(), 501 - Log()->VisibleRowCount()) << "a new row brings the end back into view";
}

TEST_F(RunLogTest, ClickSelectsOneRowAndTheNextAppendClearsTheHighlight) {
  BackupWindow& window = form;
  for (int i = 0; i < 3; ++i) window.AppendLog(QString::number(i));
  const int rowHeight = Log()->fontMetrics().height();
  // One and a half row heights down is the middle of the second row, index 1, as three rows leave
  // the top row at 0. With a height of 16, y is 24, inside 16 to 31.
  QTest::mouseClick(Log()->viewport(), Qt::LeftButton, {}, QPoint(10, rowHeight + rowHeight / 2));
  EXPECT_EQ(Log()->SelectedRow(), 1);
  QTest::keyClick(Log(), Qt::Key_Down);
  EXPECT_EQ(Log()->SelectedRow(), 2);
  window.AppendLog("3");
  EXPECT_EQ(Log()->SelectedRow(), -1);
  EXPECT_EQ(Log()->CurrentRow(), 3);
}

TEST_F(RunLogTest, ControlCharactersOfANameAreShownAsEscapesInOneRow) {
  BackupWindow& window = form;
  // In the shown texts a doubled backslash is one character, so a line feed becomes the four
  // characters \x0a. A backslash in the name is itself doubled, which keeps it distinct from an
  // escape; ordinary Japanese text and spaces stay as they are.
  const struct {
    QString logged;
    QString shown;
  } cases[] = {
      {u"追加: a\nb.txt"_s, u"追加: a\\x0ab.txt"_s},
      {u"削除: \x1b[2K\rc.txt"_s, u"削除: \\x1b[2K\\x0dc.txt"_s},
      {u"追加: d\u0085\u007fe"_s, u"追加: d\\x85\\x7fe"_s},
      {u"追加: f\\g"_s, u"追加: f\\\\g"_s},
      {u"追加: 書類 2024.txt"_s, u"追加: 書類 2024.txt"_s},
  };
  for (const auto& c : cases) {
    const int rows = Log()->RowCount();
    window.AppendLog(c.logged);
    EXPECT_EQ(Log()->RowCount(), rows + 1);
    EXPECT_EQ(Log()->RowText(rows), c.shown);
  }
}

TEST_F(RunLogTest, StatusChangesAtOnceAndAnEmptyTextClearsIt) {
  BackupWindow& window = form;
  // No events are processed between call and check, so ShowStatus has to set the label itself.
  window.ShowStatus("コピー元情報取得中");
  EXPECT_EQ(Status()->text(), "コピー元情報取得中");
  window.ShowStatus("0/3");
  EXPECT_EQ(Status()->text(), "0/3");
  window.ShowStatus("");
  EXPECT_EQ(Status()->text(), "");
}

TEST_F(RunLogTest, ChangePastAFrameIsPaintedBeforeTheCallReturns) {
  BackupWindow& window = form;
  PaintProbe status(Status(), [this] { return Status()->text(); });
  // The viewport is watched, not the view, because a scroll area's content is painted there and
  // the paint events go to it.
  PaintProbe log(Log()->viewport(), [this] { return Log()->RowText(Log()->RowCount() - 1); });
  for (const QString& text : {QStringLiteral("1/3"), QStringLiteral("2/3")}) {
    QTest::qWait(2 * 16);  // the last paint is more than a frame old
    window.ShowStatus(text);
    ASSERT_FALSE(status.Painted().isEmpty());
    EXPECT_EQ(status.Painted().last(), text);
    // ShowStatus has just painted, so a second wait is needed to bring AppendLog past a frame too.
    QTest::qWait(2 * 16);
    window.AppendLog("追加: " + text);
    ASSERT_FALSE(log.Painted().isEmpty());
    EXPECT_EQ(log.Painted().last(), "追加: " + text);
  }
}

TEST_F(RunLogTest, FlushScreenPaintsWhatIsPending) {
  BackupWindow& window = form;
  PaintProbe status(Status(), [this] { return Status()->text(); });
  PaintProbe log(Log()->viewport(), [this] { return Log()->RowText(Log()->RowCount() - 1); });
  // No waits here, so changes may still be pending at the end. Only the last paint is checked;
  // states in between may go unpainted.
  for (int i = 0; i < 200; ++i) {
    window.ShowStatus(QStringLiteral("%1/200").arg(i + 1));
    window.AppendLog(QStringLiteral("追加: %1").arg(i));
  }
  window.FlushScreen();
  ASSERT_FALSE(status.Painted().isEmpty());
  EXPECT_EQ(status.Painted().last(), "200/200");
  ASSERT_FALSE(log.Painted().isEmpty());
  EXPECT_EQ(log.Painted().last(), "追加: 199");
}

}  // namespace
