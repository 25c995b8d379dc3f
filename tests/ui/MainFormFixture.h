// The main window under test: a settings file in a temporary folder, the window on it shown and
// activated, and ways to find its controls, select its rows, click its buttons and read its run
// log; for runs, a source tree of three files and an empty folder as the patterns' folders.
#pragma once

#include <sys/stat.h>

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "MainForm.h"
#include "RunLogView.h"
#include "TreeFixture.h"
#include "UiTestSupport.h"

namespace uitest {

using fixture::Entry;
using fixture::TempDir;

inline const QString kTitle = QStringLiteral("Wexan File Backup");

class MainFormTest : public ::testing::Test {
 protected:
  ~MainFormTest() override = default;

  void Open() {
    form = std::make_unique<MainForm>(Q(settings));
    uitest::ShowAndActivate(form.get());
  }

  template <typename T>
  T* Find(const char* name) const {
    T* found = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QListWidget* List() const { return Find<QListWidget>("lstPattern"); }
  QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
  QAction* Action(const char* name) const { return Find<QAction>(name); }
  RunLogView* Log() const { return Find<RunLogView>("lstResult"); }

  QStringList Rows() const {
    QStringList rows;
    for (int i = 0; i < List()->count(); ++i) rows << List()->item(i)->text();
    return rows;
  }
  std::vector<int> Selected() const {
    std::vector<int> rows;
    for (int i = 0; i < List()->count(); ++i) {
      if (List()->item(i)->isSelected()) rows.push_back(i);
    }
    return rows;
  }
  void Select(std::initializer_list<int> rows) {
    List()->clearSelection();
    for (int row : rows) List()->item(row)->setSelected(true);
  }
  void Click(const char* button) { QTest::mouseClick(Button(button), Qt::LeftButton); }
  QStringList LogRows() const {
    QStringList rows;
    for (int i = 0; i < Log()->RowCount(); ++i) rows << Log()->RowText(i);
    return rows;
  }

  // The enabled states of edit, delete and run, as buttons and as menu items.
  std::vector<bool> ListCommandStates() const {
    return {Button("cmdUpdate")->isEnabled(),        Button("cmdDelete")->isEnabled(),
            Button("cmdExec")->isEnabled(),          Action("mnuPatternUpdate")->isEnabled(),
            Action("mnuPatternDelete")->isEnabled(), Action("mnuPatternExec")->isEnabled()};
  }

  TempDir dir;
  std::string settings = dir / "wexan.ini";
  std::unique_ptr<MainForm> form;
};

class MainFormRunTest : public MainFormTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(src.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dst.c_str(), 0755), 0);
    fixture::MakeTree(src, {Entry::File("a.txt", "alpha"), Entry::File("sub/b.txt", "beta"),
                            Entry::File("sub/deep/c.txt", "gamma")});
    WriteSettings(settings, {{"1", "日次", src, dst, true, true, true}, {"2", "空", empty, dst}});
    ASSERT_EQ(::mkdir(empty.c_str(), 0755), 0);
  }

  std::string src = dir / "src";
  std::string dst = dir / "dst";
  std::string empty = dir / "empty";
};

}  // namespace uitest
