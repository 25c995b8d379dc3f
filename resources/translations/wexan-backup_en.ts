<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>AdvancedDialog</name>
    <message>
        <source>詳細設定</source>
        <translation>Advanced Settings</translation>
    </message>
    <message>
        <source>除外するパターン（1行に1つ）</source>
        <translation>Patterns&#xa0;to&#xa0;exclude&#xa0;(one&#xa0;a&#xa0;line)</translation>
    </message>
    <message>
        <source>履歴フォルダ</source>
        <translation>History</translation>
    </message>
    <message>
        <source>参照</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>解除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>保存日数</source>
        <translation>Keep for</translation>
    </message>
    <message>
        <source>日（0 はすべて保存）</source>
        <translation>days (0: keep all)</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1 には コピー元 かそのサブフォルダは指定できません</source>
        <translation>The %1 folder cannot be the Source folder or inside it</translation>
    </message>
    <message>
        <source>%1 と コピー先 が同じです</source>
        <translation>The %1 folder is the same as the Backup folder</translation>
    </message>
    <message>
        <source>%1 には コピー先 を含むフォルダは指定できません</source>
        <translation>The %1 folder cannot hold the Backup folder</translation>
    </message>
    <message>
        <source>置き換えたファイルと削除したファイルを移すフォルダ。参照ボタンで選びます</source>
        <translation>The folder replaced and deleted files are moved into. Choose it with the Browse button</translation>
    </message>
    <message>
        <source>除外するパターン</source>
        <translation>Patterns to exclude</translation>
    </message>
    <message>
        <source>1行に1つ</source>
        <translation>One a line</translation>
    </message>
    <message>
        <source>履歴フォルダを参照</source>
        <translation>Browse for the history folder</translation>
    </message>
    <message>
        <source>履歴フォルダを解除</source>
        <translation>Clear the history folder</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>プレビュー (--dry-run): 何も変更せずに、実行したときのログを表示します</source>
        <translation>Preview (--dry-run): the log of a run, without changing anything</translation>
    </message>
    <message>
        <source>プレビューを終わりました (--dry-run): 何も変更していません</source>
        <translation>Preview finished (--dry-run): nothing was changed</translation>
    </message>
    <message>
        <source>--on-error が 2 回以上指定されています</source>
        <translation>--on-error is given more than once</translation>
    </message>
    <message>
        <source>--on-error には stop か continue を指定して下さい: </source>
        <translation>--on-error takes stop or continue: </translation>
    </message>
    <message>
        <source>--settings が 2 回以上指定されています</source>
        <translation>--settings is given more than once</translation>
    </message>
    <message>
        <source>--settings に設定ファイルを指定して下さい</source>
        <translation>--settings needs a settings file</translation>
    </message>
    <message>
        <source>--jobs が 2 回以上指定されています</source>
        <translation>--jobs is given more than once</translation>
    </message>
    <message>
        <source>--jobs には 1 から %1 までの整数を指定して下さい: </source>
        <translation>--jobs takes a whole number from 1 to %1: </translation>
    </message>
    <message>
        <source>--before が 2 回以上指定されています</source>
        <translation>--before is given more than once</translation>
    </message>
    <message>
        <source>--before に実行 (履歴の実行フォルダの名前) を指定して下さい</source>
        <translation>--before needs a run (the name of a run folder in the history)</translation>
    </message>
    <message>
        <source>--to が 2 回以上指定されています</source>
        <translation>--to is given more than once</translation>
    </message>
    <message>
        <source>--to に復元先のフォルダを指定して下さい</source>
        <translation>--to needs the folder to restore into</translation>
    </message>
    <message>
        <source>--max-delete が 2 回以上指定されています</source>
        <translation>--max-delete is given more than once</translation>
    </message>
    <message>
        <source>--max-delete には 0 以上の整数を指定して下さい: </source>
        <translation>--max-delete takes a whole number, 0 or more: </translation>
    </message>
    <message>
        <source>不明なオプションです: </source>
        <translation>Unknown option: </translation>
    </message>
    <message>
        <source>値を取らないオプションです: </source>
        <translation>This option takes no value: </translation>
    </message>
    <message>
        <source>値がありません: </source>
        <translation>No value given: </translation>
    </message>
    <message>
        <source>%1 にパターンのキーを指定して下さい</source>
        <translation>%1 needs the key of a pattern</translation>
    </message>
    <message>
        <source>--history に指定できるキーは 1 つです: </source>
        <translation>--history takes one key only: </translation>
    </message>
    <message>
        <source>--restore には --before で実行を指定して下さい</source>
        <translation>--restore needs a run, given with --before</translation>
    </message>
    <message>
        <source>--restore には --to で復元先のフォルダを指定して下さい</source>
        <translation>--restore needs the folder to restore into, given with --to</translation>
    </message>
    <message>
        <source>--list か --run を指定して下さい</source>
        <translation>Give --list or --run</translation>
    </message>
    <message>
        <source>%1 と %2 は同時に指定できません</source>
        <translation>%1 and %2 cannot be given together</translation>
    </message>
    <message>
        <source>%1 は %2 と一緒に指定できません</source>
        <translation>%1 cannot be given with %2</translation>
    </message>
    <message>
        <source>%1 にキーは指定できません: %2</source>
        <translation>%1 takes no key: %2</translation>
    </message>
    <message>
        <source>--all とキーは同時に指定できません: </source>
        <translation>--all and keys cannot be given together: </translation>
    </message>
    <message>
        <source>実行するパターンのキーか --all を指定して下さい</source>
        <translation>Give the keys of the patterns to run, or --all</translation>
    </message>
    <message>
        <source>詳しくは wexan-backup --help を参照して下さい</source>
        <translation>See wexan-backup --help for more</translation>
    </message>
    <message>
        <source>設定ファイルを読み取れません: %1 (%2)</source>
        <translation>Cannot read the settings file: %1 (%2)</translation>
    </message>
    <message>
        <source>設定ファイルがファイルではありません: </source>
        <translation>The settings file is not a regular file: </translation>
    </message>
    <message>
        <source>  この実行で使う設定ファイル: </source>
        <translation>  Settings file of this run: </translation>
    </message>
    <message>
        <source>キーが 2 回以上指定されています: </source>
        <translation>A key is given more than once: </translation>
    </message>
    <message>
        <source>シグナル SIG%1 を受けたため中断しました</source>
        <translation>Stopped by signal SIG%1</translation>
    </message>
    <message>
        <source> → はい</source>
        <translation> → Yes</translation>
    </message>
    <message>
        <source> → いいえ</source>
        <translation> → No</translation>
    </message>
    <message>
        <source>wexan-backup: ウィンドウを開けません: </source>
        <translation>wexan-backup: cannot open the window: </translation>
    </message>
    <message>
        <source>使い方:
  wexan-backup                     ウィンドウを開きます
  wexan-backup --settings FILE     設定ファイル FILE でウィンドウを開きます
  wexan-backup --list              パターンを一覧の順に 1 行ずつ表示します
                                   (キー、タブ、名称)
  wexan-backup --run KEY [KEY...]  指定したキーのパターンを一覧の順に実行します
  wexan-backup --run --all         すべてのパターンを一覧の順に実行します
  wexan-backup --history KEY       パターンの履歴にある実行を古い順に 1 行ずつ
                                   表示します (実行フォルダの名前、タブ、
                                   そのフォルダにあるファイルの数)
  wexan-backup --restore KEY --before RUN --to FOLDER [PATH...]
                                   実行 RUN の直前のコピー先を、空か存在しない
                                   フォルダ FOLDER に復元します。PATH を指定
                                   すると、その (パターンのフォルダからの相対
                                   パスの) ファイルとフォルダだけを復元します。
                                   コピー元、コピー先、履歴は変更しません
  wexan-backup --schedule          自動実行を一覧の順に 1 行ずつ表示します
                                   (キー、名称、自動実行、catch-up、次の実行を
                                   タブで区切って)
  wexan-backup --monitor [--at-login]
                                   自動実行の予定どおりにパターンを実行します
                                   (--at-login: ログイン時に実行するパターンも
                                   すぐに実行します)
  wexan-backup -h | --help | --version

