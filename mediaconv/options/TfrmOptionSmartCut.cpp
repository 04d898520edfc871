// TfrmOption: the rule that offers the smart cut.

#include "TfrmOption.h"

#include "ClipCutter.h"
#include "RadioGroup.h"
#include "ui_TfrmOption.h"

namespace mc {

// "精确快速剪切" is offered while the video is copied into a container the smart cut writes
// and the source's video is H.264 or H.265.
void TfrmOption::enableSmartCut() {
    ConversionSettings s;
    s.grpVideoCodec = ui->grpVideoCodec->ItemIndex();
    s.grpFormats = ui->grpFormats->ItemIndex();
    ui->grpCutClip->SetSmartCutAllowed(s.SmartCutAllowed(m_sourceVideoCodec));
}

} // namespace mc
