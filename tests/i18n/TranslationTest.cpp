// Both programs in English: the language choice, a handful of translated texts in each window,
// and a walk over every widget of each window that finds no Chinese text left.

#include "FakeComponents.h"
#include "TfrmConverter.h"
#include "UiLanguage.h"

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

std::string describe(const QStringList& texts) {
    return QStringLiteral(
               "Untranslated texts (run scripts/update-translations.sh and translate the new "
               "entries of i18n/*.ts):\n%1")
        .arg(texts.join(QLatin1Char('\n')))
        .toStdString();
}

} // namespace

TEST(UiLanguage, EnglishTextsOnlyForAnEnglishLocale) {
    const struct {
        const char* locale;
        bool english;
    } rows[] = {{"en_US", true},  {"en_GB", true},  {"en", true},     {"zh_CN", false},
                {"zh_TW", false}, {"de_DE", false}, {"fr_FR", false}, {"C", false}};
    for (const auto& r : rows)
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
    EXPECT_TRUE(w.windowTitle().startsWith("Tovalo Expert")) << w.windowTitle().toStdString();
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
