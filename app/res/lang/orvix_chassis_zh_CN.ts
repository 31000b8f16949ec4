<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>PortRemapping</name>
    <message>
        <source>Port Remapping</source>
        <translation>端口重映射</translation>
    </message>
    <message>
        <source>Remapping:
  The Port Mapping in the Existing Configuration file you chose cannot be applied.
  Please choose Back to go back to Select Config, or Port Remapping to start Port
  Remapping manually or automatically. </source>
        <translation>重映射：
  无法应用所选现有配置文件中的端口映射。
  请选择“返回”回到“选择配置”，或选择“端口重映射”
  以手动或自动方式重映射端口。</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>automatically</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>manually</source>
        <translation>手动</translation>
    </message>
    <message>
        <source>Remapping Port
(Chassis,Board,Port)</source>
        <translation>待重映射端口
(机箱,板卡,端口)</translation>
    </message>
    <message>
        <source>Candidate Port
(Chassis,Board,Port)</source>
        <translation>候选端口
(机箱,板卡,端口)</translation>
    </message>
    <message>
        <source>Remapping Result
(Chassis,Board,Port)</source>
        <translation>重映射结果
(机箱,板卡,端口)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>There are(is) still some/one Port(s) need to remapping</source>
        <translation>仍有端口需要重映射</translation>
    </message>
</context>
<context>
    <name>ReservedPage</name>
    <message>
        <source>Reserved Page</source>
        <translation>端口预留</translation>
    </message>
    <message>
        <source>Expand All</source>
        <translation>全部展开</translation>
    </message>
    <message>
        <source>Collapse All</source>
        <translation>全部折叠</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>Clear All</source>
        <translation>全部清除</translation>
    </message>
    <message>
        <source>Group Selection</source>
        <translation>按组选择</translation>
    </message>
    <message>
        <source>Tester Name</source>
        <translation>测试人员</translation>
    </message>
    <message>
        <source>DUT Name</source>
        <translation>DUT 名称</translation>
    </message>
    <message>
        <source>Number of Selected Port(s)</source>
        <translation>已选端口数</translation>
    </message>
    <message>
        <source>The module cards with the red icon need to be upgraded FPGA/Firmware versions to match system requirements.</source>
        <translation>带红色图标的模块卡需要升级 FPGA/固件版本以满足系统要求。</translation>
    </message>
    <message>
        <source>The module cards with ”L” icon are lite version. They only support specific applications</source>
        <translation>带“L”图标的模块卡为精简版，仅支持特定应用。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Board(%1),Port(%2) --%3</source>
        <translation>板卡(%1),端口(%2) --%3</translation>
    </message>
    <message>
        <source>Active Port</source>
        <translation>可用端口</translation>
    </message>
    <message>
        <source>Chassis(%1)</source>
        <translation>机箱(%1)</translation>
    </message>
    <message>
        <source>This Port must be selected!</source>
        <translation>必须选择此端口！</translation>
    </message>
    <message>
        <source>Lock Ports...</source>
        <translation>正在锁定端口...</translation>
    </message>
    <message>
        <source>Lock Timeout! Please reclick &apos;OK&apos; again</source>
        <translation>锁定超时！请再次单击“确定”</translation>
    </message>
</context>
<context>
    <name>SelectConfig</name>
    <message>
        <source>Select Config</source>
        <translation>选择配置</translation>
    </message>
    <message>
        <source>Please choose if you would like to &quot;Open an Existing Configuration&quot; or &quot;Create a New Configuration&quot;, then click OK.</source>
        <translation>请选择“打开现有配置”或“创建新配置”，然后单击“确定”。</translation>
    </message>
    <message>
        <source>Open an Existing Configuration</source>
        <translation>打开现有配置</translation>
    </message>
    <message>
        <source>Create a New Configuration</source>
        <translation>创建新配置</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>正在处理...</translation>
    </message>
</context>
</TS>
