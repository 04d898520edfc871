<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>不保存</source>
        <translation>Don&apos;t save</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>水印有未保存的修改，是否保存？</source>
        <translation>The watermarks have unsaved changes. Save them?</translation>
    </message>
    <message>
        <source>水印</source>
        <translation>Watermarks</translation>
    </message>
</context>
<context>
    <name>TTransparentPanel</name>
    <message>
        <source>水印文字</source>
        <translation>Watermark text</translation>
    </message>
    <message>
        <source>选择水印图片</source>
        <translation>Choose a watermark picture</translation>
    </message>
    <message>
        <source>图片文件 (%1);;所有文件 (*)</source>
        <translation>Picture files (%1);;All files (*)</translation>
    </message>
    <message>
        <source>水印图片</source>
        <translation>Watermark picture</translation>
    </message>
    <message>
        <source>文字水印不能加载图片。</source>
        <translation>A text watermark cannot load a picture.</translation>
    </message>
    <message>
        <source>无法读取图片“%1”：%2</source>
        <translation>Cannot read the picture &quot;%1&quot;: %2</translation>
    </message>
</context>
<context>
    <name>TWaterFontDialog</name>
    <message>
        <source>字体</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>颜色：</source>
        <translation>Color:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>文字颜色</source>
        <translation>Text color</translation>
    </message>
</context>
<context>
    <name>TfrmWaterMark</name>
    <message>
        <source>水印</source>
        <translation>Watermarks</translation>
    </message>
    <message>
        <source>字</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>添加文字水印</source>
        <translation>Add a text watermark</translation>
    </message>
    <message>
        <source>图</source>
        <translation>Pic</translation>
    </message>
    <message>
        <source>添加图片水印</source>
        <translation>Add a picture watermark</translation>
    </message>
    <message>
        <source>删除选中的水印</source>
        <translation>Delete the selected watermark</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>请输入水印文字内容</source>
        <translation>Enter the watermark text</translation>
    </message>
    <message>
        <source>字体设置</source>
        <translation>Font...</translation>
    </message>
    <message>
        <source>保存水印</source>
        <translation>Save watermarks</translation>
    </message>
</context>
<context>
    <name>mc::ClipCutter</name>
    <message>
        <source>截取视频 (秒)</source>
        <translation>Cut a clip (seconds)</translation>
    </message>
    <message>
        <source>输入时间（00:01:23.500 或 83.5）后按回车</source>
        <translation>Type a time (00:01:23.500 or 83.5) and press Enter</translation>
    </message>
    <message>
        <source>Click to view current picture in actual size</source>
        <translation>Click to view current picture in actual size</translation>
    </message>
    <message>
        <source>设置开始点</source>
        <translation>Set start</translation>
    </message>
    <message>
        <source>设置结束点</source>
        <translation>Set end</translation>
    </message>
    <message>
        <source>下一帧</source>
        <translation>Next frame</translation>
    </message>
    <message>
        <source>截取剪切</source>
        <translation>Cut the clip</translation>
    </message>
    <message>
        <source>这不是时间：请输入 时:分:秒.毫秒（如 00:01:23.500）或秒数（如 83.5）。</source>
        <translation>This is not a time: enter hours:minutes:seconds.milliseconds (like 00:01:23.500) or seconds (like 83.5).</translation>
    </message>
    <message>
        <source>到结尾</source>
        <translation>To the end</translation>
    </message>
    <message>
        <source>把结束点设在文件的结尾（包括最后一帧）</source>
        <translation>Set the end at the end of the file (the last frame included)</translation>
    </message>
    <message>
        <source>开始时间超出了文件的长度（%1）。</source>
        <translation>The start is beyond the end of the file (%1).</translation>
    </message>
    <message>
        <source>开始点必须在结束点（%1）之前。</source>
        <translation>The start must come before the end (%1).</translation>
    </message>
    <message>
        <source>结束点必须在开始点（%1）之后。</source>
        <translation>The end must come after the start (%1).</translation>
    </message>
    <message>
        <source>从关键帧 %1 开始</source>
        <translation>From key frame %1</translation>
    </message>
    <message>
        <source>正在查找关键帧…</source>
        <translation>Finding key frames…</translation>
    </message>
    <message>
        <source>直接复制只能从关键帧开始：输出从这一帧开始</source>
        <translation>A copy can only start at a key frame: the output starts at this one</translation>
    </message>
    <message>
        <source>精确快速剪切</source>
        <translation>Exact fast cut</translation>
    </message>
    <message>
        <source>只重新编码开头和结尾的几帧，其余画面直接复制</source>
        <translation>Only the few frames at the start and the end are encoded again; the rest of the picture is copied</translation>
    </message>
    <message>
        <source>要用精确快速剪切，视频须选“不转换”，原视频须是 H.264 或 H.265，格式须是 MP4、MOV、MKV 或 TS</source>
        <translation>An exact fast cut needs “Copy” for the video, H.264 or H.265 video in the source and MP4, MOV, MKV or TS as the format</translation>
    </message>
