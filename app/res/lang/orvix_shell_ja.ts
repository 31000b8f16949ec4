<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>LogWindow</name>
    <message>
        <source>Log</source>
        <translation>ログ</translation>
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
        <translation>カウンタをクリア中。</translation>
    </message>
    <message>
        <source>Sending packets.</source>
        <translation>パケット送信中。</translation>
    </message>
    <message>
        <source>Wait for read counter</source>
        <translation>カウンタ読み取り待ち</translation>
    </message>
    <message>
        <source>Wait for read counter.</source>
        <translation>カウンタ読み取り待ち。</translation>
    </message>
    <message>
        <source>Read counter.</source>
        <translation>カウンタ読み取り中。</translation>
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
</TS>
