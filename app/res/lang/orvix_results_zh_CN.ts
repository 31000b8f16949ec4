<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ResultPages</name>
    <message>
        <source>Over Size</source>
        <translation>超长帧</translation>
    </message>
    <message>
        <source>Under Size</source>
        <translation>超短帧</translation>
    </message>
    <message>
        <source>CRC Error</source>
        <translation>CRC 错误</translation>
    </message>
    <message>
        <source>Alignment Error</source>
        <translation>对齐错误</translation>
    </message>
    <message>
        <source>Dribble Bits</source>
        <translation>多余位</translation>
    </message>
    <message>
        <source>Display Errors Type : </source>
        <translation>显示错误类型：</translation>
    </message>
</context>
<context>
    <name>ResultTextParts</name>
    <message>
        <source>Port A -&gt; Port B</source>
        <translation>端口 A -&gt; 端口 B</translation>
    </message>
    <message>
        <source>Port B -&gt; Port A</source>
        <translation>端口 B -&gt; 端口 A</translation>
    </message>
    <message>
        <source>Port A-&gt;Port B</source>
        <translation>端口 A-&gt;端口 B</translation>
    </message>
    <message>
        <source>Port B-&gt;Port A</source>
        <translation>端口 B-&gt;端口 A</translation>
    </message>
    <message>
        <source>Port A</source>
        <translation>端口 A</translation>
    </message>
    <message>
        <source>Port B</source>
        <translation>端口 B</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>监测</translation>
    </message>
    <message>
        <source>packets</source>
        <translation>包</translation>
    </message>
    <message>
        <source>Frame Size(bytes)</source>
        <translation>帧长(字节)</translation>
    </message>
    <message>
        <source>Percentage Loaded(%)</source>
        <translation>负载百分比(%)</translation>
    </message>
    <message>
        <source>Number of Address</source>
        <translation>地址数量</translation>
    </message>
    <message>
        <source>Learning Rate</source>
        <translation>学习速率</translation>
    </message>
    <message>
        <source>Once Result</source>
        <translation>一次结果</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>时延</translation>
    </message>
    <message>
        <source>Passed</source>
        <translation>通过</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Cut-Through</source>
        <translation>直通</translation>
    </message>
    <message>
        <source>Store-and-Forward</source>
        <translation>存储转发</translation>
    </message>
    <message>
        <source>CRC Error</source>
        <translation>CRC 错误</translation>
    </message>
    <message>
        <source>Alignment Error</source>
        <translation>对齐错误</translation>
    </message>
    <message>
        <source>Dribble Bits</source>
        <translation>多余位</translation>
    </message>
    <message>
        <source>Over Size</source>
        <translation>超长帧</translation>
    </message>
    <message>
        <source>Under Size</source>
        <translation>超短帧</translation>
    </message>
    <message>
        <source>Benchmark</source>
        <translation>基准测试</translation>
    </message>
    <message>
        <source>Trial</source>
        <translation>试验</translation>
    </message>
    <message>
        <source>Repetition</source>
        <translation>重复</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>持续时间</translation>
    </message>
    <message>
        <source>sec.</source>
        <translation>秒</translation>
    </message>
    <message>
        <source>Error Filtering</source>
        <translation>错误帧过滤</translation>
    </message>
    <message>
        <source>Forwarding</source>
        <translation>转发</translation>
    </message>
    <message>
        <source>Address Learning</source>
        <translation>地址学习</translation>
    </message>
    <message>
        <source>Address Caching</source>
        <translation>地址缓存</translation>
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
        <source>Congestion Control</source>
        <translation>拥塞控制</translation>
    </message>
