// The main window with real widgets on a settings file written by the test: start-up, the list
// and its table, the commands and their messages, the menus, the layout and its resize rules,
// the version box, and runs started from the window over real temporary trees.
#include "MainForm.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDesktopServices>
#include <QFocusFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "AdvancedDialog.h"
#include "MainFormFixture.h"
#include "DRAVU_IniFile.h"
#include "PatternDialog.h"
#include "RunLogView.h"
#include "TreeFixture.h"
#include "UiTestSupport.h"
#include "WindowServices.h"

namespace {

using fixture::Entry;
using fixture::TempDir;
using ::testing::_;
using ::testing::FieldsAre;
using uitest::Answer;
using uitest::Buttons;
using uitest::FolderScript;
using uitest::Icon;
using uitest::MessageRequest;
using uitest::MessageScript;
using uitest::Pattern;
using uitest::TextStartsWith;
using uitest::WhenModal;
using uitest::WriteSettings;

using uitest::kTitle;
using uitest::MainFormRunTest;
using uitest::MainFormTest;
using uitest::Q;


// ListCommandStates() must report exactly six states to match either constant, because vector
// equality compares the lengths before the elements. A command added to that helper needs both
// sizes changed.
const std::vector<bool> kAllEnabled(6, true);
const std::vector<bool> kAllDisabled(6, false);

// No settings file is written before Open(). SectionKeys() must then be an empty optional, not an
// empty list, and this is also the state expected after the last pattern has been deleted.
TEST_F(MainFormTest, WithoutSettingsFileOnlyAddCanBeUsed) {
  Open();
  EXPECT_EQ(List()->count(), 0);
  EXPECT_FALSE(form->SectionKeys().has_value());
  EXPECT_EQ(ListCommandStates(), kAllDisabled);
  EXPECT_TRUE(Button("cmdAdd")->isEnabled());
  EXPECT_TRUE(Action("mnuPatternAdd")->isEnabled());
  EXPECT_TRUE(Action("mnuEnd")->isEnabled());
  EXPECT_TRUE(Action("mnuVersion")->isEnabled());
}

// The keys 3, 1, 7 are out of numeric order, one name is empty and two are equal. Sorting by key,
// skipping the unnamed pattern or merging equal names would each change the expected rows.
TEST_F(MainFormTest, ListsPatternNamesInFileOrderWithTheirKeysAndNoRowSelected) {
  WriteSettings(settings, {{"3", "日次", "/a", "/b"}, {"1", "", "/c", "/d"}, {"7", "日次", "/e", "/f"}});
  Open();
  EXPECT_EQ(Rows(), (QStringList{"日次", "", "日次"}));
  EXPECT_EQ(form->SectionKeys(), (QStringList{"3", "1", "7"}));
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(ListCommandStates(), kAllEnabled);
  EXPECT_EQ(uitest::FocusName(form.get()), "lstPattern");
}

// The count must stay at one whatever the number of patterns. With 3000 of them, a listing that
// reopened the file for each pattern would be counted in the thousands.
TEST_F(MainFormTest, ListingReadsTheSettingsFileOnce) {
  std::vector<fixture::PatternSpec> patterns;
  for (int i = 1; i <= 3000; ++i) patterns.push_back({std::to_string(i), "pattern " + std::to_string(i), "/a", "/b"});
  WriteSettings(settings, patterns);
  EXPECT_EQ(fixture::OpensDuring(settings, [&] { Open(); }), 1);
  EXPECT_EQ(List()->count(), 3000);
  EXPECT_EQ(Rows().back(), "pattern 3000");
}

TEST_F(MainFormTest, ListIsFilledAtTheFirstActivationOnly) {
  WriteSettings(settings, {{"1", "A", "/a", "/b"}});
  // The window is built here without Open(), so that the list can be looked at between
  // construction and the first activation.
  form = std::make_unique<MainForm>(Q(settings));
  EXPECT_EQ(List()->count(), 0) << "filled before the window was activated";
  uitest::ShowAndActivate(form.get());
  EXPECT_EQ(Rows(), QStringList{"A"});

  // Another window takes the activation, then the main window gets it back.
  WriteSettings(settings, {{"1", "A", "/a", "/b"}, {"2", "B", "/c", "/d"}});
  // The file already holds pattern B at this point, so a refill at the second activation would
  // show a second row. Showing another window first is what makes the main window lose the
  // activation and gain it again.
  QWidget other;
  uitest::ShowAndActivate(&other);
  uitest::ShowAndActivate(form.get());
  EXPECT_EQ(Rows(), QStringList{"A"});
}

TEST_F(MainFormTest, EditAndDeleteNeedExactlyOneSelectedRow) {
  WriteSettings(settings, {{"1", "A", "/a", "/b"}, {"2", "B", "/c", "/d"}, {"3", "C", "/e", "/f"}});
  const std::string before = uitest::ReadText(settings);
  Open();
  struct Case {
    const char* command;
    std::vector<int> rows;
    QString message;
  };
  // Both ways to each command are covered, the button and the menu item, with no row and with
  // several rows, since the two situations have different messages. None of these cases may open
  // the dialog or change the file.
  const Case cases[] = {
      {"cmdUpdate", {}, "修正するパターンを選択して下さい"},
      {"cmdUpdate", {0, 2}, "修正するパターンを1つだけ選択して下さい"},
      {"mnuPatternUpdate", {}, "修正するパターンを選択して下さい"},
      {"mnuPatternUpdate", {1, 2}, "修正するパターンを1つだけ選択して下さい"},
      {"cmdDelete", {}, "削除するパターンを選択して下さい"},
      {"cmdDelete", {0, 1, 2}, "削除するパターンを1つだけ選択して下さい"},
      {"mnuPatternDelete", {}, "削除するパターンを選択して下さい"},
      {"mnuPatternDelete", {0, 1}, "削除するパターンを1つだけ選択して下さい"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " with " + std::to_string(c.rows.size()) + " rows");
    // In an extended-selection list setSelected(true) adds to what is selected, so the rows of the
    // previous case must be cleared first.
    List()->clearSelection();
    for (int row : c.rows) List()->item(row)->setSelected(true);
    // The focus is moved away from the list beforehand. Finding it on lstPattern afterwards then
    // shows that the refused command put it there.
    Button("cmdAdd")->setFocus();
    MessageScript boxes;
    // The first letter of the name tells a button (cmd...) from a menu action (mnu...), which is
    // triggered directly instead of being clicked.
    if (c.command[0] == 'c') {
      Click(c.command);
    } else {
      Action(c.command)->trigger();
    }
    // A fatal check, because the next line takes element 0, which does not exist if no box was
    // shown.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_THAT(boxes.Boxes()[0].request, FieldsAre(c.message, kTitle, Icon::Exclamation, Buttons::Ok, _));
    EXPECT_EQ(uitest::FocusName(form.get()), "lstPattern");
    // The refused command must leave the selection as it was, so that the user can correct it
    // rather than start over.
    EXPECT_EQ(Selected(), c.rows);
    EXPECT_EQ(form->findChild<PatternDialog*>(), nullptr);
  }
  EXPECT_EQ(Rows(), (QStringList{"A", "B", "C"}));
  EXPECT_EQ(uitest::ReadText(settings), before);
}

TEST_F(MainFormTest, SavedEditShowsTheNewValuesAndKeepsItsRowSelected) {
  // Pattern B has the key 9 at row 1, so a row number used in place of a key would open the wrong
  // section. Its three flags true, false, true are the states expected below of chkSubFolder,
  // chkOverWrite and chkDelete.
  WriteSettings(settings,
                {{"4", "A", "/a", "/b"}, {"9", "B", "/c", "/d", true, false, true}, {"2", "C", "/e", "/f"}});
  Open();
  Select({1});
  // The handler is registered before the command is clicked, because the command returns only
  // after the modal dialog has been closed; the checks after Click() rely on that.
  WhenModal([](QWidget* modal) {
    auto* dialog = qobject_cast<PatternDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->SectionName(), "9");
    auto* name = dialog->findChild<QLineEdit*>("txtName");
    EXPECT_EQ(name->text(), "B");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("txtFrom")->text(), "/c");
    EXPECT_TRUE(dialog->findChild<QCheckBox*>("chkSubFolder")->isChecked());
    EXPECT_FALSE(dialog->findChild<QCheckBox*>("chkOverWrite")->isChecked());
    EXPECT_TRUE(dialog->findChild<QCheckBox*>("chkDelete")->isChecked());
    name->setText("B2");
    QTest::mouseClick(dialog->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
  });
  Click("cmdUpdate");
  EXPECT_EQ(Rows(), (QStringList{"A", "B2", "C"}));
  // The edit changes the name in place: the section keeps its key 9 and its position between 4 and
  // 2.
  EXPECT_EQ(form->SectionKeys(), (QStringList{"4", "9", "2"}));
  EXPECT_EQ(Selected(), std::vector<int>{1});
  // The current row is checked apart from the selection, as Qt keeps the two separately and a
  // refilled list could restore one without the other.
  EXPECT_EQ(List()->currentRow(), 1);
  EXPECT_TRUE(Action("mnuPatternAdvanced")->isEnabled());
}

