#include "CommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "Common.h"
#include "ConsoleWindow.h"
#include "DRAVU_IniFile.h"
#include "ExitStatus.h"
#include "HeadlessRun.h"
#include "HistoryCommands.h"
#include "Monitor.h"
#include "NativeText.h"
#include "RunTexts.h"
#include "Translation.h"
#include "UiText.h"
#include "Version.h"

namespace {

// More copy workers than this only wait for the disk and for each other.
constexpr int kMaxJobs = 64;

//: The text of --help. The column of the descriptions is at character 36 and 28; keep the
//: lines within 80 characters.
const char* const kUsage =
    QT_TRANSLATE_NOOP("CommandLine",
                      "使い方:\n"
                      "  wexan-backup                     ウィンドウを開きます\n"
                      "  wexan-backup --settings FILE     設定ファイル FILE でウィンドウを開きます\n"
                      "  wexan-backup --list              パターンを一覧の順に 1 行ずつ表示します\n"
                      "                                   (キー、タブ、名称)\n"
                      "  wexan-backup --run KEY [KEY...]  指定したキーのパターンを一覧の順に実行します\n"
                      "  wexan-backup --run --all         すべてのパターンを一覧の順に実行します\n"
                      "  wexan-backup --history KEY       パターンの履歴にある実行を古い順に 1 行ずつ\n"
                      "                                   表示します (実行フォルダの名前、タブ、\n"
                      "                                   そのフォルダにあるファイルの数)\n"
                      "  wexan-backup --restore KEY --before RUN --to FOLDER [PATH...]\n"
                      "                                   実行 RUN の直前のコピー先を、空か存在しない\n"
                      "                                   フォルダ FOLDER に復元します。PATH を指定\n"
                      "                                   すると、その (パターンのフォルダからの相対\n"
                      "                                   パスの) ファイルとフォルダだけを復元します。\n"
                      "                                   コピー元、コピー先、履歴は変更しません\n"
                      "  wexan-backup --schedule          自動実行を一覧の順に 1 行ずつ表示します\n"
                      "                                   (キー、名称、自動実行、catch-up、次の実行を\n"
                      "                                   タブで区切って)\n"
                      "  wexan-backup --monitor [--at-login]\n"
                      "                                   自動実行の予定どおりにパターンを実行します\n"
                      "                                   (--at-login: ログイン時に実行するパターンも\n"
                      "                                   すぐに実行します)\n"
                      "  wexan-backup -h | --help | --version\n"
                      "\n"
                      "--run のオプション:\n"
                      "  --on-error=stop|continue  コピーや削除に失敗したときに中止する (既定) か、\n"
                      "                            続けるか。continue では、フォルダがないパターンを\n"
                      "                            飛ばして次へ進みます\n"
                      "  --dry-run                 何も変更せずに、実行したときと同じログを表示します\n"
                      "  --max-delete=N            1 つのパターンで N 個を超えるファイルとフォルダを\n"
                      "                            削除することになるときは、そのパターンでは何も\n"
                      "                            削除せずに中止します\n"
                      "  --jobs=N                  N 個のファイルを同時に読み書きします (既定: CPU の\n"
                      "                            コア数、最大 8)。1 なら 1 個ずつ。ログと処理の\n"
                      "                            順序は N に関わらず同じです\n"
                      "  --quiet                   失敗も飛ばしたパターンもなく完了した実行では、\n"
                      "                            標準出力にも標準エラー出力にも何も書き出しません\n"
                      "  --stats                   各パターンの終わりに、その要約 (コピーした件数と\n"
                      "                            バイト数、削除、履歴へ移動、失敗、所要時間) を\n"
                      "                            標準エラー出力に書き出します\n"
                      "\n"
                      "--version 以外のコマンドのオプション:\n"
                      "  --settings FILE           下に示す設定ファイルの代わりに FILE を使います\n"
                      "--version にはほかに何も指定できません。\n"
                      "\n"
                      "ログは標準出力に、メッセージは標準エラー出力に書き出します。名前の中の\n"
                      "制御文字 (U+0000-U+001F、U+007F、U+0080-U+009F) は \\x と 16 進 2 桁\n"
                      "(改行は \\x0a)、\\ は \\\\ と書きます。\n"
                      "\n"
                      "終了コード:\n"
                      "  0      完了\n"
                      "  1      中止\n"
                      "  2      引数・キー・設定ファイルの誤り (何も実行しません)\n"
                      "  3      完了したが、失敗したコピーや削除 (--on-error=continue)、読み取れない\n"
                      "         フォルダ、コピー先に置けない名前があった (飛ばしたパターンがあっても 3)\n"
                      "         --restore では、復元できないファイルがあったか、記録のない実行などの\n"
                      "         ためにその時点のとおりとは限らない\n"
                      "  4      完了したが、フォルダがないため飛ばしたパターンがあった\n"
                      "         (--on-error=continue)\n"
                      "  5      完了したが、コピー先のドライブが接続されていないため飛ばした\n"
                      "         パターンがあった (ほかに問題はない)\n"
                      "  128+N  シグナル N で中断した (Ctrl-C では 130、SIGTERM では 143)\n"
                      "\n"
                      "設定ファイル: インストールしたコピー (/usr の下やインストール先のフォルダ) と、\n"
                      "書き込めないフォルダにあって隣に設定ファイルがない実行ファイルは\n"
                      "$XDG_CONFIG_HOME/wexan-backup/wexan-backup.ini\n"
                      "(既定は ~/.config/wexan-backup/wexan-backup.ini)、ほかは実行ファイルの隣の\n"
                      "実行ファイル名.ini を使います。\n");

struct Arguments {
  bool help = false;
  bool version = false;
  bool list = false;
  bool run = false;
  bool history = false;
  bool restore = false;
  bool schedule = false;
  bool monitor = false;
  bool atLogin = false;
  bool all = false;
  bool dryRun = false;
  bool quiet = false;
  bool stats = false;
  std::optional<bool> continueOnError;
  std::optional<QString> settingsFile;
  std::optional<int> maxDelete;
  std::optional<int> jobs;
  std::optional<QString> before;
  std::optional<QString> to;
  QStringList keys;
  // Every argument but --settings and its value, and "--": what keeps the window from opening.
  int others = 0;
};

// The flag `name` (an option without a value) of `args`, or nullptr when it is no flag.
bool* FlagNamed(const QString& name, Arguments& args) {
  if (name == u"--help") return &args.help;
  if (name == u"--version") return &args.version;
  if (name == u"--list") return &args.list;
  if (name == u"--run") return &args.run;
  if (name == u"--history") return &args.history;
  if (name == u"--restore") return &args.restore;
  if (name == u"--schedule") return &args.schedule;
  if (name == u"--monitor") return &args.monitor;
  if (name == u"--at-login") return &args.atLogin;
  if (name == u"--all") return &args.all;
  if (name == u"--dry-run") return &args.dryRun;
  if (name == u"--quiet") return &args.quiet;
  if (name == u"--stats") return &args.stats;
  return nullptr;
}

bool TakesValue(const QString& name) {
  return name == u"--on-error" || name == u"--settings" || name == u"--max-delete" || name == u"--jobs" ||
         name == u"--before" || name == u"--to";
}

// A whole number written plainly (no sign, no blanks) from `lowest` to `highest`.
std::optional<int> PlainNumber(const QString& value, int lowest, int highest) {
  bool ok = false;
  const int number = value.toInt(&ok);
  if (!ok || number < lowest || number > highest || value.startsWith(u'+') || value.trimmed() != value) {
    return std::nullopt;
  }
  return number;
}

// Takes `value` of the option `name` (one that TakesValue) into `args`; the reason it cannot,
// else empty.
QString TakeValue(const QString& name, const QString& value, Arguments& args) {
  if (name == u"--on-error") {
    if (args.continueOnError)
      return QCoreApplication::translate("CommandLine", "--on-error が 2 回以上指定されています");
    if (value != u"stop" && value != u"continue") {
      return QCoreApplication::translate("CommandLine",
                                         "--on-error には stop か continue を指定して下さい: ") +
             value;
    }
    args.continueOnError = value == u"continue";
  } else if (name == u"--settings") {
    if (args.settingsFile)
      return QCoreApplication::translate("CommandLine", "--settings が 2 回以上指定されています");
    if (value.isEmpty())
      return QCoreApplication::translate("CommandLine", "--settings に設定ファイルを指定して下さい");
    args.settingsFile = value;
  } else if (name == u"--jobs") {
    if (args.jobs) return QCoreApplication::translate("CommandLine", "--jobs が 2 回以上指定されています");
    args.jobs = PlainNumber(value, 1, kMaxJobs);
    if (!args.jobs)
      return QCoreApplication::translate("CommandLine", "--jobs には 1 から %1 までの整数を指定して下さい: ")
                 .arg(kMaxJobs) +
             value;
  } else if (name == u"--before") {
    if (args.before)
      return QCoreApplication::translate("CommandLine", "--before が 2 回以上指定されています");
    if (value.isEmpty())
      return QCoreApplication::translate("CommandLine",
                                         "--before に実行 (履歴の実行フォルダの名前) を指定して下さい");
    args.before = value;
  } else if (name == u"--to") {
    if (args.to) return QCoreApplication::translate("CommandLine", "--to が 2 回以上指定されています");
    if (value.isEmpty())
      return QCoreApplication::translate("CommandLine", "--to に復元先のフォルダを指定して下さい");
    args.to = value;
  } else {
    if (args.maxDelete)
      return QCoreApplication::translate("CommandLine", "--max-delete が 2 回以上指定されています");
    args.maxDelete = PlainNumber(value, 0, std::numeric_limits<int>::max());
    if (!args.maxDelete)
      return QCoreApplication::translate("CommandLine", "--max-delete には 0 以上の整数を指定して下さい: ") +
             value;
  }
  return QString();
}

// Reads the command line into `args`; returns the reason when it cannot be read, else empty.
QString Parse(int argc, char** argv, Arguments& args) {
  bool optionsEnded = false;
  const auto argument = [argv](int i) { return NativeText::FromNative(argv[i]); };
  for (int i = 1; i < argc; ++i) {
    const QString arg = argument(i);
    if (!optionsEnded && arg != u"--" && arg != u"--settings" && !arg.startsWith(u"--settings="))
      ++args.others;
    if (optionsEnded || !arg.startsWith(u'-') || arg == u"-") {
      args.keys.append(arg);
      continue;
    }
    if (arg == u"--") {
      optionsEnded = true;
      continue;
    }
    if (arg == u"-h") {
      args.help = true;
      continue;
    }
    if (!arg.startsWith(u"--"))
      return QCoreApplication::translate("CommandLine", "不明なオプションです: ") + arg;
    const qsizetype equals = arg.indexOf(u'=');
    const QString name = equals < 0 ? arg : arg.left(equals);
    if (bool* flag = FlagNamed(name, args)) {
      if (equals >= 0)
        return QCoreApplication::translate("CommandLine", "値を取らないオプションです: ") + arg;
      *flag = true;
      continue;
    }
    if (!TakesValue(name)) return QCoreApplication::translate("CommandLine", "不明なオプションです: ") + arg;
    QString value;
    if (equals >= 0) {
      value = arg.mid(equals + 1);
    } else if (i + 1 < argc) {
      value = argument(++i);
    } else {
      return QCoreApplication::translate("CommandLine", "値がありません: ") + name;
    }
    if (const QString reason = TakeValue(name, value, args); !reason.isEmpty()) return reason;
  }
  return QString();
}

// Why --history or --restore (`command`) cannot be run with the keys and values given: the one
// key, and for --restore the run and the folder; empty when it can.
QString CheckHistoryCommand(const Arguments& args, const QString& command) {
  if (args.keys.isEmpty())
    return QCoreApplication::translate("CommandLine", "%1 にパターンのキーを指定して下さい").arg(command);
  if (command == u"--history") {
    if (args.keys.size() > 1)
      return QCoreApplication::translate("CommandLine", "--history に指定できるキーは 1 つです: ") +
             args.keys[1];
    return QString();
  }
  if (!args.before)
    return QCoreApplication::translate("CommandLine", "--restore には --before で実行を指定して下さい");
  if (!args.to)
    return QCoreApplication::translate("CommandLine",
                                       "--restore には --to で復元先のフォルダを指定して下さい");
  return QString();
}

// Why the combination of arguments cannot be run; empty when it can. Each command takes only
// its own flags: --help, --list, --history and --schedule take --settings, --version nothing, --run
// every option of a run, --restore --settings, --before and --to, --monitor --settings and
// --at-login.
QString Check(const Arguments& args) {
  QStringList commands;
  if (args.help) commands.append(QStringLiteral("--help"));
  if (args.version) commands.append(QStringLiteral("--version"));
  if (args.list) commands.append(QStringLiteral("--list"));
  if (args.run) commands.append(QStringLiteral("--run"));
  if (args.history) commands.append(QStringLiteral("--history"));
  if (args.restore) commands.append(QStringLiteral("--restore"));
  if (args.schedule) commands.append(QStringLiteral("--schedule"));
  if (args.monitor) commands.append(QStringLiteral("--monitor"));
  if (commands.isEmpty())
    return QCoreApplication::translate("CommandLine", "--list か --run を指定して下さい");
  if (commands.size() > 1) {
    return QCoreApplication::translate("CommandLine", "%1 と %2 は同時に指定できません")
        .arg(commands[0], commands[1]);
  }
  const QString& command = commands.first();
  QStringList others;
  if (command != u"--run") {
    if (args.all) others.append(QStringLiteral("--all"));
    if (args.dryRun) others.append(QStringLiteral("--dry-run"));
    if (args.quiet) others.append(QStringLiteral("--quiet"));
    if (args.stats) others.append(QStringLiteral("--stats"));
    if (args.continueOnError) others.append(QStringLiteral("--on-error"));
    if (args.maxDelete) others.append(QStringLiteral("--max-delete"));
    if (args.jobs) others.append(QStringLiteral("--jobs"));
    if (args.settingsFile && command == u"--version") others.append(QStringLiteral("--settings"));
  }
  if (command != u"--restore") {
    if (args.before) others.append(QStringLiteral("--before"));
    if (args.to) others.append(QStringLiteral("--to"));
  }
  if (command != u"--monitor" && args.atLogin) others.append(QStringLiteral("--at-login"));
  if (!others.isEmpty()) {
    return QCoreApplication::translate("CommandLine", "%1 は %2 と一緒に指定できません")
        .arg(others.first(), command);
  }
  if (command == u"--history" || command == u"--restore") return CheckHistoryCommand(args, command);
  if (command != u"--run") {
    if (!args.keys.isEmpty()) {
      return QCoreApplication::translate("CommandLine", "%1 にキーは指定できません: %2")
          .arg(command, args.keys.first());
    }
    return QString();
  }
  if (args.all && !args.keys.isEmpty()) {
    return QCoreApplication::translate("CommandLine", "--all とキーは同時に指定できません: ") +
           args.keys.first();
  }
  if (!args.all && args.keys.isEmpty()) {
    return QCoreApplication::translate("CommandLine", "実行するパターンのキーか --all を指定して下さい");
  }
  return QString();
}

// Why the settings file at `path` cannot be read; empty when it can, or when it is missing and
// `mayBeMissing` (a missing file holds no patterns).
QString SettingsProblem(const QString& path, bool mayBeMissing) {
  const QByteArray native = NativeText::ToNative(path);
  // Without O_NONBLOCK a FIFO would hold the open until someone writes into it.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT && mayBeMissing) return QString();
    return QCoreApplication::translate("CommandLine", "設定ファイルを読み取れません: %1 (%2)")
        .arg(path, Common::SystemErrorText(errno));
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular)
    return QCoreApplication::translate("CommandLine", "設定ファイルがファイルではありません: ") + path;
  return QString();
}

