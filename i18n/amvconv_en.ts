<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TForm1</name>
    <message>
        <source>使用方法：拖动视频到列表，然后静静等待自动转完在同目录。</source>
        <translation>Drop videos below; AMV files go beside them.</translation>
    </message>
    <message>
        <source>如果觉得好用务必告诉您的朋友，
因为以后就收费了</source>
        <translation>If you like it, tell your friends:
it is free for a limited time</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>复制到amv播放器</source>
        <translation>Copy to player</translation>
    </message>
    <message>
        <source>未找到可移动磁盘</source>
        <translation>No removable drive</translation>
    </message>
    <message>
        <source>复制到这个播放器磁盘</source>
        <translation>Copy to this player drive</translation>
    </message>
    <message>
        <source>播放器的屏幕尺寸</source>
        <translation>Screen size of the player</translation>
    </message>
    <message>
        <source>原文件</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>新文件位置</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>正在准备复制到 %1</source>
        <translation>Preparing to copy to %1</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>正在复制 %1
%2 / %3</source>
        <translation>Copying %1
%2 / %3</translation>
    </message>
    <message>
        <source>替换文件</source>
        <translation>Replace file</translation>
    </message>
    <message>
        <source>播放器上已有文件“%1”。
要替换它吗？</source>
        <translation>The player already has a file &quot;%1&quot;.
Replace it?</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>全部替换</source>
        <translation>Replace all</translation>
    </message>
    <message>
        <source>跳过</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>复制失败</source>
        <translation>Copy failed</translation>
    </message>
    <message>
        <source>确定退出吗?</source>
        <translation>Quit now?</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Tovalo视频转amv转换器 %1</source>
        <translation>Tovalo Video to AMV Converter %1</translation>
    </message>
</context>
<context>
    <name>amv</name>
    <message>
        <source>等待 </source>
        <translation>Waiting </translation>
    </message>
    <message>
        <source>正在转</source>
        <translation>Converting</translation>
    </message>
    <message>
        <source> 成功</source>
        <translation> Done</translation>
    </message>
    <message>
        <source> 失败</source>
        <translation> Failed</translation>
    </message>
    <message>
        <source>可移动磁盘</source>
        <translation>Removable drive</translation>
    </message>
</context>
<context>
    <name>amv::CopyJob</name>
    <message>
        <source>复制“%1”失败：%2</source>
        <translation>Copying &quot;%1&quot; failed: %2</translation>
    </message>
</context>
<context>
    <name>amv::WebPanel</name>
    <message>
        <source>&lt;p&gt;把视频拖到下面的列表里，转换好的 AMV 文件就在原视频旁边；插上播放器，选好它的磁盘，点“复制到amv播放器”。&lt;/p&gt;</source>
        <translation>&lt;p&gt;Drop videos on the list below; the converted AMV files are saved next to them. Plug in the player, choose its drive and click “Copy to player”.&lt;/p&gt;</translation>
    </message>
</context>
</TS>