TEST_F(MainFormTest, CancelledEditWritesNothingAndKeepsItsRowSelected) {
  WriteSettings(settings, {{"1", "A", "/a", "/b"}, {"2", "B", "/c", "/d"}});
  // The file's whole text is kept for comparison, so that even a rewrite with the same values in
  // another form would be noticed.
  const std::string before = uitest::ReadText(settings);
  Open();
  Select({0});
  WhenModal([](QWidget* modal) {
    modal->findChild<QLineEdit*>("txtName")->setText("changed");
    modal->findChild<QCheckBox*>("chkDelete")->setChecked(true);
    QTest::mouseClick(modal->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
  });
  Action("mnuPatternUpdate")->trigger();
  EXPECT_EQ(uitest::ReadText(settings), before);
  EXPECT_EQ(Rows(), (QStringList{"A", "B"}));
  EXPECT_EQ(Selected(), std::vector<int>{0});
}

TEST_F(MainFormTest, DoubleClickEditsThatRowsOwnSection) {
  // Two patterns of the same name: each row opens its own section.
  WriteSettings(settings, {{"1", "同名", "/a", "/b"}, {"2", "同名", "/c", "/d"}});
  Open();
  // Row 1 comes first: a lookup by name would find the first of the two equal names and open /c's
  // neighbour /a instead. Going back to row 0 then shows that the section follows the row clicked
  // last.
  for (int row : {1, 0}) {
    QString opened;
    WhenModal([&opened](QWidget* modal) {
      auto* dialog = qobject_cast<PatternDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      opened = dialog->findChild<QLineEdit*>("txtFrom")->text();
      dialog->reject();
    });
    // visualItemRect() gives viewport coordinates, and item views take their mouse events on the
    // viewport, so the clicks are sent there and not to the list widget itself.
    const QRect rect = List()->visualItemRect(List()->item(row));
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(opened, row == 1 ? "/c" : "/a");
    EXPECT_EQ(Selected(), std::vector<int>{row});
  }
}

TEST_F(MainFormTest, AddIgnoresTheSelectionAndAppendsTheNewPatternSelected) {
  WriteSettings(settings, {{"1", "A", "/a", "/b"}, {"5", "B", "/c", "/d"}});
  TempDir folders;
  Open();
  // Two rows are selected on purpose. Edit and delete would refuse this selection, whereas adding
  // must open an empty dialog regardless.
  Select({0, 1});
  // The scripted picker answers the folder request behind cmdFromRef, so one path of the new
  // pattern comes from choosing a folder and the other from typing.
  FolderScript picker;
  picker.Answer(Q(folders.path()));
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<PatternDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->SectionName(), "");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("txtName")->text(), "");
    dialog->findChild<QLineEdit*>("txtName")->setText("New");
    QTest::mouseClick(dialog->findChild<QPushButton*>("cmdFromRef"), Qt::LeftButton);
    dialog->findChild<QLineEdit*>("txtTo")->setText("/elsewhere");
    QTest::mouseClick(dialog->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
  });
  Click("cmdAdd");
  EXPECT_EQ(Rows(), (QStringList{"A", "B", "New"}));
  // With the keys 1 and 5 in use the new pattern gets 6. It takes neither the gap at 2 nor the
  // number of rows, 3.
  EXPECT_EQ(form->SectionKeys(), (QStringList{"1", "5", "6"}));
  // The new pattern is the one selected and current, so that the commands for one pattern act on
  // it at once.
  EXPECT_EQ(Selected(), std::vector<int>{2});
  EXPECT_EQ(List()->currentRow(), 2);
  EXPECT_TRUE(Action("mnuPatternAdvanced")->isEnabled());
  EXPECT_EQ(uitest::FocusName(form.get()), "lstPattern");
}

