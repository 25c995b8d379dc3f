// What the window gives a run beyond its log and status line: a failure question that answers
// the rest of the run the same way when asked to and the warning of what failed, the progress bar
// and the summary in the status bar, the preview, the stop, and the question before a pattern
// removes most of its destination.
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>

#include "MainFormFixture.h"

namespace {

using fixture::Entry;
using uitest::Answer;
using uitest::Buttons;
using uitest::Icon;
using uitest::kTitle;
using uitest::MainFormRunTest;
using uitest::MessageRequest;
using uitest::MessageScript;
using uitest::WhenModal;

// Expected both in the scripted question and in the real message box, so the two tests check the
// same wording.
const QString kSameForRest = QStringLiteral("この実行では以降も同じように処理する");

// The destination holds files where the source has the folders x and y, and the pattern deletes
// nothing: two failures.
class MainFormFailureTest : public MainFormRunTest {
 protected:
  // The base creates the folders and the three source files first, and those still copy. A file
  // named x stands where the folder x is needed, so x/1.txt cannot be copied, and likewise
  // y/2.txt. The settings are then written again with the last flag, deletion, off; otherwise the
  // files in the way would be surplus to remove.
  void SetUp() override {
    MainFormRunTest::SetUp();
    fixture::MakeTree(src, {Entry::File("x/1.txt", "1"), Entry::File("y/2.txt", "2")});
    fixture::MakeTree(dst, {Entry::File("x", "a file"), Entry::File("y", "a file")});
    uitest::WriteSettings(settings, {{"1", "日次", src, dst, true, true, false}});
  }
};

TEST_F(MainFormFailureTest, TickedTheFailureQuestionAnswersTheRestAndTheFailuresAreListedBeforeCompletion) {
  Open();
  Select({0});
  MessageScript boxes;
  // The only answer given. The second failure must take it over without showing another box.
  boxes.AnswerTicked(Answer::Yes);
  Click("cmdExec");

  // The question, the list of failures and the completion, in this order; a second question would
  // make it four.
  ASSERT_EQ(boxes.Boxes().size(), 3u) << boxes.Texts().join(" | ").toStdString();
  const MessageScript::Shown& question = boxes.Boxes()[0];
  EXPECT_THAT(question.request, testing::FieldsAre(uitest::TextStartsWith("コピーに失敗しました。処理を継続しますか？\r"),
                                                   kTitle, Icon::Stop, Buttons::YesNo, Answer::Yes));
  EXPECT_TRUE(question.request.text.contains(uitest::Q(src + "/x/1.txt → " + dst + "/x/1.txt")))
      << question.request.text.toStdString();
  EXPECT_EQ(question.checkBox, kSameForRest);
  EXPECT_EQ(boxes.Boxes()[1].request,
            (MessageRequest{"次の項目は失敗しました (コピー 2 件)\nコピーできませんでした: x/1.txt\n"
                            "コピーできませんでした: y/2.txt",
                            kTitle, Icon::Exclamation, Buttons::Ok, Answer::Ok}));
  EXPECT_EQ(boxes.Boxes()[2].request.text, "完了しました");
  const QStringList log = LogRows();
  EXPECT_TRUE(log.contains("コピーできませんでした: x/1.txt"));
  EXPECT_TRUE(log.contains("コピーできませんでした: y/2.txt"));
  const QString summary = Find<QLabel>("lblSummary")->toolTip();
  // The three copies are a.txt, sub/b.txt and sub/deep/c.txt from the base fixture; the failures
  // did not stop them.
  EXPECT_TRUE(summary.startsWith("失敗 2 件、コピー 3 件 (")) << summary.toStdString();
}

TEST_F(MainFormFailureTest, TheRealQuestionBoxOffersItsCheckBoxUnticked) {
  Open();
  Select({0});
  int questions = 0;
  QStringList others;
  // No MessageScript here, so real message boxes open. The callback copes with several: it counts
  // the failure questions and collects the texts of the rest.
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    // A failed ASSERT leaves only this callback, not the test.
    ASSERT_NE(box, nullptr);
    // Only the failure question has the critical icon. Any other box is closed with OK, so that an
    // unexpected one fails the check below instead of blocking the run.
    if (box->icon() != QMessageBox::Critical) {
      others << box->text();
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
      return;
    }
    ++questions;
    ASSERT_NE(box->checkBox(), nullptr);
    EXPECT_EQ(box->checkBox()->text(), kSameForRest);
    EXPECT_FALSE(box->checkBox()->isChecked());
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
    box->checkBox()->setChecked(true);
    QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
  });
  Click("cmdExec");
  // No ends the run at the first failure; the ticked box changes nothing of that.
  EXPECT_EQ(questions, 1);
  // After No there is neither the warning with the list of failures nor the completion message.
  EXPECT_EQ(others, QStringList{});
  EXPECT_EQ(LogRows().last(), "コピーできませんでした: x/1.txt");
}

