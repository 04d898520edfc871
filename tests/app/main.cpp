// The main window's tests need a QApplication; they run headless.
#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window's designed placement is at the designed 8 pt text; the program itself takes
    // the desktop's text size (the English windows' test checks that every text fits there).
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
