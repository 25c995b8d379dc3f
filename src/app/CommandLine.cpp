#include "CommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "CommandTexts.h"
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
    if (args.continueOnError) return CommandTexts::kOnErrorTwice;
    if (value != u"stop" && value != u"continue") {
      return CommandTexts::kOnErrorValue + value;
    }
    args.continueOnError = value == u"continue";
  } else if (name == u"--settings") {
    if (args.settingsFile) return CommandTexts::kSettingsTwice;
    if (value.isEmpty()) return CommandTexts::kSettingsValue;
    args.settingsFile = value;
  } else if (name == u"--jobs") {
    if (args.jobs) return CommandTexts::kJobsTwice;
    args.jobs = PlainNumber(value, 1, kMaxJobs);
    if (!args.jobs) return CommandTexts::kJobsValue.arg(kMaxJobs) + value;
  } else if (name == u"--before") {
    if (args.before) return CommandTexts::kBeforeTwice;
    if (value.isEmpty()) return CommandTexts::kBeforeValue;
    args.before = value;
  } else if (name == u"--to") {
    if (args.to) return CommandTexts::kToTwice;
    if (value.isEmpty()) return CommandTexts::kToValue;
    args.to = value;
  } else {
    if (args.maxDelete) return CommandTexts::kMaxDeleteTwice;
    args.maxDelete = PlainNumber(value, 0, std::numeric_limits<int>::max());
    if (!args.maxDelete) return CommandTexts::kMaxDeleteValue + value;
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
    if (!arg.startsWith(u"--")) return CommandTexts::kUnknownOption + arg;
    const qsizetype equals = arg.indexOf(u'=');
    const QString name = equals < 0 ? arg : arg.left(equals);
    if (bool* flag = FlagNamed(name, args)) {
      if (equals >= 0) return CommandTexts::kTakesNoValue + arg;
      *flag = true;
      continue;
    }
    if (!TakesValue(name)) return CommandTexts::kUnknownOption + arg;
    QString value;
    if (equals >= 0) {
      value = arg.mid(equals + 1);
    } else if (i + 1 < argc) {
      value = argument(++i);
    } else {
      return CommandTexts::kValueMissing + name;
    }
    if (const QString reason = TakeValue(name, value, args); !reason.isEmpty()) return reason;
  }
  return QString();
}

// Why --history or --restore (`command`) cannot be run with the keys and values given: the one
// key, and for --restore the run and the folder; empty when it can.
QString CheckHistoryCommand(const Arguments& args, const QString& command) {
  if (args.keys.isEmpty()) return CommandTexts::kKeyMissing.arg(command);
  if (command == u"--history") {
    if (args.keys.size() > 1) return CommandTexts::kHistoryOneKey + args.keys[1];
    return QString();
  }
  if (!args.before) return CommandTexts::kRestoreBeforeMissing;
  if (!args.to) return CommandTexts::kRestoreToMissing;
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
  if (commands.isEmpty()) return CommandTexts::kNoCommand;
  if (commands.size() > 1) {
    return CommandTexts::kTwoCommands.arg(commands[0], commands[1]);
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
    return CommandTexts::kNotWithCommand.arg(others.first(), command);
  }
  if (command == u"--history" || command == u"--restore") return CheckHistoryCommand(args, command);
  if (command != u"--run") {
    if (!args.keys.isEmpty()) {
      return CommandTexts::kNoKeysFor.arg(command, args.keys.first());
    }
    return QString();
  }
  if (args.all && !args.keys.isEmpty()) {
    return CommandTexts::kAllAndKeys + args.keys.first();
  }
  if (!args.all && args.keys.isEmpty()) {
    return CommandTexts::kNothingToRun;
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
    return CommandTexts::kSettingsUnreadable.arg(path, Common::SystemErrorText(errno));
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return CommandTexts::kSettingsNotAFile + path;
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
  std::fputs(CommandTexts::kUsage.Text().toUtf8().constData(), stdout);
  WriteLine(stdout, CommandTexts::kSettingsInUse + Common::EscapeControls(args.settingsFile.value_or(
                                                       DRAVU_IniFile::DefaultSettingsPath())));
  return kCompleted;
}

// The rows the keys of the command line select among `keys` (every row with --all); the usage
// error of a key given twice or of none, else empty.
QString SelectRows(const Arguments& args, const QStringList& keys, std::vector<bool>& selected) {
  selected.assign(static_cast<std::size_t>(keys.size()), args.all);
  QSet<QString> named;
  for (const QString& key : args.keys) {
    if (named.contains(key)) return CommandTexts::kKeyTwice + key;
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
