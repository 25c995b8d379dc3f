// The texts of the command line: its help, the reasons of its usage errors and the lines it
// writes around a run, used exactly as the user sees them, in Japanese or in the user's language
// (UiText). Shared by the units of the executable; a comment starting with "//:" is for the
// translator.
#pragma once

#include <QtGlobal>

#include "UiText.h"

namespace CommandTexts {

// A text of the command line, translated under the context "CommandLine".
struct CommandText : UiText {
  constexpr CommandText(const char* source)
      : UiText("CommandLine", source) {}  // NOLINT: written as a literal
};

//: The text of --help. The column of the descriptions is at character 36 and 28; keep the
//: lines within 80 characters.
inline const CommandText kUsage{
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
                      "実行ファイル名.ini を使います。\n")};

// The options of the command line: each given at most once, each value of its kind.
inline const CommandText kOnErrorTwice{
    QT_TRANSLATE_NOOP("CommandLine", "--on-error が 2 回以上指定されています")};
inline const CommandText kOnErrorValue{
    QT_TRANSLATE_NOOP("CommandLine", "--on-error には stop か continue を指定して下さい: ")};
inline const CommandText kSettingsTwice{
    QT_TRANSLATE_NOOP("CommandLine", "--settings が 2 回以上指定されています")};
inline const CommandText kSettingsValue{
    QT_TRANSLATE_NOOP("CommandLine", "--settings に設定ファイルを指定して下さい")};
inline const CommandText kJobsTwice{QT_TRANSLATE_NOOP("CommandLine", "--jobs が 2 回以上指定されています")};
inline const CommandText kJobsValue{
    QT_TRANSLATE_NOOP("CommandLine", "--jobs には 1 から %1 までの整数を指定して下さい: ")};
inline const CommandText kBeforeTwice{
    QT_TRANSLATE_NOOP("CommandLine", "--before が 2 回以上指定されています")};
inline const CommandText kBeforeValue{
    QT_TRANSLATE_NOOP("CommandLine", "--before に実行 (履歴の実行フォルダの名前) を指定して下さい")};
inline const CommandText kToTwice{QT_TRANSLATE_NOOP("CommandLine", "--to が 2 回以上指定されています")};
inline const CommandText kToValue{
    QT_TRANSLATE_NOOP("CommandLine", "--to に復元先のフォルダを指定して下さい")};
inline const CommandText kMaxDeleteTwice{
    QT_TRANSLATE_NOOP("CommandLine", "--max-delete が 2 回以上指定されています")};
inline const CommandText kMaxDeleteValue{
    QT_TRANSLATE_NOOP("CommandLine", "--max-delete には 0 以上の整数を指定して下さい: ")};
inline const CommandText kUnknownOption{QT_TRANSLATE_NOOP("CommandLine", "不明なオプションです: ")};
inline const CommandText kTakesNoValue{QT_TRANSLATE_NOOP("CommandLine", "値を取らないオプションです: ")};
inline const CommandText kValueMissing{QT_TRANSLATE_NOOP("CommandLine", "値がありません: ")};

// The commands and what each takes: %1 and %2 name commands or options.
inline const CommandText kNoCommand{QT_TRANSLATE_NOOP("CommandLine", "--list か --run を指定して下さい")};
inline const CommandText kTwoCommands{QT_TRANSLATE_NOOP("CommandLine", "%1 と %2 は同時に指定できません")};
inline const CommandText kNotWithCommand{QT_TRANSLATE_NOOP("CommandLine", "%1 は %2 と一緒に指定できません")};
inline const CommandText kNoKeysFor{QT_TRANSLATE_NOOP("CommandLine", "%1 にキーは指定できません: %2")};
inline const CommandText kAllAndKeys{
    QT_TRANSLATE_NOOP("CommandLine", "--all とキーは同時に指定できません: ")};
inline const CommandText kNothingToRun{
    QT_TRANSLATE_NOOP("CommandLine", "実行するパターンのキーか --all を指定して下さい")};
inline const CommandText kKeyTwice{QT_TRANSLATE_NOOP("CommandLine", "キーが 2 回以上指定されています: ")};
inline const CommandText kKeyMissing{QT_TRANSLATE_NOOP("CommandLine", "%1 にパターンのキーを指定して下さい")};
inline const CommandText kHistoryOneKey{
    QT_TRANSLATE_NOOP("CommandLine", "--history に指定できるキーは 1 つです: ")};
inline const CommandText kRestoreBeforeMissing{
    QT_TRANSLATE_NOOP("CommandLine", "--restore には --before で実行を指定して下さい")};
inline const CommandText kRestoreToMissing{
    QT_TRANSLATE_NOOP("CommandLine", "--restore には --to で復元先のフォルダを指定して下さい")};

// The settings file: %1 its path, %2 the system's reason.
inline const CommandText kSettingsUnreadable{
    QT_TRANSLATE_NOOP("CommandLine", "設定ファイルを読み取れません: %1 (%2)")};
inline const CommandText kSettingsNotAFile{
    QT_TRANSLATE_NOOP("CommandLine", "設定ファイルがファイルではありません: ")};

// The last line of --help, before the settings file's path.
inline const CommandText kSettingsInUse{QT_TRANSLATE_NOOP("CommandLine", "  この実行で使う設定ファイル: ")};

// After a usage error's reason.
inline const CommandText kSeeHelp{
    QT_TRANSLATE_NOOP("CommandLine", "詳しくは wexan-backup --help を参照して下さい")};

// The standard error lines around a dry run: the log that follows, and the one before, changed
// nothing.
inline const CommandText kPreviewStart{QT_TRANSLATE_NOOP(
    "CommandLine", "プレビュー (--dry-run): 何も変更せずに、実行したときのログを表示します")};
inline const CommandText kPreviewEnd{
    QT_TRANSLATE_NOOP("CommandLine", "プレビューを終わりました (--dry-run): 何も変更していません")};

// A run that a signal stopped: %1 the signal's name without SIG (INT, TERM).
inline const CommandText kStoppedBySignal{
    QT_TRANSLATE_NOOP("CommandLine", "シグナル SIG%1 を受けたため中断しました")};

// The window's module cannot be loaded: the reason follows.
inline const CommandText kCannotOpenWindow{
    QT_TRANSLATE_NOOP("CommandLine", "wexan-backup: ウィンドウを開けません: ")};

// A question of the run as the console writes it, followed by the answer given.
inline const CommandText kAnsweredYes{QT_TRANSLATE_NOOP("CommandLine", " → はい")};
inline const CommandText kAnsweredNo{QT_TRANSLATE_NOOP("CommandLine", " → いいえ")};

}  // namespace CommandTexts
