#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("mediaconv"));
    window.setCentralWidget(new QLabel(QStringLiteral("mediaconv")));
    window.resize(800, 560);
    window.show();
    return app.exec();
}