</context>
<context>
    <name>ResultTexts</name>
    <message>
        <source>Software version : </source>
        <translation>软件版本：</translation>
    </message>
    <message>
        <source>Tester Name : </source>
        <translation>测试人员：</translation>
    </message>
    <message>
        <source>Device Name : </source>
        <translation>设备名称：</translation>
    </message>
    <message>
        <source>Test Duration(sec) : </source>
        <translation>测试持续时间(秒)：</translation>
    </message>
    <message>
        <source>Number of Trials : </source>
        <translation>试验次数：</translation>
    </message>
    <message>
        <source>Number of Pairs : </source>
        <translation>端口对数：</translation>
    </message>
    <message>
        <source>Learning Mode : </source>
        <translation>学习模式：</translation>
    </message>
    <message>
        <source>Delay time after learning(Secs) : </source>
        <translation>学习后延迟时间(秒)：</translation>
    </message>
    <message>
        <source>Testing interval : </source>
        <translation>测试时段：</translation>
    </message>
    <message>
        <source>Frame size(Size/Over Size/Under Size) : </source>
        <translation>帧长(帧长/超长帧/超短帧)：</translation>
    </message>
    <message>
        <source>Load(Start/Stop/Step) : </source>
        <translation>负载(起始/终止/步长)：</translation>
    </message>
    <message>
        <source>Load(Initial/Max/Min) : </source>
        <translation>负载(初始/最大/最小)：</translation>
    </message>
    <message>
        <source>Main Description :</source>
        <translation>主要描述：</translation>
    </message>
    <message>
        <source>Note #1 :</source>
        <translation>备注 1：</translation>
    </message>
    <message>
        <source>Note #2 :</source>
        <translation>备注 2：</translation>
    </message>
    <message>
        <source>Aging Time(sec) : </source>
        <translation>老化时间(秒)：</translation>
    </message>
    <message>
        <source>Rate(Initial/Min/Max)</source>
        <translation>速率(初始/最小/最大)</translation>
    </message>
    <message>
        <source>Number of Address(Initial/Min/Max)</source>
        <translation>地址数量(初始/最小/最大)</translation>
    </message>
    <message>
        <source>Acceptable Address Deviation</source>
        <translation>可接受地址偏差</translation>
    </message>
    <message>
        <source>Max. Address Approaching Method</source>
        <translation>最大地址逼近方法</translation>
    </message>
    <message>
        <source>Frame size(Start/Stop/Step)</source>
        <translation>帧长(起始/终止/步长)</translation>
    </message>
    <message>
        <source>Inter Frame Gap (bits)</source>
        <translation>帧间隙(bits)</translation>
    </message>
    <message>
        <source>Traffic Loading (%)</source>
        <translation>流量负载(%)</translation>
    </message>
    <message>
        <source>Acceptable Frame Loss(Packets) : </source>
        <translation>可接受丢帧数(包)：</translation>
    </message>
    <message>
        <source>Resolution(%) : </source>
        <translation>分辨率(%)：</translation>
    </message>
    <message>
        <source>Backoff Rate(%) : </source>
        <translation>退避速率(%)：</translation>
    </message>
    <message>
        <source>Summary as percentage</source>
        <translation>汇总(百分比)</translation>
    </message>
    <message>
        <source>Summary as percentage (Exp = Frame Expected , Rec = Frame Received , Lost = Frame Lost)</source>
        <translation>汇总(百分比)(Exp = 预期帧数，Rec = 接收帧数，Lost = 丢失帧数)</translation>
    </message>
    <message>
        <source>Error Filtering Test Result</source>
        <translation>错误帧过滤测试结果</translation>
    </message>
    <message>
        <source>Forwarding Test Result</source>
        <translation>转发测试结果</translation>
    </message>
    <message>
        <source>Address Learning Test Result</source>
        <translation>地址学习测试结果</translation>
    </message>
    <message>
        <source>Address Caching Test Result</source>
        <translation>地址缓存测试结果</translation>
    </message>
    <message>
        <source>Broadcast Forwarding Test Result</source>
        <translation>广播转发测试结果</translation>
    </message>
    <message>
        <source>Broadcast Latency Test Result</source>
        <translation>广播时延测试结果</translation>
    </message>
    <message>
        <source>Forward Pressure Test Result</source>
        <translation>转发压力测试结果</translation>
    </message>
    <message>
        <source>Congestion Control Test Result</source>
        <translation>拥塞控制测试结果</translation>
    </message>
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
    <message>
        <source>Disable</source>
        <translation>禁用</translation>
    </message>
    <message>
        <source>Binary Search</source>
        <translation>二分查找</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>n/a</source>
        <translation>不适用</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>PktSize</source>
        <translation>包长</translation>
    </message>
    <message>
        <source>FrameGap</source>
        <translation>帧间隙</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>负载</translation>
    </message>
    <message>
        <source>Packet Rate
