// The main window in each of the program's languages, Japanese and English: its controls and
// menus, a run's log, status, completion message, summary and warning of what failed, and a
// question in a real Qt box with Qt's own buttons. A text that does not go through the
// translation, or that the English translation lacks, shows here in the wrong language.
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <string>
#include <string_view>

#include "MainFormFixture.h"
#include "MountFixture.h"
#include "Translation.h"

namespace {

using fixture::Entry;
using uitest::Answer;
using uitest::MessageScript;
using uitest::WhenModal;

// The window of a run's test, the program's texts and Qt's own in the language of the parameter.
class MainFormLanguageTest : public uitest::MainFormRunTest,
                             public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    Translation::Use(QString::fromLatin1(GetParam()), true);
    MainFormRunTest::SetUp();
  }
  // Back to the language the test program chose at its start, for the tests that follow.
  void TearDown() override { Translation::Install(true); }

  // The text of the parameter's language of the two.
  QString In(const char* japanese, const char* english) const {
    return QString::fromUtf8(std::string_view(GetParam()) == "en" ? english : japanese);
  }
};

TEST_P(MainFormLanguageTest, ControlsMenusAndAccessibleNames) {
  Open();
  enum Read { kText, kAccessibleName };
  const struct {
    const char* name;
    Read read;
    const char* japanese;
    const char* english;
  } cases[] = {
      {"lblPattern", kText, "パターンリスト", "Pattern list"},
      {"cmdAdd", kText, "追加", "Add"},
      {"cmdUpdate", kText, "修正", "Edit"},
      {"cmdDelete", kText, "削除", "Delete"},
      {"cmdExec", kText, "実行", "Run"},
      {"mnuFile", kText, "ファイル(&F)", "&File"},
      {"mnuEnd", kText, "終了(&X)", "E&xit"},
      {"mnuPattern", kText, "パターン(&P)", "&Pattern"},
      {"mnuPatternAdvanced", kText, "詳細設定(&S)...", "Advanced &Settings..."},
      {"mnuPatternSchedule", kText, "自動実行(&M)...", "Auto&matic Runs..."},
      {"mnuPatternRestore", kText, "履歴から復元(&R)...", "&Restore from History..."},
      {"mnuPatternExec", kText, "実行(&E)", "R&un"},
      {"mnuHelp", kText, "ヘルプ(&H)", "&Help"},
      {"lstPattern", kAccessibleName, "パターンリスト", "Pattern list"},
      {"lstResult", kAccessibleName, "実行ログ", "Run log"},
      {"lblStatus", kAccessibleName, "状態", "Status"},
      {"lblSummary", kAccessibleName, "最後のパターンの要約", "Summary of the last pattern"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QObject* control = form->findChild<QObject*>(QString::fromLatin1(c.name));
    ASSERT_NE(control, nullptr);
    QString text;
    if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
    if (auto* menu = qobject_cast<QMenu*>(control)) text = menu->title();
    if (auto* action = qobject_cast<QAction*>(control)) text = action->text();
    if (c.read == kAccessibleName) text = qobject_cast<QWidget*>(control)->accessibleName();
    EXPECT_EQ(text, In(c.japanese, c.english));
  }
}

TEST_P(MainFormLanguageTest, ARunsLogStatusCompletionAndSummary) {
  Open();
  Select({0});
  MessageScript boxes;
  QString statusAtEnd;
  uitest::PaintProbe status(Find<QLabel>("lblStatus"), [this] { return Find<QLabel>("lblStatus")->text(); });
  boxes.OnShow([&](const uitest::MessageRequest&) { statusAtEnd = Find<QLabel>("lblStatus")->text(); });
  Click("cmdExec");

  EXPECT_EQ(boxes.Texts(), QStringList{In("完了しました", "Completed")});
  EXPECT_TRUE(status.Painted().contains(In("ディスクへ書き込み中", "Writing to the disk")))
      << status.Painted().join(" | ").toStdString();
  EXPECT_EQ(statusAtEnd, "") << "no phase stays on the status line while the completion box is up";
  const QStringList log = LogRows();
  ASSERT_EQ(log.size(), 5) << log.join(" | ").toStdString();
  EXPECT_TRUE(log.first().startsWith("◆◆◆ 日次 ◆◆◆ Start : ")) << log.first().toStdString();
  QStringList body = log.mid(1, 3);
  body.sort();
  EXPECT_EQ(body, (QStringList{In("追加: a.txt", "Added: a.txt"), In("追加: sub/b.txt", "Added: sub/b.txt"),
                               In("追加: sub/deep/c.txt", "Added: sub/deep/c.txt")}));
  const QString summary = Find<QLabel>("lblSummary")->toolTip();
  EXPECT_TRUE(
      summary.startsWith(In("失敗 0 件、コピー 3 件 (14 バイト)、削除 0 件、履歴へ移動 0 件、所要時間 0:0",
                            "Failed 0, copied 3 (14 bytes), deleted 0, moved into the history 0, took 0:0")))
      << summary.toStdString();
}

// Two kinds of failure that no user, root included, can get past: a copy into a folder that is a
// full file system, and a surplus folder that is another file system's mount point.
TEST_P(MainFormLanguageTest, TheWarningOfWhatFailedCountsEachKindInTheLanguage) {
  fixture::MakeTree(src, {Entry::File("big/huge.bin", std::string(2 << 20, 'h'))});
  const fixture::TmpfsMount full(dst + "/big", "mode=0755", 1);
  const fixture::TmpfsMount mounted(dst + "/gone");
  ASSERT_TRUE(full.Mounted()) << full.Error();
  ASSERT_TRUE(mounted.Mounted()) << mounted.Error();
  Open();
  Select({0});
  MessageScript boxes;
  boxes.Answer(Answer::Yes);
  boxes.Answer(Answer::Yes);
  Click("cmdExec");

  QStringList firstLines;
  for (const MessageScript::Shown& box : boxes.Boxes()) firstLines << box.request.text.section(u'\n', 0, 0);
  EXPECT_TRUE(firstLines.contains(
      In("次の項目は失敗しました (コピー 1 件、削除 1 件)", "These items failed (copies: 1, deletions: 1)")))
      << firstLines.join(" | ").toStdString();
}

TEST_P(MainFormLanguageTest, TheDeleteQuestionInARealQtBox) {
  Open();
  Select({1});
  bool asked = false;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    asked = true;
    EXPECT_EQ(box->text(), In("[空] を削除します", "Delete [空]?"));
    EXPECT_EQ(box->button(QMessageBox::Yes)->text(), In("はい(&Y)", "&Yes"));
    EXPECT_EQ(box->button(QMessageBox::No)->text(), In("いいえ(&N)", "&No"));
    QTest::keyClick(box, Qt::Key_Return);
  });
  Click("cmdDelete");
  EXPECT_TRUE(asked);
  EXPECT_EQ(Rows(), (QStringList{"日次", "空"}));
}

INSTANTIATE_TEST_SUITE_P(Languages, MainFormLanguageTest, ::testing::Values("ja", "en"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "en" ? std::string("English")
                                                                  : std::string("Japanese");
                         });

}  // namespace
