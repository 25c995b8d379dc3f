// What a screen reader gets of the windows through Qt's accessibility: the main window's pattern
// list, run log (its rows as items with their texts and places), status line, progress bar and
// summary by name, and the folder boxes of the dialogs.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "AdvancedDialog.h"
#include "MainFormFixture.h"
#include "PatternDialog.h"
#include "RunLogView.h"

namespace {

using uitest::MainFormRunTest;
using uitest::MessageScript;

QAccessibleInterface* Of(QObject* object) {
  QAccessibleInterface* found = QAccessible::queryAccessibleInterface(object);
  EXPECT_NE(found, nullptr) << object->objectName().toStdString();
  return found;
}

TEST_F(MainFormRunTest, TheMainWindowsListsLogStatusAndProgressHaveNamesAndTheLogsRowsAreItems) {
  Open();
  Select({0});
  MessageScript boxes;
  Click("cmdExec");
  const struct {
    const char* object;
    QAccessible::Role role;
    const char* name;
  } named[] = {
      {"lstPattern", QAccessible::List, "パターンリスト"},
      {"lstResult", QAccessible::List, "実行ログ"},
      {"lblStatus", QAccessible::StaticText, "状態"},
      {"prgCopy", QAccessible::ProgressBar, "コピーの進み具合"},
      {"lblSummary", QAccessible::StaticText, "最後のパターンの要約"},
  };
  for (const auto& n : named) {
    SCOPED_TRACE(n.object);
    QAccessibleInterface* control = Of(form->findChild<QWidget*>(n.object));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->role(), n.role);
    EXPECT_EQ(control->text(QAccessible::Name), n.name);
  }
  EXPECT_FALSE(Of(List())->text(QAccessible::Description).isEmpty());
  EXPECT_TRUE(
      Of(Find<QLabel>("lblSummary"))->text(QAccessible::Description).startsWith("失敗 0 件、コピー 3 件"))
      << "the whole summary, however much of it the bar shows";

  // The run log: one item for each row, named by its text, in order, on screen where it is drawn.
  QAccessibleInterface* log = Of(Log());
  const QStringList rows = LogRows();
  ASSERT_EQ(log->childCount(), rows.size());
  ASSERT_GE(rows.size(), 5);
  for (int i = 0; i < rows.size(); ++i) {
    QAccessibleInterface* item = log->child(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_EQ(item->text(QAccessible::Name), rows[i]);
    EXPECT_EQ(log->indexOfChild(item), i);
    EXPECT_EQ(item->parent(), log);
  }
  EXPECT_EQ(log->child(rows.size()), nullptr);
  QAccessibleInterface* last = log->child(rows.size() - 1);
  EXPECT_TRUE(log->rect().contains(last->rect())) << "the newest row is in view";
  EXPECT_EQ(log->childAt(last->rect().center().x(), last->rect().center().y()), last);
  Log()->SetCurrentRow(1);
  EXPECT_TRUE(log->child(1)->state().selected);
  EXPECT_FALSE(log->child(2)->state().selected);
  // A row that comes later is an item as soon as it is there.
  Log()->AppendRow("追加: later.txt");
  ASSERT_EQ(log->childCount(), rows.size() + 1);
  EXPECT_EQ(log->child(rows.size())->text(QAccessible::Name), "追加: later.txt");
}

TEST_F(MainFormRunTest, TheFolderBoxesOfTheDialogsHaveNames) {
  PatternDialog pattern(uitest::Q(settings));
  EXPECT_EQ(Of(pattern.findChild<QLineEdit*>("txtFrom"))->text(QAccessible::Name), "コピー元フォルダ");
  EXPECT_EQ(Of(pattern.findChild<QLineEdit*>("txtTo"))->text(QAccessible::Name), "コピー先フォルダ");
  EXPECT_FALSE(Of(pattern.findChild<QLineEdit*>("txtTo"))->text(QAccessible::Description).isEmpty());
  AdvancedDialog advanced(uitest::Q(settings), QStringLiteral("1"));
  EXPECT_EQ(Of(advanced.findChild<QLineEdit*>("txtHistory"))->text(QAccessible::Name), "履歴フォルダ");
}

}  // namespace
