<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja_JP">
<context>
    <name>pellora::TAboutBox</name>
    <message>
        <source>バージョン情報</source>
        <translation>About Pellora</translation>
    </message>
</context>
<context>
    <name>pellora::TAddressJobDlg</name>
    <message>
        <source>「%1」 クエリ（?の後）の%2番目の数値</source>
        <translation>“%1”, number %2 in the query (after ?)</translation>
    </message>
    <message>
        <source>「%1」 ファイル名の%2番目の数値</source>
        <translation>“%1”, number %2 in the file name</translation>
    </message>
    <message>
        <source>「%1」 クエリ（?の後）の数値</source>
        <translation>“%1”, the number in the query (after ?)</translation>
    </message>
    <message>
        <source>「%1」 ファイル名の数値</source>
        <translation>“%1”, the number in the file name</translation>
    </message>
    <message>
        <source>%1（%2桁）</source>
        <translation>%1 (%2 digits)</translation>
    </message>
    <message>
        <source>始点が負の数になっています。</source>
        <translation>The start is a negative number.</translation>
    </message>
    <message>
        <source>終点が始点より小さくなっています。</source>
        <translation>The end is smaller than the start.</translation>
    </message>
    <message>
        <source>アドレスの数値は%1桁で書かれています。終点が%1桁を超えると、前のファイル名と重なります。</source>
        <translation>The address writes the number with %1 digits. An end of more than %1 digits would give names that clash with earlier files.</translation>
    </message>
    <message>
        <source>この範囲では作成できません。</source>
        <translation>No job can be made with this range.</translation>
    </message>
    <message>
        <source>始点: %1
終点: %2</source>
        <translation>Start: %1
End: %2</translation>
    </message>
    <message>
        <source>連番のファイルのうち1つのアドレスを入力してください。</source>
        <translation>Enter the address of one of the numbered files.</translation>
    </message>
    <message>
        <source>アドレスに改行文字またはNUL文字が含まれています。</source>
        <translation>The address contains a line break or a NUL character.</translation>
    </message>
    <message>
        <source>http:// または https:// で始まるアドレスを入力してください。</source>
        <translation>Enter an address that starts with http:// or https://.</translation>
    </message>
    <message>
        <source>アドレスにホスト名がありません。
http://ホスト名/フォルダ/ファイル名 の形で入力してください。</source>
        <translation>The address has no host name.
Enter it as http://host/folder/file-name.</translation>
    </message>
    <message>
        <source>アドレスのホスト名の後にファイル名がありません。</source>
        <translation>The address has no file name after the host name.</translation>
    </message>
    <message>
        <source>アドレスのファイル名にもクエリ（?の後）にも、連番にできる数値がありません。</source>
        <translation>Neither the file name nor the query (after ?) of the address has a number to count up.</translation>
    </message>
    <message>
        <source>このアドレスからは作成できません。</source>
        <translation>No job can be made from this address.</translation>
    </message>
    <message>
        <source>アドレスから作成</source>
        <translation>New Job from Address</translation>
    </message>
    <message>
        <source>カウントアップする数値</source>
        <translation>Number to count up</translation>
    </message>
    <message>
        <source>数値部分</source>
        <translation>Numbers</translation>
    </message>
    <message>
        <source>始点</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>終点</source>
        <translation>End</translation>
    </message>
    <message>
        <source>From（リモート）のファイル</source>
        <translation>From (remote) files</translation>
    </message>
    <message>
        <source>始点:</source>
        <translation>Start:</translation>
    </message>
    <message>
        <source>終点:</source>
        <translation>End:</translation>
    </message>
    <message>
        <source>To（ローカル）のファイル名:</source>
        <translation>To (local) file name:</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ファイルのアドレス(URL)</source>
        <translation>File address (URL)</translation>
    </message>
</context>
<context>
    <name>pellora::TForm_FromErrDlg</name>
    <message>
        <source>エラー - Fromのファイルが読み取れません</source>
        <translation>Error - a From file cannot be read</translation>
    </message>
    <message>
        <source>Fromのファイルが読み取れませんでした。ダウンロードを続行しますか？</source>
        <translation>A From file could not be read. Continue the download?</translation>
    </message>
    <message>
        <source>理由 : %1</source>
        <translation>Reason: %1</translation>
    </message>
    <message>
        <source>このファイルを飛ばして続行</source>
        <translation>Skip this file and continue</translation>
    </message>
    <message>
        <source>ダウンロードを中止</source>
        <translation>Stop the download</translation>
    </message>
    <message>
        <source>今後、エラーを無視する</source>
        <translation>Ignore further errors</translation>
    </message>
