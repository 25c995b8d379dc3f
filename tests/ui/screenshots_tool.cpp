// Draws each window of the program as a user sees it and saves the pictures: the main window
// with a few patterns and a finished run's log, and with the progress of a run's copies, the
// pattern dialog, a confirmation box, the failure question with its check box, the warning of
// what failed, the question before most of a destination goes, the version box and the restore
// dialog over the history of two runs. Run by scripts/screenshots.sh under a real X server; the argument is the folder
// to write the PNG files into.
#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "DRAVU_IniFile.h"
#include "MainForm.h"
#include "UiMain.h"
#include "WindowServices.h"

namespace {

bool g_ok = true;

void Fail(const QString& why) {
  std::fprintf(stderr, "screenshots: %s\n", qPrintable(why));
  g_ok = false;
}

// Saves the picture of `widget` under a plain caption bar that shows its title, as a window
// manager would draw it (the X server of the script runs none).
void Save(QWidget* widget, const QString& file) {
  QApplication::processEvents();
  const QPixmap client = widget->grab();
  const int bar = 24;
  QPixmap framed(client.width() + 2, client.height() + bar + 1);
  framed.fill(QColor(0x1f, 0x5f, 0xa8));
  QPainter painter(&framed);
  const QIcon icon = widget->windowIcon();
  int textLeft = 8;
  if (!icon.isNull()) {
    painter.drawPixmap(4, 4, icon.pixmap(16, 16));
    textLeft = 26;
  }
  painter.setPen(Qt::white);
  painter.setFont(QApplication::font());
  painter.drawText(QRect(textLeft, 0, framed.width() - textLeft, bar), Qt::AlignVCenter,
                   widget->windowTitle());
  painter.drawPixmap(1, bar, client);
  painter.end();
  if (!framed.save(file)) Fail("cannot write " + file);
}

// Once a modal dialog is on screen: saves its picture to `file`, then lets `close` end it.
void WhenModalShown(const QString& file, std::function<void(QWidget*)> close, int tries = 0) {
  QTimer::singleShot(20, [file, close, tries] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !QTest::qWaitForWindowExposed(modal)) {
      if (tries < 250) {
        WhenModalShown(file, close, tries + 1);
      } else {
        Fail("no dialog for " + file);
      }
      return;
    }
    QTest::qWait(100);
    if (!file.isEmpty()) Save(modal, file);
    close(modal);
  });
}

