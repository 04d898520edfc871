#pragma once
// The option dialog TfrmOption behind the window's OptionDialogPort.

#include "Ports.h"

#include "TfrmOption.h"

#include <QPointer>

namespace mc::app {

class OptionDialogAdapter : public OptionDialogPort {
public:
    /// Creates the dialog with `owner` as its owner, keeping its presets in `presetPath`;
    /// `decoder` is the window's decoder that the dialog is lent.
    OptionDialogAdapter(const QString& presetPath, QWidget* owner, mc::engine::FFDecoder& decoder);
    /// Destroys the dialog (it writes the preset file once more).
    ~OptionDialogAdapter() override;

    void SetTempleteKey(const std::string& key) override;
    /// The folder the watermark editor writes its pictures into.
    void SetWorkFolder(const QString& folder);
    QString WorkFolder() const { return m_workFolder; }
    std::string TempleteKey() const override;
    void SetTempleteName(const std::string& name) override;
    void LoadFileSetting(const std::string& key) override;
    bool DeleteSetting(const std::string& key) override;
    void SetDecoder() override;
    void SetDecoderForJob() override;
    mc::engine::TOutputOptions OutputOptions(const std::set<std::string>& batchNames) override;
    mc::engine::TInputOptions InputOptions() override;
    bool Execute() override;
    QWidget* DialogWidget() override { return m_dialog; }

    mc::TfrmOption* Dialog() const { return m_dialog; }

private:
    QPointer<mc::TfrmOption> m_dialog;
    mc::engine::FFDecoder& m_decoder;
    QString m_workFolder;
};

} // namespace mc::app
