<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>About</name>
    <message>
        <source>Copyright (C) Quelvar Corporation. All rights reserved.</source>
        <translation>(C) Quelvar Corporation. 著作権所有。</translation>
    </message>
    <message>
        <source>Unauthorised copying is prohibited.</source>
        <translation>無断複製を禁じます。</translation>
    </message>
</context>
<context>
    <name>AboutBox</name>
    <message>
        <source>About Orvix-2889</source>
        <translation>Orvix-2889 のバージョン情報</translation>
    </message>
    <message>
        <source>Benchmarking methodology for LAN switching devices (RFC 2889)</source>
        <translation>LAN スイッチング機器のベンチマーク手法 (RFC 2889)</translation>
    </message>
    <message>
        <source>Copyright © Quelvar Corporation. All rights reserved.</source>
        <translation>© Quelvar Corporation. 著作権所有。</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>モデル：</translation>
    </message>
    <message>
        <source>S/N:</source>
        <translation>シリアル番号：</translation>
    </message>
    <message>
        <source>MAC:</source>
        <translation>MAC：</translation>
    </message>
    <message>
        <source>Hardware version:</source>
        <translation>ハードウェアバージョン：</translation>
    </message>
    <message>
        <source>Firmware version:</source>
        <translation>ファームウェアバージョン：</translation>
    </message>
    <message>
        <source>API version:</source>
        <translation>API バージョン：</translation>
    </message>
    <message>
        <source>Manufacture date:</source>
        <translation>製造日：</translation>
    </message>
</context>
<context>
    <name>Artwork</name>
    <message>
        <source>Error Filtering</source>
        <translation>エラーフィルタリング</translation>
    </message>
    <message>
        <source>filtered</source>
        <translation>フィルタ済</translation>
    </message>
    <message>
        <source>Forwarding</source>
        <translation>転送</translation>
    </message>
    <message>
        <source>Broadcast Forwarding</source>
        <translation>ブロードキャスト転送</translation>
    </message>
    <message>
        <source>Broadcast Latency</source>
        <translation>ブロードキャスト遅延</translation>
    </message>
    <message>
        <source>Forward Pressure</source>
        <translation>転送プレッシャー</translation>
    </message>
    <message>
        <source>gap 88 bit</source>
        <translation>ギャップ 88 ビット</translation>
    </message>
    <message>
        <source>load</source>
        <translation>負荷</translation>
    </message>
    <message>
        <source>Address Learning</source>
        <translation>アドレス学習</translation>
    </message>
    <message>
        <source>learning</source>
        <translation>学習中</translation>
    </message>
    <message>
        <source>Address Caching</source>
        <translation>アドレスキャッシング</translation>
    </message>
    <message>
        <source>capacity</source>
        <translation>容量</translation>
    </message>
    <message>
        <source>Congestion Control</source>
        <translation>輻輳制御</translation>
    </message>
    <message>
        <source>congested</source>
        <translation>輻輳</translation>
    </message>
    <message>
        <source>Switch benchmark suite · RFC 2889</source>
        <translation>スイッチベンチマークスイート · RFC 2889</translation>
    </message>
    <message>
        <source>Chassis Edition</source>
        <translation>シャーシ版</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>実行</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
</context>
<context>
    <name>ConnectServer</name>
    <message>
        <source>Connect to ZyServer</source>
        <translation>ZyServer に接続</translation>
    </message>
    <message>
        <source>Localhost</source>
        <translation>ローカルホスト</translation>
    </message>
    <message>
        <source>Remote Host</source>
        <translation>リモートホスト</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>接続</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
</context>
<context>
    <name>CustomFrameSize</name>
    <message>
        <source>
( 60 ~ 2036 )</source>
        <translation>
( 60 ～ 2036 )</translation>
    </message>
</context>
<context>
    <name>FrameSetup</name>
    <message>
        <source>Enable VLAN</source>
        <translation>VLAN を有効にする</translation>
    </message>
</context>
<context>
    <name>InfoGrid</name>
    <message>
        <source>S/N</source>
        <translation>シリアル番号</translation>
    </message>