</context>
<context>
    <name>mc::ConversionSettings</name>
    <message>
        <source>&lt;和原文件相同的目录&gt;</source>
        <translation>&lt;same folder as the source&gt;</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>自动 - 原始尺寸</source>
        <translation>Auto - source size</translation>
    </message>
    <message>
        <source>单声</source>
        <translation>Mono</translation>
    </message>
    <message>
        <source>双声</source>
        <translation>Stereo</translation>
    </message>
    <message>
        <source>左上角</source>
        <translation>Top left</translation>
    </message>
    <message>
        <source>右上角</source>
        <translation>Top right</translation>
    </message>
    <message>
        <source>左下角</source>
        <translation>Bottom left</translation>
    </message>
    <message>
        <source>右下角</source>
        <translation>Bottom right</translation>
    </message>
    <message>
        <source>X264</source>
        <translation>x264</translation>
    </message>
    <message>
        <source>不转换</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>按码率</source>
        <translation>By bit rate</translation>
    </message>
    <message>
        <source>按质量</source>
        <translation>By quality</translation>
    </message>
    <message>
        <source>按文件大小</source>
        <translation>By size</translation>
    </message>
    <message>
        <source>直接复制时不能改变画面</source>
        <translation>Copied as it is: the picture cannot change</translation>
    </message>
    <message>
        <source>直接复制时不能改变声音</source>
        <translation>Copied as it is: the sound cannot change</translation>
    </message>
</context>
<context>
    <name>mc::RateAndCodecControls</name>
    <message>
        <source>预计约 %1 MB</source>
        <translation>About %1 MB</translation>
    </message>
    <message>
        <source>视频约 %1 kbit/s</source>
        <translation>Video %1 kbit/s</translation>
    </message>
    <message>
        <source>约 %1 MB</source>
        <translation>About %1 MB</translation>
    </message>
    <message>
        <source>%1 不能放进 %2 文件；能放它的格式：%3</source>
        <translation>%2 files cannot hold %1; formats that can: %3</translation>
    </message>
    <message>
        <source>预计输出大小：%1 MB（1 MB = 1000000 字节）</source>
        <translation>Expected output size: %1 MB (1 MB = 1,000,000 bytes)</translation>
    </message>
</context>
<context>
    <name>mc::SubtitleTrackList</name>
    <message>
        <source> (图像)</source>
        <translation> (picture)</translation>
    </message>
    <message>
        <source> (文本)</source>
        <translation> (text)</translation>
    </message>
    <message>
        <source>不烧录</source>
        <translation>None</translation>
    </message>
    <message>
        <source>%1 (此文件没有)</source>
        <translation>%1 (not in this file)</translation>
    </message>