TEST_F(MainFormTest, FirstSavedPatternEnablesTheCommandsAndDeletingTheLastDisablesThem) {
  Open();
  ASSERT_EQ(ListCommandStates(), kAllDisabled);
  WhenModal([](QWidget* modal) {
    modal->findChild<QLineEdit*>("txtName")->setText("Only");
    modal->findChild<QLineEdit*>("txtFrom")->setText("/from");
    modal->findChild<QLineEdit*>("txtTo")->setText("/to");
    QTest::mouseClick(modal->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
  });
  Action("mnuPatternAdd")->trigger();
  EXPECT_EQ(Rows(), QStringList{"Only"});
  // In a file without patterns the numbering starts at 1.
  EXPECT_EQ(form->SectionKeys(), QStringList{"1"});
  EXPECT_EQ(ListCommandStates(), kAllEnabled);

  Select({0});
  MessageScript boxes;
  boxes.Answer(Answer::Yes);
  Click("cmdDelete");
  EXPECT_EQ(List()->count(), 0);
  // Deleting the last pattern leads back to the state without a settings file: the optional is
  // empty again, rather than holding a list of no keys.
  EXPECT_FALSE(form->SectionKeys().has_value());
  EXPECT_EQ(ListCommandStates(), kAllDisabled);
  EXPECT_TRUE(Button("cmdAdd")->isEnabled());
}

TEST_F(MainFormTest, DeleteAsksWithNoPreselectedAndNoChangesNothing) {
  WriteSettings(settings, {{"1", "週次", "/a", "/b"}, {"2", "日次", "/c", "/d"}});
  const std::string before = uitest::ReadText(settings);
  Open();
  Select({1});
  MessageScript boxes;
  boxes.Answer(Answer::No);
  Click("cmdDelete");
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  // The request is compared as a whole, so the preselected answer counts as well. It must be No,
  // which makes an unconsidered Enter harmless to the pattern.
  EXPECT_EQ(boxes.Boxes()[0].request,
            (MessageRequest{"[日次] を削除します", kTitle, Icon::Question, Buttons::YesNo, Answer::No}));
  EXPECT_EQ(uitest::ReadText(settings), before);
  EXPECT_EQ(Rows(), (QStringList{"週次", "日次"}));
  EXPECT_EQ(Selected(), std::vector<int>{1});
}

// The window's own boxes as Qt shows them: the delete confirmation (Enter keeps the pattern, as
// No is the default button) and the version box.
TEST_F(MainFormTest, ConfirmationAndVersionBoxesAreRealQtBoxes) {
  WriteSettings(settings, {{"1", "日次", "/a", "/b"}});
  const std::string before = uitest::ReadText(settings);
  Open();
  Select({0});
  // The flag is set inside the handler after the type check. The check after the click therefore
  // fails both when no box came up and when the modal window was of another kind.
  bool asked = false;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    asked = true;
    EXPECT_EQ(box->windowTitle(), kTitle);
    EXPECT_EQ(box->text(), "[日次] を削除します");
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    EXPECT_EQ(box->button(QMessageBox::No)->text(), "いいえ(&N)");
    QTest::keyClick(box, Qt::Key_Return);
  });
  Click("cmdDelete");
  EXPECT_TRUE(asked);
  EXPECT_EQ(uitest::ReadText(settings), before);
  EXPECT_EQ(Rows(), QStringList{"日次"});

  bool shown = false;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    shown = true;
    EXPECT_EQ(box->windowTitle(), "Wexan File Backup のバージョン情報");
    // The lines are separated by line feeds in the real box, while the request seen by
    // MessageScript has carriage returns, as the test of the version box shows. The separator is
    // thus converted on the way to Qt.
    EXPECT_TRUE(box->text().startsWith("Wexan File Backup\nVersion 1.2.0\n")) << box->text().toStdString();
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  Action("mnuVersion")->trigger();
  EXPECT_TRUE(shown);
}

TEST_F(MainFormTest, DeleteYesRemovesThatRowsSectionAndLeavesNoRowSelected) {
  // Two patterns share a name and differ in their folders, so the result shows which of the two
  // sections was removed.
  WriteSettings(settings, {{"1", "同名", "/a", "/b"}, {"2", "同名", "/c", "/d"}, {"3", "X", "/e", "/f"}});
  Open();
  Select({1});
  MessageScript boxes;
  boxes.Answer(Answer::Yes);
  Action("mnuPatternDelete")->trigger();
  EXPECT_EQ(boxes.Texts(), QStringList{"[同名] を削除します"});
  EXPECT_EQ(form->SectionKeys(), (QStringList{"1", "3"}));
  EXPECT_EQ(Rows(), (QStringList{"同名", "X"}));
  EXPECT_TRUE(Selected().empty());
  // The path /c occurs in section 2 alone. Its absence proves that the section left the file and
  // not merely the list.
  EXPECT_EQ(uitest::ReadText(settings).find("From=/c"), std::string::npos);
}

