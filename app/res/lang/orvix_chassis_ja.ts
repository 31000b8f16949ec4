<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>PortRemapping</name>
    <message>
        <source>Port Remapping</source>
        <translation>ポートの再割り当て</translation>
    </message>
    <message>
        <source>Remapping:
  The Port Mapping in the Existing Configuration file you chose cannot be applied.
  Please choose Back to go back to Select Config, or Port Remapping to start Port
  Remapping manually or automatically. </source>
        <translation>再割り当て：
  選択した既存の設定ファイルのポート割り当ては適用できません。
  「戻る」で「設定の選択」に戻るか、「ポートの再割り当て」で
  ポートを手動または自動で再割り当てしてください。</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>戻る</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>はい</translation>
    </message>
    <message>
        <source>automatically</source>
        <translation>自動</translation>
    </message>
    <message>
        <source>manually</source>
        <translation>手動</translation>
    </message>
    <message>
        <source>Remapping Port
(Chassis,Board,Port)</source>
        <translation>再割り当てポート
(シャーシ,ボード,ポート)</translation>
    </message>
    <message>
        <source>Candidate Port
(Chassis,Board,Port)</source>
        <translation>候補ポート
(シャーシ,ボード,ポート)</translation>
    </message>
    <message>
        <source>Remapping Result
(Chassis,Board,Port)</source>
        <translation>再割り当て結果
(シャーシ,ボード,ポート)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>There are(is) still some/one Port(s) need to remapping</source>
        <translation>再割り当てが必要なポートが残っています</translation>
    </message>
</context>
<context>
    <name>ReservedPage</name>
    <message>
        <source>Reserved Page</source>
        <translation>ポートの予約</translation>
    </message>
    <message>
        <source>Expand All</source>
        <translation>すべて展開</translation>
    </message>
    <message>
        <source>Collapse All</source>
        <translation>折りたたむ</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>すべて選択</translation>
    </message>
    <message>
        <source>Clear All</source>
        <translation>すべて解除</translation>
    </message>
    <message>
        <source>Group Selection</source>
        <translation>グループ選択</translation>
    </message>
    <message>
        <source>Tester Name</source>
        <translation>テスター名</translation>
    </message>
    <message>
        <source>DUT Name</source>
        <translation>DUT 名</translation>
    </message>
    <message>
        <source>Number of Selected Port(s)</source>
        <translation>選択したポート数</translation>
    </message>
    <message>
        <source>The module cards with the red icon need to be upgraded FPGA/Firmware versions to match system requirements.</source>
        <translation>赤いアイコンのモジュールカードは、システム要件に合わせて FPGA/ファームウェアのバージョンを更新する必要があります。</translation>
    </message>
    <message>
        <source>The module cards with ”L” icon are lite version. They only support specific applications</source>
        <translation>「L」アイコンのモジュールカードはライト版で、特定の用途にのみ対応します。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Board(%1),Port(%2) --%3</source>
        <translation>ボード(%1),ポート(%2) --%3</translation>
    </message>
    <message>
        <source>Active Port</source>
        <translation>使用可能なポート</translation>
    </message>
    <message>
        <source>Chassis(%1)</source>
        <translation>シャーシ(%1)</translation>
    </message>
    <message>
        <source>This Port must be selected!</source>
        <translation>このポートは必ず選択してください！</translation>
    </message>
    <message>
        <source>Lock Ports...</source>
        <translation>ポートをロック中...</translation>
    </message>
    <message>
        <source>Lock Timeout! Please reclick &apos;OK&apos; again</source>
        <translation>ロックがタイムアウトしました。もう一度「OK」をクリックしてください</translation>
    </message>
</context>
<context>
    <name>SelectConfig</name>
    <message>
        <source>Select Config</source>
        <translation>設定の選択</translation>
    </message>
    <message>
        <source>Please choose if you would like to &quot;Open an Existing Configuration&quot; or &quot;Create a New Configuration&quot;, then click OK.</source>
        <translation>「既存の設定を開く」か「新しい設定を作成」を選んで、OK をクリックしてください。</translation>
    </message>
    <message>
        <source>Open an Existing Configuration</source>
        <translation>既存の設定を開く</translation>
    </message>
    <message>
        <source>Create a New Configuration</source>
        <translation>新しい設定を作成</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>処理中...</translation>
    </message>
</context>
</TS>
