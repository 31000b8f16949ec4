<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>About</name>
    <message>
        <source>Copyright (C) Quelvar Corporation. All rights reserved.</source>
        <translation>版权所有 (C) Quelvar Corporation。保留所有权利。</translation>
    </message>
    <message>
        <source>Unauthorised copying is prohibited.</source>
        <translation>禁止未经授权的复制。</translation>
    </message>
</context>
<context>
    <name>AboutBox</name>
    <message>
        <source>About Orvix-2889</source>
        <translation>关于 Orvix-2889</translation>
    </message>
    <message>
        <source>Benchmarking methodology for LAN switching devices (RFC 2889)</source>
        <translation>局域网交换设备基准测试方法 (RFC 2889)</translation>
    </message>
    <message>
        <source>Copyright © Quelvar Corporation. All rights reserved.</source>
        <translation>版权所有 © Quelvar Corporation。保留所有权利。</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>型号：</translation>
    </message>
    <message>
        <source>S/N:</source>
        <translation>序列号：</translation>
    </message>
    <message>
        <source>MAC:</source>
        <translation>MAC：</translation>
    </message>
    <message>
        <source>Hardware version:</source>
        <translation>硬件版本：</translation>
    </message>
    <message>
        <source>Firmware version:</source>
        <translation>固件版本：</translation>
    </message>
    <message>
        <source>API version:</source>
        <translation>API 版本：</translation>
    </message>
    <message>
        <source>Manufacture date:</source>
        <translation>生产日期：</translation>
    </message>
</context>
<context>
    <name>Artwork</name>
    <message>
        <source>Error Filtering</source>
        <translation>错误帧过滤</translation>
    </message>
    <message>
        <source>filtered</source>
        <translation>已过滤</translation>
    </message>
    <message>
        <source>Forwarding</source>
        <translation>转发</translation>
    </message>
    <message>
        <source>Broadcast Forwarding</source>
        <translation>广播转发</translation>
    </message>
    <message>
        <source>Broadcast Latency</source>
        <translation>广播时延</translation>
    </message>
    <message>
        <source>Forward Pressure</source>
        <translation>转发压力</translation>
    </message>
    <message>
        <source>gap 88 bit</source>
        <translation>间隙 88 比特</translation>
    </message>
    <message>
        <source>load</source>
        <translation>负载</translation>
    </message>
    <message>
        <source>Address Learning</source>
        <translation>地址学习</translation>
    </message>
    <message>
        <source>learning</source>
        <translation>学习中</translation>
    </message>
    <message>
        <source>Address Caching</source>
        <translation>地址缓存</translation>
    </message>
    <message>
        <source>capacity</source>
        <translation>容量</translation>
    </message>
    <message>
        <source>Congestion Control</source>
        <translation>拥塞控制</translation>
    </message>
    <message>
        <source>congested</source>
        <translation>拥塞</translation>
    </message>
    <message>
        <source>Switch benchmark suite · RFC 2889</source>
        <translation>交换机基准测试套件 · RFC 2889</translation>
    </message>
    <message>
        <source>Chassis Edition</source>
        <translation>机箱版</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>运行</translation>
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
        <translation>连接到 ZyServer</translation>
    </message>
    <message>
        <source>Localhost</source>
        <translation>本机</translation>
    </message>
    <message>
        <source>Remote Host</source>
        <translation>远程主机</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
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
        <translation>启用 VLAN</translation>
    </message>
</context>
<context>
    <name>InfoGrid</name>
    <message>
        <source>S/N</source>
        <translation>序列号</translation>
    </message>
</context>
<context>
    <name>LearningModes</name>
    <message>
        <source>Never</source>
        <translation>从不</translation>
    </message>
    <message>
        <source>Once</source>
        <translation>一次</translation>
    </message>
    <message>
        <source>Every Trial</source>
        <translation>每次试验</translation>
    </message>
</context>
<context>
    <name>LogWindow</name>
    <message>
        <source>Log</source>
        <translation>日志</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>StopCounter</source>
        <translation>停止计数</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>正在连接</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>Currently choosen configuration file does not support for Orvix-2889 v1.0b016!</source>
        <translation>所选的配置文件不适用于 Orvix-2889 v1.0b016！</translation>
    </message>
    <message>
        <source>Excel Files (*.xlsx);;All Files (*)</source>
        <translation>Excel 文件 (*.xlsx);;所有文件 (*)</translation>
    </message>
    <message>
        <source>The report could not be saved.
%1</source>
        <translation>无法保存报告。