TEST_F(MainFormRunTest, TheProgressBarMovesDuringTheCopiesAndTheSummaryStaysOnTheRight) {
  Open();
  Select({0});
  MessageScript boxes;
  QStringList seen;
  QTimer watcher;
  // An interval of 0 fires each time events are processed. The whole run happens inside Click, so
  // the watcher sees the bar only if the run lets events through while copying.
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, form.get(), [&] {
    auto* bar = Find<QProgressBar>("prgCopy");
    // Keeps a text only when it differs from the one before, so seen holds the steps of the bar in
    // order.
    if (bar->isVisible() && (seen.isEmpty() || seen.last() != bar->text())) seen << bar->text();
  });
  watcher.start();
  Click("cmdExec");
  watcher.stop();

  ASSERT_FALSE(seen.isEmpty()) << "the bar was shown while the files were copied";
  // 14 bytes are "alpha" (5), "beta" (4) and "gamma" (5). The first text seen must still be at
  // zero.
  EXPECT_TRUE(seen.first().startsWith("0%  0 バイト / 14 バイト  0 / 3 件")) << seen.first().toStdString();
  EXPECT_FALSE(Find<QProgressBar>("prgCopy")->isVisible()) << "hidden once the copies are done";
  EXPECT_EQ(Find<QLabel>("lblStatus")->text(), "");
  // The whole summary in its tool tip; on the status bar's right as much of it as fits, from its
  // start, the failures first.
  QLabel* summary = Find<QLabel>("lblSummary");
  EXPECT_TRUE(summary->toolTip().startsWith("失敗 0 件、コピー 3 件 (14 バイト)、削除 0 件、履歴へ移動 0 件、所要時間 0:0"))
      << summary->toolTip().toStdString();
  EXPECT_TRUE(summary->text().startsWith("失敗 0 件、コピー 3 件")) << summary->text().toStdString();
  // The label shows a shortened text if need be; measured in its own font it must not be wider
  // than the space inside the label.
  EXPECT_LE(summary->fontMetrics().horizontalAdvance(summary->text()), summary->contentsRect().width());
  const QRect shown = summary->contentsRect();
  // Mapped into the window's coordinates, so that it can be compared with the window's width: the
  // right edge has to lie in the last quarter.
  const int textRight = summary->mapTo(form.get(), shown.topRight()).x();
  EXPECT_GT(textRight, form->width() * 3 / 4) << "on the status bar's right";
  EXPECT_TRUE(summary->alignment() & Qt::AlignRight);
  EXPECT_EQ(boxes.Texts(), QStringList{"完了しました"});
}

