<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>ResultPages</name>
    <message>
        <source>Over Size</source>
        <translation>オーバーサイズ</translation>
    </message>
    <message>
        <source>Under Size</source>
        <translation>アンダーサイズ</translation>
    </message>
    <message>
        <source>CRC Error</source>
        <translation>CRC エラー</translation>
    </message>
    <message>
        <source>Alignment Error</source>
        <translation>アライメントエラー</translation>
    </message>
    <message>
        <source>Dribble Bits</source>
        <translation>ドリブルビット</translation>
    </message>
    <message>
        <source>Display Errors Type : </source>
        <translation>表示するエラー：</translation>
    </message>
</context>
<context>
    <name>ResultTextParts</name>
    <message>
        <source>Port A -&gt; Port B</source>
        <translation>ポート A -&gt; ポート B</translation>
    </message>
    <message>
        <source>Port B -&gt; Port A</source>
        <translation>ポート B -&gt; ポート A</translation>
    </message>
    <message>
        <source>Port A-&gt;Port B</source>
        <translation>ポート A-&gt;ポート B</translation>
    </message>
    <message>
        <source>Port B-&gt;Port A</source>
        <translation>ポート B-&gt;ポート A</translation>
    </message>
    <message>
        <source>Port A</source>
        <translation>ポート A</translation>
    </message>
    <message>
        <source>Port B</source>
        <translation>ポート B</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>モニター</translation>
    </message>
    <message>
        <source>packets</source>
        <translation>パケット</translation>
    </message>
    <message>
        <source>Frame Size(bytes)</source>
        <translation>フレームサイズ(バイト)</translation>
    </message>
    <message>
        <source>Percentage Loaded(%)</source>
        <translation>負荷率(%)</translation>
    </message>
    <message>
        <source>Number of Address</source>
        <translation>アドレス数</translation>
    </message>
    <message>
        <source>Learning Rate</source>
        <translation>学習レート</translation>
    </message>
    <message>
        <source>Once Result</source>
        <translation>1 回の結果</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>遅延</translation>
    </message>
    <message>
        <source>Passed</source>
        <translation>合格</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>不合格</translation>
    </message>
    <message>
        <source>Cut-Through</source>
        <translation>カットスルー</translation>
    </message>
    <message>
        <source>Store-and-Forward</source>
        <translation>ストアアンドフォワード</translation>
    </message>
    <message>
        <source>CRC Error</source>
        <translation>CRC エラー</translation>
    </message>
    <message>
        <source>Alignment Error</source>
        <translation>アライメントエラー</translation>
    </message>
    <message>
        <source>Dribble Bits</source>
        <translation>ドリブルビット</translation>
    </message>
    <message>
        <source>Over Size</source>
        <translation>オーバーサイズ</translation>
    </message>
    <message>
        <source>Under Size</source>
        <translation>アンダーサイズ</translation>
    </message>
    <message>
        <source>Benchmark</source>
        <translation>ベンチマーク</translation>
    </message>
    <message>
        <source>Trial</source>
        <translation>試行</translation>
    </message>
    <message>
        <source>Repetition</source>
        <translation>繰り返し</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>継続時間</translation>
    </message>
    <message>
        <source>sec.</source>
        <translation>秒</translation>
    </message>
    <message>
        <source>Error Filtering</source>
        <translation>エラーフィルタリング</translation>
    </message>
    <message>
        <source>Forwarding</source>
        <translation>転送</translation>
    </message>
    <message>
        <source>Address Learning</source>
        <translation>アドレス学習</translation>
    </message>
    <message>
        <source>Address Caching</source>
        <translation>アドレスキャッシング</translation>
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
        <source>Congestion Control</source>
        <translation>輻輳制御</translation>
    </message>
