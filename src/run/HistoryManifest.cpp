/*
 * Writes the changes of a run as lines of text, reads such lines back, and builds and parses the
 * names that run folders and records bear in a history. Text and ParseLine are counterparts over
 * one table of words. Read sends each line it gets from ReadLinesIn through ParseLine and on to
 * the caller's callbacks. Parsing is strict: a run folder's name counts if RunFolderName would
 * write it the same way, and a path if it passes IsTreePath.
 */
#include "HistoryManifest.h"

#include <QByteArray>
#include <climits>

#include "Common.h"
#include "NativeText.h"
#include "TextFile.h"

namespace HistoryManifest {

namespace {

// A run's folder in a history is named after the run's start, local time.
const QString kRunFolderFormat = QStringLiteral("yyyy-MM-dd HHmmss");

// The words of the changes, as the run log names them.
// The words of the record, which a restore reads back: a file format, never translated.
const QString kAdded = QStringLiteral("追加");
const QString kFolderAdded = QStringLiteral("Folder追加");
const QString kRenamed = QStringLiteral("名前変更");
const QString kMoved = QStringLiteral("履歴へ移動");
const QString kSuffix = QStringLiteral(".txt");

const QString& Word(Change change) {
  switch (change) {
    case Change::Added:
      return kAdded;
    case Change::FolderAdded:
      return kFolderAdded;
    case Change::Renamed:
      return kRenamed;
    case Change::Moved:
      break;
  }
  return kMoved;
}

// Compares through Word, so that reading and writing share one spelling. A new Change has to join
// this list too, or its lines read back as damaged.
std::optional<Change> ChangeOf(const QString& word) {
  for (const Change change : {Change::Added, Change::FolderAdded, Change::Renamed, Change::Moved}) {
    if (word == Word(change)) return change;
  }
  return std::nullopt;
}

// The change of one line of a record, or nullopt when it is not in the form.
std::optional<Line> ChangeOfLine(const QString& text) {
  const QStringList fields = text.split(u'\t');
  const std::optional<Change> change = ChangeOf(fields.front());
  // Split gives at least one field, so front() above holds even for a line without a tab. The
  // count checked here is what makes fields[1], and for a rename fields[2], valid below.
  if (!change || fields.size() != (*change == Change::Renamed ? 3 : 2)) return std::nullopt;
  Line line;
  line.change = *change;
  const std::optional<QString> path = Common::UnescapeControls(fields[1]);
  // Checked after the unescaping, because an escaped character shows itself only then.
  if (!path || !IsTreePath(*path)) return std::nullopt;
  line.path = *path;
  if (*change == Change::Renamed) {
    const std::optional<QString> to = Common::UnescapeControls(fields[2]);
    if (!to || !IsTreePath(*to)) return std::nullopt;
    line.to = *to;
  }
  return line;
}

}  // namespace

QString RunFolderName(const QDateTime& start, int sequence) {
  QString name = start.toString(kRunFolderFormat);
  if (sequence > 1) name += u'-' + QString::number(sequence);
  return name;
}

std::optional<std::pair<QDateTime, int>> RunFolderOrder(const QString& name) {
  // The format is as long as the text it makes, 17 characters, so its size also tells where the
  // time ends in a name.
  const qsizetype length = kRunFolderFormat.size();
  const QString time = name.left(length);
  const QDateTime start = QDateTime::fromString(time, kRunFolderFormat);
  // Writing the time again and comparing refuses text that can be read as a time but is spelled
  // otherwise. It also refuses a name shorter than 17 characters, so name[length] below exists.
  if (!start.isValid() || start.toString(kRunFolderFormat) != time) return std::nullopt;
  if (name.size() == length) return std::pair(start, 1);
  // "-" and a number from 2, written as RunFolderName writes it.
  bool number = false;
  const int sequence = name.mid(length + 1).toInt(&number);
  // The comparison with RunFolderName keeps one spelling for each run: "-02" reads as 2 but would
  // be written "-2", so it is refused, as is "-1", since a first run has no suffix.
  if (name[length] != u'-' || !number || sequence < 2 || RunFolderName(start, sequence) != name)
    return std::nullopt;
  return std::pair(start, sequence);
}

std::optional<QDateTime> RunFolderStart(const QString& name) {
  const std::optional<std::pair<QDateTime, int>> order = RunFolderOrder(name);
  if (!order) return std::nullopt;
  return order->first;
}

QString FileName(const QString& runFolder, const QString& key) {
  // The encoding turns a "/" in the key into "%2F", so the key cannot add a folder level; a key "a
  // b" becomes "a%20b". Dots stay as they are.
  return runFolder + u'.' + QString::fromLatin1(key.toUtf8().toPercentEncoding()) + kSuffix;
}

std::optional<QString> RunFolderOf(const QString& fileName) {
  const qsizetype dot = fileName.indexOf(u'.');
  // The first dot ends the run folder, whose name has none, while a key may hold more. With the
  // dot at 17, a name needs at least 17 + 1 + 4 = 22 characters; "<run>.txt" has 21 and is
  // refused, so one dot does not serve both as separator and as start of the suffix.
  if (dot < 0 || !fileName.endsWith(kSuffix) || fileName.size() < dot + 1 + kSuffix.size()) return std::nullopt;
  const QString runFolder = fileName.left(dot);
  if (!RunFolderStart(runFolder)) return std::nullopt;
  return runFolder;
}

QString Header(const QString& key, const QString& destination) {
  return QStringLiteral("# Wexan File Backup の履歴の記録 (パターン %1、コピー先 %2): この実行が追加したもの、"
                        "名前を変えたもの、履歴へ移動したもの")
             .arg(Common::EscapeControls(key), Common::EscapeControls(destination)) +
         u'\n';
}

QString Text(const Line& line) {
  QString text = Word(line.change) + u'\t' + Common::EscapeControls(line.path);
  if (line.change == Change::Renamed) text += u'\t' + Common::EscapeControls(line.to);
  return text + u'\n';
}

LineKind ParseLine(const QString& text, Line& line) {
  // Text starts its lines with a change word, so a change is not mistaken for a comment.
  if (text.isEmpty() || text.startsWith(u'#')) return LineKind::Skipped;
  std::optional<Line> parsed = ChangeOfLine(text);
  if (!parsed) return LineKind::Damaged;
  line = std::move(*parsed);
  return LineKind::Change;
}

int Read(const FolderTree& history, std::string_view name, bool backward,
         const std::function<void(const Line&)>& change, const std::function<void(const QString&)>& damaged,
         bool& cut) {
  // One object serves all lines, so `change` must copy what it wants to keep.
  Line line;
  std::string rest;
  const int err = ReadLinesIn(
      history, {}, name, backward,
      [&](std::string_view bytes) {
        const QString text = NativeText::FromNative(bytes);
        switch (ParseLine(text, line)) {
          case LineKind::Change:
            change(line);
            break;
          case LineKind::Damaged:
            damaged(text);
            break;
          case LineKind::Skipped:
            break;
        }
        return true;
      },
      rest);
  // What follows the last line feed is a line cut short, or nothing.
  cut = err == 0 && !rest.empty();
  return err;
}

bool IsTreePath(const QString& path) {
  if (path.isEmpty() || path.contains(QChar(0))) return false;
  // A leading, trailing or doubled "/" shows up as an empty level: "/a" splits into "" and "a".
  for (const QStringView level : QStringView(path).split(u'/')) {
    if (level.isEmpty() || level == u"." || level == u"..") return false;
    // The limit is in bytes of the native name, not in characters: 100 kana take 300 bytes in
    // UTF-8.
    if (NativeText::ToNative(level.toString()).size() > NAME_MAX) return false;
  }
  return true;
}

}  // namespace HistoryManifest
