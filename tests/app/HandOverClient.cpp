// Helper of the single-instance test (not a test): a second start of the program in short. It
// hands its files to the program listening on the socket and exits 0, or exits 3 when none
// took them.
//   mc_handover_client SOCKET FILE...
#include "SingleInstance.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 2;
    return mc::app::SingleInstance::HandOver(args[1], args.mid(2)) ? 0 : 3;
}
