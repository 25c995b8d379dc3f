// The pattern dialog with real widgets: filling from the settings file, the five entry checks in
// their order with their messages and focus targets, saving new and edited patterns, cancelling,
// the folder pickers, folders dropped from a file manager, Enter on a focused button and Escape,
// and failed writes.
#include "PatternDialog.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "DRAVU_IniFile.h"
#include "NativeText.h"
#include "TreeFixture.h"
#include "UiTestSupport.h"
#include "WindowServices.h"

namespace {

using fixture::Entry;
using fixture::TempDir;
using ::testing::_;
using ::testing::FieldsAre;
using uitest::Buttons;
using uitest::FolderScript;
using uitest::Icon;
using uitest::MessageScript;
using uitest::Pattern;
using uitest::WhenModal;
using uitest::WriteSettings;

using uitest::Q;

// What the dialog's controls hold.
struct Entries {
  // These defaults equal the switches a new pattern starts with, so a shortened initialiser such
  // as {"first", "/a", "/b"} stands for subfolders off, overwrite on, delete off. Changing a
  // default changes what many tests below write and expect.
  QString name, from, to;
  bool subFolder = false, overWrite = true, fileDelete = false;
  bool operator==(const Entries&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Entries.
// The three switches print as adjoining digits: subfolders on, overwrite off and delete on appear
// as 101.
void PrintTo(const Entries& e, std::ostream* os) {
  *os << "{" << e.name.toStdString() << ", " << e.from.toStdString() << ", " << e.to.toStdString() << ", "
      << e.subFolder << e.overWrite << e.fileDelete << "}";
}

class PatternDialogTest : public ::testing::Test {
 protected:
  // The owner is shown and activated before a dialog opens over it, because Qt gives keyboard
  // focus only within an active window and several tests check where the focus lands.
  PatternDialogTest() { uitest::ShowAndActivate(&owner); }

  // Shows a dialog for `section` ("" for a new pattern), lets `act` work in it while it is open,
  // and returns what ShowDialog returned. `act` must close the dialog.
  bool Show(const QString& section, const std::function<void(PatternDialog&)>& act) {
    // Each call builds its own dialog from the current value of `settings`, so a test may rewrite
    // the file, or point `settings` at another one, between calls.
    PatternDialog dialog(Q(settings));
    dialog.SetSectionName(section);
    // The callback has to be registered before ShowDialog, which does not return until the dialog
    // is closed; `act` therefore runs while that call is still in progress.
    WhenModal([&](QWidget* modal) {
      EXPECT_EQ(modal, &dialog);
      act(dialog);
      // Without this fallback a test that forgot to close the dialog would hang inside ShowDialog.
      // Rejecting it turns the hang into an ordinary failure.
      if (dialog.isVisible()) {
        ADD_FAILURE() << "the dialog was left open";
        dialog.reject();
      }
    });
    const bool saved = dialog.ShowDialog(&owner);
    // The section name is copied out while the dialog still exists. After saving a new pattern
    // this is the only place a test learns its key, and the next Show overwrites it.
    section_ = dialog.SectionName();
    return saved;
  }

  // Controls are looked up by object name and the result is dereferenced unchecked, so renaming a
  // control in the dialog crashes the tests here instead of failing them neatly.
  static Entries Read(const PatternDialog& d) {
    return {d.findChild<QLineEdit*>("txtName")->text(),
            d.findChild<QLineEdit*>("txtFrom")->text(),
            d.findChild<QLineEdit*>("txtTo")->text(),
            d.findChild<QCheckBox*>("chkSubFolder")->isChecked(),
            d.findChild<QCheckBox*>("chkOverWrite")->isChecked(),
            d.findChild<QCheckBox*>("chkDelete")->isChecked()};
  }
  // setText also works on the two read-only folder boxes, since read-only stops typing and not
  // program changes. Tests can thus enter any path, valid or not, without going through a picker.
  static void Write(PatternDialog& d, const Entries& e) {
    d.findChild<QLineEdit*>("txtName")->setText(e.name);
    d.findChild<QLineEdit*>("txtFrom")->setText(e.from);
    d.findChild<QLineEdit*>("txtTo")->setText(e.to);
    d.findChild<QCheckBox*>("chkSubFolder")->setChecked(e.subFolder);
    d.findChild<QCheckBox*>("chkOverWrite")->setChecked(e.overWrite);
    d.findChild<QCheckBox*>("chkDelete")->setChecked(e.fileDelete);
  }
  // The button's handler runs within this call. When it opens a modal message box, the click
  // returns only after that box has been closed, so an answer must be arranged beforehand.
  static void Click(PatternDialog& d, const char* button) {
    QTest::mouseClick(d.findChild<QPushButton*>(button), Qt::LeftButton);
  }

  // The pattern `key` as the store reads it.
  Entries Stored(const QString& key) const {
    // A new store is opened on the file for every lookup, so the comparison is with what was
    // really saved and not with anything the dialog still holds.
    const DRAVU_IniFile store(Q(settings));
    return {store.GetBackupName(key),     store.GetBackupFrom(key),     store.GetBackupTo(key),
            store.GetNeedsSubFolder(key), store.GetNeedsOverWrite(key), store.GetNeedsDelete(key)};
  }

  // `dir` must be declared before `settings`, whose initialiser uses it; members are initialised
  // in declaration order.
  TempDir dir;
  std::string settings = dir / "wexan.ini";
  QWidget owner;
  QString section_;
};

// How a folder box took one drag from its entry to its drop.
struct DragOutcome {
  bool entered = false, moved = false, dropped = false;
  Qt::DropAction action = Qt::IgnoreAction;  // the drop's, when it was accepted
  QString text;                              // the box's text afterwards
};

// Drags data holding the text/uri-list `uriList` (or, when empty, the plain text `plainText`)
// onto the middle of `box` with the actions `offered`, as a file manager's drag and drop does:
// enter, move, drop.
DragOutcome DragOnto(QLineEdit* box, const QByteArray& uriList, const QString& plainText,
                     Qt::DropActions offered) {
  // The events keep only a pointer to this data, so it has to outlive all three of them.
  QMimeData data;
  if (!uriList.isEmpty()) data.setData(QStringLiteral("text/uri-list"), uriList);
  if (!plainText.isEmpty()) data.setText(plainText);
  const QPoint middle = box->rect().center();
  DragOutcome outcome;
  // All three events are sent whatever the earlier ones answered. A real drag would stop at a
  // refused entry, but here the move and drop handlers must each refuse bad data on their own.
  QDragEnterEvent enter(middle, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &enter);
  outcome.entered = enter.isAccepted();
  QDragMoveEvent move(middle, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &move);
  outcome.moved = move.isAccepted();
  QDropEvent drop(QPointF(middle), offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &drop);
  outcome.dropped = drop.isAccepted();
  if (outcome.dropped) outcome.action = drop.dropAction();
  outcome.text = box->text();
  return outcome;
}

// A file: URL of this machine for the native path `path`, encoded as file managers encode it.
QByteArray FileUrl(const std::string& path, const char* host = "") {
  return "file://" + QByteArray(host) + QByteArray::fromStdString(path).toPercentEncoding("/");
}

TEST_F(PatternDialogTest, NewPatternStartsEmptyWithOnlyOverwriteChecked) {
  // The stored pattern has all three switches opposite to a new pattern's, so values leaking from
  // an existing section into the empty dialog would show.
  WriteSettings(settings, {{"1", "A", "/a", "/b", true, false, true}});
  Entries shown;
  EXPECT_FALSE(Show("", [&](PatternDialog& d) {
    shown = Read(d);
    Click(d, "CancelButton");
  }));
  EXPECT_EQ(shown, (Entries{"", "", "", false, true, false}));
}

TEST_F(PatternDialogTest, EditShowsThePatternsSixValuesAndMissingSwitchesUnchecked) {
  // Section 2 has no switch keys at all. Its overwrite box must come up unchecked, although a
  // brand-new pattern starts with it checked, so the new-pattern default must not be applied to an
  // edit.
  fixture::WriteFile(settings,
                     "[1]\nName=A\nFrom=/a\nTo=/b\nSubFolder=True\nOverWrite=False\nFileDelete=True\n"
                     "[2]\nName=日次\nFrom=/c\nTo=/d\n");
  Entries first, second;
  Show("1", [&](PatternDialog& d) {
    first = Read(d);
    Click(d, "CancelButton");
  });
  Show("2", [&](PatternDialog& d) {
    second = Read(d);
    Click(d, "CancelButton");
  });
  EXPECT_EQ(first, (Entries{"A", "/a", "/b", true, false, true}));
  EXPECT_EQ(second, (Entries{"日次", "/c", "/d", false, false, false}));
}

TEST_F(PatternDialogTest, EditLeavesEmptyAFolderPathTheFileCouldNotGiveBackWhole) {
  // Appending "/documents" goes past what reading keeps, and the cut would fall exactly at the end
  // of the parent folder. That shortened text is itself a plausible path, so showing it could make
  // the pattern copy the wrong folder; the box has to be empty instead.
  const std::string parent = "/" + std::string(1022, 'p');  // 1023 bytes: what reading keeps
  fixture::WriteFile(settings, "[1]\nName=A\nFrom=" + parent + "/documents\nTo=/b\nSubFolder=True\n"
                               "[2]\nName=B\nFrom=/c\nTo=/d\xa0\xfd\nFileDelete=True\n"
                               "[3]\nName=C\nFrom=relative\nTo=\"/e \"\n");
  const struct {
    const char* section;
    Entries shown;
  } cases[] = {
      {"1", {"A", "", "/b", true, false, false}},
      {"2", {"B", "/c", "", false, false, true}},
      // A relative path reads back whole; the run refuses it, the dialog shows it to be changed.
      {"3", {"C", "relative", "/e ", false, false, false}},
  };
  // The other values of each section must still be shown, so one unusable path does not discard
  // the whole pattern. Case 3 also checks that the quotes in the file preserve the blank at the
  // end of "/e ".
  for (const auto& c : cases) {
    Entries shown;
    Show(c.section, [&](PatternDialog& d) {
      shown = Read(d);
      Click(d, "CancelButton");
    });
    EXPECT_EQ(shown, c.shown) << c.section;
  }
}

TEST_F(PatternDialogTest, ControlsHaveTheirCaptionsPlacesAndFocusOrder) {
  Show("", [&](PatternDialog& d) {
    using WindowServices::TwipsToPixels;
    EXPECT_EQ(d.windowTitle(), "パターン設定");
    EXPECT_EQ(d.windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}})) << "the program's icon";
    // Expected sizes are in twips, 1/1440 inch, and go through a conversion for this dialog, so
    // they do not depend on one screen resolution. At 96 dots per inch, 5970 by 3240 twips is 398
    // by 216 pixels.
    EXPECT_EQ(d.size(),
              QSize(WindowServices::TwipsToPixelsX(5970, &d), WindowServices::TwipsToPixelsY(3240, &d)));
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "the dialog cannot be resized";
    EXPECT_FALSE(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(d.geometry().topLeft(),
              QPoint(WindowServices::TwipsToPixelsX(2760, &d), WindowServices::TwipsToPixelsY(3750, &d)) +
                  d.screen()->geometry().topLeft());
    const uitest::ControlLayout controls[] = {
        {"lblName", {120, 240, 735, 255}, "名　　称"},
        {"txtName", {960, 240, 3855, 270}, ""},
        {"lblFrom", {120, 720, 735, 255}, "コピー元"},
        {"txtFrom", {960, 720, 3855, 270}, ""},
        {"cmdFromRef", {4920, 720, 615, 255}, "参照"},
        {"lblTo", {120, 1080, 735, 255}, "コピー先"},
        {"txtTo", {960, 1080, 3855, 270}, ""},
        {"cmdToRef", {4920, 1080, 615, 255}, "参照"},
        {"chkSubFolder", {960, 1560, 2655, 255}, "サブフォルダもコピーする"},
        {"chkOverWrite", {960, 1920, 3255, 255}, "更新されたファイルは上書きする"},
        {"chkDelete", {960, 2280, 4335, 255}, "削除されたファイルはコピー先からも削除する"},
        {"OKButton", {3360, 2760, 1215, 375}, "OK"},
        {"CancelButton", {4680, 2760, 1215, 375}, "ｷｬﾝｾﾙ"},
    };
    for (const uitest::ControlLayout& c : controls) {
      // Qt makes push buttons in a dialog auto-default unless told otherwise, and Enter in a text
      // box would then press one of them. The cast gives null for labels, boxes and check boxes,
      // which skip these two checks.
      if (auto* button = qobject_cast<QPushButton*>(uitest::ExpectControl(&d, c))) {
        EXPECT_FALSE(button->autoDefault()) << c.name;
        EXPECT_FALSE(button->isDefault()) << c.name;
      }
    }
    EXPECT_TRUE(d.findChild<QLineEdit*>("txtFrom")->isReadOnly());
    EXPECT_TRUE(d.findChild<QLineEdit*>("txtTo")->isReadOnly());
    EXPECT_FALSE(d.findChild<QLineEdit*>("txtName")->isReadOnly());
    EXPECT_EQ(d.font().families().value(0), "ＭＳ ゴシック");

    QStringList order;
    QWidget* first = d.findChild<QWidget*>("txtName");
    QWidget* w = first;
    // The focus chain is a ring that also holds widgets Tab never reaches, such as labels, so
    // those are filtered out. The walk ends on returning to the name box; the limit of 20 names
    // stops it if the ring does not lead back there.
    do {
      if (w->focusPolicy() & Qt::TabFocus) order << w->objectName();
      w = w->nextInFocusChain();
    } while (w != first && order.size() < 20);
    EXPECT_EQ(order, (QStringList{"txtName", "txtFrom", "cmdFromRef", "txtTo", "cmdToRef", "chkSubFolder",
                                  "chkOverWrite", "chkDelete", "OKButton", "CancelButton"}));
    Click(d, "CancelButton");
  });
}

TEST_F(PatternDialogTest, EntryChecksRunInOrderWithTheirMessagesAndFocus) {
  const QString kSubfolderMessage =
      "サブフォルダもコピーする場合、コピー先 には コピー元 のサブフォルダは指定できません";
  // Several cases break more than one rule on purpose, which is what proves the order. The empty
  // name comes with two empty folders yet must report the name, and equal folders with subfolders
  // on must report equality, not nesting.
  struct Case {
    const char* what;
    Entries entries;
    QString message;  // empty: accepted
    const char* focus;
  };
  // Nesting ignores case and is decided at a separator: "/d/Data2" begins with "/d/Data" but is
  // only a sibling, so it is accepted. A source already ending in a separator, including the root,
  // must still match the folders below it. Only ASCII blanks make a name empty; full-width spaces
  // count as a name.
  const Case cases[] = {
      {"empty name", {"", "", ""}, "名称 を入力して下さい", "txtName"},
      {"name of ASCII blanks", {"   ", "/d/a", "/d/b"}, "名称 を入力して下さい", "txtName"},
      {"both folders empty", {"n", "", ""}, "コピー元 を指定して下さい", "cmdFromRef"},
      {"destination empty", {"n", "/d/a", ""}, "コピー先 を指定して下さい", "cmdToRef"},
      {"same folder in other case",
       {"n", "/d/data", "/d/DATA"},
       "コピー元 と コピー先 が同じです",
       "cmdFromRef"},
      {"same folder, subfolders on",
       {"n", "/d/Data", "/d/data", true},
       "コピー元 と コピー先 が同じです",
       "cmdFromRef"},
      {"destination inside source", {"n", "/d/Data", "/d/Data/Old", true}, kSubfolderMessage, "cmdToRef"},
      {"destination inside source, other case",
       {"n", "/d/data", "/D/DATA/old", true},
       kSubfolderMessage,
       "cmdToRef"},
      {"source ends in a separator", {"n", "/d/Data/", "/d/Data/Old", true}, kSubfolderMessage, "cmdToRef"},
      {"source is the root", {"n", "/", "/anything/at/all", true}, kSubfolderMessage, "cmdToRef"},
      {"destination inside source, subfolders off", {"n", "/d/Data", "/d/Data/Old", false}, "", nullptr},
      {"sibling that begins like the source", {"n", "/d/Data", "/d/Data2", true}, "", nullptr},
      {"source inside destination", {"n", "/d/Data/Old", "/d/Data", true}, "", nullptr},
      {"name of full-width spaces", {"　　", "/d/a", "/d/b"}, "", nullptr},
  };
  // The settings file is removed before each case, so an accepted pattern is always stored under
  // key 1 and a refused one can be checked by the file's text being empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(settings.c_str());
    MessageScript boxes;
    QString focus;
    bool stillOpen = false;
    const bool saved = Show("", [&](PatternDialog& d) {
      Write(d, c.entries);
      // The focus starts on OK, which no case expects, so the control found focused afterwards was
      // put there by the failed check.
      d.findChild<QWidget*>("OKButton")->setFocus();
      Click(d, "OKButton");
      stillOpen = d.isVisible();
      // The focus is read before Cancel is clicked, and Cancel only when the dialog is still
      // there, because an accepted pattern has already closed it.
      focus = uitest::FocusName(&d);
      if (stillOpen) Click(d, "CancelButton");
    });
    if (c.message.isEmpty()) {
      EXPECT_TRUE(saved);
      EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Texts().join(", ").toStdString();
      EXPECT_EQ(Stored("1"), c.entries);
      continue;
    }
    EXPECT_FALSE(saved);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_THAT(boxes.Boxes()[0].request,
                FieldsAre(c.message, "パターン設定", Icon::Exclamation, Buttons::Ok, _));
    EXPECT_EQ(focus, c.focus);
    EXPECT_EQ(uitest::ReadText(settings), "") << "nothing is written";
  }
}

