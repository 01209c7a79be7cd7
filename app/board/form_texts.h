// The window's own texts, shared by the board logic and the Qt view.
#pragma once

namespace app::texts {

inline constexpr const char* Caption = "Scribbet";

// Tool bar buttons: caption and hint.
inline constexpr const char* ToolButton2Caption = "复制到剪贴板";
inline constexpr const char* ToolButton2Hint = "复制图片到剪贴板";
inline constexpr const char* ToolButton3Caption = "保存到文件";
inline constexpr const char* ToolButton3Hint = "保存图片到文件";
inline constexpr const char* ToolButton4Caption = "清除画板";
inline constexpr const char* ToolButton4Hint = "清除画板";
inline constexpr const char* ToolButton1Caption = "说明";
inline constexpr const char* ToolButton1Hint = "关于Scribbet说明";

// Tool palette hints; the tool hints double as the panel 1 tool names.
inline constexpr const char* PencilHint = "铅笔";
inline constexpr const char* LineHint = "线条";
inline constexpr const char* EllipseHint = "圆形";
inline constexpr const char* RectangleHint = "矩形";
inline constexpr const char* WidthHint = "线宽度";
inline constexpr const char* UndoHint = "撤消";
inline constexpr const char* RedoHint = "重复";
inline constexpr const char* SolidHint = "虚体/实体";
inline constexpr const char* PenColorHint = "边框颜色";
inline constexpr const char* BrushColorHint = "实体颜色";

inline constexpr const char* WidthFace = "▁";
inline constexpr const char* HollowFace = "□";
inline constexpr const char* SolidFace = "■";
inline constexpr const char* PenColorFace = "○";
inline constexpr const char* BrushColorFace = "●";

// Status panels.
inline constexpr const char* Panel0Initial = "000:000";
inline constexpr const char* Panel1Initial = "铅笔";
inline constexpr const char* Panel2Text = "状态:";

// Board context menu.
inline constexpr const char* N17Caption = "清除画板";
inline constexpr const char* N17Hint = "清除画板";
inline constexpr const char* N10Caption = "打开文件";
inline constexpr const char* N10Hint = "打开一个文件到Scribbet区域";
inline constexpr const char* N11Caption = "保存文件";
inline constexpr const char* N11Hint = "保存图片到文件";
inline constexpr const char* N13Caption = "复制到剪贴板";
inline constexpr const char* N13Hint = "复制图片到剪贴板";
inline constexpr const char* N14Caption = "从剪贴板粘贴";
inline constexpr const char* N14Hint = "从剪贴板粘贴到Scribbet区域";
inline constexpr const char* GIF1Caption = "合并成GIF动画";
inline constexpr const char* GIF1Hint = "是否生成历史记录的GIF动画";
inline constexpr const char* N19Caption = "Quenlosoft工作室";
inline constexpr const char* N19Hint = "Quenlosoft工作室主页";
inline constexpr const char* N20Caption = "支持Quenlosoft";
inline constexpr const char* N20Hint = "支持Quenlosoft工作室";
inline constexpr const char* CompactGifCaption = "压缩GIF动画";
inline constexpr const char* CompactGifHint = "保存和复制时把GIF文件压缩得更小（画面不变）";
// After a save, in the status bar: the written size in KB (rounded up).
inline constexpr const char* SavedSize = "已保存 %s KB";
inline constexpr const char* N21Caption = "预览动画";
inline constexpr const char* N21Hint = "按保存时的样子播放GIF动画";
inline constexpr const char* PreviewTitle = "预览动画";

// Dialogs.
inline constexpr const char* OpenFilter = "All Picture File (BMP,JPEG,GIF)|*.bmp;*.jpg;*.jpeg;*.gif";
// PNG files open like bitmaps; offered beside the entry above.
inline constexpr const char* OpenFilterPng = "PNG Image (*.png)|*.png";
inline constexpr const char* SaveFilter = "Gifimage (*.gif)|*.gif";
inline constexpr const char* SaveDefaultExt = ".gif";

// Help commands.
inline constexpr const char* ReadmeName = "readme.txt";
inline constexpr const char* SupportName = "support.exe";

}  // namespace app::texts
