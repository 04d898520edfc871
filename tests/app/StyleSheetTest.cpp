// The program's style sheet on the controls whose look says what they do: a disabled check box,
// radio button or slider must look disabled (a ticked but disabled "截取剪切" must not pass for
// an active cut), and a combo box shows its drop-down arrow. Compares pixels; with
// MC_SCREENSHOT_DIR set it also saves the pictures there.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>

#include "ProgramStyle.h"

#include <gtest/gtest.h>

namespace {

QString programStyleSheet() {
    QFile f(QStringLiteral(":/styles/Sapphire Kamri"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The darkest grey level in `img` (0 black .. 255 white) and how many pixels are at most
// `level` dark.
int darkest(const QImage& img) {
    int d = 255;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            d = std::min(d, qGray(img.pixel(x, y)));
    return d;
}

void save(const QImage& img, const char* name) {
    const QString folder = qEnvironmentVariable("MC_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        img.save(folder + QLatin1Char('/') + QLatin1String(name));
}

} // namespace

TEST(StyleSheet, DisabledControlsLookDisabledAndCombosHaveAnArrow) {
    const QString sheet = programStyleSheet();
    ASSERT_FALSE(sheet.isEmpty());
    QWidget page;
    page.setStyleSheet(sheet);
    page.setObjectName(QStringLiteral("page"));
    auto* rows = new QVBoxLayout(&page);
    auto* pair = new QHBoxLayout;
    rows->addLayout(pair);

    struct Control {
        QWidget* on;
        QWidget* off;
        const char* name;
    };
    std::vector<Control> controls;
    auto addPair = [&](QWidget* a, QWidget* b, const char* name) {
        pair = new QHBoxLayout;
        rows->addLayout(pair);
        pair->addWidget(a);
        pair->addWidget(b);
        b->setEnabled(false);
        controls.push_back({a, b, name});
    };
    auto check = [](bool) {
        auto* c = new QCheckBox(QStringLiteral("截取剪切"));
        c->setChecked(true);
        return c;
    };
    auto radio = [](bool) {
        auto* r = new QRadioButton(QStringLiteral("MP4"));
        r->setChecked(true);
        return r;
    };
    auto slider = [](bool) {
        auto* s = new QSlider(Qt::Horizontal);
        s->setRange(0, 100);
        s->setValue(60);
        s->setFixedWidth(120);
        return s;
    };
    addPair(check(true), check(false), "check box");
    addPair(radio(true), radio(false), "radio button");
    addPair(slider(true), slider(false), "slider");
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("MP4"), QStringLiteral("AVI")});
    combo->setFixedWidth(120);
    rows->addWidget(combo);
    page.resize(320, 180);
    page.show();
    QApplication::processEvents();

    save(page.grab().toImage(), "controls.png");
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        const QImage on = c.on->grab().toImage();
        const QImage off = c.off->grab().toImage();
        ASSERT_EQ(on.size(), off.size());
        // The enabled control has dark marks and text; the disabled one nothing as dark.
        EXPECT_LT(darkest(on), 110);
        EXPECT_GT(darkest(off), darkest(on) + 60);
    }

    // The arrow: dark blue pixels in the drop-down part at the right of the combo box.
    const QImage img = combo->grab().toImage();
    save(img, "combo.png");
    int arrow = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = img.width() - 16; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            arrow += p.blue() > p.red() + 60 && qGray(p.rgb()) < 140;
        }
    EXPECT_GE(arrow, 8);
}

TEST(StyleSheet, DarkVariantMapsEveryColourOfTheSheet) {
    const QString light = programStyleSheet();
    ASSERT_FALSE(light.isEmpty());
    QStringList unmapped;
    const QString dark = mc::app::DarkVariant(light, &unmapped);
    // A colour added to the light sheet needs its dark counterpart in the table.
    EXPECT_TRUE(unmapped.isEmpty()) << unmapped.join(", ").toStdString();
    EXPECT_NE(dark, light);
    EXPECT_EQ(mc::app::ProgramStyleSheet(mc::app::ColorScheme::Light), light);
    EXPECT_EQ(mc::app::ProgramStyleSheet(mc::app::ColorScheme::Dark), dark);

    // White is a box's background but the text on the selection colour: each by its property.
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"QWidget { color: #ffffff; background-color: #ffffff; }",
         "QWidget { color: #ffffff; background-color: #262d38; }"},
        {"QWidget { selection-color: #FFFFFF; }", "QWidget { selection-color: #ffffff; }"},
        {"QLabel { color: #1d2b3d; }", "QLabel { color: #dfe6ef; }"},
        {"QPushButton:hover { background: qlineargradient(x1:0, y1:0, stop:0 #fdfeff, stop:1 "
         "#dde8f6); }",
         "QPushButton:hover { background: qlineargradient(x1:0, y1:0, stop:0 #3a4556, stop:1 "
         "#2d3745); }"},
        {"/* a: comment */ QFrame { border: 1px solid #123456; }",
         "/* a: comment */ QFrame { border: 1px solid #123456; }"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(mc::app::DarkVariant(QString::fromUtf8(r.in)), QString::fromUtf8(r.out)) << r.in;
    QStringList strange;
    mc::app::DarkVariant("QFrame { border: 1px solid #123456; }", &strange);
    EXPECT_EQ(strange, QStringList({"border #123456"}));
}

TEST(StyleSheet, DarkVariantIsDarkWithReadableText) {
    // Light text on a dark window, and in boxes, in the program's own sheet.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QWidget page;
        page.setObjectName(QStringLiteral("page"));
        page.setStyleSheet(mc::app::ProgramStyleSheet(dark ? mc::app::ColorScheme::Dark
                                                           : mc::app::ColorScheme::Light) +
                           QStringLiteral("QWidget#page { background-color: %1; }")
                               .arg(dark ? "#1f2530" : "#eef3fa"));
        auto* rows = new QVBoxLayout(&page);
        auto* check = new QCheckBox(QStringLiteral("MMMMMMMM"));
        auto* combo = new QComboBox;
        combo->addItem(QStringLiteral("MMMMMMMM"));
        rows->addWidget(check);
        rows->addWidget(combo);
        page.resize(200, 80);
        page.show();
        QApplication::processEvents();
        const QImage img = page.grab().toImage();
        save(img, dark ? "controls-dark.png" : "controls-light.png");
        // The corner is the window; the brightest and darkest pixels of the check box's text.
        const int window = qGray(img.pixel(1, 1));
        const QImage text = check->grab().toImage();
        int lightest = 0, darkestText = 255;
        for (int y = 0; y < text.height(); ++y)
            for (int x = text.width() / 3; x < text.width(); ++x) {
                lightest = std::max(lightest, qGray(text.pixel(x, y)));
                darkestText = std::min(darkestText, qGray(text.pixel(x, y)));
            }
        if (dark) {
            EXPECT_LT(window, 60);
            EXPECT_GT(lightest, window + 120); // light letters
        } else {
            EXPECT_GT(window, 200);
            EXPECT_LT(darkestText, window - 120); // dark letters
        }
    }
}