TEST_F(PatternDialogTest, CheckMessageIsARealWarningBoxAndTheFocusMovesAfterIt) {
  bool warned = false;
  QString focusAfter;
  Show("", [&](PatternDialog& d) {
    Write(d, {"name", "", ""});
    d.findChild<QWidget*>("txtName")->setFocus();
    // This second handler waits for the message box that opens on top of the dialog. It must be
    // set before OK is clicked, since that click does not return until the box has been answered.
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      // A failed assertion leaves only this lambda, not the test, so `warned` stays false and is
      // checked again at the end.
      ASSERT_NE(box, nullptr);
      warned = true;
      EXPECT_EQ(box->windowTitle(), "パターン設定");
      EXPECT_EQ(box->text(), "コピー元 を指定して下さい");
      EXPECT_EQ(box->icon(), QMessageBox::Warning);
      EXPECT_EQ(box->buttons().size(), 1);
      QTest::keyClick(box, Qt::Key_Return);
    });
    Click(d, "OKButton");
    focusAfter = uitest::FocusName(&d);
    EXPECT_TRUE(d.isVisible());
    Click(d, "CancelButton");
  });
  EXPECT_TRUE(warned);
  EXPECT_EQ(focusAfter, "cmdFromRef");
}

TEST_F(PatternDialogTest, NewPatternGetsTheNextKeyAtTheEndAndKeepsItsNameAsTyped) {
  // The keys have a gap: the new pattern must get 6, the one after 5, and not fill 3 or 4.
  WriteSettings(settings, {{"1", "A", "/a", "/b"}, {"2", "B", "/c", "/d"}, {"5", "C", "/e", "/f"}});
  const Entries entries{"  週次 バックアップ ", "/src", "/dst", true, false, true};
  EXPECT_TRUE(Show("", [&](PatternDialog& d) {
    Write(d, entries);
    Click(d, "OKButton");
  }));
  EXPECT_EQ(section_, "6");
  EXPECT_EQ(Stored("6"), entries);
  EXPECT_EQ(DRAVU_IniFile(Q(settings)).GetProfileSectionNames(), (QStringList{"1", "2", "5", "6"}));
  const std::string text = uitest::ReadText(settings);
  const std::size_t at = text.find("[6]");
  ASSERT_NE(at, std::string::npos);
  std::size_t last = at;
  EXPECT_NE(text.find("Name=\"  週次 バックアップ \"\n", at), std::string::npos)
      << "the name is written as typed, in quotes that keep its blanks";
  // Each search starts where the previous key was found, so a key written too early is reported as
  // missing. Starting at "[6]" matters because the earlier sections hold the same keys.
  for (const char* key : {"Name=", "From=", "To=", "SubFolder=", "OverWrite=", "FileDelete="}) {
    const std::size_t next = text.find(key, last);
    EXPECT_NE(next, std::string::npos) << key << " missing or out of order";
    last = next;
  }
}