--run のオプション:
  --on-error=stop|continue  コピーや削除に失敗したときに中止する (既定) か、
                            続けるか。continue では、フォルダがないパターンを
                            飛ばして次へ進みます
  --dry-run                 何も変更せずに、実行したときと同じログを表示します
  --max-delete=N            1 つのパターンで N 個を超えるファイルとフォルダを
                            削除することになるときは、そのパターンでは何も
                            削除せずに中止します
  --jobs=N                  N 個のファイルを同時に読み書きします (既定: CPU の
                            コア数、最大 8)。1 なら 1 個ずつ。ログと処理の
                            順序は N に関わらず同じです
  --quiet                   失敗も飛ばしたパターンもなく完了した実行では、
                            標準出力にも標準エラー出力にも何も書き出しません
  --stats                   各パターンの終わりに、その要約 (コピーした件数と
                            バイト数、削除、履歴へ移動、失敗、所要時間) を
                            標準エラー出力に書き出します

--version 以外のコマンドのオプション:
  --settings FILE           下に示す設定ファイルの代わりに FILE を使います
--version にはほかに何も指定できません。

ログは標準出力に、メッセージは標準エラー出力に書き出します。名前の中の
制御文字 (U+0000-U+001F、U+007F、U+0080-U+009F) は \x と 16 進 2 桁
(改行は \x0a)、\ は \\ と書きます。

終了コード:
  0      完了
  1      中止
  2      引数・キー・設定ファイルの誤り (何も実行しません)
  3      完了したが、失敗したコピーや削除 (--on-error=continue)、読み取れない
         フォルダ、コピー先に置けない名前があった (飛ばしたパターンがあっても 3)
         --restore では、復元できないファイルがあったか、記録のない実行などの
         ためにその時点のとおりとは限らない
  4      完了したが、フォルダがないため飛ばしたパターンがあった
         (--on-error=continue)
  5      完了したが、コピー先のドライブが接続されていないため飛ばした
         パターンがあった (ほかに問題はない)
  128+N  シグナル N で中断した (Ctrl-C では 130、SIGTERM では 143)

設定ファイル: インストールしたコピー (/usr の下やインストール先のフォルダ) と、
書き込めないフォルダにあって隣に設定ファイルがない実行ファイルは
$XDG_CONFIG_HOME/wexan-backup/wexan-backup.ini
(既定は ~/.config/wexan-backup/wexan-backup.ini)、ほかは実行ファイルの隣の
実行ファイル名.ini を使います。
</source>
        <extracomment>The text of --help. The column of the descriptions is at character 36 and 28; keep the lines within 80 characters.</extracomment>
        <translation>Usage:
  wexan-backup                     Opens the window
  wexan-backup --settings FILE     Opens the window on the settings file FILE
  wexan-backup --list              Writes the patterns in list order, one a
                                   line (the key, a tab, the name)
  wexan-backup --run KEY [KEY...]  Runs the patterns with these keys, in list
                                   order
  wexan-backup --run --all         Runs every pattern, in list order
  wexan-backup --history KEY       Writes the runs in the pattern&apos;s history,
                                   oldest first, one a line (the run folder&apos;s
                                   name, a tab, the number of files it holds)
  wexan-backup --restore KEY --before RUN --to FOLDER [PATH...]
                                   Restores the destination as it was just
                                   before the run RUN into FOLDER, which must
                                   be missing or empty. With PATH, restores
                                   only those files and folders (relative to
                                   the pattern&apos;s folders). Changes neither the
                                   source, the destination nor the history
  wexan-backup --schedule          Writes the patterns&apos; automatic runs in list
                                   order, one a line (the key, the name, the
                                   schedule, catch-up, the next run, separated
                                   by tabs)
  wexan-backup --monitor [--at-login]
                                   Runs the patterns as their schedules say
                                   (--at-login: also runs at once the patterns
                                   that run at login)
  wexan-backup -h | --help | --version

Options of --run:
  --on-error=stop|continue  When a copy or a deletion fails, stop (the
                            default) or go on. With continue, a pattern
                            whose folder is missing is skipped
  --dry-run                 Writes the log that a run would write, and
                            changes nothing
  --max-delete=N            When a pattern would delete more than N files
                            and folders, deletes none of them and stops
                            that pattern
  --jobs=N                  Reads and writes N files at once (default: the
                            CPU cores, at most 8; 1: one at a time). The log
                            and the order of the work are the same for any N
  --quiet                   Writes nothing to standard output or standard
                            error for a run that completes without failures
                            or skipped patterns
  --stats                   At the end of each pattern, writes its summary
                            (files and bytes copied, deleted, moved into the
                            history, failed, time taken) to standard error

