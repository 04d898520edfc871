// Entry of the option dialog tests: a headless QApplication around GoogleTest.

#include <QApplication>
#include "TfrmWaterMark.h"
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("mediaconv");
    // Closing the watermark editor with unsaved changes asks; the tests answer "不保存".
    TfrmWaterMark::SaveQuestion() = [](QWidget*) { return TfrmWaterMark::SaveAnswer::Discard; };
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