</context>
<context>
    <name>mc::TfrmOption</name>
    <message>
        <source>这不是时间：请输入 时:分:秒.毫秒（如 00:01:23.500）或秒数（如 83.5）。</source>
        <translation type="vanished">This is not a time: enter hours:minutes:seconds.milliseconds (like 00:01:23.500) or seconds (like 83.5).</translation>
    </message>
    <message>
        <source>输入时间（00:01:23.500 或 83.5）后按回车</source>
        <translation type="vanished">Type a time (00:01:23.500 or 83.5) and press Enter</translation>
    </message>
    <message>
        <source>Click to view current picture in actual size</source>
        <translation type="vanished">Click to view current picture in actual size</translation>
    </message>
    <message>
        <source>模版名称</source>
        <translation>Preset name</translation>
    </message>
    <message>
        <source>请输入名称</source>
        <translation>Enter a name</translation>
    </message>
    <message>
        <source>默认模版</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>输出选项</source>
        <translation>Output options</translation>
    </message>
    <message>
        <source>文件信息</source>
        <translation>File information</translation>
    </message>
    <message>
        <source>输出格式</source>
        <translation>Output format</translation>
    </message>
    <message>
        <source>制式(VCD/SVCD/DVD)</source>
        <translation>TV standard (VCD/SVCD/DVD)</translation>
    </message>
    <message>
        <source>音频</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>音频采样率 (Hz)</source>
        <translation>Audio sample rate (Hz)</translation>
    </message>
    <message>
        <source>音量</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>调节音量</source>
        <translation>Change volume</translation>
    </message>
    <message>
        <source>256=normal</source>
        <translation>256=normal</translation>
    </message>
    <message>
        <source>帧率 (FPS)</source>
        <translation>Frame rate (FPS)</translation>
    </message>
    <message>
        <source>视频尺寸</source>
        <translation>Frame size</translation>
    </message>
    <message>
        <source>自定义视频尺寸(宽X高)-用偶数</source>
        <translation>Custom size (W x H, even numbers)</translation>
    </message>
    <message>
        <source>添加自定义尺寸</source>
        <translation>Add custom size</translation>
    </message>
    <message>
        <source>宽高比</source>
        <translation>Aspect ratio</translation>
    </message>
    <message>
        <source>比特率 (Kbps)-调节清晰度</source>
        <translation>Bit rate (kbps), sets the quality</translation>
    </message>
    <message>
        <source>视频比特率</source>
        <translation>Video bit rate</translation>
    </message>
    <message>
        <source>音频比特率</source>
        <translation>Audio bit rate</translation>
    </message>
    <message>
        <source>*0为保持原样接近原始视频比特率</source>
        <translation>*0 keeps close to the source&apos;s video bit rate</translation>
    </message>
    <message>
        <source>裁剪和描边</source>
        <translation>Crop and pad</translation>
    </message>
    <message>
        <source>裁剪</source>
        <translation>Crop</translation>
    </message>
    <message>
        <source>描边</source>
        <translation>Pad</translation>
    </message>
    <message>
        <source>头</source>
        <translation>Top</translation>
    </message>
    <message>
        <source>底</source>
        <translation>Bottom</translation>
    </message>
    <message>
        <source>左</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>右</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>截取视频 (秒)</source>
        <translation type="vanished">Cut a clip (seconds)</translation>
    </message>
    <message>
        <source>设置开始点</source>
        <translation type="vanished">Set start</translation>
    </message>
    <message>
        <source>设置结束点</source>
        <translation type="vanished">Set end</translation>
    </message>
    <message>
        <source>下一帧</source>
        <translation type="vanished">Next frame</translation>
    </message>
    <message>
        <source>截取剪切</source>
        <translation type="vanished">Cut the clip</translation>
    </message>
    <message>
        <source>音频编码器</source>
        <translation>Audio encoder</translation>
    </message>
    <message>
        <source>视频编码器</source>
        <translation>Video encoder</translation>
    </message>
    <message>
        <source>视频特效</source>
        <translation>Video effects</translation>
    </message>
    <message>
        <source>垂直翻转</source>
        <translation>Flip vertically</translation>
    </message>
    <message>
        <source>水平翻转</source>
        <translation>Flip horizontally</translation>
    </message>
    <message>
        <source>反面</source>
        <translation>Negative</translation>
    </message>
    <message>
        <source>反交错</source>
        <translation>Deinterlace</translation>
    </message>
    <message>
        <source>旋转：</source>
        <translation>Rotate:</translation>
    </message>
    <message>
        <source>亮度</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>重置</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>饱和度</source>
        <translation>Saturation</translation>
    </message>
    <message>
        <source>色调</source>
        <translation>Hue</translation>
    </message>
    <message>
        <source>添加水印</source>
        <translation>Watermarks...</translation>
    </message>
    <message>
        <source>*针对buffer错误修改</source>
        <translation>*raise on “too many packets” errors</translation>
    </message>
    <message>
        <source>输出文件夹</source>
        <translation>Output folder</translation>
    </message>
    <message>
        <source>打开...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>覆盖已存在文件</source>
        <translation>Overwrite existing files</translation>
    </message>
    <message>
        <source>速度</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>*从上到下速度由快到慢但越慢画质
   越好 一般推荐ultrafast或者medium
  可根据需求自行调整最适合的</source>
        <translation>*Top to bottom: from fastest to slowest;
   slower gives a better picture.
   ultrafast or medium suits most files.</translation>
    </message>
    <message>
        <source>另存为...</source>
        <translation>Save as...</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Input folder is located in CD-ROM, please select output folder.</source>
        <translation>Input folder is located in CD-ROM, please select output folder.</translation>
    </message>
    <message>
        <source>另存为成功</source>
        <translation>The preset was saved.</translation>
    </message>
    <message>
        <source>Select Output Folder</source>
        <translation>Select Output Folder</translation>
    </message>
    <message>
        <source>Output folder cannot be located in CD-ROM.</source>
        <translation>Output folder cannot be located in CD-ROM.</translation>
    </message>
    <message>
        <source>亲：视频尺寸必须是数字且只能输入大于0的不带小数点的数字</source>
        <translation>Please note: the frame size must be a whole number above 0, without a decimal point</translation>
    </message>
    <message>
        <source>%1x%2 将变为 %3x%4</source>
        <translation>%1x%2 becomes %3x%4</translation>
    </message>
    <message>
        <source>编码器 %1 只接受宽为 %2 的倍数、高为 %3 的倍数的尺寸。</source>
        <translation>The %1 encoder takes only widths in multiples of %2 and heights in multiples of %3.</translation>
    </message>
    <message>
        <source>Muxing</source>
        <translation>Mux queue</translation>
    </message>
    <message>
        <source>响度标准化</source>
        <translation>Even loudness</translation>
    </message>
    <message>
        <source>先测量节目的响度，再把它调整到选定的目标（EBU R128），真峰值不超过 -1 dBTP</source>
        <translation>Measures the programme&apos;s loudness first, then brings it to the chosen target (EBU R128), with true peaks at or below -1 dBTP</translation>
    </message>
    <message>
        <source>保留所有音轨和字幕</source>
        <translation>Keep all audio tracks and subtitles</translation>
    </message>
    <message>
        <source>每条音轨都按音频设置转换，字幕以输出格式能容纳的形式保留</source>
        <translation>Every audio track is converted with the audio settings; subtitles are kept in a form the output format can hold</translation>
    </message>
    <message>
        <source>烧录字幕</source>
        <translation>Burn subtitles</translation>
    </message>
    <message>
        <source>响度、音轨和字幕</source>
        <translation>Loudness, tracks and subtitles</translation>
    </message>
    <message>
        <source>越高画质越好、文件越大；50为编码器的常用默认值</source>
        <translation>Higher gives a better picture and a larger file; 50 is the encoder&apos;s usual default</translation>
    </message>
    <message>
        <source>50</source>
        <translation>50</translation>
    </message>
    <message>
        <source>1 MB = 1000000 字节</source>
        <translation>1 MB = 1,000,000 bytes</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
