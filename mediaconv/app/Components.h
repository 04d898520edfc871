#pragma once
#include "Ports.h"

namespace mc::app {

/// The program's own encoder, decoder, logger and option dialog, with the working folder and
/// the LibAV folder of this installation.
Components MakeProgramComponents();

} // namespace mc::app
