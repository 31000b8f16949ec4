<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>LogWindow</name>
    <message>
        <source>Log</source>
        <translation>日志</translation>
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
</TS>