</context>
<context>
    <name>mc::app</name>
    <message>
        <source>找不到文件</source>
        <translation>File not found</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>Not enough disk space</translation>
    </message>
    <message>
        <source>没有读写权限</source>
        <translation>No permission to read or write</translation>
    </message>
    <message>
        <source>没有可转换的流</source>
        <translation>Nothing to convert (no stream)</translation>
    </message>
    <message>
        <source>该格式不支持所选编码</source>
        <translation>The format does not take the chosen codec</translation>
    </message>
    <message>
        <source>找不到编码器</source>
        <translation>Encoder not found</translation>
    </message>
    <message>
        <source>文件已损坏或格式无法识别</source>
        <translation>The file is damaged or of an unknown format</translation>
    </message>
    <message>
        <source>文件是空的</source>
        <translation>The file is empty</translation>
    </message>
    <message>
        <source>等待</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>转换中</source>
        <translation>Converting</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>完成(有错误)</source>
        <translation>Done (with problems)</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>已停止 - 文件不完整</source>
        <translation>Stopped - file incomplete</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>Interrupted</translation>
    </message>
    <message>
        <source>输出只有 %1 秒, 应为 %2 秒</source>
        <translation>the output is only %1 s long, %2 s were expected</translation>
    </message>
    <message>
        <source>输出只有 %1 帧视频, 应为 %2 帧</source>
        <translation>the output holds only %1 of %2 video frames</translation>
    </message>
