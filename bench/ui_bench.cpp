// The window's share of the run benchmark: opens the real main window on a settings file, selects
// the rows of the given section keys, clicks 実行 and lets the run work as a user would see it,
// answering the completion message at once. The caller times the whole process against the
// headless runner (`wexan-backup --run KEY --settings FILE`). The platform comes from
// QT_QPA_PLATFORM (offscreen) or DISPLAY (an X server such as Xvfb).
//
// usage: ui_bench --run KEY [KEY...] --settings FILE [--stats]
// Exit code 0 when the run completed; 1 when it stopped, asked a question or failed to start.
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "MainForm.h"
#include "ScreenPacer.h"
#include "UiMain.h"
#include "WindowServices.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  PrepareApplication(app);

  QStringList keys;
  QString settings;
  bool stats = false;
  const QStringList args = QApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == "--run") {
      while (i + 1 < args.size() && !args[i + 1].startsWith("--")) keys << args[++i];
    } else if (args[i] == "--settings" && i + 1 < args.size()) {
      settings = args[++i];
    } else if (args[i] == "--stats") {
      stats = true;
    } else {
      std::fprintf(stderr, "usage: ui_bench --run KEY [KEY...] --settings FILE [--stats]\n");
      return 2;
    }
  }
  if (keys.isEmpty() || settings.isEmpty()) {
    std::fprintf(stderr, "usage: ui_bench --run KEY [KEY...] --settings FILE [--stats]\n");
    return 2;
  }

  MainForm form(settings);
  form.show();
  form.activateWindow();
  // The list fills at the window's first activation.
  QElapsedTimer waited;
  waited.start();
  while (!form.isActiveWindow() && waited.elapsed() < 10000) {
    QApplication::processEvents();
    QThread::msleep(1);
  }
  if (!form.isActiveWindow()) {
    std::fprintf(stderr, "ui_bench: the window did not come up\n");
    return 1;
  }

  auto* list = form.findChild<QListWidget*>("lstPattern");
  const std::optional<QStringList>& table = form.SectionKeys();
  for (const QString& key : keys) {
    const qsizetype row = table ? table->indexOf(key) : -1;
    if (row < 0) {
      std::fprintf(stderr, "ui_bench: no pattern with the key %s\n", qPrintable(key));
      return 1;
    }
    list->item(static_cast<int>(row))->setSelected(true);
  }

  bool completed = false;
  QStringList others;
  WindowServices::SetMessageHandler([&](const WindowServices::MessageRequest& request) {
    if (request.text == QStringLiteral("完了しました")) {
      completed = true;
    } else {
      others << request.text;
    }
    return request.buttons == WindowServices::Buttons::Ok ? WindowServices::Answer::Ok
                                                          : WindowServices::Answer::No;
  });
  QElapsedTimer run;
  run.start();
  form.findChild<QPushButton*>("cmdExec")->click();
  const qint64 runMs = run.elapsed();

  for (const QString& text : others) std::fprintf(stderr, "ui_bench: message: %s\n", qPrintable(text));
  if (stats) std::fprintf(stderr, "ui_bench: %d paints\n", form.Pacer().PaintCount());
  // The run itself, from the click on 実行 to the completion message, for the caller to compare with
  // the headless runner's whole process; the window's own start is not in it.
  if (const char* file = std::getenv("WEXAN_UIBENCH_RUN_MS")) {
    if (std::FILE* out = std::fopen(file, "w")) {
      std::fprintf(out, "%lld\n", static_cast<long long>(runMs));
      std::fclose(out);
    }
  }
  return completed && others.isEmpty() ? 0 : 1;
}