TEST_F(PatternDialogTest, FirstPatternOfAMissingFileGetsKeyOne) {
  EXPECT_TRUE(Show("", [&](PatternDialog& d) {
    Write(d, {"first", "/a", "/b"});
    Click(d, "OKButton");
  }));
  EXPECT_EQ(section_, "1");
  EXPECT_EQ(DRAVU_IniFile(Q(settings)).GetProfileSectionNames(), QStringList{"1"});
}

TEST_F(PatternDialogTest, SavedEditRewritesItsOwnSectionAndAddsNone) {
  WriteSettings(settings, {{"3", "A", "/a", "/b"}, {"8", "B", "/c", "/d"}});
  const Entries changed{"B'", "/c2", "/d2", true, true, true};
  EXPECT_TRUE(Show("8", [&](PatternDialog& d) {
    Write(d, changed);
    Click(d, "OKButton");
  }));
  EXPECT_EQ(section_, "8");
  EXPECT_EQ(Stored("8"), changed);
  // Patterns passed to WriteSettings without switches are stored with all three off, unlike a
  // shortened Entries, so the three values are spelled out here.
  EXPECT_EQ(Stored("3"), (Entries{"A", "/a", "/b", false, false, false}));
  EXPECT_EQ(DRAVU_IniFile(Q(settings)).GetProfileSectionNames(), (QStringList{"3", "8"}));
}