%1</translation>
    </message>
    <message>
        <source>Sure to set default?</source>
        <translation>确定要恢复默认设置吗？</translation>
    </message>
    <message>
        <source>The report could not be written.
%1</source>
        <translation>无法写入报告。
%1</translation>
    </message>
    <message>
        <source>--&gt; This config file is not well formed !</source>
        <translation>--&gt; 此配置文件格式不正确！</translation>
    </message>
    <message>
        <source>--&gt; Can&apos;t find the config file !</source>
        <translation>--&gt; 找不到配置文件！</translation>
    </message>
    <message>
        <source>XML   Files(*.xml)</source>
        <translation>XML 文件(*.xml)</translation>
    </message>
    <message>
        <source>XML Files (*.xml);;All Files (*)</source>
        <translation>XML 文件 (*.xml);;所有文件 (*)</translation>
    </message>
</context>
<context>
    <name>ModuleInfo</name>
    <message>
        <source>Slot No.</source>
        <translation>插槽号</translation>
    </message>
    <message>
        <source>Module Name</source>
        <translation>模块名称</translation>
    </message>
    <message>
        <source>Firmware Ver.</source>
        <translation>固件版本</translation>
    </message>
    <message>
        <source>FPGA Ver.</source>
        <translation>FPGA 版本</translation>
    </message>
    <message>
        <source>PROM Ver.</source>
        <translation>PROM 版本</translation>
    </message>
    <message>
        <source>Hardware Ver.</source>
        <translation>硬件版本</translation>
    </message>
    <message>
        <source>Lock State</source>
        <translation>锁定状态</translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>MAC Address</source>
        <translation>MAC 地址</translation>
    </message>
    <message>
        <source>The module cards with ”L” icon are lite version. They only support specific applications</source>
        <translation>带“L”图标的模块卡为精简版，仅支持特定应用。</translation>
    </message>
    <message>
        <source>The module cards with the red icon need to be upgraded FPGA/Firmware versions to match system requirements.</source>
        <translation>带红色图标的模块卡需要升级 FPGA/固件版本以满足系统要求。</translation>
    </message>
    <message>
        <source>Slot. %1</source>
        <translation>插槽 %1</translation>
    </message>
</context>
<context>
    <name>NotDetected</name>
    <message>
        <source>Orvix-2889 cannot detect your ZyTarn-100/300/801 series!
Would you like to run Orvix-2889 under Demo mode (for Demo purpose only) instead?</source>
        <translation>Orvix-2889 未检测到 ZyTarn-100/300/801 系列设备！
是否改为以演示模式(仅供演示)运行 Orvix-2889？</translation>
    </message>
    <message>
        <source>If your system cannot detect the ZyTarn device even though it is properly connected to the system, libpcap or the capture rights may be missing: please press the &quot;Install libpcap...&quot; button and restart this application after the installation is complete.</source>
        <translation>如果 ZyTarn 设备已正确连接但系统仍无法检测到，可能是缺少 libpcap 或捕获权限：请按“安装 libpcap...”按钮，安装完成后重新启动本程序。</translation>
    </message>
    <message>
        <source>Install libpcap...</source>
        <translation>安装 libpcap...</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>是(&amp;Y)</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>否(&amp;N)</translation>
    </message>
    <message>
        <source>Orvix-2889 reaches the tester through libpcap and needs the rights to capture and send raw Ethernet frames.

1. Install libpcap:
    sudo apt install libpcap0.8

2. Grant the capture rights to the program:
    %1

Then start Orvix-2889 again.</source>
        <translation>Orvix-2889 通过 libpcap 访问测试仪，需要捕获和发送原始以太网帧的权限。

1. 安装 libpcap：
    sudo apt install libpcap0.8

2. 为程序授予捕获权限：
    %1

然后重新启动 Orvix-2889。</translation>
    </message>
