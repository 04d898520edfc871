// The watermark tests need a QApplication for the widgets; they run headless.
#include <QApplication>

#include "TfrmWaterMark.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Closing the editor with unsaved changes asks; unless a test answers itself, the answer is
    // "不保存" (close without saving).
    TfrmWaterMark::SaveQuestion() = [](QWidget*) { return TfrmWaterMark::SaveAnswer::Discard; };
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