</context>
<context>
    <name>mc::app::AboutBox</name>
    <message>
        <source>Tovalo专家版 %1</source>
        <translation>Tovalo Pro %1</translation>
    </message>
    <message>
        <source>视频音频批量转换</source>
        <translation>Batch video and audio converter</translation>
    </message>
    <message>
        <source>所用库的许可证</source>
        <translation>Licenses of the libraries it uses</translation>
    </message>
    <message>
        <source>FFmpeg 库: %1</source>
        <translation>FFmpeg libraries: %1</translation>
    </message>
    <message>
        <source>Qt 6: GNU LGPL 3</source>
        <translation>Qt 6: GNU LGPL 3</translation>
    </message>
    <message>
        <source>nlohmann/json: MIT 许可证</source>
        <translation>nlohmann/json: MIT license</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
</context>
<context>
    <name>mc::app::BatchStatus</name>
    <message>
        <source>还有 %1 个失败的文件 (见日志)</source>
        <translation>%1 more failed files (see the log)</translation>
    </message>
    <message>
        <source>%1 个文件转换失败:</source>
        <translation>%1 files failed to convert:</translation>
    </message>
    <message>
        <source>完成 %1/%2, 总进度 %3%</source>
        <translation>Done %1/%2, total %3%</translation>
    </message>
    <message>
        <source>, 已暂停</source>
        <translation>, paused</translation>
    </message>
    <message>
        <source>, 剩余约 %1</source>
        <translation>, about %1 left</translation>
    </message>
    <message>
        <source>%1 个完成</source>
        <translation>%1 done</translation>
    </message>
    <message>
        <source>%1 个有错误</source>
        <translation>%1 with problems</translation>
    </message>
    <message>
        <source>%1 个失败</source>
        <translation>%1 failed</translation>
    </message>
    <message>
        <source>%1 个已停止</source>
        <translation>%1 stopped</translation>
    </message>
</context>
<context>
    <name>mc::app::CountdownDialog</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>mc::app::JobStatus</name>
    <message>
        <source>转换中</source>
        <translation type="vanished">Converting</translation>
    </message>
    <message>
        <source>等待</source>
        <translation type="vanished">Waiting</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation type="vanished">Paused</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation type="vanished">Stopped</translation>
    </message>
    <message>
        <source>已停止 - 文件不完整</source>
        <translation type="vanished">Stopped - file incomplete</translation>
    </message>
    <message>
        <source>完成(有错误)</source>
        <translation type="vanished">Done (with problems)</translation>
    </message>
    <message>
        <source>完成</source>
        <translation type="vanished">Done</translation>
    </message>
    <message>
        <source>完成 %1/%2, 总进度 %3%</source>
        <translation type="vanished">Done %1/%2, total %3%</translation>
    </message>
    <message>
        <source>失败</source>
        <translation type="vanished">Failed</translation>
    </message>
    <message>
        <source>, 已暂停</source>
        <translation type="vanished">, paused</translation>
    </message>
    <message>
        <source>, 剩余约 %1</source>
        <translation type="vanished">, about %1 left</translation>
    </message>
    <message>
        <source>%1 个有错误</source>
        <translation type="vanished">%1 with problems</translation>
    </message>
    <message>
        <source>%1 个已停止</source>
        <translation type="vanished">%1 stopped</translation>
    </message>
    <message>
        <source>%1 个完成</source>
        <translation type="vanished">%1 done</translation>
    </message>
    <message>
        <source>%1 个失败</source>
        <translation type="vanished">%1 failed</translation>
    </message>
</context>
<context>
    <name>mc::app::LoginManager</name>
    <message>
        <source>没有系统总线, 无法联系登录管理器</source>
        <translation>No system bus: the login manager cannot be reached</translation>
    </message>
