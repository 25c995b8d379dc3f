// Draws each window of the program as a user sees it and saves the pictures: the main window
// with a few patterns and a finished run's log, and with the progress of a run's copies, the
// pattern dialog, a confirmation box, the failure question with its check box, the warning of
// what failed, the question before most of a destination goes, the version box, the advanced
// settings and the restore dialog over the history of two runs. Run by scripts/screenshots.sh under a
// real X server (and by ctest, into the build tree); the argument is the folder to write the PNG
// files into. The windows speak the language the locale chooses, and the patterns,
// folders and files they show are named in it too.
#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QListWidget>
#include <QLocale>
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
#include "Translation.h"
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

// The names the pictures show, in the language of the windows: Japanese, or English.
struct SampleNames {
  const char* documents;
  const char* photos;
  const char* daily;
  const char* external;
  const char* old;
  const char* history;
  const char* quote;
  const char* minutes1;
  const char* minutes2;
  const char* report;
  const char* trip1;
  const char* trip2;
  const char* invoices;
  const char* receipts;
};

constexpr SampleNames kJapaneseNames{"ドキュメント", "写真", "日次バックアップ", "外付けディスク", "古いバックアップ",
                                     "履歴", "見積書.xlsx", "議事録/2026-12-01.txt", "議事録/2026-12-08.txt",
                                     "報告書.docx", "旅行/001.jpg", "旅行/002.jpg", "請求書", "領収書"};
constexpr SampleNames kEnglishNames{"Documents", "Photos", "Daily backup", "External disk", "Old backup",
                                    "History", "Quote.xlsx", "Minutes/2026-12-01.txt", "Minutes/2026-12-08.txt",
                                    "Report.docx", "Trip/001.jpg", "Trip/002.jpg", "Invoices", "Receipts"};

QString Name(const char* name) { return QString::fromUtf8(name); }

void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) Fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  // What the runs below keep (their logs and the patterns' run states) and what Qt keeps (its
  // settings and caches) go into a folder of the tool's own, never into the home folder of whoever
  // draws the pictures.
  QTemporaryDir kept;
  for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
    qputenv(name, QFile::encodeName(kept.filePath(QString::fromLatin1(name))));
  }
  QApplication app(argc, argv);
  PrepareApplication(app);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  const SampleNames& names =
      Translation::Choose(QLocale::system().uiLanguages()) == u"en" ? kEnglishNames : kJapaneseNames;
  QTemporaryDir work;
  const QString root = work.path();
  const QString documents = root + "/" + Name(names.documents);
  const QString photos = root + "/" + Name(names.photos);
  for (const char* name : {names.minutes1, names.minutes2}) WriteFile(documents + "/" + Name(name), "text");
  // Sizes whose texts are as wide as a size gets in the restore dialog's tree ("1000 バイト").
  WriteFile(documents + "/" + Name(names.quote), QByteArray(12345, 'q'));
  WriteFile(documents + "/" + Name(names.report), QByteArray(1000, 'r'));
  for (const char* name : {names.trip1, names.trip2}) WriteFile(photos + "/" + Name(name), "jpg");
  QDir().mkpath(root + "/backup/" + Name(names.documents));
  QDir().mkpath(root + "/backup/" + Name(names.photos));
  // Files where the source has the folders of invoices and receipts: two copies fail.
  WriteFile(root + "/usb-src/" + Name(names.invoices) + "/2026-11.pdf", "pdf");
  WriteFile(root + "/usb-src/" + Name(names.receipts) + "/2026-11.pdf", "pdf");
  WriteFile(root + "/usb/" + Name(names.invoices), "a file");
  WriteFile(root + "/usb/" + Name(names.receipts), "a file");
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
        {names.documents, documents, root + "/backup/" + Name(names.documents), true, true, true},
        {names.photos, photos, root + "/backup/" + Name(names.photos), true, true, false},
        {names.daily, root + "/daily", root + "/backup/daily", false, true, false},
        {names.external, root + "/usb-src", root + "/usb", true, true, false},
        {names.old, root + "/old-src", root + "/old", true, true, true},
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
    store.SetHistoryFolder("1", root + "/" + Name(names.history));
    store.SetHistoryDays("1", 0);
    store.SetExcludePatterns("1", {"*.tmp", "~$*", "node_modules/"});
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

  // The advanced settings of the first pattern: its exclusions and its history folder.
  list->clearSelection();
  list->item(0)->setSelected(true);
  WhenModalShown(out + "/advanced-dialog.png", [](QWidget* modal) {
    QTest::mouseClick(modal->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
  });
  form.findChild<QAction*>("mnuPatternAdvanced")->trigger();

  // The automatic runs of the first pattern: every day at 02:30, and when its drive is connected.
  {
    DRAVU_IniFile store(settings);
    store.SetSchedule(form.SectionKeys()->at(0), *PatternSchedule::Parse(u"daily 02:30, drive"));
    store.SetCatchUp(form.SectionKeys()->at(0), true);
  }
  WhenModalShown(out + "/schedule-dialog.png", [](QWidget* modal) {
    QTest::mouseClick(modal->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
  });
  form.findChild<QAction*>("mnuPatternSchedule")->trigger();

  // The restore dialog over the history of two runs of the first pattern: the first made above,
  // the second after a file changed and another was deleted.
  const QString history = root + "/" + Name(names.history);
  NameNewRuns(history, {}, "2026-12-20 093000");
  WriteFile(documents + "/" + Name(names.quote), "text, changed");
  QFile::remove(documents + "/" + Name(names.report));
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