</context>
<context>
    <name>pellora::TForm_Main</name>
    <message>
        <source>削除しないで終了</source>
        <translation>Keep and Quit</translation>
    </message>
    <message>
        <source>削除して終了</source>
        <translation>Remove and Quit</translation>
    </message>
    <message>
        <source>%1の設定削除（アンインストール時専用）</source>
        <translation>Remove %1 settings (when uninstalling only)</translation>
    </message>
    <message>
        <source>%1の設定をレジストリ内から削除しますか？</source>
        <translation>Remove %1&apos;s settings file?</translation>
    </message>
    <message>
        <source>一旦削除したキーは元には戻せません。
本当に %1 以下のすべてのキーを削除していいですか？
（ここには、 %2 のユーザーデータなどが保存されています）</source>
        <translation>A removed settings file cannot be restored.
Really remove %1?
(It holds %2&apos;s settings and other user data.)</translation>
    </message>
    <message>
        <source>削除の確認</source>
        <translation>Confirm Removal</translation>
    </message>
    <message>
        <source>%1 は、もともと存在しませんでした。</source>
        <translation>%1 did not exist.</translation>
    </message>
    <message>
        <source>キーがありません</source>
        <translation>No Settings File</translation>
    </message>
    <message>
        <source>%1以下のキーの削除に失敗しました。</source>
        <translation>%1 could not be removed.</translation>
    </message>
    <message>
        <source>削除失敗</source>
        <translation>Removal Failed</translation>
    </message>
    <message>
        <source>削除完了</source>
        <translation>Removed</translation>
    </message>
    <message>
        <source>%1 以下のすべてのキーは削除されました。
サブキーが無くなったので、ついでに %2 も削除しました。</source>
        <translation>%1 has been removed.
As nothing else was left in it, the folder %2 has been removed too.</translation>
    </message>
    <message>
        <source>%1 以下のすべてのキーは削除されました。</source>
        <translation>%1 has been removed.</translation>
    </message>
</context>
<context>
    <name>pellora::TForm_Ope</name>
    <message>
        <source>ファイルのダウンロード中</source>
        <translation>Downloading Files</translation>
    </message>
    <message>
        <source>ヘッダ情報 :</source>
        <translation>Headers:</translation>
    </message>
    <message>
        <source>ファイルデータ :</source>
        <translation>File data:</translation>
    </message>
    <message>
        <source>強制終了</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>今のファイルが終わるのを待って止めます。すぐに止めるには「今すぐ中止」を押してください。</source>
        <translation>Stopping after the current file. Press “Stop Now” to stop at once.</translation>
    </message>
    <message>
        <source>今すぐ中止</source>
        <translation>Stop Now</translation>
    </message>