</context>
<context>
    <name>ResultTexts</name>
    <message>
        <source>Software version : </source>
        <translation>ソフトウェアバージョン：</translation>
    </message>
    <message>
        <source>Tester Name : </source>
        <translation>テスター名：</translation>
    </message>
    <message>
        <source>Device Name : </source>
        <translation>デバイス名：</translation>
    </message>
    <message>
        <source>Test Duration(sec) : </source>
        <translation>テスト継続時間 (秒)：</translation>
    </message>
    <message>
        <source>Number of Trials : </source>
        <translation>試行回数：</translation>
    </message>
    <message>
        <source>Number of Pairs : </source>
        <translation>ポートペア数：</translation>
    </message>
    <message>
        <source>Learning Mode : </source>
        <translation>学習モード：</translation>
    </message>
    <message>
        <source>Delay time after learning(Secs) : </source>
        <translation>学習後の待ち時間 (秒)：</translation>
    </message>
    <message>
        <source>Testing interval : </source>
        <translation>テスト期間：</translation>
    </message>
    <message>
        <source>Frame size(Size/Over Size/Under Size) : </source>
        <translation>フレームサイズ (サイズ/オーバー/アンダー)：</translation>
    </message>
    <message>
        <source>Load(Start/Stop/Step) : </source>
        <translation>負荷 (開始/終了/刻み)：</translation>
    </message>
    <message>
        <source>Load(Initial/Max/Min) : </source>
        <translation>負荷 (初期/最大/最小)：</translation>
    </message>
    <message>
        <source>Main Description :</source>
        <translation>概要：</translation>
    </message>
    <message>
        <source>Note #1 :</source>
        <translation>メモ 1：</translation>
    </message>
    <message>
        <source>Note #2 :</source>
        <translation>メモ 2：</translation>
    </message>
    <message>
        <source>Aging Time(sec) : </source>
        <translation>エージング時間 (秒)：</translation>
    </message>
    <message>
        <source>Rate(Initial/Min/Max)</source>
        <translation>レート (初期/最小/最大)</translation>
    </message>
    <message>
        <source>Number of Address(Initial/Min/Max)</source>
        <translation>アドレス数 (初期/最小/最大)</translation>
    </message>
    <message>
        <source>Acceptable Address Deviation</source>
        <translation>許容アドレス偏差</translation>
    </message>
    <message>
        <source>Max. Address Approaching Method</source>
        <translation>最大アドレスの探索方式</translation>
    </message>
    <message>
        <source>Frame size(Start/Stop/Step)</source>
        <translation>フレームサイズ (開始/終了/刻み)</translation>
    </message>
    <message>
        <source>Inter Frame Gap (bits)</source>
        <translation>フレーム間ギャップ (bits)</translation>
    </message>
    <message>
        <source>Traffic Loading (%)</source>
        <translation>トラフィック負荷 (%)</translation>
    </message>
    <message>
        <source>Acceptable Frame Loss(Packets) : </source>
        <translation>許容フレームロス (パケット)：</translation>
    </message>
    <message>
        <source>Resolution(%) : </source>
        <translation>分解能(%)：</translation>
    </message>
    <message>
        <source>Backoff Rate(%) : </source>
        <translation>バックオフ率(%)：</translation>
    </message>
    <message>
        <source>Summary as percentage</source>
        <translation>集計 (パーセント)</translation>
    </message>
    <message>
        <source>Summary as percentage (Exp = Frame Expected , Rec = Frame Received , Lost = Frame Lost)</source>
        <translation>集計 (パーセント) (Exp = 予定フレーム数、Rec = 受信フレーム数、Lost = 損失フレーム数)</translation>
    </message>
    <message>
        <source>Error Filtering Test Result</source>
        <translation>エラーフィルタリングのテスト結果</translation>
    </message>
    <message>
        <source>Forwarding Test Result</source>
        <translation>転送のテスト結果</translation>
    </message>
    <message>
        <source>Address Learning Test Result</source>
        <translation>アドレス学習のテスト結果</translation>
    </message>
    <message>
        <source>Address Caching Test Result</source>
        <translation>アドレスキャッシングのテスト結果</translation>
    </message>
    <message>
        <source>Broadcast Forwarding Test Result</source>
        <translation>ブロードキャスト転送のテスト結果</translation>
    </message>
    <message>
        <source>Broadcast Latency Test Result</source>
        <translation>ブロードキャスト遅延のテスト結果</translation>
    </message>
    <message>
        <source>Forward Pressure Test Result</source>
        <translation>転送プレッシャーのテスト結果</translation>
    </message>
    <message>
        <source>Congestion Control Test Result</source>
        <translation>輻輳制御のテスト結果</translation>
    </message>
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
    <message>
        <source>Disable</source>
        <translation>無効</translation>
    </message>
    <message>
        <source>Binary Search</source>
        <translation>バイナリサーチ</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>カスタム</translation>
    </message>
    <message>
        <source>n/a</source>
        <translation>該当なし</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>ポート</translation>
    </message>
    <message>
        <source>PktSize</source>
        <translation>サイズ</translation>
    </message>
    <message>
        <source>FrameGap</source>
        <translation>ギャップ</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>負荷</translation>
    </message>
    <message>
        <source>Packet Rate