Options of every command but --version:
  --settings FILE           Uses FILE instead of the settings file below
--version takes nothing else.

Log lines go to standard output, messages to standard error. A control
character in a name (U+0000-U+001F, U+007F, U+0080-U+009F) is written as \x
and two hexadecimal digits (a line feed as \x0a), a \ as \\.

Exit status:
  0      completed
  1      stopped
  2      a wrong argument, key or settings file (nothing was run)
  3      completed, but copies or deletions failed (--on-error=continue),
         folders could not be read or names did not fit the destination (3
         also when patterns were skipped); with --restore, files could not
         be restored, or the tree may not be that of the point in time (a
         run without a record, say)
  4      completed, but patterns whose folder was missing were skipped
         (--on-error=continue)
  5      completed, but patterns whose destination&apos;s drive was not connected
         were passed over (and nothing else went wrong)
  128+N  stopped by signal N (130 for Ctrl-C, 143 for SIGTERM)

Settings file: an installed copy (below /usr or in the install folder), and an
executable in a folder it cannot write that has no settings file beside it, use
$XDG_CONFIG_HOME/wexan-backup/wexan-backup.ini
(by default ~/.config/wexan-backup/wexan-backup.ini); any other executable uses
the file beside it, named after it with .ini.
</translation>
    </message>
</context>
<context>
    <name>Common</name>
    <message>
        <source>%1 バイト</source>
        <translation>%1 bytes</translation>
    </message>
</context>
<context>
    <name>FileSystem</name>
    <message>
        <source>別のファイルシステムがマウントされているため削除しません: </source>
        <translation>Not deleted, another file system is mounted there: </translation>
    </message>
    <message>
        <source>別のファイルシステムがマウントされているため履歴へ移動しません: </source>
        <translation>Not moved into the history, another file system is mounted there: </translation>
    </message>
</context>
<context>
    <name>HistoryCommands</name>
    <message>
        <source>記録のない実行 (以前の版の実行。追加されたファイルを区別できません): %1</source>
        <translation>Run without a record (made by an earlier version; the files it added cannot be told): %1</translation>
    </message>
    <message>
        <source>PATH はパターンのフォルダからの相対パスで指定して下さい: %1</source>
        <translation>Give PATH relative to the pattern&apos;s folders: %1</translation>
    </message>
    <message>
        <source>その時点にはありません: %1</source>
        <translation>Not there at that point in time: %1</translation>
    </message>
    <message>
        <source>その時点のファイルを調べています</source>
        <translation>Reading the files of that point in time</translation>
    </message>
    <message>
        <source>復元中 %1/%2 (%3/%4)</source>
        <translation>Restoring %1/%2 (%3/%4)</translation>
    </message>
    <message>
        <source>。上の理由により、その時点のとおりとは限りません</source>
        <translation>. For the reasons above, it may not be exactly as it was then</translation>
    </message>
    <message>
        <source>シグナル SIG%1 を受けたため中断しました。%2 には途中までしか復元していません</source>
        <translation>Stopped by signal SIG%1. %2 holds only part of the tree</translation>
    </message>
</context>
<context>
    <name>HistoryRestore</name>
    <message>
        <source>このパターンには履歴フォルダがありません: %1</source>
        <translation>This pattern has no history folder: %1</translation>
    </message>
    <message>
        <source>履歴にその実行はありません: %1</source>
        <translation>The history has no such run: %1</translation>
    </message>
    <message>
        <source>。履歴にある実行: %1</source>
        <translation>. Runs in the history: %1</translation>
    </message>
    <message>
        <source>。履歴にはこのパターンの実行がありません</source>
        <translation>. The history has no run of this pattern</translation>
    </message>
    <message>
        <source>%1 は実行中のバックアップが使用しています。終わってから復元して下さい</source>
        <translation>%1 is in use by a backup that is running. Restore when it has ended</translation>
    </message>
    <message>
        <source>%1 の実行には記録がないため (以前の版の実行)、その実行が追加したファイルを区別できません。その実行の履歴はすべて戻しました</source>
        <translation>The run %1 has no record (an earlier version made it), so the files it added cannot be told. All that the run moved into the history was taken back</translation>
    </message>
    <message>
        <source>%1 の実行で履歴へ移動した %2 が履歴にありません</source>
        <translation>%2, moved into the history by the run %1, is not in the history</translation>
    </message>
    <message>
        <source>%1 の実行の記録に読み取れない行があります: %2</source>
        <translation>The record of the run %1 has a line that cannot be read: %2</translation>
    </message>
    <message>
        <source>%1 の実行の記録の最後の行が途中で切れています (その実行は中断されたようです)</source>
        <translation>The last line of the record of the run %1 is cut short (the run seems to have been interrupted)</translation>
    </message>
    <message>
        <source>%1 の実行の記録を読み取れません: %2</source>
        <translation>Cannot read the record of the run %1: %2</translation>
    </message>
    <message>
        <source>%1 がその時点でフォルダだったかどうか分かりません</source>
        <translation>Not known whether %1 was a folder at that point in time</translation>
    </message>
    <message>
        <source>復元先のフォルダを指定して下さい</source>
        <translation>Choose the folder to restore into</translation>
    </message>
    <message>
        <source>復元先のフォルダは絶対パスで指定して下さい: %1</source>
        <translation>Give the folder to restore into as an absolute path: %1</translation>
    </message>
    <message>
        <source>%1 はコピー先 %2 と同じか、その中にあるフォルダです。そこへは復元できません</source>
        <translation>%1 is the destination %2 or a folder inside it. Cannot restore there</translation>
    </message>
    <message>
        <source>%1 は履歴フォルダ %2 と同じか、その中にあるフォルダです。そこへは復元できません</source>
        <translation>%1 is the history folder %2 or a folder inside it. Cannot restore there</translation>
    </message>
    <message>
        <source>%1 はコピー元です。コピー元へは復元できません</source>
        <translation>%1 is the source. Cannot restore into the source</translation>
    </message>
    <message>
        <source>%1 はコピー元 %2 の中にあるフォルダです。そこへは復元できません</source>
        <translation>%1 is a folder inside the source %2. Cannot restore there</translation>
    </message>
    <message>
        <source>%1 はフォルダではありません</source>
        <translation>%1 is not a folder</translation>
    </message>
    <message>
        <source>%1 は空のフォルダではありません</source>
        <translation>%1 is not an empty folder</translation>
    </message>
    <message>
        <source>復元の途中で消えたファイル: %1</source>
        <translation>Gone during the restore: %1</translation>
    </message>
    <message>
        <source>%1 の実行の記録はありますが、その実行フォルダ %2 がないか、フォルダではありません。その実行で履歴へ移動したものは戻せません</source>
        <translation>The run %1 has a record, but its run folder %2 is missing or is not a folder. What that run moved into the history cannot be given back</translation>
    </message>
    <message>
        <source>コピー元 %1 に、その時点のファイルを復元します。置き換えるファイルはありません。よろしいですか？</source>
        <translation>The files of that point in time will be restored into the source %1. No file will be replaced. Go ahead?</translation>
    </message>
    <message>
        <source>コピー元 %1 の次の %2 個のファイルを、その時点のものに置き換えます。よろしいですか？</source>
        <translation>Replace these files of the source %1 (%2) with those of that point in time?</translation>
    </message>
    <message>
        <source>次のファイルは復元できませんでした</source>
        <translation>These files could not be restored</translation>
    </message>
    <message>
        <source>%1 個のファイル (%2) を %3 に復元しました</source>
        <translation>Files restored into %3: %1 (%2)</translation>
    </message>
    <message>
        <source>。%1 個のファイルはその時点のままでした</source>
        <translation>. Files that were already as they were then: %1</translation>
    </message>