</context>
<context>
    <name>pellora::TForm_Option</name>
    <message>
        <source>オプション</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>ファイル関連</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>ネットワーク関連</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>送信文字列</source>
        <translation>Request Headers</translation>
    </message>
    <message>
        <source>転送</source>
        <translation>Transfer</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>From と To で、ファイル名を連動させる</source>
        <translation>Link the file names of From and To</translation>
    </message>
    <message>
        <source>From と To で、数値の範囲を連動させる</source>
        <translation>Link the number ranges of From and To</translation>
    </message>
    <message>
        <source>ディレクトリ名の最後に自動的にスラッシュを付加する</source>
        <translation>Add a slash at the end of directory names</translation>
    </message>
    <message>
        <source>保存先にファイルがあるものはダウンロードしない</source>
        <translation>Skip files that already exist at the destination</translation>
    </message>
    <message>
        <source>From（リモート）のファイルが存在しないときの動作</source>
        <translation>When a From (remote) file does not exist</translation>
    </message>
    <message>
        <source>警告の表示</source>
        <translation>Show a warning</translation>
    </message>
    <message>
        <source>To（ローカル）ファイルの数値をつめる</source>
        <translation>Close the gaps in To (local) file numbers</translation>
    </message>
    <message>
        <source>サーバから返されたエラーメッセージをToに保存</source>
        <translation>Save the server&apos;s error page as the To file</translation>
    </message>
    <message>
        <source>存在しない番号への応答と同じもの（代替ページ）は保存しない</source>
        <translation>Skip placeholder pages (the same reply as for a missing number)</translation>
    </message>
    <message>
        <source>開始前に存在しない番号を 1 回要求し、同じ内容の応答は存在しないファイルとして数えます。同じ内容のファイルが本当に並んでいるときは外してください。</source>
        <translation>Before the run, one number that cannot exist is requested; replies with the same content count as missing files. Clear this when identical files really follow each other.</translation>
    </message>
    <message>
        <source>自動（ロケールに従う）</source>
        <translation>Automatic (from the locale)</translation>
    </message>
    <message>
        <source>日本語</source>
        <translation>日本語 (Japanese)</translation>
    </message>
    <message>
        <source>言語</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>次回の起動から有効になります。</source>
        <translation>Takes effect at the next start.</translation>
    </message>
    <message>
        <source>ﾃﾞﾌｫﾙﾄは10000（10秒）です。あまり長くしないでください。</source>
        <translation>The default is 10000 (10 seconds). Do not make it much longer.</translation>
    </message>
    <message>
        <source>Proxyサーバを経由する</source>
        <translation>Use a proxy server</translation>
    </message>
    <message>
        <source>ﾃﾞﾌｫﾙﾄは8080</source>
        <translation>The default is 8080</translation>
    </message>
    <message>
        <source>User認証が必要（BASIC認証のみ対応）</source>
        <translation>User authentication required (Basic only)</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>https で、システムの認証局に加えて信頼する認証局の証明書（PEM形式）</source>
        <translation>For https: certificates of authorities to trust besides the system ones (PEM)</translation>
    </message>
    <message>
        <source>参照...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>ブラウザが書き出す形式（タブ区切り）のCookieファイル。ダウンロードの開始時に読み込みます（書き込みはしません）</source>
        <translation>A cookie file in the tab-separated format browsers export. Read when a download starts (never written).</translation>
    </message>
    <message>
        <source>同時接続数が 1 のときも http の接続を次のファイルに使う</source>
        <translation>Keep http connections open between files with 1 connection too</translation>
    </message>
    <message>
        <source>ﾃﾞﾌｫﾙﾄはオフ（1 ファイルごとに接続します）。https と、同時接続数が 2 以上のときは、いつも接続を使い続けます。</source>
        <translation>Off by default (one connection per file). With https, or with 2 or more connections, connections are always reused.</translation>
    </message>
    <message>
        <source>ポート</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>パスワード</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>タイムアウト </source>
        <translation>Time-out </translation>
    </message>
    <message>
        <source>ミリ秒</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>受信速度の上限 (KiB/秒、0 は無制限)</source>
        <translation>Download speed limit (KiB/s, 0 for none)</translation>
    </message>
    <message>
        <source>信頼する認証局の証明書ファイル（https）</source>
        <translation>Trusted certificate authorities file (https)</translation>
    </message>
    <message>
        <source>Cookieファイル</source>
        <translation>Cookie file</translation>
    </message>
    <message>
        <source>デフォルトに戻す</source>
        <translation>Restore Defaults</translation>
    </message>
    <message>
        <source>ﾃﾞﾌｫﾙﾄは0。接続エラー、タイムアウト、5xx と 429 の応答のときに取り直します。サーバが待ち時間を指定したときはそれに従います（最長 5 分）。</source>
        <translation>The default is 0. Retries after connection errors, time-outs and 5xx or 429 replies, waiting as long as the server asks (up to 5 minutes).</translation>
    </message>
    <message>
        <source>ﾃﾞﾌｫﾙﾄは0（最後まで続けます）</source>
        <translation>The default is 0 (go on to the end)</translation>
    </message>
    <message>
        <source>ﾃﾞﾌｫﾙﾄは0（待たずに次を要求します）</source>
        <translation>The default is 0 (ask for the next at once)</translation>
    </message>
    <message>
        <source>同時接続数</source>
        <translation>Connections</translation>
    </message>
    <message>
        <source>2 以上にすると、サーバの負荷が大きくなります。</source>
        <translation>More than 1 puts more load on the server.</translation>
    </message>
    <message>
        <source>再試行の回数</source>
        <translation>Retries</translation>
    </message>
    <message>
        <source>待ち時間は 1 秒から倍々に延びます（最長 60 秒）。</source>
        <translation>The wait starts at 1 second and doubles (up to 60 seconds).</translation>
    </message>
    <message>
        <source>連続して存在しないファイルがこの数になったら終了（0:しない）</source>
        <translation>Stop after this many missing files in a row (0: never)</translation>
    </message>
    <message>
        <source>リクエストの間隔 (ミリ秒)</source>
        <translation>Interval between requests (ms)</translation>
    </message>
    <message>
        <source>ﾃﾞﾌｫﾙﾄは1（1つずつ順に取得します）。HTTP/1.x では、17 以上にしても同時に張る接続は 16 までです。</source>
        <translation>The default is 1 (one file after another). Over HTTP/1.x no more than 16 connections are open at once, even with 17 or more.</translation>
    </message>
    <message>
        <source>HTTP/2 を使う（https）</source>
        <translation>Use HTTP/2 (https)</translation>
    </message>
    <message>
        <source>ﾃﾞﾌｫﾙﾄはオン。https のサーバに HTTP/2 を申し出ます。受け入れたサーバからは、ファイルを 1 つの接続の中のストリームとして受け取ります。オフにすると、これまでどおり HTTP/1.x で接続します。</source>
        <translation>On by default. https servers are offered HTTP/2; from a server that takes it, the files arrive as streams of one connection. When off, HTTP/1.x is used as before.</translation>
    </message>
    <message>
        <source>HTTP/2 では、1 つの接続で同時に受け取るファイルの数です。</source>
        <translation>Over HTTP/2: files received at once as streams of one connection.</translation>
    </message>
    <message>
        <source>HTTP/1.x では、ファイルごとに接続します（同時に最大 16）。</source>
        <translation>Over HTTP/1.x: one connection per file, at most 16 at once.</translation>
    </message>
