#include "AppIcon.h"

#include <QIcon>

namespace mc::app {

namespace {
// The sizes drawn from desktop/icons/com.tovalo.mediaconv.svg and built into the program; the
// installed copies under share/icons/hicolor are the same pictures.
constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

QString iconFile(int size) {
    return QStringLiteral(":/icons/%1/com.tovalo.mediaconv.png").arg(size);
}
} // namespace

QImage AppIconImage(int size) {
    for (int s : kSizes)
        if (s >= size)
            return QImage(iconFile(s))
                .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QImage(iconFile(256)).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QIcon AppIcon() {
    // The icon theme's copy when the program is installed, else the built-in one.
    QIcon builtIn;
    for (int s : kSizes)
        builtIn.addFile(iconFile(s), QSize(s, s));
    return QIcon::fromTheme(QStringLiteral("com.tovalo.mediaconv"), builtIn);
}

} // namespace mc::app