</context>
<context>
    <name>MainForm</name>
    <message>
        <source>この実行では以降も同じように処理する</source>
        <translation>Do the same for the rest of this run</translation>
    </message>
    <message>
        <source>実行を中止しました</source>
        <translation>Run stopped</translation>
    </message>
    <message>
        <source>パターンリスト</source>
        <translation>Pattern list</translation>
    </message>
    <message>
        <source>追加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>修正</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>実行</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>実行ログのフォルダを開く(&amp;L)</source>
        <translation>Open the Run &amp;Log Folder</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>パターン(&amp;P)</source>
        <translation>&amp;Pattern</translation>
    </message>
    <message>
        <source>追加(&amp;A)...</source>
        <translation>&amp;Add...</translation>
    </message>
    <message>
        <source>修正(&amp;U)...</source>
        <translation>&amp;Edit...</translation>
    </message>
    <message>
        <source>削除(&amp;D)...</source>
        <translation>&amp;Delete...</translation>
    </message>
    <message>
        <source>詳細設定(&amp;S)...</source>
        <translation>Advanced &amp;Settings...</translation>
    </message>
    <message>
        <source>履歴から復元(&amp;R)...</source>
        <translation>&amp;Restore from History...</translation>
    </message>
    <message>
        <source>実行(&amp;E)</source>
        <translation>R&amp;un</translation>
    </message>
    <message>
        <source>プレビュー(&amp;V)</source>
        <translation>Pre&amp;view</translation>
    </message>
    <message>
        <source>停止(&amp;T)</source>
        <translation>S&amp;top</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>バージョン情報(&amp;A)...</source>
        <translation>&amp;About...</translation>
    </message>
    <message>
        <source>バックアップを実行中です。処理を中止して終了しますか？</source>
        <translation>A backup is running. Stop it and exit?</translation>
    </message>
    <message>
        <source>修正するパターンを選択して下さい</source>
        <translation>Select the pattern to edit</translation>
    </message>
    <message>
        <source>修正するパターンを1つだけ選択して下さい</source>
        <translation>Select only one pattern to edit</translation>
    </message>
    <message>
        <source>削除するパターンを選択して下さい</source>
        <translation>Select the pattern to delete</translation>
    </message>
    <message>
        <source>削除するパターンを1つだけ選択して下さい</source>
        <translation>Select only one pattern to delete</translation>
    </message>
    <message>
        <source>[%1] を削除します</source>
        <translation>Delete [%1]?</translation>
    </message>
    <message>
        <source>%1 を作成できませんでした</source>
        <translation>Could not make %1</translation>
    </message>
    <message>
        <source>%1 を開けませんでした</source>
        <translation>Could not open %1</translation>
    </message>
    <message>
        <source>%1 のバージョン情報</source>
        <translation>About %1</translation>
    </message>
    <message>
        <source>%1%  %2 / %3  %4 / %5 件</source>
        <translation>%1%  %2 / %3  %4 / %5 files</translation>
    </message>
    <message>
        <source>  残り %1</source>
        <translation>  %1 left</translation>
    </message>
    <message>
        <source>バックアップのパターン。実行するものを選択します</source>
        <translation>The backup patterns. Select the ones to run</translation>
    </message>
    <message>
        <source>実行ログ</source>
        <translation>Run log</translation>
    </message>
    <message>
        <source>実行が行った操作が 1 行ずつ、新しいものが最後に並びます</source>
        <translation>What the run did, one line each, the newest last</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>コピーの進み具合</source>
        <translation>Copy progress</translation>
    </message>
    <message>
        <source>最後のパターンの要約</source>
        <translation>Summary of the last pattern</translation>
    </message>
    <message>
        <source>状態: %1</source>
        <extracomment>%1 what the status line shows, such as &quot;12/345&quot;.</extracomment>
        <translation>Status: %1</translation>
    </message>
    <message>
        <source>自動実行(&amp;M)...</source>
        <translation>Auto&amp;matic Runs...</translation>
    </message>
    <message>
        <source>自動実行をログイン時に始めるための設定を書き込めませんでした: %1</source>
        <translation>Could not write what starts the automatic runs at login: %1</translation>
    </message>
    <message>
        <source>自動実行を始められませんでした: %1</source>
        <translation>Could not start the automatic runs: %1</translation>
    </message>
    <message>
        <source>%1: %2 %3</source>
        <translation>%1: %2 %3</translation>
    </message>
    <message>
        <source>前回ウィンドウを開いてから、次の自動実行は完了しませんでした</source>
        <translation>Since the window was last open, these automatic runs did not complete</translation>
    </message>
    <message>
        <source>実行ログのフォルダを開きますか？</source>
        <translation>Open the folder of the run logs?</translation>
    </message>
