// TfrmConverter: the preset list (choosing, deleting) and the option dialog ("设置").
#include "TfrmConverter.h"

#include "PresetNames.h"
#include "ProgramPaths.h"

#include <QFileInfo>
#include <QStatusBar>

namespace mc::app {

// ---------------------------------------------------------------------------------------------
// Presets and the option dialog

QString TfrmConverter::SettingFilePath() const {
    return SettingsFileIn(m_components.WorkingFolder);
}

// FSettingFileList and cbbOption run in parallel: the key at index i belongs to the item at index
// i. A missing settings file returns before the clearing, so the list shown stays as it was; a
// file that cannot be read leaves both empty after the message.
void TfrmConverter::LoadPresetNames() {
    const QString path = SettingFilePath();
    if (!QFileInfo::exists(path))
        return;
    cbbOption->clear();
    FSettingFileList.clear();
    PresetNames names;
    QString error;
    if (!ReadPresetNames(path, names, error)) {
        ShowMessage(QMessageBox::Critical, m_applicationTitle, error);
        return;
    }
    FSettingFileList = names.Keys;
    cbbOption->addItems(names.Names);
    cbbOption->setCurrentIndex(names.Selected);
}

void TfrmConverter::cbbOptionSelect(int) {
    // Read and reset before the guarded work, so one click on the delete glyph counts for one
    // selection, even if the work returns early or throws.
    const bool onGlyph = m_presetClick && FDeleteRect.contains(*m_presetClick);
    m_presetClick.reset();
    guarded([this, onGlyph]() {
        if (onGlyph) {
            ensureOptionDialog(false);
            if (cbbOption->count() == 1) {
                ShowMessage(QMessageBox::Information, tr("提示"), tr("默认模版必须保留一个"));
                return;
            }
            const int i = cbbOption->currentIndex();
            // An empty combo box passes the count test above and has index -1, which stops here.
            if (i < 0 || i >= FSettingFileList.size())
                return;
            if (!m_frmOption->DeleteSetting(FSettingFileList.at(i).toStdString()))
                return;
            // Only after DeleteSetting succeeds, and at the same index in both: removing 1 from
            // keys A, B, C leaves A, C, and index 1 is C in the combo box too.
            FSettingFileList.removeAt(i);
            cbbOption->removeItem(i);
            cbbOption->update();
            if (cbbOption->count() > 0) {
                cbbOption->setCurrentIndex(0);
                // The dialog edits the preset now shown, not the one just deleted.
                loadShownPreset(false);
            }
            return;
        }
        // With no dialog yet there is nothing to refresh; btnSettingClick loads the shown preset
        // once it has made one.
        if (m_frmOption)
            loadShownPreset(true);
    });
}

void TfrmConverter::btnSettingClick() {
    // The summary stays until the list changes (a rebuild after OK removes the rows).
    guarded([this]() {
        // Passes false because the next line loads the preset, whether the dialog is new or not.
        ensureOptionDialog(false);
        loadShownPreset(false);
        if (lvFiles->selectedRanges().isEmpty() && lvFiles->rowCount() > 0)
            lvFiles->selectRow(0);
        if (m_lists.TempFileList().isEmpty())
            return;
        const QString first = m_lists.TempFileList().first();
        if (!FFDecoder->LoadFile(first.toStdString())) {
            logNote(QStringLiteral("***File load error: ") +
                        QString::fromStdString(FFDecoder->LastErrMsg()),
                    true);
            return;
        }
        m_frmOption->SetDecoder();
        if (!executeOptionDialog()) {
            FFDecoder->CloseFile();
            return;
        }
        // OK: rebuild the list so every source is converted with the new settings.
        LoadPresetNames();
        btnClearClick(btnSetting);
        // A copy, so the loop does not depend on what AddJob does to the lists.
        const QStringList sources = m_lists.TempFileList();
        for (const QString& src : sources) {
            if (!FFDecoder->LoadFile(src.toStdString())) {
                logNote(QStringLiteral("***File load error: ") +
                            QString::fromStdString(FFDecoder->LastErrMsg()),
                        true);
                break;
            }
            try {
                const mc::engine::TOutputOptions out = m_frmOption->OutputOptions(batchNames());
                const mc::engine::TInputOptions in = m_frmOption->InputOptions();
                AddJob(in, out);
            } catch (...) {
                // The decoder is shared by all sources, so it is closed here as well before the
                // exception goes on to guarded.
                FFDecoder->CloseFile();
                throw;
            }
            FFDecoder->CloseFile();
        }
    });
}

void TfrmConverter::ensureOptionDialog(bool loadPreset) {
    if (m_frmOption)
        return;
    m_frmOption = m_components.MakeOptionDialog(this);
    if (loadPreset)
        loadShownPreset(true);
}

// Key and name are set first because the load goes by the dialog's own key. Without a valid index,
// such as -1, true reloads the key the dialog already holds and false does nothing.
void TfrmConverter::loadShownPreset(bool reloadWithoutOne) {
    const int i = cbbOption->currentIndex();
    const bool shown = i >= 0 && i < FSettingFileList.size();
    if (shown) {
        m_frmOption->SetTempleteKey(FSettingFileList.at(i).toStdString());
        m_frmOption->SetTempleteName(cbbOption->itemText(i).toStdString());
    }
    if (shown || reloadWithoutOne)
        m_frmOption->LoadFileSetting(m_frmOption->TempleteKey());
}

} // namespace mc::app