</context>
<context>
    <name>Options</name>
    <message>
        <source> Load Units</source>
        <translation> 负载单位</translation>
    </message>
    <message>
        <source>Load Type</source>
        <translation>负载类型</translation>
    </message>
    <message>
        <source>Learning Rates</source>
        <translation>学习速率</translation>
    </message>
    <message>
        <source> Learning</source>
        <translation> 学习</translation>
    </message>
    <message>
        <source>Frequency</source>
        <translation>频率</translation>
    </message>
    <message>
        <source>Retires</source>
        <translation>重试次数</translation>
    </message>
    <message>
        <source>Frames Per Retry</source>
        <translation>每次重试帧数</translation>
    </message>
    <message>
        <source>Rate</source>
        <translation>速率</translation>
    </message>
    <message>
        <source> Collision</source>
        <translation> 冲突</translation>
    </message>
    <message>
        <source>Backoff Count</source>
        <translation>退避次数</translation>
    </message>
    <message>
        <source>Backoff Time (n)</source>
        <translation>退避时间 (n)</translation>
    </message>
    <message>
        <source>2 Exp :</source>
        <translation>2 的幂：</translation>
    </message>
    <message>
        <source> Wait Time</source>
        <translation> 等待时间</translation>
    </message>
    <message>
        <source>Packet Transmit</source>
        <translation>数据包发送</translation>
    </message>
    <message>
        <source>Media Setting</source>
        <translation>介质设置</translation>
    </message>
    <message>
        <source>On Error</source>
        <translation>出错时</translation>
    </message>
    <message>
        <source>Percentage</source>
        <translation>百分比</translation>
    </message>
    <message>
        <source>Frames/Sec</source>
        <translation>帧/秒</translation>
    </message>
    <message>
        <source>Before Test</source>
        <translation>测试前</translation>
    </message>
    <message>
        <source>Each Iteration</source>
        <translation>每次迭代</translation>
    </message>
    <message>
        <source>Never Learn</source>
        <translation>从不学习</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>中止</translation>
    </message>
    <message>
        <source>Prompt</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>继续</translation>
    </message>
</context>
<context>
    <name>PortConfig</name>
    <message>
        <source>Quick Setup</source>
        <translation>快速设置</translation>
    </message>
    <message>
        <source>Base MAC Address</source>
        <translation>基准 MAC 地址</translation>
    </message>
</context>
<context>
    <name>PortValues</name>
    <message>
        <source>Port A</source>
        <translation>端口 A</translation>
    </message>
    <message>
        <source>Port B</source>
        <translation>端口 B</translation>
    </message>
    <message>
        <source>Full</source>
        <translation>全双工</translation>
    </message>
    <message>
        <source>Half</source>
        <translation>半双工</translation>
    </message>
    <message>
        <source>On</source>
        <translation>开</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>关</translation>
    </message>
    <message>
        <source>Random</source>
        <translation>随机</translation>
    </message>
    <message>
        <source>All Zeros</source>
        <translation>全 0</translation>
    </message>
    <message>
        <source>All Ones</source>
        <translation>全 1</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>Force</source>
        <translation>强制</translation>
    </message>
    <message>
        <source>LinkDown</source>
        <translation>链路断开</translation>
    </message>
    <message>
        <source>Auto-Negotiate</source>
        <translation>自动协商</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>Waiting for all processes ending</source>
        <translation>正在等待所有进程结束</translation>
    </message>
    <message>
        <source>Progress ....</source>
        <translation>进度 ....</translation>
    </message>
    <message>
        <source>Detecting Zyloom System...</source>
        <translation>正在检测 Zyloom 系统...</translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Drive</source>
        <translation>驱动器</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Folder</source>
        <comment>All other platforms</comment>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>Shortcut</source>
        <comment>All other platforms</comment>
        <translation>快捷方式</translation>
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
        <translation>快速设置</translation>
    </message>
    <message>
        <source>Alias</source>
        <translation>别名</translation>
    </message>
    <message>
        <source>Auto-Negotiate</source>
        <translation>自动协商</translation>
    </message>
    <message>
        <source>Group Selection</source>
        <translation>组选择</translation>
    </message>
    <message>
        <source>Port A and Port B</source>
        <translation>端口 A 和端口 B</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
</context>
<context>
    <name>ReportFolder</name>
    <message>
        <source>Choose the report folder</source>
        <translation>选择报告文件夹</translation>
    </message>
</context>
<context>
    <name>RunChecks</name>
    <message>
        <source>Please choose the &quot;Frame Error Type&quot; for Error Filtering tests!</source>
        <translation>请为错误帧过滤测试选择“错误帧类型”！</translation>
    </message>
    <message>
        <source>Alignment Error tests does not support 10G Ethernet!</source>
        <translation>对齐错误测试不支持 10G 以太网！</translation>
    </message>
    <message>
        <source>Alignment Error tests does not support Gigabit Ethernet!</source>
        <translation>对齐错误测试不支持千兆以太网！</translation>
    </message>
    <message>
        <source>Dribble Bits tests are not supported: this tester does not count the frames with dribble bits that arrive!</source>
        <translation>不支持多余位测试：此测试仪不统计到达的带有多余位的帧！</translation>
    </message>