</context>
<context>
    <name>LearningModes</name>
    <message>
        <source>Never</source>
        <translation>なし</translation>
    </message>
    <message>
        <source>Once</source>
        <translation>1 回</translation>
    </message>
    <message>
        <source>Every Trial</source>
        <translation>毎試行</translation>
    </message>
</context>
<context>
    <name>LogWindow</name>
    <message>
        <source>Log</source>
        <translation>ログ</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>StopCounter</source>
        <translation>カウンター停止</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>接続処理中</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>Currently choosen configuration file does not support for Orvix-2889 v1.0b016!</source>
        <translation>選択した設定ファイルは Orvix-2889 v1.0b016 では使用できません！</translation>
    </message>
    <message>
        <source>Excel Files (*.xlsx);;All Files (*)</source>
        <translation>Excel ファイル (*.xlsx);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>The report could not be saved.
%1</source>
        <translation>レポートを保存できませんでした。
%1</translation>
    </message>
    <message>
        <source>Sure to set default?</source>
        <translation>既定値に戻しますか？</translation>
    </message>
    <message>
        <source>The report could not be written.
%1</source>
        <translation>レポートを書き込めませんでした。
%1</translation>
    </message>
    <message>
        <source>--&gt; This config file is not well formed !</source>
        <translation>--&gt; この設定ファイルは形式が正しくありません！</translation>
    </message>
    <message>
        <source>--&gt; Can&apos;t find the config file !</source>
        <translation>--&gt; 設定ファイルが見つかりません！</translation>
    </message>
    <message>
        <source>XML   Files(*.xml)</source>
        <translation>XML ファイル(*.xml)</translation>
    </message>
    <message>
        <source>XML Files (*.xml);;All Files (*)</source>
        <translation>XML ファイル (*.xml);;すべてのファイル (*)</translation>
    </message>
</context>
<context>
    <name>ModuleInfo</name>
    <message>
        <source>Slot No.</source>
        <translation>スロット番号</translation>
    </message>
    <message>
        <source>Module Name</source>
        <translation>モジュール名</translation>
    </message>
    <message>
        <source>Firmware Ver.</source>
        <translation>ファームウェア</translation>
    </message>
    <message>
        <source>FPGA Ver.</source>
        <translation>FPGA バージョン</translation>
    </message>
    <message>
        <source>PROM Ver.</source>
        <translation>PROM バージョン</translation>
    </message>
    <message>
        <source>Hardware Ver.</source>
        <translation>ハードウェア</translation>
    </message>
    <message>
        <source>Lock State</source>
        <translation>ロック状態</translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>シリアル番号</translation>
    </message>
    <message>
        <source>MAC Address</source>
        <translation>MAC アドレス</translation>
    </message>
    <message>
        <source>The module cards with ”L” icon are lite version. They only support specific applications</source>
        <translation>「L」アイコンのモジュールカードはライト版で、特定の用途にのみ対応します。</translation>
    </message>
    <message>
        <source>The module cards with the red icon need to be upgraded FPGA/Firmware versions to match system requirements.</source>
        <translation>赤いアイコンのモジュールカードは、システム要件に合わせて FPGA/ファームウェアの更新が必要です。</translation>
    </message>
    <message>
        <source>Slot. %1</source>
        <translation>スロット %1</translation>
    </message>
</context>
<context>
    <name>NotDetected</name>
    <message>
        <source>Orvix-2889 cannot detect your ZyTarn-100/300/801 series!
Would you like to run Orvix-2889 under Demo mode (for Demo purpose only) instead?</source>
        <translation>Orvix-2889 は ZyTarn-100/300/801 シリーズを検出できません！
