// Both programs in English: the language choice, a handful of translated texts in each window,
// and a walk over every widget of each window that finds no Chinese text left.

#include "AboutBox.h"
#include "FakeComponents.h"
#include "ProgramStyle.h"
#include "RowTexts.h"
#include "TWaterFontDialog.h"
#include "TfrmConverter.h"
#include "UiLanguage.h"
#include "PresetStore.h"

#include "AmvTexts.h"
#include "TForm1.h"
#include "TfrmOption.h"
#include "TfrmWaterMark.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

extern bool g_englishInstalled;

namespace {

bool hasChinese(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // CJK symbols and punctuation, ideographs, full-width forms.
        if ((u >= 0x3000 && u <= 0x303F) || (u >= 0x3400 && u <= 0x9FFF) ||
            (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// Every text of `root` and the widgets in it that a user can read: titles, labels, buttons,
// check boxes, group titles, column headers, list items, placeholders, menus and tool tips.
// `skip` names widgets whose items are the user's own data. Returns "where: text" for each
// text that still holds Chinese characters.
QStringList chineseTexts(QWidget* root, const QStringList& skipItemsOf = {}) {
    QStringList found;
    auto check = [&found](const QObject* o, const char* what, const QString& text) {
        if (hasChinese(text))
            found << QStringLiteral("%1 %2 (%3): %4")
                         .arg(QString::fromLatin1(o->metaObject()->className()), o->objectName(),
                              QString::fromLatin1(what), text);
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        check(w, "title", w->windowTitle());
        check(w, "tool tip", w->toolTip());
        if (auto* l = qobject_cast<QLabel*>(w))
            check(w, "text", l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            check(w, "text", b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            check(w, "title", g->title());
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            check(w, "text", e->text());
            check(w, "placeholder", e->placeholderText());
        }
        if (auto* t = qobject_cast<QTextBrowser*>(w))
            check(w, "page", t->toPlainText());
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            check(w, "placeholder", c->placeholderText());
            if (!skipItemsOf.contains(c->objectName()))
                for (int i = 0; i < c->count(); ++i)
                    check(w, "item", c->itemText(i));
        }
        if (auto* t = qobject_cast<QTableWidget*>(w)) {
            for (int c = 0; c < t->columnCount(); ++c)
                check(w, "column", t->model()->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < t->rowCount(); ++r)
                for (int c = 0; c < t->columnCount(); ++c)
                    if (const QTableWidgetItem* it = t->item(r, c))
                        check(w, "cell", it->text());
        }
        for (const QAction* a : w->actions()) {
            check(a, "menu", a->text());
            check(a, "tool tip", a->toolTip());
        }
    }
    return found;
}

// The widest line of `text` in `fm` (mnemonic marks left out).
int textWidth(const QFontMetrics& fm, QString text) {
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// Every button, check box, radio button, label and group title of `root` (shown, or on a page
// that is not current) whose text is wider than the room its widget gives it: for buttons the
// style's contents rectangle (padding and icon taken off), for check boxes and radio buttons the
// part beside the mark, for labels the contents rectangle (a word-wrapped label must not need
// more height than it has), for group boxes their width. Returns "class name: text (needs N,
// has M)" for each.
QStringList clippedTexts(QWidget* root) {
    QStringList found;
    auto report = [&found](const QWidget* w, const QString& text, int needs, int has) {
        found << QStringLiteral("%1 %2: \"%3\" (needs %4 px, has %5)")
                     .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text)
                     .arg(needs)
                     .arg(has);
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w->isHidden() || w->isWindow())
            continue;
        // Skip what lies in a hidden part (not a page of a stacked widget: those are laid out).
        bool hidden = false;
        for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
            hidden = hidden || (p->isHidden() && !qobject_cast<QStackedWidget*>(p->parentWidget()));
        if (hidden)
            continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            if (b->text().isEmpty())
                continue;
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            opt.icon = b->icon();
            opt.iconSize = b->iconSize();
            int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
            if (!b->icon().isNull())
                room -= b->iconSize().width() + 4;
            const int needs = textWidth(fm, b->text());
            if (needs > room)
                report(b, b->text(), needs, room);
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(c);
            opt.text = c->text();
            const int room =
                c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c).width();
            const int needs = textWidth(fm, c->text());
            if (!c->text().isEmpty() && needs > room)
                report(c, c->text(), needs, room);
        } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(r);
            opt.text = r->text();
            const int room =
                r->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, r).width();
            const int needs = textWidth(fm, r->text());
            if (!r->text().isEmpty() && needs > room)
                report(r, r->text(), needs, room);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty() || !l->pixmap().isNull())
                continue;
            const int room = l->contentsRect().width() - 2 * std::max(0, l->margin());
            if (l->wordWrap() || Qt::mightBeRichText(l->text())) {
                // Wrapped or rich text: the lines it needs at its width must fit its height.
                const int needs = l->heightForWidth(l->width());
                if (needs > l->height() + 1)
                    found << QStringLiteral("%1 %2: \"%3\" (needs %4 px high, has %5)")
                                 .arg(QString::fromLatin1(l->metaObject()->className()),
                                      l->objectName(), l->text())
                                 .arg(needs)
                                 .arg(l->height());
                continue;
            }
            const int needs = textWidth(fm, l->text());
            if (needs > room)
                report(l, l->text(), needs, room);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            if (g->title().isEmpty())
                continue;
            // The title as the style places it (indent and padding included) must end inside
            // the frame.
            QStyleOptionGroupBox opt;
            opt.initFrom(g);
            opt.text = g->title();
            opt.lineWidth = 1;
            opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            if (g->isCheckable())
                opt.subControls |= QStyle::SC_GroupBoxCheckBox;
            const QRect label =
                g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
            const int needs = std::max(textWidth(fm, g->title()), label.right() + 1);
            if (needs > g->contentsRect().width())
                report(g, g->title(), needs, g->contentsRect().width());
        }
    }
    return found;
}