TEST_F(MainFormTest, DeleteUsesTheKeysOfTheLastRefresh) {
  // A change made to the file outside the program shows only after the next refresh.
  WriteSettings(settings, {{"1", "A", "/a", "/b"}, {"2", "B", "/c", "/d"}});
  Open();
  // The third pattern is written behind the window's back. The rows stay A and B until the
  // deletion refreshes the list, which then reads the file again and shows C.
  WriteSettings(settings, {{"1", "A", "/a", "/b"}, {"2", "B", "/c", "/d"}, {"3", "C", "/e", "/f"}});
  EXPECT_EQ(Rows(), (QStringList{"A", "B"}));
  Select({0});
  MessageScript boxes;
  boxes.Answer(Answer::Yes);
  Click("cmdDelete");
  // A is gone although the file was rewritten after it was listed: its key, 1, still names the
  // same section. C comes from the refresh that follows the deletion.
  EXPECT_EQ(Rows(), (QStringList{"B", "C"}));
}

TEST_F(MainFormTest, DeleteThatCannotBeWrittenWarnsAfterTheRefresh) {
  // The file lies in a folder of its own. The modes let another user enter both folders and read
  // the file, but neither write it nor create or replace anything beside it, so that listing works
  // and saving fails.
  const std::string folder = dir / "settings";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  settings = folder + "/wexan.ini";
  WriteSettings(settings, {{"1", "A", "/a", "/b"}, {"2", "B", "/c", "/d"}});
  ASSERT_EQ(::chmod(settings.c_str(), 0644), 0);
  const std::string before = uitest::ReadText(settings);
  Open();
  Select({0});
  MessageScript boxes;
  boxes.Answer(Answer::Yes);
  // The rows are recorded while the warning is up, because afterwards it could no longer be told
  // whether the refresh came before or after it. The delete question also reaches the callback,
  // hence the test of the icon.
  std::vector<QStringList> rowsAtWarning;
  boxes.OnShow([&](const uitest::MessageRequest& request) {
    if (request.icon == Icon::Exclamation) rowsAtWarning.push_back(Rows());
  });
  {
    // The inner block confines the reduced rights to the click. The object is gone before the file
    // is read again for the comparison.
    uitest::UnprivilegedFiles unprivileged;
    Click("cmdDelete");
  }
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  const auto& warning = boxes.Boxes()[1].request;
  EXPECT_THAT(
      warning,
      FieldsAre(TextStartsWith(QStringLiteral("設定ファイル %1 に書き込めませんでした\r").arg(Q(settings))),
                kTitle, Icon::Exclamation, _, _));
  // The reason follows the carriage return. If the text ended there, with the return at index 30
  // for example, its size would be 31 and not greater than 30 + 1.
  EXPECT_GT(warning.text.size(), warning.text.indexOf(u'\r') + 1) << "no reason given";
  ASSERT_EQ(rowsAtWarning.size(), 1u);
  // Both rows are still listed because the refresh reads the file, which the failed deletion left
  // unchanged.
  EXPECT_EQ(rowsAtWarning[0], (QStringList{"A", "B"})) << "the warning comes after the refresh";
  EXPECT_EQ(uitest::ReadText(settings), before);
}

TEST_F(MainFormTest, ControlsHaveTheirCaptionsPlacesAndFocusOrder) {
  Open();
  // The rectangles are x, y, width and height in twips, relative to the parent. The four buttons
  // lie in Frame1, so their x is 0, and their width of 975 fills the frame.
  const uitest::ControlLayout controls[] = {
      {"lblPattern", {120, 120, 1455, 255}, "パターンリスト"},
      {"lstPattern", {120, 360, 5175, 1860}, ""},
      {"Frame1", {5520, 240, 975, 2055}, ""},
      {"cmdAdd", {0, 0, 975, 375}, "追加"},
      {"cmdUpdate", {0, 480, 975, 375}, "修正"},
      {"cmdDelete", {0, 960, 975, 375}, "削除"},
      {"cmdExec", {0, 1680, 975, 375}, "実行"},
      {"lstResult", {120, 2400, 6375, 2040}, ""},
      {"lblStatus", {120, 4440, 6375, 375}, ""},
  };
  for (const uitest::ControlLayout& c : controls) {
    // ExpectControl() returns the control it has checked. The cast lets the font check apply to
    // the push buttons and passes over the labels, lists and frame.
    if (auto* button = qobject_cast<QPushButton*>(uitest::ExpectControl(form.get(), c))) {
      EXPECT_EQ(button->font().families().value(0), "ＭＳ Ｐゴシック") << c.name;
    }
  }
  EXPECT_EQ(form->centralWidget()->size(), QSize(WindowServices::TwipsToPixelsX(6615, form.get()),
                                                 WindowServices::TwipsToPixelsY(4905, form.get())));
  EXPECT_EQ(form->windowTitle(), kTitle);
  EXPECT_EQ(form->font().families(), (QStringList{"ＭＳ ゴシック", "IPAGothic"}));
  EXPECT_EQ(form->font().pointSize(), 9);
  EXPECT_EQ(Find<QWidget>("Frame1")->font().families(), (QStringList{"ＭＳ Ｐゴシック", "IPAPGothic"}));
  EXPECT_FALSE(form->windowIcon().isNull());
  EXPECT_EQ(List()->selectionMode(), QAbstractItemView::ExtendedSelection);

  QStringList order{"lstPattern"};
  // The focus chain is a ring, so the walk ends on coming back to the list. Widgets that Tab does
  // not reach are stepped over, which leaves the order a keyboard user meets.
  for (QWidget* w = List()->nextInFocusChain(); w != List() && order.size() < 20; w = w->nextInFocusChain()) {
    if (w->focusPolicy() & Qt::TabFocus) order << w->objectName();
  }
  EXPECT_EQ(order, (QStringList{"lstPattern", "cmdAdd", "cmdUpdate", "cmdDelete", "cmdExec", "lstResult"}));
}