代わりにデモモード (デモ専用) で Orvix-2889 を実行しますか？</translation>
    </message>
    <message>
        <source>If your system cannot detect the ZyTarn device even though it is properly connected to the system, libpcap or the capture rights may be missing: please press the &quot;Install libpcap...&quot; button and restart this application after the installation is complete.</source>
        <translation>ZyTarn 機器を正しく接続しても検出されない場合は、libpcap またはキャプチャー権限が不足している可能性があります。[libpcap のインストール...] ボタンを押し、インストール後にこのアプリケーションを再起動してください。</translation>
    </message>
    <message>
        <source>Install libpcap...</source>
        <translation>libpcap のインストール...</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>はい(&amp;Y)</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>いいえ(&amp;N)</translation>
    </message>
    <message>
        <source>Orvix-2889 reaches the tester through libpcap and needs the rights to capture and send raw Ethernet frames.

1. Install libpcap:
    sudo apt install libpcap0.8

2. Grant the capture rights to the program:
    %1

Then start Orvix-2889 again.</source>
        <translation>Orvix-2889 は libpcap を通じてテスターにアクセスするため、生の Ethernet フレームをキャプチャー・送信する権限が必要です。

1. libpcap をインストールします：
    sudo apt install libpcap0.8

2. プログラムにキャプチャー権限を与えます：
    %1

その後 Orvix-2889 を再起動してください。</translation>
    </message>
</context>
<context>
    <name>Options</name>
    <message>
        <source> Load Units</source>
        <translation> 負荷の単位</translation>
    </message>
    <message>
        <source>Load Type</source>
        <translation>負荷の種類</translation>
    </message>
    <message>
        <source>Learning Rates</source>
        <translation>学習レート</translation>
    </message>
    <message>
        <source> Learning</source>
        <translation> 学習</translation>
    </message>
    <message>
        <source>Frequency</source>
        <translation>頻度</translation>
    </message>
    <message>
        <source>Retires</source>
        <translation>再試行回数</translation>
    </message>
    <message>
        <source>Frames Per Retry</source>
        <translation>再試行ごとのフレーム数</translation>
    </message>
    <message>
        <source>Rate</source>
        <translation>レート</translation>
    </message>
    <message>
        <source> Collision</source>
        <translation> 衝突</translation>
    </message>
    <message>
        <source>Backoff Count</source>
        <translation>バックオフ回数</translation>
    </message>
    <message>
        <source>Backoff Time (n)</source>
        <translation>バックオフ時間 (n)</translation>
    </message>
    <message>
        <source>2 Exp :</source>
        <translation>2 のべき乗：</translation>
    </message>
    <message>
        <source> Wait Time</source>
        <translation> 待ち時間</translation>
    </message>
    <message>
        <source>Packet Transmit</source>
        <translation>パケット送信</translation>
    </message>
    <message>
        <source>Media Setting</source>
        <translation>メディア設定</translation>
    </message>
    <message>
        <source>On Error</source>
        <translation>エラー時</translation>
    </message>
    <message>
        <source>Percentage</source>
        <translation>パーセント</translation>
    </message>
    <message>
        <source>Frames/Sec</source>
        <translation>フレーム/秒</translation>
    </message>
    <message>
        <source>Before Test</source>
        <translation>テスト前</translation>
    </message>
    <message>
        <source>Each Iteration</source>
        <translation>反復ごと</translation>
    </message>
    <message>
        <source>Never Learn</source>
        <translation>学習しない</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>中止</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation>確認</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>再試行</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>続行</translation>
    </message>
</context>
<context>
    <name>PortConfig</name>
    <message>
        <source>Quick Setup</source>
        <translation>簡易設定</translation>
    </message>
    <message>
        <source>Base MAC Address</source>
        <translation>ベース MAC アドレス</translation>
    </message>