TEST_F(MainFormRunTest, APreviewLogsWhatARunWouldDoMarkedAtBothEndsAndChangesNothing) {
  Open();
  Select({0});
  MessageScript boxes;
  Action("mnuPatternPreview")->trigger();

  const QStringList log = LogRows();
  // Guards the accesses by index below: the two preview marks enclose the Start and End rows of
  // the pattern.
  ASSERT_GE(log.size(), 4);
  EXPECT_EQ(log.first(), "プレビュー: 何も変更せずに、実行したときのログを表示します");
  EXPECT_TRUE(log[1].startsWith("◆◆◆ 日次 ◆◆◆ Start : "));
  EXPECT_TRUE(log.contains("追加: sub/deep/c.txt"));
  EXPECT_TRUE(log[log.size() - 2].startsWith("◆◆◆ 日次 ◆◆◆ End : "));
  EXPECT_EQ(log.last(), "プレビューを終わりました: 何も変更していません");
  // The fixture made the destination empty, so a single file or folder created by the preview
  // would show.
  EXPECT_TRUE(fixture::TakeSnapshot(dst).empty());
  EXPECT_EQ(boxes.Texts(), QStringList{"完了しました"});
  // The summary counts what a run would copy, although nothing was written.
  EXPECT_TRUE(Find<QLabel>("lblSummary")->toolTip().startsWith("失敗 0 件、コピー 3 件 (14 バイト)"));
}

TEST_F(MainFormRunTest, TheStopIsThereOnlyDuringARunAndEndsItWithTheWindowLeftOpen) {
  Open();
  Select({0, 1});
  QAction* stop = Action("mnuPatternStop");
  EXPECT_FALSE(stop->isEnabled());
  MessageScript boxes;
  bool enabledDuringRun = false;
  // Escape, the stop's shortcut, as soon as the run has started.
  QTimer::singleShot(0, form.get(), [&] {
    enabledDuringRun = stop->isEnabled();
    QTest::keyClick(form.get(), Qt::Key_Escape);
  });
  Click("cmdExec");

  EXPECT_TRUE(enabledDuringRun);
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(boxes.Texts(), QStringList{}) << "no question and no completion";
  const QStringList log = LogRows();
  ASSERT_EQ(log.size(), 1) << log.join(" | ").toStdString();
  EXPECT_TRUE(log[0].startsWith("◆◆◆ 日次 ◆◆◆ Start : "));
  // The stopped pattern's summary, which says where the stop found it (reading the source, or
  // before its first copy).
  const QString summary = Find<QLabel>("lblSummary")->toolTip();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^実行を中止しました \\((コピー元情報取得中|0/3)\\): 失敗 0 件、"
                                                "コピー 0 件 \\(0 バイト\\)、削除 0 件、履歴へ移動 0 件、所要時間 0:00$"))
                  .match(summary)
                  .hasMatch())
      << summary.toStdString();
  EXPECT_TRUE(Button("cmdExec")->isEnabled()) << "the commands are back";
}

TEST_F(MainFormRunTest, BeforeRemovingMostOfTheDestinationTheWindowAsksWithNoAsTheDefault) {
  std::vector<Entry> surplus;
  // None of the files f1000 to f1149 exists in the source and this pattern deletes, so all 150
  // files of the destination would go.
  for (int i = 0; i < 150; ++i) surplus.push_back(Entry::File("old/f" + std::to_string(1000 + i), "x"));
  fixture::MakeTree(dst, surplus);
  const fixture::Snapshot before = fixture::TakeSnapshot(dst);
  Open();
  Select({0});
  MessageScript boxes;
  boxes.Answer(Answer::No);
  Click("cmdExec");

  ASSERT_EQ(boxes.Boxes().size(), 1u);
  // The default is No, so pressing Enter without reading removes nothing.
  EXPECT_EQ(boxes.Boxes()[0].request,
            (MessageRequest{uitest::Q(dst) + " のファイル 150 件のうち 150 件を削除 (履歴があれば履歴へ移動) します。"
                                             "コピー元のフォルダが正しいか確認して下さい。\r続行しますか？",
                            kTitle, Icon::Exclamation, Buttons::YesNo, Answer::No}));
  // No stops the copies as well as the removal: the three source files must not have arrived
  // either.
  EXPECT_TRUE(fixture::SameTree(before, fixture::TakeSnapshot(dst)));
}

}  // namespace