</context>
<context>
    <name>RunStatus</name>
    <message>
        <source>Ready.</source>
        <translation>就绪。</translation>
    </message>
    <message>
        <source>Change media type</source>
        <translation>更改介质类型</translation>
    </message>
    <message>
        <source>Clear counter.</source>
        <translation>清除计数器。</translation>
    </message>
    <message>
        <source>Sending packets.</source>
        <translation>正在发送数据包。</translation>
    </message>
    <message>
        <source>Wait for read counter</source>
        <translation>等待读取计数器</translation>
    </message>
    <message>
        <source>Wait for read counter.</source>
        <translation>等待读取计数器。</translation>
    </message>
    <message>
        <source>Read counter.</source>
        <translation>读取计数器。</translation>
    </message>
    <message>
        <source>Delay time after learning...</source>
        <translation>学习后的延迟时间...</translation>
    </message>
    <message>
        <source>Test complete ...</source>
        <translation>测试完成 ...</translation>
    </message>
    <message>
        <source>Aging time ...%1 sec</source>
        <translation>老化时间 ...%1 秒</translation>
    </message>
    <message>
        <source>Perform testing ...%1 sec</source>
        <translation>正在测试 ...%1 秒</translation>
    </message>
    <message>
        <source>Perform testing ...%1 sec ( %2 / %3 )</source>
        <translation>正在测试 ...%1 秒 ( %2 / %3 )</translation>
    </message>
    <message>
        <source>Learning Address ...%1 sec ( %2 / %3 )</source>
        <translation>正在学习地址 ...%1 秒 ( %2 / %3 )</translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>正在处理...</translation>
    </message>
    <message>
        <source>Lock Ports...</source>
        <translation>正在锁定端口...</translation>
    </message>
</context>
<context>
    <name>StartView</name>
    <message>
        <source>Benchmarking methodology for network interconnect devices from RFC-2889 and RFC-2285</source>
        <translation>基于 RFC-2889 和 RFC-2285 的网络互连设备基准测试方法</translation>
    </message>
</context>
<context>
    <name>SystemRequirements</name>
    <message>
        <source>Model</source>
        <translation>型号</translation>
    </message>
    <message>
        <source>FPGA</source>
        <translation>FPGA</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>固件</translation>
    </message>
    <message>
        <source>AP Version</source>
        <translation>AP 版本</translation>
    </message>
    <message>
        <source>API Version</source>
        <translation>API 版本</translation>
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
        <translation>操作系统：Debian 12 或更高版本，64 位 (amd64)
库：Qt 6、libpcap (软件包 libpcap0.8)
捕获权限：cap_net_raw (无需 root)：
    %1
处理器：x86-64，2 GHz 或更快
内存：2 GB 或更多
磁盘空间：程序和报告需 200 MB 可用空间
网络：一个连接测试仪的以太网端口
显示器：1024 x 768 或更大
桌面：X11 或 Wayland 会话

仪器要求：</translation>
    </message>
    <message>
        <source>System Requirements</source>
        <translation>系统要求</translation>
    </message>
</context>
<context>
    <name>TestPages</name>
    <message>
        <source>Source Ports</source>
        <translation>源端口</translation>
    </message>
    <message>
        <source>Destination Ports</source>
        <translation>目的端口</translation>
    </message>
    <message>
        <source>Test Port Pair</source>
        <translation>测试端口对</translation>
    </message>
    <message>
        <source>Load Saved Configuration</source>
        <translation>载入已保存的配置</translation>
    </message>
    <message>
        <source>Dribble Bits</source>
        <translation>多余位</translation>
    </message>
    <message>
        <source>Backoff Rate(%)</source>
        <translation>退避速率(%)</translation>
    </message>
    <message>
        <source>Admin</source>
        <translation>管理</translation>
    </message>
    <message>
        <source>Reserve</source>
        <translation>预留</translation>
    </message>
    <message>
        <source>Check all ports</source>
        <translation>选中所有端口</translation>
    </message>
    <message>
        <source>Uncheck all ports</source>
        <translation>取消选中所有端口</translation>
    </message>
    <message>
        <source>Acceptable Address Deviation(Packets)</source>
        <translation>可接受地址偏差(包)</translation>
    </message>
    <message>
        <source>Max. Address Approaching Method</source>
        <translation>最大地址逼近方法</translation>
    </message>
    <message>
        <source>  Resolution</source>
        <translation>  分辨率</translation>
    </message>
    <message>
        <source>Once</source>
        <translation>一次</translation>
    </message>
    <message>
        <source>Fixed</source>
        <translation>固定</translation>
    </message>
</context>
</TS>
