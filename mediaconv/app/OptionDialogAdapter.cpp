/*
 * Carries the window's option dialog calls to one TfrmOption, converting keys and names between
 * std::string and QString as UTF-8. The dialog is made together with the adapter but gets the
 * decoder only through SetDecoder or SetDecoderForJob, so one of them has to come before the
 * output record is asked for. The decoder is borrowed and must outlive the adapter.
 */
#include "OptionDialogAdapter.h"

#include "TfrmOption.h"

namespace mc::app {

OptionDialogAdapter::OptionDialogAdapter(const QString& presetPath, QWidget* owner,
                                         mc::engine::FFDecoder& decoder)
    : m_dialog(new mc::TfrmOption(presetPath, owner)), m_decoder(decoder) {}

OptionDialogAdapter::~OptionDialogAdapter() {
    // If the dialog was already destroyed elsewhere, for instance by its owner, the QPointer is
    // null and the delete does nothing.
    delete m_dialog.data();
}

void OptionDialogAdapter::SetWorkFolder(const QString& folder) {
    m_workFolder = folder;
    m_dialog->SetWorkFolder(folder);
}

void OptionDialogAdapter::SetTempleteKey(const std::string& key) {
    m_dialog->SetTempleteKey(QString::fromStdString(key));
}
std::string OptionDialogAdapter::TempleteKey() const {
    return m_dialog->TempleteKey().toStdString();
}
void OptionDialogAdapter::SetTempleteName(const std::string& name) {
    m_dialog->SetTempleteName(QString::fromStdString(name));
}
void OptionDialogAdapter::LoadFileSetting(const std::string& key) {
    m_dialog->LoadFileSetting(QString::fromStdString(key));
}
bool OptionDialogAdapter::DeleteSetting(const std::string& key) {
    return m_dialog->DeleteSetting(QString::fromStdString(key));
}
void OptionDialogAdapter::SetDecoder() {
    m_dialog->SetDecoder(&m_decoder);
}
void OptionDialogAdapter::SetDecoderForJob() {
    m_dialog->SetDecoder(&m_decoder, false);
}
mc::engine::TOutputOptions
OptionDialogAdapter::OutputOptions(const std::set<std::string>& batchNames) {
    return m_dialog->OutputOptions(batchNames);
}
mc::engine::TInputOptions OptionDialogAdapter::InputOptions() {
    return m_dialog->InputOptions();
}
bool OptionDialogAdapter::Execute() {
    // Blocks in the dialog's own event loop until it closes; a result other than Accepted gives
    // false.
    return m_dialog->exec() == QDialog::Accepted;
}

} // namespace mc::app