TEST_F(PatternDialogTest, CancelTheFrameCloseAndEscapeWriteNothing) {
  WriteSettings(settings, {{"1", "A", "/a", "/b"}});
  const std::string before = uitest::ReadText(settings);
  enum Way { kCancel, kFrame, kEscapeInTheNameBox, kEscapeOnOk };
  for (const Way way : {kCancel, kFrame, kEscapeInTheNameBox, kEscapeOnOk}) {
    SCOPED_TRACE(way);
    EXPECT_FALSE(Show("1", [&](PatternDialog& d) {
      // Every field is changed first, so an unwanted save in any of the four ways of closing would
      // alter the file and fail the comparison below.
      Write(d, {"changed", "/x", "/y", true, false, true});
      QWidget* focus = d.findChild<QWidget*>(way == kEscapeOnOk ? "OKButton" : "txtName");
      switch (way) {
        case kCancel:
          Click(d, "CancelButton");
          break;
        case kFrame:
          d.close();
          break;
        case kEscapeInTheNameBox:
        case kEscapeOnOk:
          focus->setFocus();
          // The key goes to the focused control and not to the dialog, so this also checks that
          // neither the name box nor the button keeps Escape to itself.
          QTest::keyClick(focus, Qt::Key_Escape);
          break;
      }
    }));
    EXPECT_EQ(uitest::ReadText(settings), before);
  }
}