</context>
<context>
    <name>PortValues</name>
    <message>
        <source>Port A</source>
        <translation>ポート A</translation>
    </message>
    <message>
        <source>Port B</source>
        <translation>ポート B</translation>
    </message>
    <message>
        <source>Full</source>
        <translation>全二重</translation>
    </message>
    <message>
        <source>Half</source>
        <translation>半二重</translation>
    </message>
    <message>
        <source>On</source>
        <translation>オン</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>オフ</translation>
    </message>
    <message>
        <source>Random</source>
        <translation>ランダム</translation>
    </message>
    <message>
        <source>All Zeros</source>
        <translation>オール 0</translation>
    </message>
    <message>
        <source>All Ones</source>
        <translation>オール 1</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自動</translation>
    </message>
    <message>
        <source>Force</source>
        <translation>固定</translation>
    </message>
    <message>
        <source>LinkDown</source>
        <translation>リンクダウン</translation>
    </message>
    <message>
        <source>Auto-Negotiate</source>
        <translation>オートネゴ</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>Waiting for all processes ending</source>
        <translation>すべての処理の終了を待っています</translation>
    </message>
    <message>
        <source>Progress ....</source>
        <translation>進行中 ....</translation>
    </message>
    <message>
        <source>Detecting Zyloom System...</source>
        <translation>Zyloom システムを検出中...</translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Drive</source>
        <translation>ドライブ</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>不明</translation>
    </message>
    <message>
        <source>Folder</source>
        <comment>All other platforms</comment>
        <translation>フォルダー</translation>
    </message>
    <message>
        <source>Shortcut</source>
        <comment>All other platforms</comment>
        <translation>ショートカット</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>&amp;Paste</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QuickSetup</name>
    <message>
        <source>Quick Setup</source>
        <translation>簡易設定</translation>
    </message>
    <message>
        <source>Alias</source>
        <translation>別名</translation>
    </message>
    <message>
        <source>Auto-Negotiate</source>
        <translation>オートネゴ</translation>
    </message>
    <message>
        <source>Group Selection</source>
        <translation>グループ選択</translation>
    </message>
    <message>
        <source>Port A and Port B</source>
        <translation>ポート A とポート B</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>クリア</translation>
    </message>
</context>
<context>
    <name>ReportFolder</name>
    <message>
        <source>Choose the report folder</source>
        <translation>レポートフォルダーの選択</translation>
    </message>
</context>
<context>
    <name>RunChecks</name>
    <message>
        <source>Please choose the &quot;Frame Error Type&quot; for Error Filtering tests!</source>
        <translation>エラーフィルタリングのテストの「フレームエラーの種類」を選択してください。</translation>
    </message>
    <message>
        <source>Alignment Error tests does not support 10G Ethernet!</source>
        <translation>アライメントエラーのテストは 10G イーサネットに対応していません。</translation>
    </message>
    <message>
        <source>Alignment Error tests does not support Gigabit Ethernet!</source>
        <translation>アライメントエラーのテストはギガビットイーサネットに対応していません。</translation>
    </message>
    <message>
        <source>Dribble Bits tests are not supported: this tester does not count the frames with dribble bits that arrive!</source>
        <translation>ドリブルビットのテストには対応していません。このテスターは、届いたドリブルビット付きのフレームを数えません。</translation>
    </message>
</context>
<context>
    <name>RunStatus</name>
    <message>
        <source>Ready.</source>
        <translation>準備完了。</translation>
    </message>
    <message>
        <source>Change media type</source>
        <translation>メディアタイプ変更中</translation>
    </message>
    <message>
        <source>Clear counter.</source>
        <translation>カウンターをクリア中。</translation>
    </message>
    <message>
        <source>Sending packets.</source>
        <translation>パケット送信中。</translation>
    </message>
    <message>
        <source>Wait for read counter</source>
        <translation>カウンター読み取り待ち</translation>
    </message>
    <message>
        <source>Wait for read counter.</source>
        <translation>カウンター読み取り待ち。</translation>
    </message>
    <message>
        <source>Read counter.</source>
        <translation>カウンター読み取り中。</translation>
    </message>
    <message>
        <source>Delay time after learning...</source>
        <translation>学習後の待ち時間...</translation>
    </message>
    <message>
        <source>Test complete ...</source>
        <translation>テスト完了 ...</translation>
    </message>
    <message>
        <source>Aging time ...%1 sec</source>
        <translation>エージング時間 ...%1 秒</translation>
    </message>
    <message>
        <source>Perform testing ...%1 sec</source>
        <translation>テスト実行中 ...%1 秒</translation>
    </message>
    <message>
        <source>Perform testing ...%1 sec ( %2 / %3 )</source>
        <translation>テスト実行中 ...%1 秒 ( %2 / %3 )</translation>
    </message>
    <message>
        <source>Learning Address ...%1 sec ( %2 / %3 )</source>
        <translation>アドレス学習中 ...%1 秒 ( %2 / %3 )</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>処理中...</translation>
    </message>
    <message>
        <source>Lock Ports...</source>
        <translation>ポートをロック中...</translation>
    </message>
