// Saves a picture of the option dialog with a frame of the given file in its preview:
//   mc_dialog_screenshot <media file> <picture.png> [position 0..1] [WIDTHxHEIGHT]
// Used to look at the dialog as a person sees it (runs under offscreen or Xvfb).
// MC_SHOT_ROTATE=90 ticks "旋转" with that angle; MC_SHOT_WATERMARK=<picture.png> also saves the
// watermark editor opened on the preview frame, with a text item on it. MC_SHOT_COPY=video, audio
// or both chooses "不转换"; MC_SHOT_MARK=1 sets the start mark on the frame shown; MC_SHOT_SMART=1
// ticks "精确快速剪切".

#include "ClipCutter.h"
#include "RadioGroup.h"
#include "TTransparentPanel.h"
#include "RadioGroup.h"
#include "TfrmOption.h"
#include "TfrmWaterMark.h"
#include "UiLanguage.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // In the language of the locale, as the program shows itself (LANG=en_US.UTF-8: English).
    mc::i18n::InstallTranslations(QStringLiteral("mediaconv"));
    if (argc < 3) {
        fprintf(stderr, "usage: %s <media file> <picture.png> [position 0..1] [WIDTHxHEIGHT]\n",
                argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    mc::engine::FFDecoder decoder;
    if (!decoder.LoadFile(argv[1])) {
        fprintf(stderr, "%s\n", decoder.LastErrMsg().c_str());
        return 1;
    }
    mc::TfrmOption dialog(dir.filePath("setting.json"));
    dialog.SetDecoder(&decoder);
    // MC_SHOT_FRAME_SIZE=641x361: that size typed into the custom frame size boxes.
    const QStringList typed = qEnvironmentVariable("MC_SHOT_FRAME_SIZE").split('x');
    if (typed.size() == 2) {
        dialog.findChild<QLineEdit*>("edtW")->setText(typed[0]);
        dialog.findChild<QLineEdit*>("edtH")->setText(typed[1]);
    }
    // MC_SHOT_COPY=video, audio or both: "不转换" chosen for those streams.
    const QString copy = qEnvironmentVariable("MC_SHOT_COPY");
    for (const char* group : {"grpVideoCodec", "grpAudioCodec"})
        if (copy == "both" || QString(group).contains(copy, Qt::CaseInsensitive))
            if (auto* g = dialog.findChild<mc::RadioGroup*>(group); g && !copy.isEmpty())
                g->SetItemIndex(mc::kCopyCodecIndex);
    // MC_SHOT_VIDEO_CODEC=5: that item of grpVideoCodec chosen ("不转换").
    if (qEnvironmentVariableIsSet("MC_SHOT_VIDEO_CODEC"))
        dialog.findChild<mc::RadioGroup*>("grpVideoCodec")
            ->SetItemIndex(qEnvironmentVariableIntValue("MC_SHOT_VIDEO_CODEC"));
    // MC_SHOT_CHOOSE=grpFormats:2,grpRateMode:1: those items chosen in those radio groups.
    for (const QString& pick : qEnvironmentVariable("MC_SHOT_CHOOSE").split(',', Qt::SkipEmptyParts)) {
        const QStringList parts = pick.split(':');
        if (auto* group = dialog.findChild<mc::RadioGroup*>(parts.value(0)))
            group->SetItemIndex(parts.value(1).toInt());
    }
    dialog.show();
    if (argc > 4) {
        // An enlarged dialog (never below its designed size).
        const QStringList size = QString(argv[4]).split('x');
        if (size.size() == 2)
            dialog.resize(size[0].toInt(), size[1].toInt());
        app.processEvents();
    }
    if (argc > 3) {
        auto* bar = dialog.findChild<QSlider*>("TrackBar1");
        bar->setValue(static_cast<int>(bar->maximum() * atof(argv[3])));
        dialog.WaitForPreview(); // the frame is decoded on the preview's own thread
        // MC_SHOT_MARK=1: the start mark set on that frame.
        if (qEnvironmentVariableIsSet("MC_SHOT_MARK"))
            dialog.findChild<QPushButton*>("btnStartTime")->click();
    }
    // The key frames of a copied video are read on a thread of their own.
    for (int i = 0; i < 500 && dialog.Cutter()->KeyFramesBusy(); ++i) {
        app.processEvents();
        QThread::msleep(10);
    }
    if (qEnvironmentVariableIsSet("MC_SHOT_SMART"))
        dialog.findChild<QCheckBox*>("chkSmartCut")->setChecked(true);
    const QString rotate = qEnvironmentVariable("MC_SHOT_ROTATE");
    if (!rotate.isEmpty()) {
        dialog.findChild<QCheckBox*>("chkRotate")->setChecked(true);
        dialog.findChild<QLineEdit*>("edtRotate")->setText(rotate);
    }
    app.processEvents();
    if (!dialog.grab().save(argv[2]))
        return 1;
    const QString editorShot = qEnvironmentVariable("MC_SHOT_WATERMARK");
    if (!editorShot.isEmpty()) {
        bool saved = false;
        QTimer::singleShot(200, [&] {
            TfrmWaterMark* editor = dialog.WaterMarkEditor();
            if (!editor)
                return;
            editor->btnAddFontClick();
            const mc::wm::LTRB r = editor->FrameRect();
            editor->WaterList().back()->move(r.Left + 20, r.Top + 20);
            app.processEvents();
            saved = editor->grab().save(editorShot);
            editor->WaterList().back()->deleteLater();
            editor->done(0);
        });
        TfrmWaterMark::SaveQuestion() = [](QWidget*) { return TfrmWaterMark::SaveAnswer::Discard; };
        dialog.findChild<QPushButton*>("btn1")->click();
        if (!saved)
            return 1;
    }
    printf("%dx%d\n", dialog.width(), dialog.height());
    if (qEnvironmentVariableIsSet("MC_SHOT_GEOMETRY"))
        for (QWidget* w : dialog.findChildren<QWidget*>())
            if (!w->objectName().isEmpty() && w->isVisible())
                printf("%s %d,%d %dx%d\n", qPrintable(w->objectName()), w->x(), w->y(), w->width(),
                       w->height());
    return 0;
}
