#pragma once
// Stands in for the option dialog in the end-to-end tests and the screenshot helper: outputs go
// to one folder, with option texts and hook flags given by the caller.

#include "Ports.h"

#include "FFDecoder.h"

#include <QFileInfo>
#include <QStringList>

#include <set>

namespace mc::app::test {

// The dialog's part: output next to the sources in "out", options fixed by the test.
class FixedOptions : public OptionDialogPort {
public:
    FixedOptions(mc::engine::FFDecoder& dec, QString outDir, std::string* options, bool* hooks)
        : m_dec(dec), m_outDir(std::move(outDir)), m_options(options), m_hooks(hooks) {}
    void SetTempleteKey(const std::string& k) override { m_key = k; }
    std::string TempleteKey() const override { return m_key; }
    void SetTempleteName(const std::string&) override {}
    void LoadFileSetting(const std::string&) override {}
    bool DeleteSetting(const std::string&) override { return true; }
    void SetDecoder() override {}
    mc::engine::TOutputOptions OutputOptions(const std::set<std::string>& batch) override {
        mc::engine::TOutputOptions o;
        const QFileInfo fi(QString::fromStdString(m_dec.FileName()));
        // Same source twice gives a numbered second name, as the real naming does.
        QString name = m_outDir + fi.completeBaseName() + "_(new).mkv";
        for (int n = 1; batch.count(name.toStdString()); ++n)
            name = m_outDir + fi.completeBaseName() + QStringLiteral("_(new)_%1.mkv").arg(n);
        o.FileName = name.toStdString();
        o.Options = *m_options;
        o.VideoInputHook = o.VideoOutputHook = *m_hooks;
        return o;
    }
    mc::engine::TInputOptions InputOptions() override {
        mc::engine::TInputOptions i;
        i.FileName = m_dec.FileName();
        return i;
    }
    bool Execute() override { return false; }

private:
    mc::engine::FFDecoder& m_dec;
    QString m_outDir;
    std::string* m_options;
    bool* m_hooks;
    std::string m_key;
};

} // namespace mc::app::test
