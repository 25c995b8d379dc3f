// What a screen reader gets of the windows through Qt's accessibility: the main window's pattern
// list, run log (its rows as items with their texts and places), status line (named with what it
// shows), progress bar and summary by name, and every control of the dialogs by a name of its own.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "AdvancedDialog.h"
#include "MainFormFixture.h"
#include "PatternDialog.h"
#include "RestoreDialog.h"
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
  // The progress of the copies that have ended is not told as if they were still going on.
  QAccessibleInterface* progress = Of(Find<QProgressBar>("prgCopy"));
  EXPECT_EQ(progress->text(QAccessible::Description), "");
  EXPECT_EQ(Find<QProgressBar>("prgCopy")->toolTip(), "");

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

TEST_F(MainFormRunTest, TheStatusLinesNameSaysWhatItShows) {
  Open();
  QAccessibleInterface* status = Of(Find<QLabel>("lblStatus"));
  EXPECT_EQ(status->text(QAccessible::Name), "状態");
  form->ShowStatus("12/345");
  EXPECT_EQ(status->text(QAccessible::Name), "状態: 12/345");
  form->ShowStatus("不要ファイル削除中");
  EXPECT_EQ(status->text(QAccessible::Name), "状態: 不要ファイル削除中");
  form->ShowStatus("");
  EXPECT_EQ(status->text(QAccessible::Name), "状態");
}

// Every control the focus reaches in a dialog, in the dialog's focus order, has a name of its own
// that says what it is for: the buttons beside the folder boxes say which folder they choose.
TEST_F(MainFormRunTest, EveryControlOfTheDialogsHasANameOfItsOwn) {
  PatternDialog pattern(uitest::Q(settings));
  AdvancedDialog advanced(uitest::Q(settings), QStringLiteral("1"));
  RestoreDialog restore(uitest::Q(settings), QStringLiteral("1"));
  const struct {
    QWidget* dialog;
    std::vector<std::pair<const char*, const char*>> controls;  // object name, accessible name
  } dialogs[] = {
      {&pattern,
       {{"txtName", "名称"},
        {"txtFrom", "コピー元フォルダ"},
        {"cmdFromRef", "コピー元フォルダを参照"},
        {"txtTo", "コピー先フォルダ"},
        {"cmdToRef", "コピー先フォルダを参照"},
        {"chkSubFolder", "サブフォルダもコピーする"},
        {"chkOverWrite", "更新されたファイルは上書きする"},
        {"chkDelete", "削除されたファイルはコピー先からも削除する"},
        {"OKButton", "OK"},
        {"CancelButton", "ｷｬﾝｾﾙ"}}},
      {&advanced,
       {{"txtExclude", "除外するパターン"},
        {"txtHistory", "履歴フォルダ"},
        {"cmdHistoryRef", "履歴フォルダを参照"},
        {"cmdHistoryClear", "履歴フォルダを解除"},
        {"txtDays", "保存日数"},
        {"OKButton", "OK"},
        {"CancelButton", "ｷｬﾝｾﾙ"}}},
      {&restore,
       {{"lstRuns", "復元する時点"},
        {"tvwFiles", "その時点のファイル"},
        {"txtTarget", "復元先フォルダ"},
        {"cmdTargetRef", "復元先フォルダを参照"},
        {"cmdTargetSource", "コピー元フォルダへ復元"},
        {"OKButton", "復元"},
        {"CancelButton", "閉じる"}}},
  };
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.dialog->metaObject()->className());
    QStringList names;
    for (const auto& [object, name] : d.controls) {
      SCOPED_TRACE(object);
      auto* control = d.dialog->findChild<QWidget*>(object);
      ASSERT_NE(control, nullptr);
      EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0) << "the focus reaches it";
      EXPECT_EQ(Of(control)->text(QAccessible::Name), QString::fromUtf8(name));
      names << Of(control)->text(QAccessible::Name);
    }
    names.removeDuplicates();
    EXPECT_EQ(names.size(), static_cast<qsizetype>(d.controls.size())) << "each name is a control's own";
  }
  EXPECT_FALSE(Of(pattern.findChild<QLineEdit*>("txtTo"))->text(QAccessible::Description).isEmpty());
  EXPECT_EQ(Of(advanced.findChild<QWidget*>("txtDays"))->text(QAccessible::Description),
            "日（0 はすべて保存）");
}

}  // namespace