TEST_F(MainFormTest, AdvancedSettingsCanBeChosenWithExactlyOneSelectedRowOnly) {
  WriteSettings(settings, {{"1", "A", "/a", "/b"}, {"2", "B", "/c", "/d"}, {"3", "C", "/e", "/f"}});
  Open();
  struct Case {
    std::vector<int> rows;
    bool enabled;
  };
  // The cases alternate between one row and other numbers of rows, so the action has to switch on
  // and off repeatedly as the selection changes, not just start in the right state.
  const Case cases[] = {{{}, false}, {{1}, true}, {{0, 2}, false}, {{0, 1, 2}, false}, {{2}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows.size()) + " rows");
    List()->clearSelection();
    for (int row : c.rows) List()->item(row)->setSelected(true);
    EXPECT_EQ(Action("mnuPatternAdvanced")->isEnabled(), c.enabled);
  }
  // The list emptied by a refresh leaves nothing selected.
  WriteSettings(settings, {});
  // A new window is needed to list the emptied file, as a window that has already been activated
  // does not fill its list again on a later activation.
  form = std::make_unique<MainForm>(Q(settings));
  uitest::ShowAndActivate(form.get());
  EXPECT_FALSE(Action("mnuPatternAdvanced")->isEnabled());
}

TEST_F(MainFormTest, AdvancedSettingsOpenForTheSelectedRowsSectionAndKeepTheList) {
  WriteSettings(settings, {{"4", "A", "/a", "/b"}, {"9", "B", "/c", "/d"}});
  Open();
  Select({1});
  QString opened;
  WhenModal([&opened](QWidget* modal) {
    auto* dialog = qobject_cast<AdvancedDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    opened = dialog->SectionName();
    dialog->findChild<QPlainTextEdit*>("txtExclude")->setPlainText("*.tmp");
    QTest::mouseClick(dialog->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
  });
  Action("mnuPatternAdvanced")->trigger();
  EXPECT_EQ(opened, "9");
  // The value is read back through a new DRAVU_IniFile under the key 9. This shows that it reached
  // the file, and in the section of the selected row rather than under the row's number.
  EXPECT_EQ(DRAVU_IniFile(Q(settings)).GetExcludePatterns("9"), QStringList{"*.tmp"});
  EXPECT_EQ(Rows(), (QStringList{"A", "B"}));
  EXPECT_EQ(Selected(), std::vector<int>{1});
}

// Takes the place of the desktop's file manager: records the addresses it is asked to open.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;
  // Qt calls the handler by its name through the meta-object system. The method must therefore
  // stay invokable, and its name must equal the "Open" given to setUrlHandler().
  Q_INVOKABLE void Open(const QUrl& url) { opened << url; }
};

TEST_F(MainFormTest, LogFolderMenuOpensTheFolderOfTheKeptRunLogsMakingItFirst) {
  TempDir state;
  // XDG_STATE_HOME is pointed at a temporary folder so that the test does not touch the user's own
  // state, and is set back for the tests that follow.
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state.path()));
  UrlRecorder recorder;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "Open");
  Open();
  Action("mnuLogFolder")->trigger();
  // The handler and the variable are put back before the first fatal check. A failing ASSERT
  // returns at once, and would otherwise leave Qt with a handler that no longer exists.
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  qputenv("XDG_STATE_HOME", saved);
  ASSERT_EQ(recorder.opened.size(), 1);
  EXPECT_EQ(recorder.opened[0].toLocalFile(), Q(state / "wexan-backup/log"));
  struct stat st {};
  // The folder is looked for on disk as well, since a recorded address alone would not show that
  // the folder had been made.
  EXPECT_EQ(::stat((state / "wexan-backup/log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(MainFormTest, TheListWithTheKeyboardFocusIsFramedEvenWhenEmpty) {
  Open();
  auto* frame = form->findChild<QFocusFrame*>("focusFrame");
  ASSERT_NE(frame, nullptr);
  QWidget* client = form->centralWidget();
  QWidget* const add = Button("cmdAdd");
  const struct {
    QWidget* focus;
    QWidget* framed;
  } cases[] = {{add, nullptr}, {List(), List()}, {add, nullptr}, {Log(), Log()}};
  const QColor highlight = client->palette().color(QPalette::Highlight);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus->objectName().toStdString());
    c.focus->setFocus(Qt::TabFocusReason);
    // Pending events are handled first, so that the frame has been moved and shown or hidden
    // before it is examined.
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), c.focus);
    EXPECT_EQ(frame->widget(), c.framed);
    EXPECT_EQ(frame->isVisible(), c.framed != nullptr);
    // The pixels just outside both lists' left edges: in the highlight colour for the framed one.
    const QImage picture = client->grab().toImage();
    for (QWidget* list : {static_cast<QWidget*>(List()), static_cast<QWidget*>(Log())}) {
      // One pixel to the left of the list at half its height: this lies outside the list itself,
      // where only a frame drawn around it can show the highlight colour.
      const QPoint outside(list->x() - 1, list->y() + list->height() / 2);
      // The position is in logical pixels and the grabbed image in device pixels. At a ratio of 2,
      // the point (7, 50) is read at (14, 100).
      const QColor pixel = picture.pixelColor(outside * picture.devicePixelRatio());
      // The comparison works both ways: the framed list must show the highlight and the other must
      // not. While the button has the focus, neither may show it.
      EXPECT_EQ(pixel == highlight, list == c.framed) << list->objectName().toStdString();
    }
  }
}

