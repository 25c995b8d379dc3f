<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>AdvancedDialog</name>
    <message>
        <source>詳細設定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>除外するパターン（1行に1つ）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴フォルダ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>参照</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>解除</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>保存日数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>日（0 はすべて保存）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 には コピー元 かそのサブフォルダは指定できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 と コピー先 が同じです</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 には コピー先 を含むフォルダは指定できません</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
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

--run、--list、--history、--restore、--help のオプション:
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
  128+N  シグナル N で中断した (Ctrl-C では 130、SIGTERM では 143)

設定ファイル: インストールしたコピー (/usr の下やインストール先のフォルダ) と、
書き込めないフォルダにあって隣に設定ファイルがない実行ファイルは
$XDG_CONFIG_HOME/wexan-backup/wexan-backup.ini
(既定は ~/.config/wexan-backup/wexan-backup.ini)、ほかは実行ファイルの隣の
実行ファイル名.ini を使います。
</source>
        <extracomment>The text of --help. The column of the descriptions is at character 36 and 28; keep the lines within 80 characters.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>プレビュー (--dry-run): 何も変更せずに、実行したときのログを表示します</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>プレビューを終わりました (--dry-run): 何も変更していません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--on-error が 2 回以上指定されています</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--on-error には stop か continue を指定して下さい: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--settings が 2 回以上指定されています</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--settings に設定ファイルを指定して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--jobs が 2 回以上指定されています</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--jobs には 1 から %1 までの整数を指定して下さい: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--before が 2 回以上指定されています</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--before に実行 (履歴の実行フォルダの名前) を指定して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--to が 2 回以上指定されています</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--to に復元先のフォルダを指定して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--max-delete が 2 回以上指定されています</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--max-delete には 0 以上の整数を指定して下さい: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不明なオプションです: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>値を取らないオプションです: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>値がありません: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 にパターンのキーを指定して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--history に指定できるキーは 1 つです: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--restore には --before で実行を指定して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--restore には --to で復元先のフォルダを指定して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--list か --run を指定して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 と %2 は同時に指定できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 は %2 と一緒に指定できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 にキーは指定できません: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--all とキーは同時に指定できません: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>実行するパターンのキーか --all を指定して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>詳しくは wexan-backup --help を参照して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>設定ファイルを読み取れません: %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>設定ファイルがファイルではありません: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  この実行で使う設定ファイル: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>キーが 2 回以上指定されています: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>このキーのパターンはありません: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>シグナル SIG%1 を受けたため中断しました</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> → はい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> → いいえ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wexan-backup: ウィンドウを開けません: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Common</name>
    <message>
        <source>%1 バイト</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileSystem</name>
    <message>
        <source>別のファイルシステムがマウントされているため削除しません: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>別のファイルシステムがマウントされているため履歴へ移動しません: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryCommands</name>
    <message>
        <source>記録のない実行 (以前の版の実行。追加されたファイルを区別できません): %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PATH はパターンのフォルダからの相対パスで指定して下さい: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>その時点にはありません: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>その時点のファイルを調べています</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>復元中 %1/%2 (%3/%4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>次のファイルは復元できませんでした</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 個のファイル (%2) を %3 に復元しました</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>。上の理由により、その時点のとおりとは限りません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>シグナル SIG%1 を受けたため中断しました。%2 には途中までしか復元していません</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryRestore</name>
    <message>
        <source>このキーのパターンはありません: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>このパターンには履歴フォルダがありません: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴にその実行はありません: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>。履歴にある実行: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>。履歴にはこのパターンの実行がありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 は実行中のバックアップが使用しています。終わってから復元して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 の実行には記録がないため (以前の版の実行)、その実行が追加したファイルを区別できません。その実行の履歴はすべて戻しました</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 の実行で履歴へ移動した %2 が履歴にありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 の実行の記録に読み取れない行があります: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 の実行の記録の最後の行が途中で切れています (その実行は中断されたようです)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 の実行の記録を読み取れません: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 がその時点でフォルダだったかどうか分かりません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>復元先のフォルダを指定して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>復元先のフォルダは絶対パスで指定して下さい: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 はコピー先 %2 と同じか、その中にあるフォルダです。そこへは復元できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 は履歴フォルダ %2 と同じか、その中にあるフォルダです。そこへは復元できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 はコピー元です。コピー元へは復元できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 はコピー元 %2 の中にあるフォルダです。そこへは復元できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 はフォルダではありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 は空のフォルダではありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>復元の途中で消えたファイル: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainForm</name>
    <message>
        <source>この実行では以降も同じように処理する</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>実行を中止しました</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>パターンリスト</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>追加</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>修正</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>削除</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>実行</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>実行ログのフォルダを開く(&amp;L)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>パターン(&amp;P)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>追加(&amp;A)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>修正(&amp;U)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>削除(&amp;D)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>詳細設定(&amp;S)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴から復元(&amp;R)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>実行(&amp;E)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>プレビュー(&amp;V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>停止(&amp;T)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>バージョン情報(&amp;A)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>バックアップを実行中です。処理を中止して終了しますか？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>修正するパターンを選択して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>修正するパターンを1つだけ選択して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>削除するパターンを選択して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>削除するパターンを1つだけ選択して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[%1] を削除します</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 を作成できませんでした</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 を開けませんでした</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 のバージョン情報</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1%  %2 / %3  %4 / %5 件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  残り %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PatternDialog</name>
    <message>
        <source>パターン設定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>名&#x3000;&#x3000;称</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>コピー元</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>参照</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>コピー先</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>サブフォルダもコピーする</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新されたファイルは上書きする</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>削除されたファイルはコピー先からも削除する</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 を入力して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 を指定して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 と %2 が同じです</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1場合、%2 には %3 のサブフォルダは指定できません</source>
        <extracomment>%1 the check box &quot;copy subfolders too&quot; as it reads, %2 and %3 the labels of the destination and the source folder.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>これ以上パターンを追加できません</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PrivateModule</name>
    <message>
        <source>実行ファイルの場所がわからないため、%1 を探せません (/proc/self/exe)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 が見つかりません (%2、%3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 を読み込めません: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 は wexan-backup のモジュールではありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 は wexan-backup %2 のモジュールです (この実行ファイルは %3)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RestoreDialog</name>
    <message>
        <source>閉じる</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>中止</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source><byte value="xd"/>…ほか %1 個</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴から復元</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>復元する時点</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>その時点のファイル (チェックしたものを復元します)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>名前</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>サイズ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新日時</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>復元先</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>参照</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>コピー元</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>復元</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 の前</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (記録なし)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴にはまだこのパターンの実行がありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1-復元-%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>注意: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>復元する時点を選択して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>復元するファイルを選択して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>コピー元 %1 に、その時点のファイルを復元します。置き換えるファイルはありません。よろしいですか？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>コピー元 %1 の次の %2 個のファイルを、その時点のものに置き換えます。よろしいですか？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1/%2 ファイル</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>次のファイルは復元できませんでした</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>復元を中止しました。%1 には途中までしか復元していません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 個のファイル (%2) を %3 に復元しました</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>。%1 個のファイルはその時点のままでした</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>。注意に書いた理由により、その時点のとおりとは限りません</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RunJournal</name>
    <message>
        <source>はい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>いいえ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[メッセージ] </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RunNotice</name>
    <message>
        <source>失敗した項目: %1 件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>バックアップは完了しましたが、失敗した項目があります</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>バックアップは完了しましたが、フォルダがないため飛ばしたパターンがあります</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>バックアップを実行できませんでした</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>バックアップを中止しました</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>削除する項目が上限を超えたため、バックアップを中止しました</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wexan-backup: デスクトップに通知できません: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RunTexts</name>
    <message>
        <source>コピー元情報取得中</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不要ファイル削除中</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不要フォルダ削除中</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>サブフォルダ タイムスタンプ整合中</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ディスクへ書き込み中</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>追加: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>削除: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder削除: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>読み取れないフォルダ: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>名前変更: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>名前の衝突: %1 (%2 と大文字・小文字だけが違います)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>コピー元から消えたファイル: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>既に無いファイル: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>既に無いフォルダ: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴へ移動: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder履歴へ移動: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>古い履歴を削除: %1 件 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>プレビュー: 何も変更せずに、実行したときのログを表示します</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>プレビューを終わりました: 何も変更していません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>コピーできませんでした: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>名前を変更できませんでした: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>削除できませんでした: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴へ移動できませんでした: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>日時を設定できませんでした: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ディスクへ書き込めませんでした: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴の記録を書き込めませんでした: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>失敗 %5 件、コピー %1 件 (%2)、削除 %3 件、履歴へ移動 %4 件、所要時間 %6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>実行するパターンを選択して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> が存在しません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>。このパターンを飛ばして次へ進みます</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>コピーに失敗しました。処理を継続しますか？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>削除に失敗しました。処理を継続しますか？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>完了しました</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴への移動に失敗しました。処理を継続しますか？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴の記録の書き込みに失敗しました。処理を継続しますか？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>フォルダの日時の設定に失敗しました。処理を継続しますか？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ディスクへの書き込みに失敗しました。処理を継続しますか？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 は %2 と同じか、その中にあるフォルダです。削除されたファイルはコピー先からも削除する場合、このパターンは実行できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%2 は %1 のサブフォルダです。サブフォルダもコピーする場合、このパターンは実行できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>削除する項目が %1 件 (ファイル %2 件、フォルダ %3 件) あり、上限の %4 件を超えるため、%5 からは何も削除しませんでした</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 のファイル %2 件のうち %3 件を削除 (履歴があれば履歴へ移動) します。コピー元のフォルダが正しいか確認して下さい。<byte value="xd"/>続行しますか？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴フォルダ %1 は %2 と同じか、その中にあるフォルダです。このパターンは実行できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴フォルダ %1 は %2 と同じか、それを含むフォルダです。このパターンは実行できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 は別の実行中のバックアップが使用しています。このパターンは実行できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 を開けません: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>次のフォルダは読み取れなかったため、その中のファイルはバックアップされていません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>次の項目は失敗しました (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>コピー %1 件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>名前の変更 %1 件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>削除 %1 件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴への移動 %1 件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>フォルダの日時 %1 件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ディスクへの書き込み %1 件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴の記録 %1 件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ほか %1 件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>コピー先は大文字と小文字を区別しないため、次のファイルはコピーされていません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>コピー元</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>コピー先</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>履歴フォルダ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>設定ファイルの %1 のパスは長すぎるか NUL 文字を含むため、途中までしか読み取れません。このパターンは実行できません: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>設定ファイルの %1 のパスに文字として読み取れないバイトがあります。このパターンは実行できません: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>設定ファイルの %1 のパスが相対パスです。絶対パスで指定して下さい。このパターンは実行できません: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>改行または「]」を含むセクション名は設定ファイルに保存できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>改行や「=」を含むキー名、「[」「;」「#」で始まるキー名は設定ファイルに保存できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UTF-8 で表せない文字を含む値は設定ファイルに保存できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>改行を含む値は設定ファイルに保存できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 バイトを超える値は設定ファイルに保存できません (%2 バイト)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通常のファイルではありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UTF-16 として正しく読めない設定ファイルには書き込めません: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WindowServices</name>
    <message>
        <source>設定ファイル %1 に書き込めませんでした</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