(PPS)</source>
        <translation>パケットレート
(PPS)</translation>
    </message>
    <message>
        <source>Tx Packet</source>
        <translation>送信パケット</translation>
    </message>
    <message>
        <source>Tx Byte</source>
        <translation>送信バイト</translation>
    </message>
    <message>
        <source>Rx Packet</source>
        <translation>受信パケット</translation>
    </message>
    <message>
        <source>Rx Byte</source>
        <translation>受信バイト</translation>
    </message>
    <message>
        <source>GoodPkt</source>
        <translation>正常パケット</translation>
    </message>
    <message>
        <source>Collision</source>
        <translation>コリジョン</translation>
    </message>
    <message>
        <source>CRC Error</source>
        <translation>CRC エラー</translation>
    </message>
    <message>
        <source>Alignment Error</source>
        <translation>アライメントエラー</translation>
    </message>
    <message>
        <source>Dribble Bits</source>
        <translation>ドリブルビット</translation>
    </message>
    <message>
        <source>Over Size</source>
        <translation>オーバーサイズ</translation>
    </message>
    <message>
        <source>Under Size</source>
        <translation>アンダーサイズ</translation>
    </message>
    <message>
        <source>Orvix-2889 Error Filtering Test</source>
        <translation>Orvix-2889 エラーフィルタリングテスト</translation>
    </message>
    <message>
        <source>Orvix-2889 Forwarding Test</source>
        <translation>Orvix-2889 転送テスト</translation>
    </message>
    <message>
        <source>Orvix-2889 Address Learning Test</source>
        <translation>Orvix-2889 アドレス学習テスト</translation>
    </message>
    <message>
        <source>Orvix-2889 Address Caching Test</source>
        <translation>Orvix-2889 アドレスキャッシングテスト</translation>
    </message>
    <message>
        <source>Orvix-2889 Broadcast Forwarding Test</source>
        <translation>Orvix-2889 ブロードキャスト転送テスト</translation>
    </message>
    <message>
        <source>Orvix-2889 Broadcast Latency Test</source>
        <translation>Orvix-2889 ブロードキャスト遅延テスト</translation>
    </message>
    <message>
        <source>Orvix-2889 Forward Pressure Test</source>
        <translation>Orvix-2889 転送プレッシャーテスト</translation>
    </message>
    <message>
        <source>Orvix-2889 Congestion Control Test</source>
        <translation>Orvix-2889 輻輳制御テスト</translation>
    </message>
    <message>
        <source>Load ( Percentage )</source>
        <translation>負荷 (パーセント)</translation>
    </message>
    <message>
        <source>Learning Rate</source>
        <translation>学習レート</translation>
    </message>
    <message>
        <source>Number of Address</source>
        <translation>アドレス数</translation>
    </message>
    <message>
        <source>Frame Size</source>
        <translation>フレームサイズ</translation>
    </message>
    <message>
        <source>Packets</source>
        <translation>パケット</translation>
    </message>
    <message>
        <source>packets</source>
        <translation>パケット</translation>
    </message>
    <message>
        <source>Latency in microseconds(us)</source>
        <translation>遅延 (us)</translation>
    </message>
    <message>
        <source>Latency in microseconds(ms)</source>
        <translation>遅延 (ms)</translation>
    </message>
    <message>
        <source>Maximum Performance Value</source>
        <translation>最大性能値</translation>
    </message>
    <message>
        <source>Once Result</source>
        <translation>1 回の結果</translation>
    </message>
</context>
</TS>
