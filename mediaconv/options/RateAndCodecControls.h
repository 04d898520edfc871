#pragma once
// The option dialog's rules for the codec choices and the rate control: a codec choice that the
// chosen output format cannot hold is disabled, with a tooltip naming the formats that can; the
// rate mode ("按码率", "按质量", "按文件大小") enables the boxes it reads; and the size the
// output is expected to get is shown before Start. The rules themselves are the builder's
// (CodecRules, RateControl); this class only reads and sets controls.

#include "ArgumentBuilder.h"
#include "BuildEnvironment.h"
#include "ConversionSettings.h"

#include <QObject>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QSlider;
class QWidget;

namespace mc {

class RadioGroup;

class RateAndCodecControls : public QObject {
    Q_OBJECT
public:
    using SettingsFn = std::function<ConversionSettings()>;
    using FactsFn = std::function<SourceFileFacts(const ConversionSettings&)>;
    using EnvironmentFn = std::function<std::shared_ptr<const BuildEnvironment>()>;

    /// Finds its controls among the children of `dialog` by their object names and follows
    /// their changes. `settings` gathers the dialog's settings, `facts` tells the source file's
    /// facts under them, `env` is the builder's environment.
    RateAndCodecControls(QWidget* dialog, SettingsFn settings, FactsFn facts, EnvironmentFn env);

public slots:
    /// Brings every control up to date (after a preset was loaded or a file given).
    void Refresh();

private:
    void refreshCodecChoices(const ConversionSettings& s);
    void refreshRateMode(const ConversionSettings& s);
    void refreshExpectedSize(const ConversionSettings& s);

    SettingsFn m_settings;
    FactsFn m_facts;
    EnvironmentFn m_env;
    RadioGroup* m_videoCodec = nullptr;
    RadioGroup* m_audioCodec = nullptr;
    QSlider* m_quality = nullptr;
    QLabel* m_qualityValue = nullptr;
    QLineEdit* m_videoBitRate = nullptr;
    QLineEdit* m_targetSize = nullptr;
    QLabel* m_targetUnit = nullptr;
    QLabel* m_expected = nullptr;
};

} // namespace mc
