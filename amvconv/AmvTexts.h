#pragma once

#include "ProgramVersion.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// Fixed texts of amvconv. The status texts keep their blanks: rows are compared against them
// exactly, so never trim them. The texts marked for translation are the program's own words;
// Translated() gives the user's language for showing them, the constants stay the keys.
namespace amv {

/// `text` (one of the marked constants below) in the user's language.
inline QString Translated(const QString& text) {
    return QCoreApplication::translate("amv", text.toUtf8().constData());
}

inline const QString kStatusWaiting = QStringLiteral(QT_TRANSLATE_NOOP("amv", "等待 "));
inline const QString kStatusConverting = QStringLiteral(QT_TRANSLATE_NOOP("amv", "正在转"));
inline const QString kStatusDone = QStringLiteral(QT_TRANSLATE_NOOP("amv", " 成功"));
inline const QString kStatusFailed = QStringLiteral(QT_TRANSLATE_NOOP("amv", " 失败"));

// Screen sizes offered in the size list, and the one selected at start.
inline const QStringList kScreenSizes = {QStringLiteral("96x64"),   QStringLiteral("128x96"),
                                         QStringLiteral("176x144"), QStringLiteral("176x224"),
                                         QStringLiteral("224x176"), QStringLiteral("320x240")};
inline const QString kDefaultScreenSize = QStringLiteral("176x144");

// Shown for a removable drive whose file system carries no label.
inline const QString kUnlabelledDrive = QStringLiteral(QT_TRANSLATE_NOOP("amv", "可移动磁盘"));

// The version the update check compares the published version text with.
inline const QString kProgramVersion = QStringLiteral(MC_VERSION_MAJOR);

} // namespace amv