</context>
<context>
    <name>pellora::TMainForm</name>
    <message>
        <source>数値が入る部分は、&quot;?&quot;または&quot;*&quot;で入力します。</source>
        <translation>Write the part that holds the number as &quot;?&quot; or &quot;*&quot;.</translation>
    </message>
    <message>
        <source>「無制限」に設定すると、階層化されません。</source>
        <translation>With “Unlimited”, no subfolders are made.</translation>
    </message>
    <message>
        <source>他の部分に設定した数値などにより、設定できる範囲が制限されます。</source>
        <translation>The range allowed depends on the numbers set elsewhere.</translation>
    </message>
    <message>
        <source>数値部分</source>
        <translation>Numbers</translation>
    </message>
    <message>
        <source>始点</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>終点</source>
        <translation>End</translation>
    </message>
    <message>
        <source>各フォルダの最大ファイル数</source>
        <translation>Max files per folder</translation>
    </message>
    <message>
        <source>階層の深さ</source>
        <translation>Folder depth</translation>
    </message>
    <message>
        <source>ファイル名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>From（リモート）</source>
        <translation>From (remote)</translation>
    </message>
    <message>
        <source>To（ローカル）</source>
        <translation>To (local)</translation>
    </message>
    <message>
        <source>ダウンロード開始(&amp;D)</source>
        <translation>Start &amp;Download</translation>
    </message>
    <message>
        <source>リストからDL(&amp;L)...</source>
        <translation>DL from &amp;List...</translation>
    </message>
    <message>
        <source>From（リモート）のファイル</source>
        <translation>From (remote) files</translation>
    </message>
    <message>
        <source>To（ローカル）のファイル</source>
        <translation>To (local) files</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>アドレスから作成(&amp;A)...</source>
        <translation>New from &amp;Address...</translation>
    </message>
    <message>
        <source>開く(&amp;O)...</source>
        <translation>&amp;Open...</translation>
    </message>
    <message>
        <source>現在の設定を保存(&amp;S)...</source>
        <translation>&amp;Save Current Settings...</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>設定(&amp;S)</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>オプション設定(&amp;O)...</source>
        <translation>&amp;Options...</translation>
    </message>
    <message>
        <source>ダウンロード(&amp;O)</source>
        <translation>D&amp;ownload</translation>
    </message>
    <message>
        <source>連番ダウンロード開始(&amp;D)</source>
        <translation>Start &amp;Download</translation>
    </message>
    <message>
        <source>リストからダウンロード(&amp;L)...</source>
        <translation>Download from &amp;List...</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>HTMLヘルプ(&amp;H)</source>
        <translation>HTML &amp;Help</translation>
    </message>
    <message>
        <source>バージョン情報(&amp;A)...</source>
        <translation>&amp;About Pellora...</translation>
    </message>
    <message>
        <source>自動設定...</source>
        <translation>Fill In...</translation>
    </message>
    <message>
        <source>ファイルのアドレスが入力されています。
このアドレスから基本ディレクトリ、ファイル名、数値部分を設定します。</source>
        <translation>A file address has been entered.