std::string describeClipped(const QStringList& texts) {
    return QStringLiteral("Texts that do not fit (shorten the English in i18n/*.ts, or widen "
                          "the control):\n%1")
        .arg(texts.join(QLatin1Char('\n')))
        .toStdString();
}

std::string describe(const QStringList& texts) {
    return QStringLiteral(
               "Untranslated texts (run scripts/update-translations.sh and translate the new "
               "entries of i18n/*.ts):\n%1")
        .arg(texts.join(QLatin1Char('\n')))
        .toStdString();
}

} // namespace

TEST(UiLanguage, ChineseForChineseEnglishForEveryOtherLanguage) {
    using mc::i18n::UiLanguage;
    const struct {
        QStringList languages; // the user's languages, most wanted first
        UiLanguage expected;
    } rows[] = {
        {{"en-US", "en"}, UiLanguage::English},
        {{"zh-CN", "zh"}, UiLanguage::Chinese},
        {{"zh-Hant-TW"}, UiLanguage::Chinese},
        {{"zh_TW.UTF-8"}, UiLanguage::Chinese},
        {{"de-DE", "de"}, UiLanguage::English},
        {{"fr"}, UiLanguage::English},
        {{"C"}, UiLanguage::English},
        {{}, UiLanguage::English},
        {{"de", "en"}, UiLanguage::English},    // LANGUAGE=de:en
        {{"de", "zh-CN"}, UiLanguage::Chinese}, // LANGUAGE=de:zh_CN: the first one we have
        {{"en-GB", "zh-CN"}, UiLanguage::English},
        {{"ZH-cn"}, UiLanguage::Chinese},
        {{"zu"}, UiLanguage::English}, // starts with "z", is not Chinese
    };
    for (const auto& r : rows)
        EXPECT_EQ(mc::i18n::UiLanguageFor(r.languages), r.expected)
            << qPrintable(r.languages.join(QLatin1Char(':')));

    const struct {
        const char* locale;
        bool english;
    } locales[] = {{"en_US", true}, {"en_GB", true}, {"zh_CN", false}, {"zh_TW", false},
                   {"de_DE", true}, {"fr_FR", true}, {"ja_JP", true},  {"C", true}};
    for (const auto& r : locales)
        EXPECT_EQ(mc::i18n::WantsEnglish(QLocale(QString::fromLatin1(r.locale))), r.english)
            << r.locale;
    // The environment of this test: LANG=en_US.UTF-8, as CTest starts it.
    EXPECT_TRUE(mc::i18n::WantsEnglish(QLocale::system())) << qPrintable(QLocale::system().name());
    EXPECT_TRUE(g_englishInstalled);
}

TEST(EnglishWindows, MainWindow) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    mc::app::test::FakeSet fakes;
    mc::app::TfrmConverter w(fakes.make(dir.path() + QLatin1Char('/')));
    w.show();
    QTest::qWait(20);

    EXPECT_EQ(w.btnAdd->text(), "Add");
    EXPECT_EQ(w.btnStart->text(), "Start");
    EXPECT_EQ(w.btnSetting->text(), "Settings");
    EXPECT_EQ(w.lvFiles->model()->headerData(0, Qt::Horizontal).toString(), "Source");
    EXPECT_EQ(w.grpOption->title(), "Options");
    EXPECT_TRUE(w.windowTitle().startsWith("Tovalo Pro")) << w.windowTitle().toStdString();
    // Preset names are the user's own (the default one included): not translated.
    const QStringList left = chineseTexts(&w, {QStringLiteral("cbbOption")});
    EXPECT_TRUE(left.isEmpty()) << describe(left);
}

