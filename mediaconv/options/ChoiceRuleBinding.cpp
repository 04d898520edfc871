#include "ChoiceRuleBinding.h"

#include "ClipCutter.h"
#include "ConversionSettings.h"
#include "RadioGroup.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

#include <vector>

namespace mc {

namespace {

// The tool tip a widget had before a rule gave it its reason.
constexpr const char* kOwnToolTip = "mcOwnToolTip";

// The control and the widgets inside it that show a tool tip of their own: all of them must
// give the reason, or hovering one of them would show its usual hint instead.
std::vector<QWidget*> ToolTipHolders(QWidget* control) {
    std::vector<QWidget*> holders{control};
    for (QWidget* w : control->findChildren<QWidget*>())
        if (!w->toolTip().isEmpty() || w->property(kOwnToolTip).isValid())
            holders.push_back(w);
    return holders;
}

void Apply(const std::vector<QWidget*>& controls, bool applies, const QString& reason) {
    for (QWidget* control : controls) {
        control->setEnabled(!applies);
        for (QWidget* w : ToolTipHolders(control)) {
            if (applies) {
                if (!w->property(kOwnToolTip).isValid())
                    w->setProperty(kOwnToolTip, w->toolTip());
                w->setToolTip(reason);
            } else if (w->property(kOwnToolTip).isValid()) {
                w->setToolTip(w->property(kOwnToolTip).toString());
                w->setProperty(kOwnToolTip, QVariant());
            }
        }
    }
}

} // namespace

void WireChoiceRules(QWidget* window) {
    for (const ChoiceRule& rule : ChoiceRules()) {
        auto* group = window->findChild<RadioGroup*>(rule.radioGroup);
        if (!group)
            continue;
        std::vector<QWidget*> controls;
        for (const char* name : rule.controls)
            if (auto* w = window->findChild<QWidget*>(name))
                controls.push_back(w);
        const int item = rule.item;
        const char* reason = rule.reason;
        auto apply = [controls, item, reason](int index) {
            Apply(controls, index == item,
                  QCoreApplication::translate("mc::ConversionSettings", reason));
        };
        QObject::connect(group, &RadioGroup::ItemIndexChanged, window, apply);
        apply(group->ItemIndex());
    }
}

void ShowKeyFramesWhileCopied(RadioGroup* videoCodec, ClipCutter* cutter) {
    auto show = [cutter](int index) { cutter->ShowKeyFrames(index == kCopyCodecIndex); };
    QObject::connect(videoCodec, &RadioGroup::ItemIndexChanged, cutter, show);
    show(videoCodec->ItemIndex());
}

} // namespace mc