TEST_F(PatternDialogTest, EnterPressesTheFocusedButtonAndNothingElse) {
  MessageScript boxes;
  FolderScript picker;
  // One cancelled answer is enough because only the explicit press of the browse button may open a
  // picker. Cancelling leaves "/b" in the box, which the stored pattern confirms later.
  picker.Answer(std::nullopt);
  EXPECT_TRUE(Show("", [&](PatternDialog& d) {
    Write(d, {"name", "/a", "/b"});
    // In a box or on a check box Enter presses no button: no button is the dialog's default.
    for (const char* name : {"txtName", "txtFrom", "chkSubFolder"}) {
      SCOPED_TRACE(name);
      auto* control = d.findChild<QWidget*>(name);
      control->setFocus();
      QTest::keyClick(control, Qt::Key_Return);
      // The keypad's Enter is a separate key code from Return in Qt, so both have to be tried.
      QTest::keyClick(control, Qt::Key_Enter, Qt::KeypadModifier);
      EXPECT_TRUE(d.isVisible());
    }
    EXPECT_TRUE(picker.Titles().isEmpty());
    // A focused button answers Enter as it answers Space: 参照 opens its picker, OK saves.
    auto* browse = d.findChild<QPushButton*>("cmdToRef");
    browse->setFocus();
    QTest::keyClick(browse, Qt::Key_Return);
    EXPECT_EQ(picker.Titles(), QStringList{"コピー先"});
    EXPECT_TRUE(d.isVisible());
    auto* ok = d.findChild<QPushButton*>("OKButton");
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Enter, Qt::KeypadModifier);
  }));
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(Stored(section_), (Entries{"name", "/a", "/b"}));
  // Enter on a focused ｷｬﾝｾﾙ closes the dialog without saving.
  const std::string before = uitest::ReadText(settings);
  EXPECT_FALSE(Show(section_, [&](PatternDialog& d) {
    Write(d, {"changed", "/x", "/y"});
    auto* cancel = d.findChild<QPushButton*>("CancelButton");
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
  }));
  EXPECT_EQ(uitest::ReadText(settings), before);
}