TEST_F(MainFormTest, MenusHaveTheirCaptionsAccessKeysAndOrderAndOnlyTheStopAShortcut) {
  Open();
  QStringList bar;
  for (QAction* action : form->menuBar()->actions())
    bar << action->menu()->objectName() + "=" + action->text();
  EXPECT_EQ(bar, (QStringList{"mnuFile=ファイル(&F)", "mnuPattern=パターン(&P)", "mnuHelp=ヘルプ(&H)"}));
  // The helper checks the shortcuts as it collects the captions, so each menu listed below is
  // covered by both. Separators are actions too and appear as "-".
  const auto items = [this](const char* menu) {
    QStringList texts;
    for (QAction* action : Find<QMenu>(menu)->actions()) {
      texts << action->objectName() + "=" + (action->isSeparator() ? QStringLiteral("-") : action->text());
      EXPECT_EQ(action->shortcut(), action->objectName() == "mnuPatternStop" ? QKeySequence(Qt::Key_Escape)
                                                                              : QKeySequence())
          << action->objectName().toStdString();
    }
    return texts;
  };
  EXPECT_EQ(items("mnuFile"),
            (QStringList{"mnuLogFolder=実行ログのフォルダを開く(&L)", "mnuFileSep1=-", "mnuEnd=終了(&X)"}));
  EXPECT_EQ(items("mnuPattern"),
            (QStringList{"mnuPatternAdd=追加(&A)...", "mnuPatternUpdate=修正(&U)...",
                         "mnuPatternDelete=削除(&D)...", "mnuPatternAdvanced=詳細設定(&S)...",
                         "mnuPatternSchedule=自動実行(&M)...", "mnuPatternRestore=履歴から復元(&R)...", "mnuSep1=-", "mnuPatternExec=実行(&E)",
                         "mnuPatternPreview=プレビュー(&V)", "mnuPatternStop=停止(&T)"}));
  EXPECT_EQ(items("mnuHelp"), QStringList{"mnuVersion=バージョン情報(&A)..."});
}

TEST_F(MainFormTest, VersionBoxShowsTitleVersionAndCopyright) {
  Open();
  MessageScript boxes;
  Action("mnuVersion")->trigger();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  const auto& box = boxes.Boxes()[0].request;
  EXPECT_THAT(box, FieldsAre(_, "Wexan File Backup のバージョン情報", Icon::None, Buttons::Ok, _));
  const QStringList lines = box.text.split(u'\r');
  // The text must split into exactly three lines, which also makes the indexes 0 to 2 valid below.
  ASSERT_EQ(lines.size(), 3) << box.text.toStdString();
  EXPECT_EQ(lines[0], kTitle);
  EXPECT_EQ(lines[1], "Version 1.2.0");
  EXPECT_FALSE(lines[2].isEmpty());
}

TEST_F(MainFormTest, ExitMenuClosesTheWindow) {
  Open();
  Action("mnuEnd")->trigger();
  EXPECT_FALSE(form->isVisible());
}

// The client area and the geometry of every control the resize rules touch.
struct Layout {
  QSize client;
  QRect pattern, frame, log, status, label;
};

class MainFormResizeTest : public MainFormTest {
 protected:
  // The values are assigned by position in the order of Layout's members. Five of them are of the
  // same type, so an exchange would compile and silently compare the wrong controls.
  Layout Current() const {
    return {form->centralWidget()->size(),          List()->geometry(),
            Find<QWidget>("Frame1")->geometry(),    Log()->geometry(),
            Find<QWidget>("lblStatus")->geometry(), Find<QWidget>("lblPattern")->geometry()};
  }
  // Resizes the window and waits until its client area has taken the size `expected`.
  void ResizeTo(QSize outer, QSize expected) {
    // The size asked for is that of the whole window, including the menu bar, whereas the expected
    // one is that of the client area alone. A resize may take effect only once events are handled,
    // hence the wait.
    form->resize(outer);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->centralWidget()->size() == expected; }))
        << "client " << form->centralWidget()->width() << "x" << form->centralWidget()->height();
  }
};

TEST_F(MainFormResizeTest, WideningMovesTheButtonsAndWidensBothListsButNotTheStatusLine) {
  Open();
  const Layout before = Current();
  const QSize extra(80, 40);
  ResizeTo(form->size() + extra, before.client + extra);
  const Layout after = Current();
  // With 80 by 40 pixels more, the frame moves 80 to the right, the pattern list grows by 80 in
  // width only, the log grows by 80 and 40, and the status line moves down by 40 at its old width.
  EXPECT_EQ(after.frame, before.frame.translated(extra.width(), 0));
  EXPECT_EQ(after.pattern, before.pattern.adjusted(0, 0, extra.width(), 0));
  EXPECT_EQ(after.log, before.log.adjusted(0, 0, extra.width(), extra.height()));
  EXPECT_EQ(after.status, before.status.translated(0, extra.height()));
  EXPECT_EQ(after.label, before.label);
  // A button's geometry is relative to Frame1, so it stays as designed although the frame itself
  // has moved.
  EXPECT_EQ(Button("cmdExec")->geometry(), WindowServices::TwipsToPixels(0, 1680, 975, 375, form.get()));
}

TEST_F(MainFormResizeTest, ShrinkingBelowTheMinimumSnapsBackToIt) {
  Open();
  const Layout designed = Current();
  // The width is the part from the frame's left edge to the window's right edge plus the label's
  // width. In twips this is (6615 - 5520) + 1455 = 2550, or 170 pixels at 15 twips to the pixel.
  const int minWidth = (designed.client.width() - designed.frame.x()) + designed.label.width();
  // The height is the log's top, a log of 16 twips and the space below the log: 2400 + 16 + (4905
  // - 4440) = 2881 twips before rounding. QRect::bottom() is the last row inside the rectangle,
  // which explains the extra 1.
  const int minHeight = designed.log.y() + WindowServices::TwipsToPixelsY(16, form.get()) +
                        (designed.client.height() - designed.log.bottom() - 1);
  // The height outside the client area, such as the menu bar's, must be the same after the window
  // has snapped back; otherwise the minimum would have been applied to the wrong size.
  const int frameHeight = form->height() - designed.client.height();
  ResizeTo(QSize(50, 60), QSize(minWidth, minHeight));
  const Layout after = Current();
  EXPECT_EQ(after.frame.x(), designed.label.width()) << "the buttons start as far left as the label is wide";
  EXPECT_EQ(after.log.height(), WindowServices::TwipsToPixelsY(16, form.get()));
  EXPECT_EQ(after.log.y(), designed.log.y());
  EXPECT_EQ(after.pattern.height(), designed.pattern.height());
  EXPECT_EQ(form->height() - after.client.height(), frameHeight);
}

