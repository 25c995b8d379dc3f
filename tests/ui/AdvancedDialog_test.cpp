// The 詳細設定 dialog with real widgets: filling from the settings file, its controls, the folder
// picker and the clear button, saving only its own three keys, cancelling, the history folder
// checks against the pattern's folders, Enter on a focused button and Escape.
#include "AdvancedDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "DRAVU_IniFile.h"
#include "TreeFixture.h"
#include "UiTestSupport.h"
#include "WindowServices.h"

namespace {

using fixture::TempDir;
using ::testing::_;
using ::testing::FieldsAre;
using uitest::FolderScript;
using uitest::Icon;
using uitest::MessageScript;
using uitest::Q;
using uitest::WhenModal;

// What the dialog's controls hold.
struct Entries {
  // The excluded patterns are held as the box shows them, one to a line, not in the "|" form of
  // the settings file.
  QString exclude, history;
  int days = 0;
  bool operator==(const Entries&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Entries; without it a failed EXPECT_EQ would print the raw bytes.
void PrintTo(const Entries& e, std::ostream* os) {
  *os << "{" << e.exclude.toStdString() << ", " << e.history.toStdString() << ", " << e.days << "}";
}

// Shows the dialog over a visible, active owner and works it through its real controls. Show
// builds a new dialog for every call, so a second call in one test fills from what the first one
// saved. Read, Write and Click reach the controls by object name, which makes those names part of
// what the dialog must keep.
class AdvancedDialogTest : public ::testing::Test {
 protected:
  AdvancedDialogTest() { uitest::ShowAndActivate(&owner); }

  // Shows the dialog for `section`, lets `act` work in it while it is open and returns what
  // ShowDialog returned. `act` must close the dialog.
  bool Show(const QString& section, const std::function<void(AdvancedDialog&)>& act) {
    AdvancedDialog dialog(Q(settings), section);
    // Set up before ShowDialog is called, because the code after that call runs once the dialog
    // has closed.
    WhenModal([&](QWidget* modal) {
      EXPECT_EQ(modal, &dialog);
      act(dialog);
      // A dialog left open by `act` would keep ShowDialog from returning and hang the test, so it
      // is rejected here and the test fails instead.
      if (dialog.isVisible()) {
        ADD_FAILURE() << "the dialog was left open";
        dialog.reject();
      }
    });
    return dialog.ShowDialog(&owner);
  }

  static Entries Read(const AdvancedDialog& d) {
    return {d.findChild<QPlainTextEdit*>("txtExclude")->toPlainText(),
            d.findChild<QLineEdit*>("txtHistory")->text(), d.findChild<QSpinBox*>("txtDays")->value()};
  }
  // Sets the values directly. The history box is read-only, which stops typing but not setText, so
  // a test can put a folder in it without the picker; setValue keeps the days within the spin
  // box's range.
  static void Write(AdvancedDialog& d, const Entries& e) {
    d.findChild<QPlainTextEdit*>("txtExclude")->setPlainText(e.exclude);
    d.findChild<QLineEdit*>("txtHistory")->setText(e.history);
    d.findChild<QSpinBox*>("txtDays")->setValue(e.days);
  }
  static void Click(AdvancedDialog& d, const char* button) {
    QTest::mouseClick(d.findChild<QPushButton*>(button), Qt::LeftButton);
  }

  // Must stay above `settings`, whose initialiser uses it: members are built in the order they are
  // declared.
  TempDir dir;
  std::string settings = dir / "wexan.ini";
  QWidget owner;
};

TEST_F(AdvancedDialogTest, PatternWithoutTheKeysShowsNothingExcludedNoHistoryAndThirtyDays) {
  uitest::WriteSettings(settings, {{"1", "A", "/a", "/b"}});
  Entries shown;
  EXPECT_FALSE(Show("1", [&](AdvancedDialog& d) {
    shown = Read(d);
    Click(d, "CancelButton");
  }));
  // A missing HistoryDays shows as 30, unlike a stored 0, which the next test expects to stay 0.
  EXPECT_EQ(shown, (Entries{"", "", 30}));
}

TEST_F(AdvancedDialogTest, ShowsTheStoredPatternsOneALineTheFolderAndTheDays) {
  // In the file "|" separates the patterns and "[|]" stands for a "|" inside one, so the value
  // here gives three lines, the last of them a|b.
  fixture::WriteFile(settings,
                     "[1]\nName=A\nFrom=/a\nTo=/b\nExclude=*.tmp|node_modules/|a[|]b\nHistoryFolder=/h\n"
                     "HistoryDays=0\n");
  Entries shown;
  Show("1", [&](AdvancedDialog& d) {
    shown = Read(d);
    Click(d, "CancelButton");
  });
  EXPECT_EQ(shown, (Entries{"*.tmp\nnode_modules/\na|b", "/h", 0}));
}

TEST_F(AdvancedDialogTest, ControlsHaveTheirCaptionsPlacesAndFocusOrder) {
  uitest::WriteSettings(settings, {{"1", "A", "/a", "/b"}});
  Show("1", [&](AdvancedDialog& d) {
    EXPECT_EQ(d.windowTitle(), "詳細設定");
    // The layout is given in twips, 1440 to the inch: at 96 dots per inch 15 twips make a pixel,
    // and 5970 by 3720 comes to 398 by 248 pixels.
    EXPECT_EQ(d.size(),
              QSize(WindowServices::TwipsToPixelsX(5970, &d), WindowServices::TwipsToPixelsY(3720, &d)));
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "the dialog cannot be resized";
    // Each rectangle is left, top, width and height. CancelButton, for example, ends at 4680 +
    // 1215 = 5895 of the 5970 across and at 3240 + 375 = 3615 of the 3720 down.
    const uitest::ControlLayout controls[] = {
        {"lblExclude", {120, 240, 3855, 255}, "除外するパターン（1行に1つ）"},
        {"txtExclude", {120, 540, 5730, 1455}, ""},
        {"lblHistory", {120, 2160, 1095, 255}, "履歴フォルダ"},
        {"txtHistory", {1320, 2160, 2775, 270}, ""},
        {"cmdHistoryRef", {4200, 2160, 615, 255}, "参照"},
        {"cmdHistoryClear", {4920, 2160, 615, 255}, "解除"},
        {"lblDays", {120, 2640, 1095, 255}, "保存日数"},
        {"txtDays", {1320, 2640, 975, 270}, ""},
        {"lblDaysUnit", {2400, 2640, 2655, 255}, "日（0 はすべて保存）"},
        {"OKButton", {3360, 3240, 1215, 375}, "OK"},
        {"CancelButton", {4680, 3240, 1215, 375}, "ｷｬﾝｾﾙ"},
    };
    for (const uitest::ControlLayout& c : controls) {
      // The cast gives null for labels and boxes, so the check covers the push buttons. In a
      // QDialog they are auto-default unless told otherwise, and Enter in another control could
      // then press one.
      if (auto* button = qobject_cast<QPushButton*>(uitest::ExpectControl(&d, c))) {
        EXPECT_FALSE(button->autoDefault()) << c.name;
      }
    }
    EXPECT_TRUE(d.findChild<QLineEdit*>("txtHistory")->isReadOnly());
    // 0 has to be allowed, as it means that everything is kept.
    EXPECT_EQ(d.findChild<QSpinBox*>("txtDays")->minimum(), 0);
    QStringList order;
    QWidget* first = d.findChild<QWidget*>("txtExclude");
    QWidget* w = first;
    // The focus chain is a ring that also holds widgets Tab skips, such as the labels, so the walk
    // filters by focus policy and ends when it is back at the first control. The limit of 20 names
    // ends it if the ring does not lead back there.
    do {
      // The spin box's own editor takes the focus for it.
      if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().startsWith("qt_")) order << w->objectName();
      w = w->nextInFocusChain();
    } while (w != first && order.size() < 20);
    EXPECT_EQ(order, (QStringList{"txtExclude", "txtHistory", "cmdHistoryRef", "cmdHistoryClear", "txtDays",
                                  "OKButton", "CancelButton"}));
    Click(d, "CancelButton");
  });
}

TEST_F(AdvancedDialogTest, OkWritesOnlyItsThreeKeysInThePatternsSection) {
  fixture::WriteFile(settings,
                     "[1]\nName=A\nFrom=/a\nTo=/b\nSubFolder=True\nOverWrite=True\nFileDelete=True\n"
                     "[2]\nName=B\nFrom=/c\nTo=/d\n");
  EXPECT_TRUE(Show("2", [&](AdvancedDialog& d) {
    // Covers what a user may type or paste: a Windows line end, an empty line, a trailing line end
    // and a "|" within a pattern. The empty lines must give no patterns, and x|y must be stored as
    // x[|]y.
    Write(d, {"*.tmp\r\n\n~$*\n/cache/\nx|y\n", Q(dir / "history"), 7});
    Click(d, "OKButton");
  }));
  // Compares the whole file, so a changed key in section 1, a reordered line or an extra key fails
  // the test too.
  EXPECT_EQ(uitest::ReadText(settings),
            "[1]\nName=A\nFrom=/a\nTo=/b\nSubFolder=True\nOverWrite=True\nFileDelete=True\n"
            "[2]\nName=B\nFrom=/c\nTo=/d\nExclude=*.tmp|~$*|/cache/|x[|]y\nHistoryFolder=" +
                (dir / "history") + "\nHistoryDays=7\n");
  // This same object is asked again after the second save and must then give the new values, so
  // its getters may not keep what they read before.
  const DRAVU_IniFile store(Q(settings));
  EXPECT_EQ(store.GetExcludePatterns("2"), (QStringList{"*.tmp", "~$*", "/cache/", "x|y"}));

  // Cleared again: the folder empty (no history), the list empty.
  EXPECT_TRUE(Show("2", [&](AdvancedDialog& d) {
    d.findChild<QPlainTextEdit*>("txtExclude")->clear();
    Click(d, "cmdHistoryClear");
    Click(d, "OKButton");
  }));
  EXPECT_EQ(store.GetHistoryFolder("2"), "");
  EXPECT_TRUE(store.GetExcludePatterns("2").isEmpty());
  // The days were not touched the second time: the 7 was loaded into the dialog and written back.
  EXPECT_EQ(store.GetHistoryDays("2"), 7);
  EXPECT_EQ(store.GetBackupName("2"), "B");
}

TEST_F(AdvancedDialogTest, CancelTheFrameCloseAndEscapeWriteNothing) {
  uitest::WriteSettings(settings, {{"1", "A", "/a", "/b"}});
  const std::string before = uitest::ReadText(settings);
  enum Way { kCancel, kFrame, kEscapeInTheExclusions, kEscapeInTheDays };
  for (const Way way : {kCancel, kFrame, kEscapeInTheExclusions, kEscapeInTheDays}) {
    SCOPED_TRACE(way);
    EXPECT_FALSE(Show("1", [&](AdvancedDialog& d) {
      // The controls are changed first, so that a save by mistake would show in the file.
      Write(d, {"*.tmp", "/h", 3});
      // The text box and the spin box get the key before the dialog does, so Escape is tried in
      // both: either could swallow it.
      QWidget* focus = d.findChild<QWidget*>(way == kEscapeInTheDays ? "txtDays" : "txtExclude");
      switch (way) {
        case kCancel:
          Click(d, "CancelButton");
          break;
        case kFrame:
          d.close();
          break;
        case kEscapeInTheExclusions:
        case kEscapeInTheDays:
          focus->setFocus();
          QTest::keyClick(focus, Qt::Key_Escape);
          break;
      }
    }));
    EXPECT_EQ(uitest::ReadText(settings), before);
  }
}

TEST_F(AdvancedDialogTest, HistoryPickerShowsTheLabelAndCancelKeepsTheBox) {
  uitest::WriteSettings(settings, {{"1", "A", "/a", "/b"}});
  FolderScript picker;
  // Answers are used in order: the first click chooses a folder, the second is cancelled and must
  // leave that folder in the box.
  picker.Answer(Q(dir / "history"));
  picker.Answer(std::nullopt);
  Entries shown;
  Show("1", [&](AdvancedDialog& d) {
    Click(d, "cmdHistoryRef");
    Click(d, "cmdHistoryRef");
    shown = Read(d);
    Click(d, "CancelButton");
  });
  EXPECT_EQ(picker.Titles(), (QStringList{"履歴フォルダ", "履歴フォルダ"}));
  EXPECT_EQ(shown.history, Q(dir / "history"));
}

TEST_F(AdvancedDialogTest, HistoryFolderAgainstThePatternsFoldersIsCheckedBeforeSaving) {
  uitest::WriteSettings(settings, {{"1", "A", "/data/src", "/backup/dst"}});
  const std::string before = uitest::ReadText(settings);
  struct Case {
    QString history;
    QString message;  // empty: accepted
  };
  // Folders are compared without regard to case and by whole names: /DATA/SRC/old is inside
  // /data/src, but /data/src2 is not. For the destination the rule is the other way round: a
  // folder above it is refused and one inside it is accepted. The accepted cases must stay last,
  // since they save, and the refused ones expect the file as it was at the start.
  const Case cases[] = {
      {"/data/src", "履歴フォルダ には コピー元 かそのサブフォルダは指定できません"},
      {"/data/src/old", "履歴フォルダ には コピー元 かそのサブフォルダは指定できません"},
      {"/DATA/SRC/old", "履歴フォルダ には コピー元 かそのサブフォルダは指定できません"},
      {"/backup/dst", "履歴フォルダ と コピー先 が同じです"},
      {"/backup", "履歴フォルダ には コピー先 を含むフォルダは指定できません"},
      {"/data/src2", ""},
      {"/backup/dst/.history", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.history.toStdString());
    MessageScript boxes;
    bool stillOpen = false;
    QString focus;
    const bool saved = Show("1", [&](AdvancedDialog& d) {
      Write(d, {"", c.history, 30});
      // Puts the focus away from the history controls, so finding it on cmdHistoryRef afterwards
      // shows that the refusal moved it there.
      d.findChild<QWidget*>("txtExclude")->setFocus();
      Click(d, "OKButton");
      // Noted before the dialog is cancelled below. A false result from Show could come from that
      // cancel alone; this tells that OK itself left the dialog open.
      stillOpen = d.isVisible();
      focus = uitest::FocusName(&d);
      if (stillOpen) Click(d, "CancelButton");
    });
    if (c.message.isEmpty()) {
      EXPECT_TRUE(saved);
      EXPECT_TRUE(boxes.Boxes().empty());
      EXPECT_EQ(DRAVU_IniFile(Q(settings)).GetHistoryFolder("1"), c.history);
      continue;
    }
    EXPECT_FALSE(saved);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(focus, "cmdHistoryRef");
    // An assertion that ends the test, because the next line reads the first box.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_THAT(boxes.Boxes()[0].request, FieldsAre(c.message, "詳細設定", Icon::Exclamation, _, _));
    EXPECT_EQ(uitest::ReadText(settings), before);
  }
}

TEST_F(AdvancedDialogTest, EnterPressesTheFocusedButtonAndNothingElse) {
  uitest::WriteSettings(settings, {{"1", "A", "/a", "/b"}});
  FolderScript picker;
  picker.Answer(std::nullopt);
  EXPECT_TRUE(Show("1", [&](AdvancedDialog& d) {
    Write(d, {"", "/h", 3});
    // In the days box Enter presses no button; in the exclusions it starts a new line.
    auto* days = d.findChild<QSpinBox*>("txtDays");
    days->setFocus();
    // Return and the keypad's Enter are different key codes in Qt, so both are tried.
    QTest::keyClick(days, Qt::Key_Return);
    QTest::keyClick(days, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(d.isVisible());
    auto* exclude = d.findChild<QPlainTextEdit*>("txtExclude");
    exclude->setFocus();
    QTest::keyClicks(exclude, "*.tmp");
    QTest::keyClick(exclude, Qt::Key_Return);
    QTest::keyClicks(exclude, "*.bak");
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(picker.Titles().isEmpty());
    // A focused button answers Enter: 解除 empties the folder box, 参照 opens its picker, OK saves.
    auto* clear = d.findChild<QPushButton*>("cmdHistoryClear");
    // A push button that is neither default nor auto-default ignores Enter by itself, so the
    // dialog has to see to it for the button in focus.
    clear->setFocus();
    QTest::keyClick(clear, Qt::Key_Return);
    EXPECT_EQ(d.findChild<QLineEdit*>("txtHistory")->text(), "");
    auto* browse = d.findChild<QPushButton*>("cmdHistoryRef");
    browse->setFocus();
    // The picker's one answer is a cancel, so the box stays empty after 解除 and an empty history
    // folder is what OK saves.
    QTest::keyClick(browse, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(picker.Titles(), QStringList{"履歴フォルダ"});
    auto* ok = d.findChild<QPushButton*>("OKButton");
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Return);
  }));
  const DRAVU_IniFile store(Q(settings));
  EXPECT_EQ(store.GetExcludePatterns("1"), (QStringList{"*.tmp", "*.bak"}));
  EXPECT_EQ(store.GetHistoryFolder("1"), "");
  EXPECT_EQ(store.GetHistoryDays("1"), 3);
  // Enter on a focused ｷｬﾝｾﾙ closes the dialog without saving.
  const std::string before = uitest::ReadText(settings);
  // `before` was read after the save above, so it holds the two patterns and 3 days; the 9 days
  // and *.x entered here must not reach it.
  EXPECT_FALSE(Show("1", [&](AdvancedDialog& d) {
    Write(d, {"*.x", "/h", 9});
    auto* cancel = d.findChild<QPushButton*>("CancelButton");
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
  }));
  EXPECT_EQ(uitest::ReadText(settings), before);
}

}  // namespace