// True when the command line names a settings file and nothing else: the window opens on it.
// Counted rather than listed, so that no option added later can open the window by being left out.
bool OnlySettingsFile(const Arguments& args) {
  return args.settingsFile && args.others == 0 && args.keys.isEmpty();
}

int List(const QStringList& keys, const QStringList& names) {
  for (qsizetype i = 0; i < keys.size(); ++i) {
    WriteLine(stdout, Common::EscapeControls(keys[i]) + u'\t' + Common::EscapeControls(names[i]));
  }
  return kCompleted;
}

int Help(const Arguments& args) {
  std::fputs(QCoreApplication::translate("CommandLine", kUsage).toUtf8().constData(), stdout);
  WriteLine(stdout,
            QCoreApplication::translate("CommandLine", "  この実行で使う設定ファイル: ") +
                Common::EscapeControls(args.settingsFile.value_or(DRAVU_IniFile::DefaultSettingsPath())));
  return kCompleted;
}

// The rows the keys of the command line select among `keys` (every row with --all); the usage
// error of a key given twice or of none, else empty.
QString SelectRows(const Arguments& args, const QStringList& keys, std::vector<bool>& selected) {
  selected.assign(static_cast<std::size_t>(keys.size()), args.all);
  QSet<QString> named;
  for (const QString& key : args.keys) {
    if (named.contains(key))
      return QCoreApplication::translate("CommandLine", "キーが 2 回以上指定されています: ") + key;
    named.insert(key);
    const qsizetype row = keys.indexOf(key);
    if (row < 0) return RunTexts::kNoSuchPattern.arg(key);
    selected[static_cast<std::size_t>(row)] = true;
  }
  return QString();
}

