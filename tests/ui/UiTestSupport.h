// Test helpers for the windows: a script that answers the message boxes and folder pickers in
// place of the user and records what they showed, a settings-file writer, a guard that makes the
// file system deny writes to this thread, and a way to act inside a modal dialog's event loop.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "MessagePrinters.h"
#include "TreeFixture.h"
#include "WindowServices.h"

class QWidget;

// A QString printed as its UTF-8 text, so that a failed compare of two texts shows them.
inline void PrintTo(const QString& text, std::ostream* os) { runtest::PrintText(text.toStdString(), os); }

namespace WindowServices {

// A whole message box compared at once with EXPECT_EQ, or some of its fields with
// ::testing::FieldsAre(text, title, icon, buttons, defaultAnswer): `_` for a field a test does not
// check, uitest::TextStartsWith for a text it checks only in part. The program itself never
// compares requests; this is the tests' own.
inline bool operator==(const MessageRequest& a, const MessageRequest& b) {
  return a.text == b.text && a.title == b.title && a.icon == b.icon && a.buttons == b.buttons &&
         a.defaultAnswer == b.defaultAnswer;
}

inline void PrintTo(const MessageRequest& request, std::ostream* os) {
  *os << "{text ";
  ::PrintTo(request.text, os);
  *os << ", title ";
  ::PrintTo(request.title, os);
  *os << ", ";
  ::PrintTo(request.icon, os);
  *os << ", ";
  ::PrintTo(request.buttons, os);
  *os << ", default ";
  ::PrintTo(request.defaultAnswer, os);
  *os << "}";
}

}  // namespace WindowServices

namespace uitest {

using WindowServices::Answer;
using WindowServices::Buttons;
using WindowServices::Icon;
using WindowServices::MessageRequest;

// Answers every message box while it lives: OK boxes with OK, Yes/No boxes with the queued
// answers in order (an unscripted question fails the test and answers No). Records each box
// with the object name of the widget that had the focus when it appeared.
class MessageScript {
 public:
  struct Shown {
    MessageRequest request;
    QString focusBefore;
    QString checkBox;  // the check box the box offered under its text, if any
  };

  MessageScript();
  ~MessageScript();
  MessageScript(const MessageScript&) = delete;
  MessageScript& operator=(const MessageScript&) = delete;

  void Answer(WindowServices::Answer answer) { m_answers.push_back({answer, false}); }
  // An answer to a box with a check box, the box ticked.
  void AnswerTicked(WindowServices::Answer answer) { m_answers.push_back({answer, true}); }
  // Called while each box is "open", before it is answered.
  void OnShow(std::function<void(const MessageRequest&)> hook) { m_onShow = std::move(hook); }

  const std::vector<Shown>& Boxes() const { return m_boxes; }
  QStringList Texts() const;
  void Clear() { m_boxes.clear(); }

 private:
  struct Scripted {
    WindowServices::Answer answer;
    bool ticked;
  };
  // The next scripted answer for `request`, recorded with its check box.
  WindowServices::Answer Next(const MessageRequest& request, const QString& checkBox, bool& ticked);

  std::vector<Shown> m_boxes;
  std::deque<Scripted> m_answers;
  std::function<void(const MessageRequest&)> m_onShow;
};

// Answers every folder picker while it lives with the queued folders in order (nullopt:
// cancelled); records the titles.
class FolderScript {
 public:
  FolderScript();
  ~FolderScript();
  FolderScript(const FolderScript&) = delete;
  FolderScript& operator=(const FolderScript&) = delete;

  void Answer(std::optional<QString> folder) { m_answers.push_back(std::move(folder)); }
  const QStringList& Titles() const { return m_titles; }

 private:
  std::deque<std::optional<QString>> m_answers;
  QStringList m_titles;
};

// Matches a QString that starts with `prefix`.
MATCHER_P(TextStartsWith, prefix, "starts with " + ::testing::PrintToString(QString(prefix))) {
  return arg.startsWith(prefix);
}

// A test's UTF-8 text (a path, a name) as a QString.
inline QString Q(const std::string& text) { return QString::fromStdString(text); }

// Settings files written by a test, and read back (empty when missing).
using Pattern = fixture::PatternSpec;
using fixture::WriteSettings;
inline std::string ReadText(const std::string& path) { return fixture::ReadFile(path); }

// While it lives, the file system checks this thread's accesses as those of an unprivileged user
// (uid/gid 65534), so that permission bits bind although the tests run as root.
class UnprivilegedFiles {
 public:
  UnprivilegedFiles();
  ~UnprivilegedFiles();
  UnprivilegedFiles(const UnprivilegedFiles&) = delete;
  UnprivilegedFiles& operator=(const UnprivilegedFiles&) = delete;
};

// Records, for each paint of a widget, the state that `state` reads at that moment.
class PaintProbe : public QObject {
 public:
  PaintProbe(QWidget* painted, std::function<QString()> state);
  const QStringList& Painted() const { return m_painted; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<QString()> m_state;
  QStringList m_painted;
};

// Runs `action` with the modal dialog as soon as one is open (inside its own event loop). Fails
// the test when none opens within a while.
void WhenModal(std::function<void(QWidget*)> action);

// The object name of `window`'s focus widget ("" when none).
QString FocusName(const QWidget* window);

// Shows `window` and waits until it is exposed and active.
void ShowAndActivate(QWidget* window);

// A control as the window's design gives it: object name, geometry in twips, caption.
struct ControlLayout {
  const char* name;
  QRect twips;
  QString caption;
};

// Finds the control named by `control` below `top` and checks its geometry (twips turned into pixels
// for `top`'s screen) and, for a label or a button, its caption. Returns the control, or nullptr
// (with a failure) when there is none.
QWidget* ExpectControl(QWidget* top, const ControlLayout& control);

}  // namespace uitest
