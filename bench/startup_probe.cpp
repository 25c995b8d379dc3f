// The floor of a start-up with Qt: a program linked to Qt Core alone that does what
// `wexan-backup --list --settings FILE` does before and after its own work: the application
// object (locale, arguments), one reading of FILE, one line on standard output for each section
// header. bench/startup.sh times it beside the program.
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("usage: startup_probe SETTINGS_FILE\n", stderr);
    return 2;
  }
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) return 2;
  const QByteArray text = file.readAll();
  for (const QByteArray& line : text.split('\n')) {
    if (line.startsWith('[')) std::printf("%s\n", line.constData());
  }
  return 0;
}