Sets the base directory, file name and numbers from it.</translation>
    </message>
    <message>
        <source>終点を調べる...</source>
        <translation>Find End...</translation>
    </message>
    <message>
        <source>始点から数回の小さなリクエストで、サーバにあるファイルの終点を調べます。</source>
        <translation>Finds the last file on the server with a few small requests from the start.</translation>
    </message>
    <message>
        <source>基本ディレクトリ(URL)</source>
        <translation>Base directory (URL)</translation>
    </message>
    <message>
        <source>ﾌｫﾙﾀﾞを参照します</source>
        <translation>Browse for a folder</translation>
    </message>
    <message>
        <source>新規</source>
        <translation>New</translation>
    </message>
    <message>
        <source>基本フォルダ&#x3000;</source>
        <translation>Base folder</translation>
    </message>
    <message>
        <source>始点:</source>
        <translation>Start:</translation>
    </message>
    <message>
        <source>終点:</source>
        <translation>End:</translation>
    </message>
    <message>
        <source>ヘルプ</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>ヘルプのページが見つかりません。
%1

Pelloraを入れ直してください。</source>
        <translation>The help page cannot be found.
%1

Please reinstall Pellora.</translation>
    </message>
    <message>
        <source>ヘルプを開けませんでした。
%1

%2</source>
        <translation>The help could not be opened.
%1

%2</translation>
    </message>
    <message>
        <source>Toの基本フォルダを選択してください</source>
        <translation>Choose the base folder of To</translation>
    </message>
    <message>
        <source>初期設定中</source>
        <translation>Starting...</translation>
    </message>
    <message>
        <source>整数エラー</source>
        <translation>Integer Error</translation>
    </message>
    <message>
        <source>%1

Fromの始点を %2、終点を %3 に設定しますか？</source>
        <translation>%1

Set the From start to %2 and the end to %3?</translation>
    </message>
</context>
<context>
    <name>pellora::TOKBottomDlg</name>
    <message>
        <source>新規ﾌｫﾙﾀﾞ作成</source>
        <translation>New Folder</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>&quot;%1&quot;の下に作成</source>
        <translation>Create in &quot;%1&quot;</translation>
    </message>
    <message>
        <source>先に基本フォルダを指定してください。</source>
        <translation>Set the base folder first.</translation>
    </message>
</context>
<context>
    <name>pellora::TProbeDlg</name>
    <message>
        <source>－</source>
        <translation>-</translation>
    </message>
    <message>
        <source>終点を調べています</source>
        <translation>Finding the End</translation>
    </message>
    <message>
        <source>始点 : %1</source>
        <translation>Start: %1</translation>
    </message>
    <message>
        <source>接続しています...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>リクエスト : %1 回
ファイルあり : %2
ファイルなし : %3
確認中 : %4</source>
        <translation>Requests: %1
Found: %2
Missing: %3
Checking: %4</translation>
    </message>
    <message>
        <source>中止しています...</source>
        <translation>Stopping...</translation>
    </message>
</context>
<context>
    <name>pellora::TRetryNote</name>
    <message>
        <source>（再試行 %1/%2、%3 秒後）</source>
        <translation>(retry %1/%2 in %3 s)</translation>
    </message>
    <message>
        <source>（%1 を再試行 %2/%3、%4 秒後）</source>
        <translation>(retry of %1 %2/%3 in %4 s)</translation>
    </message>
</context>
<context>
    <name>pellora::TSettingsFileMessages</name>
    <message>
        <source>設定ファイル</source>
        <translation>Job File</translation>
    </message>
</context>
<context>
    <name>pellora::TShell</name>
    <message>
        <source>Pellora用設定ファイル(*.pel) (*.pel)</source>
        <translation>Pellora job files (*.pel) (*.pel)</translation>
    </message>
    <message>
        <source>全てのファイル(*.*) (*)</source>
        <translation>All files (*.*) (*)</translation>
    </message>
    <message>
        <source>認証局の証明書ファイル</source>
        <translation>Certificate Authorities File</translation>
    </message>
    <message>
        <source>証明書ファイル(*.pem *.crt *.cer);;全てのファイル(*)</source>
        <translation>Certificate files (*.pem *.crt *.cer);;All files (*)</translation>
    </message>
    <message>
        <source>Cookieファイル</source>
        <translation>Cookie file</translation>
    </message>
    <message>
        <source>Cookieファイル(*.txt);;全てのファイル(*)</source>
        <translation>Cookie files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>ページを開くプログラム（xdg-open）が見つかりません。</source>
        <translation>The program that opens pages (xdg-open) was not found.</translation>
    </message>
    <message>
        <source>xdg-open がページを開けませんでした。既定のブラウザが設定されているか確認してください。</source>
        <translation>xdg-open could not open the page. Check that a default web browser is set.</translation>
    </message>
</context>
<context>
    <name>purgekey</name>
    <message>
        <source>レジストリの削除</source>
        <translation>Remove Settings</translation>
    </message>
</context>
</TS>