</context>
<context>
    <name>StartView</name>
    <message>
        <source>Benchmarking methodology for network interconnect devices from RFC-2889 and RFC-2285</source>
        <translation>RFC-2889 と RFC-2285 に基づくネットワーク相互接続機器のベンチマーク手法</translation>
    </message>
</context>
<context>
    <name>SystemRequirements</name>
    <message>
        <source>Model</source>
        <translation>モデル</translation>
    </message>
    <message>
        <source>FPGA</source>
        <translation>FPGA</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>ファームウェア</translation>
    </message>
    <message>
        <source>AP Version</source>
        <translation>AP バージョン</translation>
    </message>
    <message>
        <source>API Version</source>
        <translation>API バージョン</translation>
    </message>
    <message>
        <source>Operating system: Debian 12 or newer, 64-bit (amd64)
Libraries: Qt 6, libpcap (package libpcap0.8)
Capture rights: cap_net_raw (no root needed):
    %1
Processor: x86-64, 2 GHz or faster
Memory: 2 GB or more
Disk space: 200 MB free for the program and reports
Network: one Ethernet port for the tester
Display: 1024 x 768 or larger
Desktop: an X11 or Wayland session

Instrument requirements:</source>
        <translation>OS：Debian 12 以降、64 ビット (amd64)
ライブラリ：Qt 6、libpcap (パッケージ libpcap0.8)
キャプチャー権限：cap_net_raw (root 不要)：
    %1
プロセッサー：x86-64、2 GHz 以上
メモリー：2 GB 以上
ディスク空き容量：プログラムとレポート用に 200 MB
ネットワーク：テスター用の Ethernet ポート 1 つ
ディスプレイ：1024 x 768 以上
デスクトップ：X11 または Wayland セッション

測定器の要件：</translation>
    </message>
    <message>
        <source>System Requirements</source>
        <translation>システム要件</translation>
    </message>
</context>
<context>
    <name>TestPages</name>
    <message>
        <source>Source Ports</source>
        <translation>送信元ポート</translation>
    </message>
    <message>
        <source>Destination Ports</source>
        <translation>宛先ポート</translation>
    </message>
    <message>
        <source>Test Port Pair</source>
        <translation>テストポートペア</translation>
    </message>
    <message>
        <source>Load Saved Configuration</source>
        <translation>保存した設定の読み込み</translation>
    </message>
    <message>
        <source>Dribble Bits</source>
        <translation>ドリブルビット</translation>
    </message>
    <message>
        <source>Backoff Rate(%)</source>
        <translation>バックオフ率(%)</translation>
    </message>
    <message>
        <source>Admin</source>
        <translation>管理</translation>
    </message>
    <message>
        <source>Reserve</source>
        <translation>予約</translation>
    </message>
    <message>
        <source>Check all ports</source>
        <translation>すべてのポートを選択</translation>
    </message>
    <message>
        <source>Uncheck all ports</source>
        <translation>すべてのポートの選択を解除</translation>
    </message>
    <message>
        <source>Acceptable Address Deviation(Packets)</source>
        <translation>許容アドレス偏差 (パケット)</translation>
    </message>
    <message>
        <source>Max. Address Approaching Method</source>
        <translation>最大アドレスの探索方式</translation>
    </message>
    <message>
        <source>  Resolution</source>
        <translation>  分解能</translation>
    </message>
    <message>
        <source>Once</source>
        <translation>1 回</translation>
    </message>
    <message>
        <source>Fixed</source>
        <translation>固定</translation>
    </message>
</context>
</TS>
