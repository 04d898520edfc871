/*
 * Finds out whether the desktop is light or dark and dresses the application to match. Only a
 * light style sheet is stored; the dark one is derived from it by swapping colours through two
 * tables, one for text and one for surfaces. ApplyProgramStyle does not detect the scheme itself:
 * the caller passes it in, for example from DesktopColorScheme.
 */
#include "ProgramStyle.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QStyleHints>

namespace mc::app {

namespace {

// Text colours of the light sheet and their dark counterparts.
const QHash<QString, QString>& textColours() {
    // Keys must be lower case, since DarkVariant lowers a colour before looking it up. Text has
    // its own table because one light colour can need two dark ones: #ffffff stays white as text
    // but becomes #262d38 as a surface.
    static const QHash<QString, QString> t = {
        {"#1d2b3d", "#dfe6ef"}, // text
        {"#98a6b8", "#6f7b8b"}, // disabled text
        {"#a3afbf", "#6a7686"}, // disabled menu item
        {"#2d4f7c", "#a9c4e8"}, // status bar text
        {"#2e64a8", "#86b4ee"}, // group titles
        {"#ffffff", "#ffffff"}, // text on the selection colour
    };
    return t;
}

// Backgrounds, borders and gradient stops of the light sheet and their dark counterparts.
const QHash<QString, QString>& surfaceColours() {
    // Used for every property other than color and selection-color, borders and gradients
    // included. #2e64a8 becomes #5d95dc here but #86b4ee as text.
    static const QHash<QString, QString> t = {
        {"#eef3fa", "#1f2530"},                         // window
        {"#ffffff", "#262d38"},                         // boxes and lists
        {"#fbfdff", "#2a3140"},                         // tool tips
        {"#f7faff", "#343d4b"}, {"#dbe6f5", "#2a323e"}, // column headers
        {"#f4f8fd", "#2b333f"},                         // alternate rows
        {"#f1f4f8", "#232933"},                         // disabled boxes
        {"#eef2f7", "#2c333d"}, {"#e9eef5", "#2a303a"}, {"#e1e7ef", "#363d48"},
        {"#dfe8f5", "#1a2029"},                         // status bar
        {"#fdfeff", "#3a4556"}, {"#dde8f6", "#2d3745"}, // buttons
        {"#cfe0f5", "#35465c"},                         // hovered button
        {"#bcd3ef", "#26466f"},                         // pressed button
        {"#c6d9f1", "#4a6a94"},                         // slider handle
        {"#8fb0d9", "#4f6f99"}, {"#a7bfdd", "#4a5a70"}, {"#c4d4ea", "#3b4758"},
        {"#c4d2e3", "#39424e"}, {"#c9d5e4", "#38424e"}, {"#b9cce6", "#36475e"},
        {"#d5e1f0", "#333c49"}, // grid lines
        {"#3c78c3", "#3c78c3"}, // selection and highlights
        {"#2e64a8", "#5d95dc"}, // focused borders
        {"#6f9fd8", "#5b8cc9"}, // slider fill
        {"#b7cbe6", "#4b5a6e"}, // scroll bar handle
    };
    return t;
}

QString readSheet() {
    // A resource compiled into the program; if it cannot be opened the sheet is empty and only the
    // Fusion style and the palette take effect.
    QFile f(QStringLiteral(":/styles/Sapphire Kamri"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Covers what the sheet leaves to the style. Window, base, text and disabled text repeat dark
// values of the tables above, so a change there belongs here too.
QPalette darkPalette() {
    QPalette p;
    const QColor window("#1f2530"), base("#262d38"), text("#dfe6ef"), disabled("#6f7b8b");
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor("#2b333f"));
    p.setColor(QPalette::ToolTipBase, QColor("#2a3140"));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor("#2d3745"));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor("#3a4556"));
    p.setColor(QPalette::Midlight, QColor("#333d4c"));
    p.setColor(QPalette::Mid, QColor("#2a323e"));
    p.setColor(QPalette::Dark, QColor("#151a21"));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor("#3c78c3"));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor("#86b4ee"));
    p.setColor(QPalette::LinkVisited, QColor("#b49ae8"));
    // setColor without a group sets all groups, the disabled one included, so these overrides have
    // to come after the general colours.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

// What the freedesktop settings portal says: 1 prefer dark, 2 prefer light, 0 or no answer
// nothing.
int portalColorScheme() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 0;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Holds up the calling thread for at most 500 ms; a timeout or an error does not come back as
    // a ReplyMessage and counts as no answer.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    // The value comes wrapped in one or two variants.
    QVariant v = reply.arguments().constFirst();
    // Unwraps however many layers there are; a value that is not a number then turns into 0, again
    // no preference.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v.toInt();
}

} // namespace