</context>
<context>
    <name>Monitor</name>
    <message>
        <source>wexan-backup: 設定ファイル %1 の自動実行を監視します</source>
        <translation>wexan-backup: watching the automatic runs of the settings file %1</translation>
    </message>
    <message>
        <source>wexan-backup: 設定ファイル %1 の自動実行は既に監視しています</source>
        <translation>wexan-backup: the automatic runs of the settings file %1 are watched already</translation>
    </message>
    <message>
        <source>wexan-backup: 自動実行するパターンがないため、監視を終わります</source>
        <translation>wexan-backup: no pattern runs by itself, the watch ends</translation>
    </message>
    <message>
        <source>wexan-backup: %1。このパターンは自動では実行しません</source>
        <translation>wexan-backup: %1. This pattern does not run by itself</translation>
    </message>
    <message>
        <source>wexan-backup: 監視を始められません: %1</source>
        <translation>wexan-backup: cannot start watching: %1</translation>
    </message>
    <message>
        <source>wexan-backup: シグナル SIG%1 を受けたため、監視を終わります</source>
        <translation>wexan-backup: signal SIG%1 received, the watch ends</translation>
    </message>
    <message>
        <source>wexan-backup: パターン %1 (%2) を実行します (%3)</source>
        <extracomment>%1 the pattern&apos;s key, %2 its name, %3 why it runs now.</extracomment>
        <translation>wexan-backup: running pattern %1 (%2) (%3)</translation>
    </message>
    <message>
        <source>予定の時刻</source>
        <translation>its time has come</translation>
    </message>
    <message>
        <source>実行できなかった回</source>
        <translation>a run that was missed</translation>
    </message>
    <message>
        <source>ログイン</source>
        <translation>login</translation>
    </message>
    <message>
        <source>ドライブの接続</source>
        <translation>its drive was connected</translation>
    </message>
    <message>
        <source>ドライブの接続を待っていた回</source>
        <translation>a run that waited for its drive</translation>
    </message>
</context>
<context>
    <name>PatternDialog</name>
    <message>
        <source>パターン設定</source>
        <translation>Pattern Settings</translation>
    </message>
    <message>
        <source>名&#x3000;&#x3000;称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>コピー元</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>参照</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>コピー先</source>
        <translation>Backup</translation>
    </message>
    <message>
        <source>サブフォルダもコピーする</source>
        <translation>Include subfolders</translation>
    </message>
    <message>
        <source>更新されたファイルは上書きする</source>
        <translation>Overwrite changed files</translation>
    </message>
    <message>
        <source>削除されたファイルはコピー先からも削除する</source>
        <translation>Delete what the source no longer has</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1 を入力して下さい</source>
        <translation>Enter the %1</translation>
    </message>
    <message>
        <source>%1 を指定して下さい</source>
        <translation>Choose the %1 folder</translation>
    </message>
    <message>
        <source>%1 と %2 が同じです</source>
        <translation>The %1 and %2 folders are the same</translation>
    </message>
    <message>
        <source>%1場合、%2 には %3 のサブフォルダは指定できません</source>
        <extracomment>%1 the check box &quot;copy subfolders too&quot; as it reads, %2 and %3 the labels of the destination and the source folder.</extracomment>
        <translation>With &quot;%1&quot; ticked, the %2 folder cannot be a subfolder of the %3 folder</translation>
    </message>
    <message>
        <source>これ以上パターンを追加できません</source>
        <translation>No more patterns can be added</translation>
    </message>
    <message>
        <source>コピー元フォルダ</source>
        <translation>Source folder</translation>
    </message>
    <message>
        <source>参照ボタンで選ぶか、ファイルマネージャーからフォルダをドロップします</source>
        <translation>Choose it with the Browse button, or drop a folder from the file manager</translation>
    </message>
    <message>
        <source>コピー先フォルダ</source>
        <translation>Backup folder</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>コピー元フォルダを参照</source>
        <translation>Browse for the source folder</translation>
    </message>
    <message>
        <source>コピー先フォルダを参照</source>
        <translation>Browse for the backup folder</translation>
    </message>
</context>
<context>
    <name>PatternRows</name>
    <message>
        <source>前回 %1 %2</source>
        <translation>last %1 %2</translation>
    </message>
    <message>
        <source>次回 %1</source>
        <translation>next %1</translation>
    </message>
    <message>
        <source>ログイン時</source>
        <translation>at login</translation>
    </message>
    <message>
        <source>ドライブの接続時</source>
        <translation>when the drive is connected</translation>
    </message>
    <message>
        <source>自動実行の設定を読み取れません</source>
        <translation>automatic runs cannot be read</translation>
    </message>
    <message>
        <source>、</source>
        <extracomment>The parts of a row&apos;s text of its runs, joined.</extracomment>
        <translation>, </translation>
    </message>
    <message>
        <source>完了</source>
        <translation>completed</translation>
    </message>
    <message>
        <source>失敗あり</source>
        <translation>with failures</translation>
    </message>
    <message>
        <source>飛ばした</source>
        <translation>skipped</translation>
    </message>
    <message>
        <source>ドライブ未接続</source>
        <translation>drive not connected</translation>
    </message>
    <message>
        <source>実行できず</source>
        <translation>not run</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>stopped</translation>
    </message>
</context>
<context>
    <name>PrivateModule</name>
    <message>
        <source>実行ファイルの場所がわからないため、%1 を探せません (/proc/self/exe)</source>
        <translation>Cannot look for %1: the executable&apos;s place is not known (/proc/self/exe)</translation>
    </message>
    <message>
        <source>%1 が見つかりません (%2、%3)</source>
        <translation>%1 not found (%2, %3)</translation>
    </message>
    <message>
        <source>%1 を読み込めません: %2</source>
        <translation>Cannot load %1: %2</translation>
    </message>
    <message>
        <source>%1 は wexan-backup のモジュールではありません</source>
        <translation>%1 is not a module of wexan-backup</translation>
    </message>
    <message>
        <source>%1 は wexan-backup %2 のモジュールです (この実行ファイルは %3)</source>
        <translation>%1 is a module of wexan-backup %2 (this executable is %3)</translation>
    </message>
