#pragma once

#include <QString>
#include <QStringList>

// Fixed texts of amvconv. The status texts keep their blanks: rows are compared against them
// exactly, so never trim them.
namespace amv {

inline const QString kStatusWaiting = QStringLiteral("等待 ");
inline const QString kStatusConverting = QStringLiteral("正在转");
inline const QString kStatusDone = QStringLiteral(" 成功");
inline const QString kStatusFailed = QStringLiteral(" 失败");

// Screen sizes offered in the size list, and the one selected at start.
inline const QStringList kScreenSizes = {QStringLiteral("96x64"),   QStringLiteral("128x96"),
                                         QStringLiteral("176x144"), QStringLiteral("176x224"),
                                         QStringLiteral("224x176"), QStringLiteral("320x240")};
inline const QString kDefaultScreenSize = QStringLiteral("176x144");

// Shown for a removable drive whose file system carries no label.
inline const QString kUnlabelledDrive = QStringLiteral("可移动磁盘");

// The version the update check compares the published version text with.
inline const QString kProgramVersion = QStringLiteral("17");

} // namespace amv
