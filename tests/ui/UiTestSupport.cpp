/*
 * Stands in for the user in window tests and gives them waits, paint records and layout checks.
 * MessageScript and FolderScript install handlers in WindowServices when built and set empty ones
 * when destroyed, not the previous ones, so two scripts of a kind must not overlap. Answers leave
 * their queue from the front and must be queued before the action that asks. WhenModal instead
 * lets a real dialog open and acts inside its event loop, so it is called before the blocking
 * call. main creates the application object that all of this relies on.
 */
#include "UiTestSupport.h"

#include <sys/fsuid.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <fstream>
#include <memory>
#include <sstream>

#include "UiMain.h"

namespace uitest {

MessageScript::MessageScript() {
  // A plain box has no way to report a tick, so Next gets no check box text and a local flag; an
  // answer queued with AnswerTicked fails the test here.
  WindowServices::SetMessageHandler([this](const MessageRequest& request) {
    bool ticked = false;
    const WindowServices::Answer answer = Next(request, QString(), ticked);
    EXPECT_FALSE(ticked) << "a box without a check box was scripted ticked: " << request.text.toStdString();
    return answer;
  });
  WindowServices::SetCheckBoxHandler([this](const MessageRequest& request, const QString& checkBox, bool& checked) {
    return Next(request, checkBox, checked);
  });
}

WindowServices::Answer MessageScript::Next(const MessageRequest& request, const QString& checkBox, bool& ticked) {
  // Read before the hook runs, since the hook may move the focus.
  const QWidget* focus = QApplication::focusWidget();
  m_boxes.push_back({request, focus != nullptr ? focus->objectName() : QString(), checkBox});
  if (m_onShow) m_onShow(request);
  ticked = false;
  // An OK box takes nothing from the queue: a question, a warning and another question need two
  // answers, not three.
  if (request.buttons == Buttons::Ok) return Answer::Ok;
  if (m_answers.empty()) {
    ADD_FAILURE() << "unscripted question: " << request.text.toStdString();
    return Answer::No;
  }
  const Scripted next = m_answers.front();
  m_answers.pop_front();
  ticked = next.ticked;
  return next.answer;
}

MessageScript::~MessageScript() {
  WindowServices::SetMessageHandler({});
  WindowServices::SetCheckBoxHandler({});
  // A leftover answer means that a question the test expected was never asked.
  EXPECT_TRUE(m_answers.empty()) << m_answers.size() << " scripted answers were not used";
}

QStringList MessageScript::Texts() const {
  QStringList texts;
  for (const Shown& box : m_boxes) texts << box.request.text;
  return texts;
}

FolderScript::FolderScript() {
  WindowServices::SetFolderHandler([this](const QString& title) -> std::optional<QString> {
    m_titles << title;
    if (m_answers.empty()) {
      ADD_FAILURE() << "unscripted folder picker: " << title.toStdString();
      return std::nullopt;
    }
    // An entry can be a cancel (nullopt) or a folder, even an empty one, so value_or alone could
    // not tell them apart. Both values are taken before pop_front destroys the entry.
    const bool chosen = m_answers.front().has_value();
    const QString folder = m_answers.front().value_or(QString());
    m_answers.pop_front();
    if (!chosen) return std::nullopt;
    return folder;
  });
}

// Unlike MessageScript, this does not report answers left in the queue.
FolderScript::~FolderScript() { WindowServices::SetFolderHandler({}); }

// On Linux, leaving file system user 0 also drops the thread's capability to override permission
// bits, and returning to 0 brings it back. That is why this is enough for a root process.
UnprivilegedFiles::UnprivilegedFiles() {
  ::setfsgid(65534);
  ::setfsuid(65534);
}

UnprivilegedFiles::~UnprivilegedFiles() {
  ::setfsuid(0);
  ::setfsgid(0);
}

namespace {

// Polls for a modal dialog from within whatever event loop runs, then hands it to its action.
class ModalWaiter : public QObject {
 public:
  explicit ModalWaiter(std::function<void(QWidget*)> action) : m_action(std::move(action)) {
    connect(&m_timer, &QTimer::timeout, this, &ModalWaiter::Poll);
    m_timer.start(5);
  }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // Only empty polls count. The 1000th falls through to the failure, about five seconds at one
    // poll per 5 ms.
    if (modal == nullptr && ++m_tries < 1000) return;
    // Stopped before the action runs: the action may spin an event loop, where another timeout
    // would enter Poll again with m_action already moved away.
    m_timer.stop();
    // Deferred, because the waiter's own slot is still running.
    deleteLater();
    if (modal == nullptr) {
      ADD_FAILURE() << "no modal dialog opened";
      return;
    }
    const std::function<void(QWidget*)> action = std::move(m_action);
    action(modal);
  }

  std::function<void(QWidget*)> m_action;
  QTimer m_timer;
  int m_tries = 0;
};

}  // namespace

// The waiter has no parent and deletes itself in Poll. Nothing happens until an event loop runs.
void WhenModal(std::function<void(QWidget*)> action) { new ModalWaiter(std::move(action)); }

PaintProbe::PaintProbe(QWidget* painted, std::function<QString()> state) : m_state(std::move(state)) {
  painted->installEventFilter(this);
}

bool PaintProbe::eventFilter(QObject*, QEvent* event) {
  // The filter runs before the widget handles the event, so this is the state about to be drawn.
  // Returning false lets the paint go on.
  if (event->type() == QEvent::Paint) m_painted << m_state();
  return false;
}

QString FocusName(const QWidget* window) {
  // This is the window's own focus child, which is kept even while another window is active.
  const QWidget* focus = window != nullptr ? window->focusWidget() : nullptr;
  return focus != nullptr ? focus->objectName() : QString();
}

void ShowAndActivate(QWidget* window) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

QWidget* ExpectControl(QWidget* top, const ControlLayout& control) {
  auto* widget = top->findChild<QWidget*>(control.name);
  if (widget == nullptr) {
    ADD_FAILURE() << "no control " << control.name;
    return nullptr;
  }
  // geometry() is relative to the control's parent, so the twips of a nested control must be too.
  EXPECT_EQ(widget->geometry(),
            WindowServices::TwipsToPixels(control.twips.x(), control.twips.y(), control.twips.width(),
                                          control.twips.height(), top))
      << control.name;
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    EXPECT_EQ(label->text(), control.caption) << control.name;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    EXPECT_EQ(button->text(), control.caption) << control.name;
  }
  return widget;
}

}  // namespace uitest

// The test programs' entry: one application object for all tests, prepared as the program
// prepares its own. Listing the tests needs no display.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // Qt's own dialogs, never a desktop's native ones, whatever the desktop the tests start from.
  qunsetenv("QT_QPA_PLATFORMTHEME");
  // Created after the variable is removed, since the platform theme is chosen while the
  // application object starts.
  QApplication app(argc, argv);
  PrepareApplication(app);
  return RUN_ALL_TESTS();
}