TEST_F(PatternDialogTest, FolderPickersShowTheLabelCaptionAndCancelKeepsTheBox) {
  FolderScript picker;
  // The answers are used up in the order of the clicks: two folders first, then two cancels. The
  // second round therefore shows that cancelling keeps the folder chosen in the first.
  picker.Answer(Q(dir / "source"));
  picker.Answer(Q(dir / "target"));
  picker.Answer(std::nullopt);
  picker.Answer(std::nullopt);
  Entries shown;
  Show("", [&](PatternDialog& d) {
    Click(d, "cmdFromRef");
    Click(d, "cmdToRef");
    Click(d, "cmdFromRef");
    Click(d, "cmdToRef");
    shown = Read(d);
    Click(d, "CancelButton");
  });
  EXPECT_EQ(picker.Titles(), (QStringList{"コピー元", "コピー先", "コピー元", "コピー先"}));
  EXPECT_EQ(shown.from, Q(dir / "source"));
  EXPECT_EQ(shown.to, Q(dir / "target"));
}

TEST_F(PatternDialogTest, FolderBoxesTakeOneDroppedLocalFolderAndRefuseEveryOtherDrop) {
  const std::string shiftJis = "\x95\x5c";  // 表 in Shift_JIS: not UTF-8
  fixture::MakeTree(dir.path(), {Entry::Folder("docs"), Entry::Folder("写真"), Entry::Folder(shiftJis),
                                 Entry::File("notes.txt", "n"), Entry::Link("docs-link", "docs"),
                                 Entry::Link("notes-link", "notes.txt")});
  const std::string docs = dir / "docs";
  // All three actions are offered together so that the box has to choose copy itself. When only a
  // link is offered that is taken, and a lone move is refused.
  const Qt::DropActions kFileManager = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  const QString kBefore = QStringLiteral("/before");
  struct Case {
    const char* what;
    QByteArray uriList;
    QString plainText;
    Qt::DropActions offered;
    QString taken;  // the path the box shows after the drop; empty: refused
    Qt::DropAction action = Qt::CopyAction;
  };
  // The accepted path is the one dropped, less a trailing slash: a link to a folder keeps its own
  // path and is not replaced by its target. What a link points at still decides, so a link to a
  // file is refused.
  const Case cases[] = {
      {"a folder", FileUrl(docs) + "\r\n", {}, kFileManager, Q(docs)},
      {"a folder with a trailing slash", FileUrl(docs + "/") + "\r\n", {}, kFileManager, Q(docs)},
      {"a folder named in Japanese", FileUrl(dir / "写真") + "\r\n", {}, kFileManager, Q(dir / "写真")},
      {"a folder whose name is not UTF-8",
       FileUrl(dir / shiftJis) + "\r\n",
       {},
       kFileManager,
       NativeText::FromNative(QByteArray::fromStdString(dir / shiftJis))},
      {"a link to a folder", FileUrl(dir / "docs-link") + "\r\n", {}, kFileManager, Q(dir / "docs-link")},
      {"a folder of localhost", FileUrl(docs, "localhost") + "\r\n", {}, kFileManager, Q(docs)},
      {"a folder offered only as a link",
       FileUrl(docs) + "\r\n",
       {},
       Qt::LinkAction,
       Q(docs),
       Qt::LinkAction},
      {"a folder offered only to be moved", FileUrl(docs) + "\r\n", {}, Qt::MoveAction, {}},
      {"a file", FileUrl(dir / "notes.txt") + "\r\n", {}, kFileManager, {}},
      {"a link to a file", FileUrl(dir / "notes-link") + "\r\n", {}, kFileManager, {}},
      {"a missing folder", FileUrl(dir / "gone") + "\r\n", {}, kFileManager, {}},
      {"two folders", FileUrl(docs) + "\r\n" + FileUrl(dir / "写真") + "\r\n", {}, kFileManager, {}},
      {"a folder of another machine", FileUrl(docs, "backup-server") + "\r\n", {}, kFileManager, {}},
      {"a web address", "https://example.org/docs/\r\n", {}, kFileManager, {}},
      {"a folder's path as plain text", {}, Q(docs), kFileManager, {}},
  };
  // The dialog is never shown here; the drag events are delivered straight to the boxes, so no
  // modal loop is needed.
  PatternDialog dialog(Q(settings));
  for (const char* name : {"txtFrom", "txtTo"}) {
    auto* box = dialog.findChild<QLineEdit*>(name);
    ASSERT_NE(box, nullptr) << name;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      // The known text is put back before every drop, so a refused drop can be seen to leave the
      // box as it was and an accepted one to replace it.
      box->setText(kBefore);
      const DragOutcome outcome = DragOnto(box, c.uriList, c.plainText, c.offered);
      const bool taken = !c.taken.isEmpty();
      EXPECT_EQ(outcome.entered, taken);
      EXPECT_EQ(outcome.moved, taken);
      EXPECT_EQ(outcome.dropped, taken);
      EXPECT_EQ(outcome.text, taken ? c.taken : kBefore);
      if (taken) {
        EXPECT_EQ(outcome.action, c.action) << "never a move: the file manager keeps its folder";
        EXPECT_EQ(NativeText::ToNative(outcome.text), NativeText::ToNative(c.taken)) << "the very bytes";
      }
      // A read-only line edit refuses drops by default in Qt. Making the box editable would be an
      // easy way to accept them, but it would also let the user type a path.
      EXPECT_TRUE(box->isReadOnly());
    }
  }
}