TEST(EnglishWindows, OptionDialogKeepsTheSameFolderMarkerInItsSettings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    mc::TfrmOption dialog(dir.filePath("setting.json"));
    EXPECT_EQ(dialog.windowTitle(), "Output options");
    const auto* out = dialog.findChild<QLineEdit*>("edtOutPath");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text(), "<same folder as the source>");
    // Shown in English, kept as the program's own marker in the settings and presets.
    EXPECT_EQ(dialog.Settings().edtOutPath, mc::kSameFolderMarker);
    mc::ConversionSettings s = dialog.Settings();
    s.edtOutPath = "/tmp/out";
    dialog.ApplySettings(s);
    EXPECT_EQ(out->text(), "/tmp/out");
    s.edtOutPath = mc::kSameFolderMarker;
    dialog.ApplySettings(s);
    EXPECT_EQ(out->text(), "<same folder as the source>");
    EXPECT_EQ(dialog.Settings().edtOutPath, mc::kSameFolderMarker);

    const auto* norm = dialog.findChild<QAbstractButton*>("grpNorm_0");
    ASSERT_TRUE(norm);
    EXPECT_EQ(norm->text(), "Auto");
    const QStringList left = chineseTexts(&dialog);
    EXPECT_TRUE(left.isEmpty()) << describe(left);
}

TEST(EnglishWindows, WatermarkEditor) {
    TfrmWaterMark editor;
    EXPECT_EQ(editor.windowTitle(), "Watermarks");
    const QStringList left = chineseTexts(&editor);
    EXPECT_TRUE(left.isEmpty()) << describe(left);
}

TEST(EnglishWindows, AmvWindowWithAFailedRow) {
    AmvConfig config; // no converter: every conversion fails
    TForm1 w(config);
    w.show();
    EXPECT_EQ(w.windowTitle(), "Tovalo Video to AMV Converter 17");
    auto* list = w.findChild<QTableWidget*>("lstVideo");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), "Source");

    w.WMDropFiles({QStringLiteral("/nonexistent/clip.mp4")});
    ASSERT_EQ(list->rowCount(), 1);
    // The box with the screen size comes first; its button is translated too.
    QElapsedTimer waited;
    waited.start();
    QMessageBox* box = nullptr;
    while (!(box = w.findChild<QMessageBox*>("sizeBox")) && waited.elapsed() < 20000)
        QTest::qWait(20);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->button(QMessageBox::Ok)->text(), "OK");
    const QStringList inBox = chineseTexts(box);
    EXPECT_TRUE(inBox.isEmpty()) << describe(inBox);
    box->button(QMessageBox::Ok)->click();
    while (list->item(0, TForm1::ColStatus)->text() != QLatin1String(" Failed") &&
           waited.elapsed() < 20000)
        QTest::qWait(20);
    EXPECT_EQ(list->item(0, TForm1::ColStatus)->text(), " Failed");
    // The row is still known as failed: its new-file cell takes the failure colour.
    EXPECT_EQ(list->item(0, TForm1::ColNewPath)->foreground().color(), QColor(255, 0, 0));
    const QStringList left = chineseTexts(&w);
    EXPECT_TRUE(left.isEmpty()) << describe(left);
}

// Every window in English, with the program's own look, shown at its designed size: no button,
// label or group title is cut off.
TEST(EnglishWindows, EveryTextFits) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sheet = mc::app::ProgramStyleSheet(mc::app::ColorScheme::Light);
    ASSERT_FALSE(sheet.isEmpty());
    auto check = [](QWidget* w, const char* name) {
        w->show();
        QTest::qWait(30);
        const QStringList clipped = clippedTexts(w);
        EXPECT_TRUE(clipped.isEmpty()) << name << "\n" << describeClipped(clipped);
    };
    qApp->setStyleSheet(sheet);
    {
        mc::app::test::FakeSet fakes;
        mc::app::TfrmConverter w(fakes.make(dir.path() + QLatin1Char('/')));
        check(&w, "main window");
        QMessageBox* about = mc::app::ShowAbout(&w);
        check(about, "about box");
        about->close();
    }
    {
        mc::TfrmOption dialog(dir.filePath("setting.json"));
        check(&dialog, "option dialog");
    }
    {
        TfrmWaterMark editor;
        check(&editor, "watermark editor");
    }
    {
        TWaterFontDialog fonts;
        check(&fonts, "watermark font dialog");
    }
    qApp->setStyleSheet(QString());
    {
        AmvConfig config;
        TForm1 w(config);
        check(&w, "AMV window");
    }
}

TEST(EnglishWindows, SizesAndDefaultPresetInEnglish) {
    // One unit for both size columns in English.
    EXPECT_EQ(mc::app::SourceSizeText(2048), "2 kB");
    EXPECT_EQ(mc::app::OutputSizeText(2048), "2 kB");
    // A new preset file names its Default preset in the user's language; the main window's
    // placeholder says the same.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        mc::TfrmOption dialog(dir.filePath("setting.json"));
        EXPECT_TRUE(dialog.LoadFileSetting(QString::fromLatin1(mc::kDefaultPresetKey)));
    }
    QFile f(dir.filePath("setting.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray json = f.readAll();
    EXPECT_TRUE(json.contains("\"tempname\": \"Default\"")) << json.toStdString();
    EXPECT_FALSE(json.contains("默认模版")) << json.toStdString();
    mc::app::test::FakeSet fakes;
    mc::app::TfrmConverter w(fakes.make(dir.path() + QLatin1Char('/')));
    EXPECT_EQ(w.cbbOption->placeholderText(), "Default");
}