</context>
<context>
    <name>mc::app::RowTexts</name>
    <message>
        <source> kB</source>
        <translation> kB</translation>
    </message>
    <message>
        <source> KB</source>
        <translation> kB</translation>
    </message>
</context>
<context>
    <name>mc::app::TfrmConverter</name>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>转换结束</source>
        <translation>Conversion finished</translation>
    </message>
    <message>
        <source>转换开始后不能再添加文件, 请先清空列表</source>
        <translation type="vanished">Files cannot be added once the conversion has started; clear the list first</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>没有可播放它的程序, 请安装一个播放器: %1</source>
        <translation>No program is set to play it; install a player: %1</translation>
    </message>
    <message>
        <source>没有可打开它的程序 (请安装 xdg-utils): %1</source>
        <translation>No program can open it (install xdg-utils): %1</translation>
    </message>
    <message>
        <source>正在转换, 确定退出吗?</source>
        <translation>Converting. Quit anyway?</translation>
    </message>
    <message>
        <source>隐藏日志</source>
        <translation>Hide log</translation>
    </message>
    <message>
        <source>显示日志</source>
        <translation>Show log</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>复制命令行</source>
        <translation>Copy command line</translation>
    </message>
    <message>
        <source>命令行已复制</source>
        <translation>Command line copied</translation>
    </message>
    <message>
        <source>%1 个文件未添加</source>
        <translation>%1 files not added</translation>
    </message>
    <message>
        <source>有新版本: %1</source>
        <translation>New version available: %1</translation>
    </message>
    <message>
        <source>Tovalo专家版 %1</source>
        <translation>Tovalo Pro %1</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>配置转换方案方便下次转换</source>
        <translation>Keep the conversion settings as a preset for next time</translation>
    </message>
    <message>
        <source>默认方案</source>
        <translation type="vanished">Default preset</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>官网</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>原文件</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>时长</source>
        <translation>Time (s)</translation>
    </message>
    <message>
        <source>原文件大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>新文件目录</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>新文件时长</source>
        <translation>Out time (s)</translation>
    </message>
    <message>
        <source>新文件大小</source>
        <translation>Out size</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>线程模式(一般无需设置)</source>
        <translation>Allow pause and stop</translation>
    </message>
    <message>
        <source>线程数</source>
        <translation>Threads</translation>
    </message>
    <message>
        <source>线程优先级</source>
        <translation>Thread priority</translation>
    </message>
    <message>
        <source>播放转好的文件</source>
        <translation>Play the converted file</translation>
    </message>
    <message>
        <source>打开已完成文件夹</source>
        <translation>Open the output folder</translation>
    </message>
    <message>
        <source>&lt;div style=&apos;color:#2d4f7c&apos;&gt;&lt;b&gt;Tovalo专家版&lt;/b&gt; 视频音频批量转换&lt;br&gt;把文件拖到上面的列表，或点“添加”；点“设置”选择输出格式，再点“开始”。&lt;/div&gt;</source>
        <translation type="vanished">&lt;div style=&apos;color:#2d4f7c&apos;&gt;&lt;b&gt;Tovalo Pro&lt;/b&gt; batch video and audio converter&lt;br&gt;Drop files on the list above or click “Add”; choose the output format with “Settings”, then click “Start”.&lt;/div&gt;</translation>
    </message>
    <message>
        <source>***文件打开错误 error: </source>
        <translation>***Cannot open the file, error: </translation>
    </message>
    <message>
        <source>***无法继续转, error: </source>
        <translation>***Cannot convert the file, error: </translation>
    </message>
    <message>
        <source>***文件已添加到转换列表.</source>
        <translation>***The file was added to the conversion list.</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>默认模版必须保留一个</source>
        <translation>At least one preset must be kept</translation>
    </message>
    <message>
        <source>未设置官网地址</source>
        <translation>No website address is set</translation>
    </message>
    <message>
        <source>Not added: %1 is the output file of a job in the list.</source>
        <translation>Not added: %1 is the output file of a job in the list.</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>&lt;b&gt;Tovalo专家版&lt;/b&gt; 视频音频批量转换&lt;br&gt;把文件拖到上面的列表，或点“添加”；点“设置”选择输出格式，再点“开始”。</source>
        <translation>&lt;b&gt;Tovalo Pro&lt;/b&gt; batch video and audio converter&lt;br&gt;Drop files on the list above or click “Add”; choose the output format with “Settings”, then click “Start”.</translation>
    </message>
    <message>
        <source>正在转换, 请在转换结束后再添加文件</source>
        <translation>Converting: add files when the conversion has ended</translation>
    </message>
    <message>
        <source>***任务列表无法保存: %1</source>
        <translation>***The job list cannot be saved: %1</translation>
    </message>
    <message>
        <source>上次的任务列表无法读取 (%1), 本次从空列表开始</source>
        <translation>The job list of the last run cannot be read (%1); starting with an empty list</translation>
    </message>
    <message>
        <source>上次的任务列表无法读取 (%1), 已另存为 %2, 本次从空列表开始</source>
        <translation>The job list of the last run cannot be read (%1); it was set aside as %2; starting with an empty list</translation>
    </message>
    <message>
        <source>已恢复上次的 %1 个任务</source>
        <translation>%1 jobs of the last run are back in the list</translation>
    </message>
    <message>
        <source>添加文件夹</source>
        <translation>Add folder</translation>
    </message>
    <message>
        <source>保持文件夹结构</source>
        <translation>Keep folder structure</translation>
    </message>
    <message>
        <source>完成后</source>
        <translation>When done</translation>
    </message>
    <message>
        <source>无</source>
        <translation>Nothing</translation>
    </message>
    <message>
        <source>退出程序</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>休眠</source>
        <translation>Suspend</translation>
    </message>
    <message>
        <source>关机</source>
        <translation>Power off</translation>
    </message>
    <message>
        <source>登录管理器拒绝了请求: %1</source>
        <translation>The login manager refused: %1</translation>
    </message>
    <message>
        <source>线程数已降为 %1 (逻辑处理器数的两倍), 更多只占内存, 不会更快</source>
        <translation>Jobs at once lowered to %1 (twice the logical processors): more only take memory and finish nothing sooner</translation>
    </message>
    <message>
        <source>正在转换文件</source>
        <translation>Converting files</translation>
    </message>
    <message>
        <source>%1 秒后休眠</source>
        <translation>Suspending in %1 s</translation>
    </message>
    <message>
        <source>%1 秒后关机</source>
        <translation>Powering off in %1 s</translation>
    </message>
    <message>
        <source>%1 中有超过 %2 个媒体文件, 全部添加吗?</source>
        <translation>%1 holds more than %2 media files. Add them all?</translation>
    </message>
    <message>
        <source>%1 中没有媒体文件</source>
        <translation>%1 holds no media files</translation>
    </message>
    <message>
        <source>正在添加文件夹中的文件: %1/%2</source>
        <translation>Adding the files of the folder: %1/%2</translation>
    </message>
    <message>
        <source>已添加 %1 个文件, %2 个文件未添加</source>
        <translation>%1 files added, %2 files not added</translation>
    </message>
    <message>
        <source>已添加 %1 个文件</source>
        <translation>%1 files added</translation>
    </message>
    <message>
        <source>%1 个文件将在转换结束后添加</source>
        <translation>%1 files will be added when the conversion has ended</translation>
    </message>
    <message>
        <source>正在转换: %1 个文件将在转换结束后添加</source>
        <translation>Converting: %1 files will be added when the conversion has ended</translation>
    </message>
</context>
<context>
    <name>mc::wm::WatermarkExport</name>
    <message>
        <source>无法创建工作文件夹“%1”。</source>
        <translation>Cannot create the working folder &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>无法写入文件“%1”：%2</source>
        <translation>Cannot write the file &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>水印图片的尺寸 %1x%2 无效。</source>
        <translation>The watermark picture size %1x%2 is not valid.</translation>
    </message>
    <message>
        <source>无法读取图片“%1”：%2</source>
        <translation>Cannot read the picture &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法缩放图片“%1”。</source>
        <translation>Cannot scale the picture &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>水印图片的尺寸 %1x%2 过大。</source>
        <translation>The watermark picture size %1x%2 is too large.</translation>
    </message>
</context>
</TS>