TEST_F(PatternDialogTest, DroppedFoldersAreSavedAsChosenOnes) {
  fixture::MakeTree(dir.path(), {Entry::Folder("source"), Entry::Folder("target")});
  MessageScript boxes;
  EXPECT_TRUE(Show("", [&](PatternDialog& d) {
    d.findChild<QLineEdit*>("txtName")->setText(QStringLiteral("dropped"));
    for (const auto& [box, folder] : {std::pair{"txtFrom", "source"}, std::pair{"txtTo", "target"}}) {
      const DragOutcome outcome =
          DragOnto(d.findChild<QLineEdit*>(box), FileUrl(dir / folder) + "\r\n", {}, Qt::CopyAction);
      EXPECT_TRUE(outcome.dropped) << box;
    }
    Click(d, "OKButton");
    // If the save was refused, the dialog is closed here so that the test goes on to report the
    // message texts.
    if (d.isVisible()) Click(d, "CancelButton");
  }));
  EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Texts().join(", ").toStdString();
  EXPECT_EQ(Stored(section_), (Entries{"dropped", Q(dir / "source"), Q(dir / "target"), false, true, false}));
}

TEST_F(PatternDialogTest, RefusedValueWarnsKeepsTheDialogOpenAndSavesNothing) {
  // One slash and 1023 letters make 1024 bytes, a single byte over the limit.
  const QString tooLong = QStringLiteral("/") + QString(1023, u'x');  // 1024 bytes
  // The limit counts UTF-8 bytes, not characters: 341 characters of three bytes plus the slash are
  // 1 + 1023 = 1024 bytes, though the text is only 342 characters long.
  const QString tooLongJapanese = QStringLiteral("/") + QString(341, u'写');  // 1024 bytes
  const struct {
    const char* what;
    QString section;
    Entries entries;
    QString reason;
  } cases[] = {
      // A lone surrogate has no UTF-8 form.
      {"a name without UTF-8 form", "", {QStringLiteral("name") + QChar(0xD800), "/a", "/b"},
       QStringLiteral("名称: UTF-8 で表せない文字を含む値は設定ファイルに保存できません")},
      {"a source path too long to read back, new pattern", "", {"name", tooLong, "/b"},
       QStringLiteral("コピー元: 1023 バイトを超える値は設定ファイルに保存できません (1024 バイト)")},
      {"a destination path too long to read back, edited pattern", "1", {"name", "/a", tooLongJapanese},
       QStringLiteral("コピー先: 1023 バイトを超える値は設定ファイルに保存できません (1024 バイト)")},
  };
  for (const auto& c : cases) {
    // The file is rewritten for each case, giving the edited case its section 1 and every case the
    // same starting text.
    WriteSettings(settings, {{"1", "A", "/a", "/b"}});
    const std::string before = uitest::ReadText(settings);
    MessageScript boxes;
    bool stillOpen = false;
    EXPECT_FALSE(Show(c.section, [&](PatternDialog& d) {
      Write(d, c.entries);
      Click(d, "OKButton");
      stillOpen = d.isVisible();
      Click(d, "CancelButton");
    })) << c.what;
    EXPECT_TRUE(stillOpen) << c.what;
    ASSERT_EQ(boxes.Boxes().size(), 1u) << c.what;
    // The message has two parts split by a carriage return: the settings file's path in a fixed
    // sentence, then the reason, which names the field at fault.
    const QString text =
        QStringLiteral("設定ファイル %1 に書き込めませんでした\r").arg(Q(settings)) + c.reason;
    EXPECT_THAT(boxes.Boxes()[0].request, FieldsAre(text, "パターン設定", Icon::Exclamation, _, _)) << c.what;
    EXPECT_EQ(uitest::ReadText(settings), before) << c.what << ": nothing is written, not even the name";
  }
}

