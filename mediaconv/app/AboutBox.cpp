/*
 * Builds the about text as one HTML string and shows it in a message box that does not block. The
 * library versions are asked for at run time, so they describe the libraries in use and not the
 * headers compiled against. AboutText creates no widget, while ShowAbout needs a running
 * QApplication for its box and icon.
 */
#include "AboutBox.h"

#include "ProgramVersion.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace mc::app {

namespace {

// Unpacks FFmpeg's version integer: major from bit 16 up, minor and micro in one byte each, so
// 0x3D1364 becomes 61.19.100.
QString version(unsigned v) {
    return QStringLiteral("%1.%2.%3").arg(v >> 16).arg((v >> 8) & 0xff).arg(v & 0xff);
}

} // namespace

QString AboutText() {
    const QStringList libraries = {
        QStringLiteral("libavcodec %1").arg(version(avcodec_version())),
        QStringLiteral("libavformat %1").arg(version(avformat_version())),
        QStringLiteral("libavfilter %1").arg(version(avfilter_version())),
        QStringLiteral("libavutil %1").arg(version(avutil_version())),
        QStringLiteral("libswscale %1").arg(version(swscale_version())),
        QStringLiteral("libswresample %1").arg(version(swresample_version())),
    };
    QString text;
    text += QStringLiteral("<h3>%1</h3>")
                .arg(QCoreApplication::translate("mc::app::AboutBox", "Tovalo专家版 %1")
                         .arg(QLatin1String(MC_VERSION)));
    text += QStringLiteral("<p>%1</p>")
                .arg(QCoreApplication::translate("mc::app::AboutBox", "视频音频批量转换"));
    // One arg call with several strings fills their markers in a single pass, so a "%1" inside a
    // version text would not be replaced.
    text += QStringLiteral("<p>FFmpeg %1 (%2)<br>Qt %3</p>")
                .arg(QString::fromUtf8(av_version_info()), libraries.join(QStringLiteral(", ")),
                     QString::fromLatin1(qVersion()));
    // This paragraph stays open until the last licence line closes it.
    text += QStringLiteral("<p><b>%1</b><br>")
                .arg(QCoreApplication::translate("mc::app::AboutBox", "所用库的许可证"));
    text += QCoreApplication::translate("mc::app::AboutBox", "FFmpeg 库: %1")
                .arg(QString::fromUtf8(avcodec_license())) +
            QStringLiteral("<br>");
    text += QCoreApplication::translate("mc::app::AboutBox", "Qt 6: GNU LGPL 3") +
            QStringLiteral("<br>");
    text += QCoreApplication::translate("mc::app::AboutBox", "nlohmann/json: MIT 许可证") +
            QStringLiteral("</p>");
    return text;
}

QMessageBox* ShowAbout(QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("aboutBox"));
    // Closing frees the box, so a caller that keeps the returned pointer must not use it
    // afterwards.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QCoreApplication::translate("mc::app::AboutBox", "关于"));
    box->setTextFormat(Qt::RichText);
    box->setText(AboutText());
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box->setStandardButtons(QMessageBox::Ok);
    // open() returns at once, so the box has to outlive this function and lives on the heap.
    box->open();
    return box;
}

} // namespace mc::app