// Runs started from the window over a real temporary tree.

TEST_F(MainFormRunTest, ARunFromTheWindowIsKeptInTheDaysRunLog) {
  TempDir state;
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state.path()));
  Open();
  Select({0});
  MessageScript boxes;
  Click("cmdExec");
  qputenv("XDG_STATE_HOME", saved);
  const std::string kept = uitest::ReadText(
      state / ("wexan-backup/log/" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".log"));
  for (const QString& row : LogRows()) {
    // Each row must stand after a space and reach the end of its line in the kept log, so a longer
    // line that merely begins with the same text does not count.
    const QString line = u' ' + row + u'\n';
    EXPECT_NE(kept.find(line.toStdString()), std::string::npos) << row.toStdString();
  }
  // The kept log also holds the message box and the answer it got, which the list in the window
  // does not show.
  EXPECT_NE(kept.find(" [メッセージ] 完了しました → OK\n"), std::string::npos) << kept;
}

TEST_F(MainFormRunTest, RunFromTheWindowMirrorsTheTreeAndLogsEveryAction) {
  Open();
  Select({0});
  MessageScript boxes;
  std::vector<bool> statesDuringRun;
  QString statusAtEnd;
  // The probe gathers the texts the label had when it was painted. A phase that was set but
  // replaced before reaching the screen would not be found in it.
  uitest::PaintProbe status(Find<QLabel>("lblStatus"), [this] { return Find<QLabel>("lblStatus")->text(); });
  // The completion box comes up while the run still counts as running, which makes it a fixed
  // moment for looking at the locked commands.
  boxes.OnShow([&](const uitest::MessageRequest&) {
    statesDuringRun = {Button("cmdAdd")->isEnabled(),           Button("cmdUpdate")->isEnabled(),
                       Button("cmdDelete")->isEnabled(),        Button("cmdExec")->isEnabled(),
                       Action("mnuPatternAdd")->isEnabled(),    Action("mnuPatternUpdate")->isEnabled(),
                       Action("mnuPatternDelete")->isEnabled(), Action("mnuPatternExec")->isEnabled()};
    statusAtEnd = Find<QLabel>("lblStatus")->text();
    EXPECT_TRUE(form->IsRunning());
  });
  Click("cmdExec");

  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_THAT(boxes.Boxes()[0].request, FieldsAre("完了しました", kTitle, Icon::Information, _, _));
  EXPECT_EQ(statesDuringRun, std::vector<bool>(8, false));
  EXPECT_TRUE(status.Painted().contains("ディスクへ書き込み中")) << status.Painted().join(" | ").toStdString();
  EXPECT_EQ(statusAtEnd, "") << "no phase stays on the status line while the completion box is up";
  EXPECT_EQ(Find<QLabel>("lblStatus")->text(), "");

  const QStringList log = LogRows();
  // Five rows: the start line, one for each of the three files, and the end line. The middle three
  // are sorted before the comparison, so the test does not depend on the order of the copies.
  ASSERT_EQ(log.size(), 5) << log.join(" | ").toStdString();
  EXPECT_TRUE(log.first().startsWith("◆◆◆ 日次 ◆◆◆ Start : ")) << log.first().toStdString();
  EXPECT_TRUE(log.last().startsWith("◆◆◆ 日次 ◆◆◆ End : ")) << log.last().toStdString();
  QStringList body = log.mid(1, 3);
  body.sort();
  EXPECT_EQ(body, (QStringList{"追加: a.txt", "追加: sub/b.txt", "追加: sub/deep/c.txt"}));
  // The last of the five rows, index 4, is current so that the log follows the run, but no row is
  // selected.
  EXPECT_EQ(Log()->CurrentRow(), 4);
  EXPECT_EQ(Log()->SelectedRow(), -1);
  EXPECT_TRUE(fixture::SameTree(src, dst));

  // Afterwards the commands are back as they were, and a second run changes nothing.
  EXPECT_EQ(ListCommandStates(), kAllEnabled);
  EXPECT_TRUE(Button("cmdAdd")->isEnabled());
  EXPECT_FALSE(form->IsRunning());
  Action("mnuPatternExec")->trigger();
  // With both trees equal, the second run adds only its start and end lines: 5 + 2 = 7, the new
  // start being at index 5. The 16 characters compared stop before the time, which differs from
  // run to run.
  EXPECT_EQ(LogRows().size(), 7);
  EXPECT_EQ(LogRows().value(5).left(16), "◆◆◆ 日次 ◆◆◆ Start");
}

TEST_F(MainFormRunTest, CompletionIsARealInformationBoxOverAnUpToDateScreen) {
  Open();
  Select({0});
  // At each paint of the log the probe notes the text of the row that is last at that moment, so
  // its newest entry tells what the user sees behind the box.
  uitest::PaintProbe log(Log()->viewport(), [this] { return Log()->RowText(Log()->RowCount() - 1); });
  bool shown = false;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    shown = true;
    EXPECT_EQ(box->windowTitle(), kTitle);
    EXPECT_EQ(box->text(), "完了しました");
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    // A fatal check, since last() must not be called on an empty list.
    ASSERT_FALSE(log.Painted().isEmpty());
    EXPECT_TRUE(log.Painted().last().startsWith("◆◆◆ 日次 ◆◆◆ End : ")) << "the end line is on screen";
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  Click("cmdExec");
  EXPECT_TRUE(shown);
  EXPECT_EQ(Find<QLabel>("lblStatus")->text(), "");
}