// Runs the selected rows in a console window and tells the desktop where it has something to say;
// the exit status.
int RunPatterns(const Arguments& args, const QString& settingsPath, const DRAVU_IniFile::PatternList& list,
                std::vector<bool> selected) {
  HeadlessRun run;
  run.continueOnError = args.continueOnError.value_or(false);
  run.quiet = args.quiet;
  run.stats = args.stats;
  run.options.settingsFile = settingsPath;
  run.options.dryRun = args.dryRun;
  run.options.maxDelete = args.maxDelete;
  run.options.skipMissingFolders = run.continueOnError;
  run.options.jobs = args.jobs.value_or(0);
  return RunHeadless(run, list, std::move(selected));
}

}  // namespace

std::optional<QString> WindowSettingsFile(int argc, char** argv) {
  Arguments args;
  if (!Parse(argc, argv, args).isEmpty() || !OnlySettingsFile(args)) return std::nullopt;
  return args.settingsFile;
}

int RunCommandLine(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Translation::Install(false);

  Arguments args;
  if (const QString parseError = Parse(argc, argv, args); !parseError.isEmpty()) return UsageError(parseError);
  if (const QString checkError = Check(args); !checkError.isEmpty()) return UsageError(checkError);
  if (args.help) return Help(args);
  if (args.version) {
    std::printf("wexan-backup %s\n", Version::kText);
    return kCompleted;
  }
  // The program's own settings file is looked for only when no file is named (value_or would look).
  const QString settingsPath = args.settingsFile ? *args.settingsFile : DRAVU_IniFile::DefaultSettingsPath();
  const QString settingsError = SettingsProblem(settingsPath, !args.settingsFile.has_value());
  if (!settingsError.isEmpty()) return UsageError(settingsError);
  if (args.history) return ListHistory(settingsPath, args.keys.first());
  if (args.restore) return RestoreFromHistory(settingsPath, args.keys.first(), *args.before, *args.to, args.keys.mid(1));
  if (args.schedule) return Monitor::ListSchedules(settingsPath);
  if (args.monitor) return Monitor::Run(settingsPath, args.atLogin);

  // The rows as the window would list them: every section in file order, named by its pattern.
  // One reading of the file, so that listing takes time in proportion to its size.
  const DRAVU_IniFile::PatternList list = DRAVU_IniFile(settingsPath).GetPatternList();
  if (args.list) return List(list.keys.value_or(QStringList()), list.names);
  std::vector<bool> selected;
  if (const QString reason = SelectRows(args, list.keys.value_or(QStringList()), selected); !reason.isEmpty()) {
    return UsageError(reason);
  }
  return RunPatterns(args, settingsPath, list, std::move(selected));
}