// Gives the run folders of `history` made since `known` (and their records) the name `name`, so
// that the pictures show the same runs whenever they are drawn.
void NameNewRuns(const QString& history, const QStringList& known, const QString& name) {
  QDir folder(history);
  for (const QString& made : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (known.contains(made)) continue;
    if (!folder.rename(made, name) || !folder.rename(made + ".1.txt", name + ".1.txt")) Fail("cannot rename " + made);
  }
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) Fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  PrepareApplication(app);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  QTemporaryDir work;
  const QString root = work.path();
  const QString documents = root + "/ドキュメント";
  const QString photos = root + "/写真";
  for (const char* name : {"見積書.xlsx", "議事録/2026-12-01.txt", "議事録/2026-12-08.txt", "報告書.docx"}) {
    WriteFile(documents + "/" + QString::fromUtf8(name), "text");
  }
  for (const char* name : {"旅行/001.jpg", "旅行/002.jpg"})
    WriteFile(photos + "/" + QString::fromUtf8(name), "jpg");
  QDir().mkpath(root + "/backup/ドキュメント");
  QDir().mkpath(root + "/backup/写真");
  // Files where the source has the folders 請求書 and 領収書: two copies fail.
  WriteFile(root + "/usb-src/" + QString::fromUtf8("請求書/2026-11.pdf"), "pdf");
  WriteFile(root + "/usb-src/" + QString::fromUtf8("領収書/2026-11.pdf"), "pdf");
  WriteFile(root + "/usb/" + QString::fromUtf8("請求書"), "a file");
  WriteFile(root + "/usb/" + QString::fromUtf8("領収書"), "a file");
  // A destination of 150 files whose source has one of them left.
  WriteFile(root + "/old-src/keep.txt", "k");
  for (int i = 0; i < 150; ++i) WriteFile(root + QStringLiteral("/old/%1.txt").arg(1000 + i), "x");

  const QString settings = root + "/wexan-backup.ini";
  {
    DRAVU_IniFile store(settings);
    const struct {
      const char* name;
      QString from, to;
      bool sub, over, del;
    } patterns[] = {
        {"ドキュメント", documents, root + "/backup/ドキュメント", true, true, true},
        {"写真", photos, root + "/backup/写真", true, true, false},
        {"日次バックアップ", root + "/daily", root + "/backup/daily", false, true, false},
        {"外付けディスク", root + "/usb-src", root + "/usb", true, true, false},
        {"古いバックアップ", root + "/old-src", root + "/old", true, true, true},
    };
    int key = 1;
    for (const auto& p : patterns) {
      const QString section = QString::number(key++);
      store.SetBackupName(section, QString::fromUtf8(p.name));
      store.SetBackupFrom(section, p.from);
      store.SetBackupTo(section, p.to);
      store.SetNeedsSubFolder(section, p.sub);
      store.SetNeedsOverWrite(section, p.over);
      store.SetNeedsDelete(section, p.del);
    }
    store.SetHistoryFolder("1", root + "/履歴");
    store.SetHistoryDays("1", 0);
  }

  MainForm form(settings);
  form.show();
  form.activateWindow();
  if (!QTest::qWaitForWindowExposed(&form) || !QTest::qWaitForWindowActive(&form))
    Fail("main window not shown");
  auto* list = form.findChild<QListWidget*>("lstPattern");

  // A finished run of the first two patterns; its completion message is answered at once.
  WindowServices::SetMessageHandler(
      [](const WindowServices::MessageRequest&) { return WindowServices::Answer::Ok; });
  list->item(0)->setSelected(true);
  list->item(1)->setSelected(true);
  QTest::mouseClick(form.findChild<QPushButton*>("cmdExec"), Qt::LeftButton);
  WindowServices::SetMessageHandler({});
  Save(&form, out + "/main-window.png");

  // The pattern dialog, editing the first pattern.
  list->clearSelection();
  list->item(0)->setSelected(true);
  WhenModalShown(out + "/pattern-dialog.png", [](QWidget* modal) {
    QTest::mouseClick(modal->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
  });
  QTest::mouseClick(form.findChild<QPushButton*>("cmdUpdate"), Qt::LeftButton);

  // The delete confirmation, answered No.
  list->clearSelection();
  list->item(1)->setSelected(true);
  WhenModalShown(out + "/message-box.png", [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
  QTest::mouseClick(form.findChild<QPushButton*>("cmdDelete"), Qt::LeftButton);

  // The main window during a pattern's copies: the progress bar beside the status line.
  form.ShowStatus(QStringLiteral("812/10003"));
  form.ShowProgress({812, 10003, 1288490188, 3113851289, 65});
  Save(&form, out + "/main-window-progress.png");
  form.EndProgress();
  form.ShowStatus(QString());

  // A run whose copies fail: the question with its check box, answered Yes, then the warning of
  // what failed, then the completion message.
  list->clearSelection();
  list->item(3)->setSelected(true);
  WhenModalShown(out + "/failure-question.png", [out](QWidget* modal) {
    // Then the warning of what failed, then the completion message.
    WhenModalShown(out + "/failure-summary.png", [](QWidget* summary) {
      WhenModalShown(QString(), [](QWidget* done) { QTest::keyClick(done, Qt::Key_Return); });
      QTest::keyClick(summary, Qt::Key_Return);
    });
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr || box->checkBox() == nullptr) {
      Fail("the failure question has no check box");
      QTest::keyClick(modal, Qt::Key_Escape);
      return;
    }
    box->checkBox()->setChecked(true);
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
  });
  QTest::mouseClick(form.findChild<QPushButton*>("cmdExec"), Qt::LeftButton);

  // The question before most of a destination goes, answered with its default, No.
  list->clearSelection();
  list->item(4)->setSelected(true);
  WhenModalShown(out + "/mass-deletion-question.png", [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
  QTest::mouseClick(form.findChild<QPushButton*>("cmdExec"), Qt::LeftButton);
  if (QDir(root + "/old").entryList(QDir::Files).size() != 150) Fail("the deletion question was not answered No");

  // The version box.
  WhenModalShown(out + "/version-box.png", [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
  form.findChild<QAction*>("mnuVersion")->trigger();

  // The restore dialog over the history of two runs of the first pattern: the first made above,
  // the second after a file changed and another was deleted.
  const QString history = root + "/履歴";
  NameNewRuns(history, {}, "2026-12-20 093000");
  WriteFile(documents + "/見積書.xlsx", "text, changed");
  QFile::remove(documents + "/報告書.docx");
  list->clearSelection();
  list->item(0)->setSelected(true);
  WindowServices::SetMessageHandler(
      [](const WindowServices::MessageRequest&) { return WindowServices::Answer::Ok; });
  QTest::mouseClick(form.findChild<QPushButton*>("cmdExec"), Qt::LeftButton);
  WindowServices::SetMessageHandler({});
  NameNewRuns(history, {"2026-12-20 093000"}, "2026-12-24 180000");
  WhenModalShown(out + "/restore-dialog.png", [](QWidget* modal) {
    QTest::mouseClick(modal->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
  });
  form.findChild<QAction*>("mnuPatternRestore")->trigger();

  if (list->count() != 5) Fail("the confirmation was not answered No");
  return g_ok ? 0 : 1;
}