(PPS)</source>
        <translation>包速率
(PPS)</translation>
    </message>
    <message>
        <source>Tx Packet</source>
        <translation>发送包数</translation>
    </message>
    <message>
        <source>Tx Byte</source>
        <translation>发送字节数</translation>
    </message>
    <message>
        <source>Rx Packet</source>
        <translation>接收包数</translation>
    </message>
    <message>
        <source>Rx Byte</source>
        <translation>接收字节数</translation>
    </message>
    <message>
        <source>GoodPkt</source>
        <translation>正确包数</translation>
    </message>
    <message>
        <source>Collision</source>
        <translation>冲突</translation>
    </message>
    <message>
        <source>CRC Error</source>
        <translation>CRC 错误</translation>
    </message>
    <message>
        <source>Alignment Error</source>
        <translation>对齐错误</translation>
    </message>
    <message>
        <source>Dribble Bits</source>
        <translation>多余位</translation>
    </message>
    <message>
        <source>Over Size</source>
        <translation>超长帧</translation>
    </message>
    <message>
        <source>Under Size</source>
        <translation>超短帧</translation>
    </message>
    <message>
        <source>Orvix-2889 Error Filtering Test</source>
        <translation>Orvix-2889 错误帧过滤测试</translation>
    </message>
    <message>
        <source>Orvix-2889 Forwarding Test</source>
        <translation>Orvix-2889 转发测试</translation>
    </message>
    <message>
        <source>Orvix-2889 Address Learning Test</source>
        <translation>Orvix-2889 地址学习测试</translation>
    </message>
    <message>
        <source>Orvix-2889 Address Caching Test</source>
        <translation>Orvix-2889 地址缓存测试</translation>
    </message>
    <message>
        <source>Orvix-2889 Broadcast Forwarding Test</source>
        <translation>Orvix-2889 广播转发测试</translation>
    </message>
    <message>
        <source>Orvix-2889 Broadcast Latency Test</source>
        <translation>Orvix-2889 广播时延测试</translation>
    </message>
    <message>
        <source>Orvix-2889 Forward Pressure Test</source>
        <translation>Orvix-2889 转发压力测试</translation>
    </message>
    <message>
        <source>Orvix-2889 Congestion Control Test</source>
        <translation>Orvix-2889 拥塞控制测试</translation>
    </message>
    <message>
        <source>Load ( Percentage )</source>
        <translation>负载(百分比)</translation>
    </message>
    <message>
        <source>Learning Rate</source>
        <translation>学习速率</translation>
    </message>
    <message>
        <source>Number of Address</source>
        <translation>地址数量</translation>
    </message>
    <message>
        <source>Frame Size</source>
        <translation>帧长</translation>
    </message>
    <message>
        <source>Packets</source>
        <translation>包数</translation>
    </message>
    <message>
        <source>packets</source>
        <translation>包</translation>
    </message>
    <message>
        <source>Latency in microseconds(us)</source>
        <translation>时延(us)</translation>
    </message>
    <message>
        <source>Latency in microseconds(ms)</source>
        <translation>时延(ms)</translation>
    </message>
    <message>
        <source>Maximum Performance Value</source>
        <translation>最大性能值</translation>
    </message>
    <message>
        <source>Once Result</source>
        <translation>一次结果</translation>
    </message>
</context>
</TS>