</context>
<context>
    <name>RestoreDialog</name>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source><byte value="xd"/>…ほか %1 個</source>
        <translation><byte value="xd"/>… and %1 more</translation>
    </message>
    <message>
        <source>履歴から復元</source>
        <translation>Restore from History</translation>
    </message>
    <message>
        <source>復元する時点</source>
        <translation>Point in time</translation>
    </message>
    <message>
        <source>その時点のファイル (チェックしたものを復元します)</source>
        <translation>Files at that point (the checked ones are restored)</translation>
    </message>
    <message>
        <source>名前</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>サイズ</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>更新日時</source>
        <translation>Modified</translation>
    </message>
    <message>
        <source>復元先</source>
        <translation>Restore to</translation>
    </message>
    <message>
        <source>参照</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>コピー元</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>復元</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>%1 の前</source>
        <translation>Before %1</translation>
    </message>
    <message>
        <source> (記録なし)</source>
        <translation> (no record)</translation>
    </message>
    <message>
        <source>履歴にはまだこのパターンの実行がありません</source>
        <translation>The history has no run of this pattern yet</translation>
    </message>
    <message>
        <source>%1-復元-%2</source>
        <translation>%1-restored-%2</translation>
    </message>
    <message>
        <source>注意: </source>
        <translation>Note: </translation>
    </message>
    <message>
        <source>復元する時点を選択して下さい</source>
        <translation>Select the point in time to restore</translation>
    </message>
    <message>
        <source>復元するファイルを選択して下さい</source>
        <translation>Check the files to restore</translation>
    </message>
    <message>
        <source>%1/%2 ファイル</source>
        <translation>%1/%2 files</translation>
    </message>
    <message>
        <source>復元を中止しました。%1 には途中までしか復元していません</source>
        <translation>The restore was stopped. %1 holds only part of the tree</translation>
    </message>
    <message>
        <source>。注意に書いた理由により、その時点のとおりとは限りません</source>
        <translation>. For the reasons in the note, it may not be exactly as it was then</translation>
    </message>
    <message>
        <source>その時点のファイル</source>
        <translation>Files at that point in time</translation>
    </message>
    <message>
        <source>チェックしたファイルとフォルダを復元します</source>
        <translation>The checked files and folders are restored</translation>
    </message>
    <message>
        <source>復元先フォルダ</source>
        <translation>Folder to restore into</translation>
    </message>
    <message>
        <source>復元の進み具合</source>
        <translation>Restore progress</translation>
    </message>
    <message>
        <source>復元先フォルダを参照</source>
        <translation>Browse for the folder to restore into</translation>
    </message>
    <message>
        <source>コピー元フォルダへ復元</source>
        <translation>Restore into the source folder</translation>
    </message>
</context>
<context>
    <name>RunJournal</name>
    <message>
        <source>はい</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>いいえ</source>
        <translation>No</translation>
    </message>
    <message>
        <source>[メッセージ] </source>
        <translation>[Message] </translation>
    </message>
</context>
<context>
    <name>RunNotice</name>
    <message>
        <source>失敗した項目: %1 件</source>
        <translation>Failed items: %1</translation>
    </message>
    <message>
        <source>バックアップは完了しましたが、失敗した項目があります</source>
        <translation>The backup completed, but some items failed</translation>
    </message>
    <message>
        <source>バックアップは完了しましたが、フォルダがないため飛ばしたパターンがあります</source>
        <translation>The backup completed, but patterns whose folder was missing were skipped</translation>
    </message>
    <message>
        <source>バックアップを実行できませんでした</source>
        <translation>The backup could not be run</translation>
    </message>
    <message>
        <source>バックアップを中止しました</source>
        <translation>The backup was aborted</translation>
    </message>
    <message>
        <source>削除する項目が上限を超えたため、バックアップを中止しました</source>
        <translation>The backup was stopped: more items to delete than the limit</translation>
    </message>
    <message>
        <source>wexan-backup: デスクトップに通知できません: </source>
        <translation>wexan-backup: cannot notify the desktop: </translation>
    </message>
    <message>
        <source>ログを開く</source>
        <translation>Open the log</translation>
    </message>