TEST_F(MainFormRunTest, CommandsUsedDuringARunDoNothing) {
  Open();
  Select({0, 1});
  MessageScript boxes;
  // The commands are tried from within the completion box, while the run is still on. A deletion
  // let through would ask its question and add a second text to the script, and an edit would
  // leave a dialog to be found.
  boxes.OnShow([&](const uitest::MessageRequest&) {
    QTest::mouseClick(Button("cmdAdd"), Qt::LeftButton);
    Action("mnuPatternUpdate")->trigger();
    Action("mnuPatternDelete")->trigger();
    const QRect rect = List()->visualItemRect(List()->item(0));
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(form->findChild<PatternDialog*>(), nullptr);
    EXPECT_FALSE(Action("mnuPatternAdvanced")->isEnabled());
    Action("mnuPatternAdvanced")->trigger();
    EXPECT_EQ(form->findChild<AdvancedDialog*>(), nullptr);
  });
  Click("cmdExec");
  // Two patterns were selected, yet there is a single message: completion is reported once for the
  // whole run.
  EXPECT_EQ(boxes.Texts(), QStringList{"完了しました"});
  EXPECT_EQ(Rows(), (QStringList{"日次", "空"}));
}

TEST_F(MainFormRunTest, ClosingDuringARunAsksAndYesStopsTheRunThenCloses) {
  Open();
  Select({0, 1});
  MessageScript boxes;
  boxes.Answer(Answer::Yes);
  // Click() returns only when the run is over, so the close is queued beforehand and takes place
  // when the run first handles events.
  QTimer::singleShot(0, form.get(), [this] { form->close(); });
  Click("cmdExec");
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].request,
            (MessageRequest{"バックアップを実行中です。処理を中止して終了しますか？", kTitle, Icon::Question,
                            Buttons::YesNo, Answer::No}));
  EXPECT_FALSE(form->isVisible());
  const QStringList log = LogRows();
  // Only the start line of the first pattern is there: nothing was copied, no end line was written
  // and the second selected pattern never began.
  ASSERT_EQ(log.size(), 1) << "the run ends at its next yield: " << log.join(" | ").toStdString();
  EXPECT_TRUE(log[0].startsWith("◆◆◆ 日次 ◆◆◆ Start : "));
  EXPECT_TRUE(fixture::TakeSnapshot(dst).empty());
}

TEST_F(MainFormRunTest, ClosingDuringTheCleanUpStopsTheDeletions) {
  // Enough surplus files that deleting them takes longer than the window's pause between looks
  // at its events.
  constexpr int kSurplus = 40000;
  // The names run from s100000 to s139999. The files are empty, as only their number matters for
  // the length of the deletion phase.
  for (int i = 0; i < kSurplus; ++i) {
    const std::string name = dst + "/s" + std::to_string(100000 + i);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  Open();
  Select({0});
  MessageScript boxes;
  boxes.Answer(Answer::Yes);  // to delete every file the destination holds
  boxes.Answer(Answer::Yes);
  // The window is closed as soon as the status line shows the file deletions.
  QTimer watcher;
  // An interval of 0 makes the timer fire whenever the event loop has nothing else to do, so the
  // status line is looked at each time the run handles events.
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, form.get(), [&] {
    if (Find<QLabel>("lblStatus")->text() != "不要ファイル削除中") return;
    // The timer is stopped before close(), which asks its question before returning. A further
    // timeout in the meantime would try to close the window a second time.
    watcher.stop();
    form->close();
  });
  watcher.start();
  Click("cmdExec");

  ASSERT_EQ(boxes.Texts().size(), 2);
  EXPECT_TRUE(boxes.Texts()[0].endsWith("続行しますか？")) << boxes.Texts()[0].toStdString();
  EXPECT_EQ(boxes.Texts()[1], "バックアップを実行中です。処理を中止して終了しますか？");
  EXPECT_FALSE(form->isVisible());
  const QStringList log = LogRows();
  ASSERT_FALSE(log.isEmpty());
  // The run may have been stopped at any deletion, so the number of rows is not fixed; what is
  // certain is that the last one is not an end line.
  EXPECT_FALSE(log.last().contains("◆◆◆ End : ")) << "the pattern did not end";
  const std::size_t left = fixture::TakeSnapshot(dst).size();
  EXPECT_GT(left, 5u) << "deletions stopped: the copied tree and some surplus files remain";
  const auto deleted = std::count_if(log.begin(), log.end(), [](const QString& row) { return row.startsWith("削除: "); });
  // The copied tree (three files, two folders) stays; every logged deletion was made, no other.
  EXPECT_EQ(static_cast<std::size_t>(deleted), static_cast<std::size_t>(kSurplus) + 5 - left);
}

TEST_F(MainFormRunTest, ExitDuringARunAnsweredNoKeepsRunning) {
  Open();
  Select({0});
  MessageScript boxes;
  boxes.Answer(Answer::No);
  // The exit command is queued before the run starts and comes to be handled in the middle of it,
  // like the close in the tests above, but by way of the menu.
  QTimer::singleShot(0, form.get(), [this] { Action("mnuEnd")->trigger(); });
  Click("cmdExec");
  EXPECT_EQ(boxes.Texts(),
            (QStringList{"バックアップを実行中です。処理を中止して終了しますか？", "完了しました"}));
  EXPECT_TRUE(form->isVisible());
  // All five rows and an equal tree show that the run went on to its end after the question,
  // rather than skipping what was left.
  EXPECT_EQ(LogRows().size(), 5);
  EXPECT_TRUE(fixture::SameTree(src, dst));
}

TEST_F(MainFormRunTest, RunWithoutSelectionOnlyAsksForOne) {
  Open();
  Button("cmdAdd")->setFocus();
  MessageScript boxes;
  Click("cmdExec");
  EXPECT_EQ(boxes.Texts(), QStringList{"実行するパターンを選択して下さい"});
  EXPECT_EQ(uitest::FocusName(form.get()), "lstPattern");
  // Not even a start line is written, and the commands are still enabled: the missing selection is
  // noticed before a run begins.
  EXPECT_EQ(Log()->RowCount(), 0);
  EXPECT_EQ(ListCommandStates(), kAllEnabled);
}

}  // namespace

#include "MainForm_test.moc"
