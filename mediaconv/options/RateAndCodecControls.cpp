/*
 * Keeps the codec buttons, the boxes of the rate mode and the expected size label in step with the
 * option dialog. The constructor looks the controls up by object name and connects their change
 * signals to Refresh, which gathers the settings once and hands the same copy to three refresh
 * steps. The source file's facts and the builder's environment are fetched through callbacks at
 * each refresh, so a new file needs no more than another call of Refresh.
 */
#include "RateAndCodecControls.h"

#include "CodecRules.h"
#include "RadioGroup.h"
#include "RateControl.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <algorithm>

namespace mc {

namespace {

QString FormatList(const std::vector<std::string>& formats) {
    QStringList out;
    for (const std::string& f : formats)
        out << QString::fromStdString(f);
    return out.join(QStringLiteral(", "));
}

// Megabytes as the size box counts them (1 MB = 1,000,000 bytes): one decimal below 10 MB.
QString Megabytes(int64_t bytes) {
    const double mb = bytes / double(kBytesPerMB);
    // 9,540,000 bytes read as 9.5 and 12,300,000 bytes as 12.
    return QString::number(mb, 'f', mb < 10 ? 1 : 0);
}

} // namespace

RateAndCodecControls::RateAndCodecControls(QWidget* dialog, SettingsFn settings, FactsFn facts,
                                           EnvironmentFn env)
    : QObject(dialog), m_settings(std::move(settings)), m_facts(std::move(facts)),
      m_env(std::move(env)) {
    // The refresh steps use these pointers without a null test, so the named controls must exist
    // in the dialog before this object is made.
    m_videoCodec = dialog->findChild<RadioGroup*>("grpVideoCodec");
    m_audioCodec = dialog->findChild<RadioGroup*>("grpAudioCodec");
    m_quality = dialog->findChild<QSlider*>("trbQuality");

    m_qualityValue = dialog->findChild<QLabel*>("lblQualityValue");
    m_videoBitRate = dialog->findChild<QLineEdit*>("edtVideoBitRate");
    m_targetSize = dialog->findChild<QLineEdit*>("edtTargetSize");

    m_targetUnit = dialog->findChild<QLabel*>("lblTargetSizeUnit");
    m_expected = dialog->findChild<QLabel*>("lblExpectedSize");
    // Room for the longest expected size, so that the dialog keeps its size when one is shown.
    const QFontMetrics fm = m_expected->fontMetrics();
    m_expected->setMinimumWidth(std::max({fm.horizontalAdvance(tr("预计约 %1 MB").arg("9999")),
                                          fm.horizontalAdvance(tr("视频约 %1 kbit/s").arg("99999")),
                                          fm.horizontalAdvance(tr("约 %1 MB").arg("9999"))}) +
                                fm.averageCharWidth() * 2);
    // Each mode's value stands right after its choice: the slider after 按质量, the size box
    // after 按文件大小.
    if (auto* modes = dialog->findChild<RadioGroup*>("grpRateMode")) {
        // The second call builds on the first: InsertAfter remembers the row, so the slider and
        // its value keep their place when the size box goes in.
        modes->InsertAfter(rmQuality, {m_quality, m_qualityValue});
        modes->InsertAfter(rmFileSize, {m_targetSize, m_targetUnit});
    }

    // Refresh changes enabling, tooltips and label texts but no choice, typed text or slider
    // position, so it does not set itself off again through these signals.
    for (const char* name : {"grpFormats", "grpVideoCodec", "grpAudioCodec", "grpRateMode"})
        if (auto* g = dialog->findChild<RadioGroup*>(name))
            connect(g, &RadioGroup::ItemIndexChanged, this, &RateAndCodecControls::Refresh);
    for (const char* name : {"edtVideoBitRate", "edtAudioBitRate", "edtTargetSize"})
        if (auto* e = dialog->findChild<QLineEdit*>(name))
            connect(e, &QLineEdit::textChanged, this, &RateAndCodecControls::Refresh);
    connect(m_quality, &QSlider::valueChanged, this, &RateAndCodecControls::Refresh);
    // A cut changes the length the size is reckoned over.
    if (QWidget* cutter = dialog->findChild<QWidget*>("grpCutClip"))
        for (QAbstractButton* b : cutter->findChildren<QAbstractButton*>())
            connect(b, &QAbstractButton::clicked, this, &RateAndCodecControls::Refresh);
}

void RateAndCodecControls::Refresh() {
    const ConversionSettings s = m_settings();
    refreshCodecChoices(s);
    refreshRateMode(s);
    refreshExpectedSize(s);
}

void RateAndCodecControls::refreshCodecChoices(const ConversionSettings& s) {
    const std::shared_ptr<const BuildEnvironment> env = m_env();
    const bool audioOnly = ContainerOf(s.grpFormats).audioOnly;
    const QString format = QString::fromStdString(s.FormatText());
    auto apply = [&](RadioGroup* group, int index, const std::string& encoder, bool video) {
        QRadioButton* b = group->Button(index);
        if (!b)
            return;
        // For an audio-only container the video buttons stay enabled and FormatHolds is not asked;
        // the audio button is tested in either case.
        const bool holds = (video && audioOnly) || FormatHolds(s.grpFormats, encoder, *env);
        b->setEnabled(holds);
        b->setToolTip(
            holds ? QString()
                  : tr("%1 不能放进 %2 文件；能放它的格式：%3")
                        .arg(b->text(), format, FormatList(FormatsHolding(encoder, video, *env))));
    };
    // Just the items from vcH265 to vcVP9, and acOpus on the audio side, are tested against the
    // format. The loop needs these values to be consecutive and equal to the button indexes.
    for (int i = vcH265; i <= vcVP9; ++i)
        apply(m_videoCodec, i, AppendedVideoEncoder(i), true);
    apply(m_audioCodec, acOpus, AppendedAudioEncoder(acOpus), false);
}

void RateAndCodecControls::refreshRateMode(const ConversionSettings& s) {
    const bool quality = s.grpRateMode == rmQuality;
    const bool size = s.grpRateMode == rmFileSize;
    // A disabled box keeps its value, so switching the mode away and back loses nothing the user
    // has set.
    m_quality->setEnabled(quality);
    m_qualityValue->setEnabled(quality);
    m_targetSize->setEnabled(size);
    m_targetUnit->setEnabled(size);
    // The typed video bit rate counts only in 按码率, and not for a copied video (whose rule
    // disables it, see ChoiceRules).
    m_videoBitRate->setEnabled(s.grpRateMode == rmBitRate && !s.VideoCopied());
    m_qualityValue->setText(QString::number(s.trbQuality));
}

void RateAndCodecControls::refreshExpectedSize(const ConversionSettings& s) {
    const ExpectedSize e = ExpectedOutputSize(s, m_facts(s));
    QString text;
    // In file-size mode the user already knows the size, so the label tells the video bit rate it
    // leaves: 1,500,000 bit/s is shown as 1500 kbit/s. Without a positive video bit rate the size
    // itself is shown, and when nothing is known the label is emptied.
    if (e.known && s.grpRateMode == rmFileSize)
        text = e.videoBitRate > 0 ? tr("视频约 %1 kbit/s").arg(e.videoBitRate / 1000)
                                  : tr("约 %1 MB").arg(Megabytes(e.bytes));
    else if (e.known)
        text = tr("预计约 %1 MB").arg(Megabytes(e.bytes));
    m_expected->setText(text);
    m_expected->setToolTip(
        e.known ? tr("预计输出大小：%1 MB（1 MB = 1000000 字节）").arg(Megabytes(e.bytes))
                : QString());
}

} // namespace mc