</context>
<context>
    <name>RunTexts</name>
    <message>
        <source>コピー元情報取得中</source>
        <translation>Reading the source</translation>
    </message>
    <message>
        <source>不要ファイル削除中</source>
        <translation>Deleting surplus files</translation>
    </message>
    <message>
        <source>不要フォルダ削除中</source>
        <translation>Deleting surplus folders</translation>
    </message>
    <message>
        <source>サブフォルダ タイムスタンプ整合中</source>
        <translation>Aligning subfolder times</translation>
    </message>
    <message>
        <source>ディスクへ書き込み中</source>
        <translation>Writing to the disk</translation>
    </message>
    <message>
        <source>更新: </source>
        <translation>Updated: </translation>
    </message>
    <message>
        <source>追加: </source>
        <translation>Added: </translation>
    </message>
    <message>
        <source>削除: </source>
        <translation>Deleted: </translation>
    </message>
    <message>
        <source>Folder削除: </source>
        <translation>Folder deleted: </translation>
    </message>
    <message>
        <source>読み取れないフォルダ: </source>
        <translation>Unreadable folder: </translation>
    </message>
    <message>
        <source>名前変更: </source>
        <translation>Renamed: </translation>
    </message>
    <message>
        <source>名前の衝突: %1 (%2 と大文字・小文字だけが違います)</source>
        <translation>Name clash: %1 (differs from %2 in letter case only)</translation>
    </message>
    <message>
        <source>コピー元から消えたファイル: </source>
        <translation>Gone from the source: </translation>
    </message>
    <message>
        <source>既に無いファイル: </source>
        <translation>File already gone: </translation>
    </message>
    <message>
        <source>既に無いフォルダ: </source>
        <translation>Folder already gone: </translation>
    </message>
    <message>
        <source>履歴へ移動: </source>
        <translation>Moved into the history: </translation>
    </message>
    <message>
        <source>Folder履歴へ移動: </source>
        <translation>Folder moved into the history: </translation>
    </message>
    <message>
        <source>古い履歴を削除: %1 件 (%2)</source>
        <translation>Old history deleted: %1 run folders (%2)</translation>
    </message>
    <message>
        <source>プレビュー: 何も変更せずに、実行したときのログを表示します</source>
        <translation>Preview: the log of a run, without changing anything</translation>
    </message>
    <message>
        <source>プレビューを終わりました: 何も変更していません</source>
        <translation>Preview finished: nothing was changed</translation>
    </message>
    <message>
        <source>コピーできませんでした: </source>
        <translation>Not copied: </translation>
    </message>
    <message>
        <source>名前を変更できませんでした: </source>
        <translation>Not renamed: </translation>
    </message>
    <message>
        <source>削除できませんでした: </source>
        <translation>Not deleted: </translation>
    </message>
    <message>
        <source>履歴へ移動できませんでした: </source>
        <translation>Not moved into the history: </translation>
    </message>
    <message>
        <source>日時を設定できませんでした: </source>
        <translation>Time not set: </translation>
    </message>
    <message>
        <source>ディスクへ書き込めませんでした: </source>
        <translation>Not written to the disk: </translation>
    </message>
    <message>
        <source>履歴の記録を書き込めませんでした: </source>
        <translation>History record not written: </translation>
    </message>
    <message>
        <source>失敗 %5 件、コピー %1 件 (%2)、削除 %3 件、履歴へ移動 %4 件、所要時間 %6</source>
        <translation>Failed %5, copied %1 (%2), deleted %3, moved into the history %4, took %6</translation>
    </message>
    <message>
        <source>実行するパターンを選択して下さい</source>
        <translation>Select the patterns to run</translation>
    </message>
    <message>
        <source> が存在しません</source>
        <translation> does not exist</translation>
    </message>
    <message>
        <source>。このパターンを飛ばして次へ進みます</source>
        <translation>. Skipping this pattern, going on with the next</translation>
    </message>
    <message>
        <source>コピーに失敗しました。処理を継続しますか？</source>
        <translation>Copying failed. Continue?</translation>
    </message>
    <message>
        <source>削除に失敗しました。処理を継続しますか？</source>
        <translation>Deleting failed. Continue?</translation>
    </message>
    <message>
        <source>完了しました</source>
        <translation>Completed</translation>
    </message>
    <message>
        <source>履歴への移動に失敗しました。処理を継続しますか？</source>
        <translation>Moving into the history failed. Continue?</translation>
    </message>
    <message>
        <source>履歴の記録の書き込みに失敗しました。処理を継続しますか？</source>
        <translation>Writing the history record failed. Continue?</translation>
    </message>
    <message>
        <source>フォルダの日時の設定に失敗しました。処理を継続しますか？</source>
        <translation>Setting the folder time failed. Continue?</translation>
    </message>
    <message>
        <source>ディスクへの書き込みに失敗しました。処理を継続しますか？</source>
        <translation>Writing to the disk failed. Continue?</translation>
    </message>
    <message>
        <source>%1 は %2 と同じか、その中にあるフォルダです。削除されたファイルはコピー先からも削除する場合、このパターンは実行できません</source>
        <translation>%1 is %2 or a folder inside it. With &quot;Delete what the source no longer has&quot; ticked, this pattern cannot be run</translation>
    </message>
    <message>
        <source>%2 は %1 のサブフォルダです。サブフォルダもコピーする場合、このパターンは実行できません</source>
        <translation>%2 is a subfolder of %1. With &quot;Include subfolders&quot; ticked, this pattern cannot be run</translation>
    </message>
    <message>
        <source>削除する項目が %1 件 (ファイル %2 件、フォルダ %3 件) あり、上限の %4 件を超えるため、%5 からは何も削除しませんでした</source>
        <translation>Items to delete: %1 (files %2, folders %3), more than the limit of %4, so nothing was deleted from %5</translation>
    </message>
    <message>
        <source>%1 のファイル %2 件のうち %3 件を削除 (履歴があれば履歴へ移動) します。コピー元のフォルダが正しいか確認して下さい。<byte value="xd"/>続行しますか？</source>
        <translation>%3 of the %2 files in %1 will be deleted (moved into the history, if there is one). Check that the source folder is the right one.<byte value="xd"/>Continue?</translation>
    </message>
    <message>
        <source>履歴フォルダ %1 は %2 と同じか、その中にあるフォルダです。このパターンは実行できません</source>
        <translation>The history folder %1 is %2 or a folder inside it. This pattern cannot be run</translation>
    </message>
    <message>
        <source>履歴フォルダ %1 は %2 と同じか、それを含むフォルダです。このパターンは実行できません</source>
        <translation>The history folder %1 is %2 or a folder that holds it. This pattern cannot be run</translation>
    </message>
    <message>
        <source>%1 は別の実行中のバックアップが使用しています。このパターンは実行できません</source>
        <translation>%1 is in use by another backup that is running. This pattern cannot be run</translation>
    </message>
    <message>
        <source>%1 を開けません: %2</source>
        <translation>Cannot open %1: %2</translation>
    </message>
    <message>
        <source>次のフォルダは読み取れなかったため、その中のファイルはバックアップされていません</source>
        <translation>These folders could not be read, so the files in them were not backed up</translation>
    </message>
    <message>
        <source>次の項目は失敗しました (%1)</source>
        <translation>These items failed (%1)</translation>
    </message>
    <message>
        <source>コピー %1 件</source>
        <translation>copies: %1</translation>
    </message>
    <message>
        <source>名前の変更 %1 件</source>
        <translation>renames: %1</translation>
    </message>
    <message>
        <source>削除 %1 件</source>
        <translation>deletions: %1</translation>
    </message>
    <message>
        <source>履歴への移動 %1 件</source>
        <translation>moves into the history: %1</translation>
    </message>
    <message>
        <source>フォルダの日時 %1 件</source>
        <translation>folder times: %1</translation>
    </message>
    <message>
        <source>ディスクへの書き込み %1 件</source>
        <translation>writes to the disk: %1</translation>
    </message>
    <message>
        <source>履歴の記録 %1 件</source>
        <translation>history records: %1</translation>
    </message>
    <message>
        <source>ほか %1 件</source>
        <translation>and %1 more</translation>
    </message>
    <message>
        <source>コピー先は大文字と小文字を区別しないため、次のファイルはコピーされていません</source>
        <translation>The destination does not tell upper from lower case, so these files were not copied</translation>
    </message>
    <message>
        <source>コピー元</source>
        <translation>source</translation>
    </message>
    <message>
        <source>コピー先</source>
        <translation>destination</translation>
    </message>
    <message>
        <source>履歴フォルダ</source>
        <translation>history folder</translation>
    </message>
    <message>
        <source>設定ファイルの %1 のパスは長すぎるか NUL 文字を含むため、途中までしか読み取れません。このパターンは実行できません: %2</source>
        <translation>The %1 path in the settings file is too long or holds a NUL character, so only its beginning can be read. This pattern cannot be run: %2</translation>
    </message>
    <message>
        <source>設定ファイルの %1 のパスに文字として読み取れないバイトがあります。このパターンは実行できません: %2</source>
        <translation>The %1 path in the settings file has bytes that do not read as characters. This pattern cannot be run: %2</translation>
    </message>
    <message>
        <source>設定ファイルの %1 のパスが相対パスです。絶対パスで指定して下さい。このパターンは実行できません: %2</source>
        <translation>The %1 path in the settings file is relative; give an absolute path. This pattern cannot be run: %2</translation>
    </message>
    <message>
        <source>、</source>
        <extracomment>Between two items of a list within a sentence: the counts of kFailureSummary&apos;s list, &quot;コピー 1 件、削除 2 件&quot;, or the runs a history holds.</extracomment>
        <translation>, </translation>
    </message>
    <message>
        <source>実行を中止しました (%1): %2</source>
        <translation>Run stopped (%1): %2</translation>
    </message>
    <message>
        <source>このキーのパターンはありません: %1</source>
        <translation>No pattern has this key: %1</translation>
    </message>
    <message>
        <source>%1 は %2 にあります</source>
        <translation>%1 is at %2</translation>
    </message>
    <message>
        <source>コピー先のドライブ %1 が接続されていません (%2)。このパターンを飛ばします</source>
        <translation>The destination&apos;s drive %1 is not connected (%2). This pattern is skipped</translation>
    </message>
    <message>
        <source>%2 にあるのはコピー先のドライブ %1 ではないため、書き込みません。このパターンを飛ばします</source>
        <translation>What is at %2 is not the destination&apos;s drive %1, so nothing is written there. This pattern is skipped</translation>
    </message>