// Asks the sources in turn, and the first clear answer wins: Qt's own hint (from 6.5 on), the
// settings portal, GTK_THEME, and last the palette, which always decides.
ColorScheme DesktopColorScheme() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return ColorScheme::Dark;
    case Qt::ColorScheme::Light:
        return ColorScheme::Light;
    default:
        break;
    }
#endif
    switch (portalColorScheme()) {
    case 1:
        return ColorScheme::Dark;
    case 2:
        return ColorScheme::Light;
    default:
        break;
    }
    // Matches a theme name with the dark suffix, such as "Adwaita:dark"; an unset variable reads
    // as empty and does not match.
    if (qEnvironmentVariable("GTK_THEME").endsWith(QLatin1String(":dark"), Qt::CaseInsensitive))
        return ColorScheme::Dark;
    // Reads the palette in force, so once darkPalette() is applied this step answers Dark: #1f2530
    // has a lightness of 39. Detect the scheme before applying a style.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? ColorScheme::Dark : ColorScheme::Light;
}

QString DarkVariant(const QString& sheet, QStringList* unmapped) {
    // The value may not contain braces, so a selector such as "QPushButton:hover {" is not taken
    // for a declaration. A declaration without its closing semicolon is not matched and keeps its
    // light colours.
    static const QRegularExpression declaration(QStringLiteral("([A-Za-z-]+)\\s*:([^;{}]*);"));
    // Exactly six digits: the word boundary leaves out eight-digit colours, and short ones like
    // #fff stay as they are.
    static const QRegularExpression colour(QStringLiteral("#[0-9A-Fa-f]{6}\\b"));
    QString out;
    qsizetype last = 0;
    for (auto m = declaration.globalMatch(sheet); m.hasNext();) {
        const QRegularExpressionMatch d = m.next();
        const QString property = d.captured(1).toLower();
        // The whole property name is compared, so background-color goes to the surface table:
        // "color: #1D2B3D;" gives #dfe6ef, while "background-color: #ffffff;" gives #262d38.
        const auto& table =
            (property == QLatin1String("color") || property == QLatin1String("selection-color"))
                ? textColours()
                : surfaceColours();
        QString value = d.captured(2);
        QString mapped;
        qsizetype at = 0;
        for (auto c = colour.globalMatch(value); c.hasNext();) {
            const QRegularExpressionMatch cm = c.next();
            const QString light = cm.captured().toLower();
            mapped += value.mid(at, cm.capturedStart() - at);
            const auto it = table.constFind(light);
            // A colour missing from its table stays as written and is noted as, say, "border
            // #123456", once for each occurrence; the list is not cleared first.
            if (it == table.constEnd() && unmapped)
                unmapped->append(property + QLatin1Char(' ') + light);
            mapped += it == table.constEnd() ? cm.captured() : *it;
            at = cm.capturedEnd();
        }
        mapped += value.mid(at);
        // Copies everything since the previous value unchanged, then the new value. last stops
        // before the semicolon, which is copied with the next piece or by the final append.
        out += sheet.mid(last, d.capturedStart(2) - last) + mapped;
        last = d.capturedEnd(2);
    }
    out += sheet.mid(last);
    return out;
}

QString ProgramStyleSheet(ColorScheme scheme) {
    const QString sheet = readSheet();
    return scheme == ColorScheme::Dark ? DarkVariant(sheet) : sheet;
}

void ApplyProgramStyle(QApplication& app, ColorScheme scheme) {
    // The application takes ownership of the style. Fusion draws from the palette, so the dark
    // palette reaches the parts that the sheet does not colour.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (scheme == ColorScheme::Dark)
        QApplication::setPalette(darkPalette());
    app.setStyleSheet(ProgramStyleSheet(scheme));
}

} // namespace mc::app