TEST_F(PatternDialogTest, UnwritableSettingsFileWarnsWithTheReasonAndSavesNothing) {
  const std::string folder = dir / "settings";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // The folders stay open to everyone for entering and reading, while write permission on both
  // folders and the file is the owner's alone. The dialog can thus load the pattern, and only the
  // save fails.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  settings = folder + "/wexan.ini";
  WriteSettings(settings, {{"1", "A", "/a", "/b"}});
  ASSERT_EQ(::chmod(settings.c_str(), 0644), 0);
  const std::string before = uitest::ReadText(settings);
  MessageScript boxes;
  bool stillOpen = false;
  EXPECT_FALSE(Show("1", [&](PatternDialog& d) {
    Write(d, {"changed", "/x", "/y"});
    {
      // The inner block limits this object's lifetime to the click on OK, so loading the pattern
      // before it and reading the file afterwards are unaffected.
      uitest::UnprivilegedFiles unprivileged;
      Click(d, "OKButton");
    }
    stillOpen = d.isVisible();
    Click(d, "CancelButton");
  }));
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  const QString text = boxes.Boxes()[0].request.text;
  EXPECT_TRUE(text.startsWith(QStringLiteral("設定ファイル %1 に書き込めませんでした\r").arg(Q(settings))))
      << text.toStdString();
  // The wording of the reason is not fixed here, so the check is only that some text follows the
  // carriage return.
  EXPECT_GT(text.size(), text.indexOf(u'\r') + 1) << "no reason given";
  EXPECT_EQ(uitest::ReadText(settings), before);
}

TEST_F(PatternDialogTest, NoKeyLeftWarnsAndWritesNothing) {
  // A single pattern with key 32767 is enough: the limit is on the key's value, not on the number
  // of patterns, and the free lower keys are not reused.
  WriteSettings(settings, {{"32767", "last", "/a", "/b"}});
  const std::string before = uitest::ReadText(settings);
  MessageScript boxes;
  EXPECT_FALSE(Show("", [&](PatternDialog& d) {
    Write(d, {"one more", "/c", "/d"});
    Click(d, "OKButton");
    EXPECT_TRUE(d.isVisible());
    Click(d, "CancelButton");
  }));
  EXPECT_EQ(boxes.Texts(), QStringList{"これ以上パターンを追加できません"});
  EXPECT_EQ(boxes.Boxes()[0].request.icon, Icon::Exclamation);
  EXPECT_EQ(uitest::ReadText(settings), before);
}

}  // namespace