</context>
<context>
    <name>ScheduleDialog</name>
    <message>
        <source>自動実行</source>
        <translation>Automatic Runs</translation>
    </message>
    <message>
        <source>予定</source>
        <translation>Schedule</translation>
    </message>
    <message>
        <source>しない</source>
        <translation>Never</translation>
    </message>
    <message>
        <source>一定の時間ごと</source>
        <translation>Every few hours</translation>
    </message>
    <message>
        <source>毎日</source>
        <translation>Every day</translation>
    </message>
    <message>
        <source>毎週</source>
        <translation>Every week</translation>
    </message>
    <message>
        <source>パターンを決まった時刻や間隔で自動的に実行します</source>
        <translation>Runs the pattern by itself at a set time or interval</translation>
    </message>
    <message>
        <source>間隔</source>
        <translation>Interval</translation>
    </message>
    <message>
        <source>間隔 (時間)</source>
        <translation>Interval (hours)</translation>
    </message>
    <message>
        <source>時間ごと</source>
        <translation>hours</translation>
    </message>
    <message>
        <source>時刻</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>曜日</source>
        <translation>Days</translation>
    </message>
    <message>
        <source>月</source>
        <translation>Mon</translation>
    </message>
    <message>
        <source>火</source>
        <translation>Tue</translation>
    </message>
    <message>
        <source>水</source>
        <translation>Wed</translation>
    </message>
    <message>
        <source>木</source>
        <translation>Thu</translation>
    </message>
    <message>
        <source>金</source>
        <translation>Fri</translation>
    </message>
    <message>
        <source>土</source>
        <translation>Sat</translation>
    </message>
    <message>
        <source>日</source>
        <translation>Sun</translation>
    </message>
    <message>
        <source>月曜日</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>火曜日</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>水曜日</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>木曜日</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>金曜日</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>土曜日</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>日曜日</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>ログインしたときにも実行する</source>
        <translation>Also run at login</translation>
    </message>
    <message>
        <source>コピー先のドライブが接続されたときにも実行する</source>
        <translation>Also run when the destination&apos;s drive is connected</translation>
    </message>
    <message>
        <source>実行できなかった回は次の機会に実行する</source>
        <translation>Make a missed run at the next chance</translation>
    </message>
    <message>
        <source>電源が切れていたりスリープしていたりして予定の時刻に実行できなかったとき</source>
        <translation>When the machine was off or asleep at the time of a run</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>曜日を選択して下さい</source>
        <translation>Choose the days</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>改行または「]」を含むセクション名は設定ファイルに保存できません</source>
        <translation>A section name holding a line break or &quot;]&quot; cannot be saved in the settings file</translation>
    </message>
    <message>
        <source>改行や「=」を含むキー名、「[」「;」「#」で始まるキー名は設定ファイルに保存できません</source>
        <translation>A key name holding a line break or &quot;=&quot;, or starting with &quot;[&quot;, &quot;;&quot; or &quot;#&quot;, cannot be saved in the settings file</translation>
    </message>
    <message>
        <source>UTF-8 で表せない文字を含む値は設定ファイルに保存できません</source>
        <translation>A value holding characters that UTF-8 cannot write cannot be saved in the settings file</translation>
    </message>
    <message>
        <source>改行を含む値は設定ファイルに保存できません</source>
        <translation>A value holding a line break cannot be saved in the settings file</translation>
    </message>
    <message>
        <source>%1 バイトを超える値は設定ファイルに保存できません (%2 バイト)</source>
        <translation>A value longer than %1 bytes cannot be saved in the settings file (%2 bytes)</translation>
    </message>
    <message>
        <source>通常のファイルではありません</source>
        <translation>Not a regular file</translation>
    </message>
    <message>
        <source>UTF-16 として正しく読めない設定ファイルには書き込めません: %1</source>
        <translation>Cannot write to a settings file that does not read as well-formed UTF-16: %1</translation>
    </message>
    <message>
        <source>設定ファイル %1 の %2 行目を読み取れません: %3</source>
        <translation>Cannot read line %2 of the settings file %1: %3</translation>
    </message>
</context>
<context>
    <name>WindowServices</name>
    <message>
        <source>設定ファイル %1 に書き込めませんでした</source>
        <translation>Could not write the settings file %1</translation>
    </message>
</context>
</TS>
