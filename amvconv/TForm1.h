#pragma once

#include "CopyJob.h"
#include "MountTable.h"
#include "TExtractThread.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QMessageBox;
class QProgressDialog;
class QPushButton;
class QTableWidget;

namespace Ui {
class TForm1;
}

namespace amv {
class UpdateCheck;
class WebPanel;
} // namespace amv

// What the window is given from outside: the converter program, the mount table the drive
// list is read from, and the two addresses of the maker's site.
struct AmvConfig {
    QString ffmpegPath;                           // empty: no converter, conversions fail
    std::shared_ptr<const mc::MountTable> mounts; // null: no drives listed
    QUrl webPage;                                 // empty: built-in text, no request
    QUrl updateAddress;                           // empty: no update check
};

// The window of amvconv: drop video files on it, each is converted to AMV next to itself by a
// worker of its own; then copy the converted files to the player's drive.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(AmvConfig config, QWidget* parent = nullptr);
    ~TForm1() override;

    // Adds a row for every path and starts its conversion; what a drop on the window does.
    void WMDropFiles(const QStringList& paths);
    // The copy to the player started last by "复制到amv播放器" (null before the first copy or
    // after it ended).
    amv::CopyJob* copyJob() const { return m_copyJob; }

    // Column indexes of lstVideo.
    enum Column { ColSource = 0, ColNewPath = 1, ColStatus = 2 };

signals:
    // A copy to the player is about to start; connect here to follow all of its signals.
    void copyJobCreated(amv::CopyJob* job);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    bool FormCloseQuery();
    void btnClearClick();
    void btnCopyClick();
    void lstVideoCustomDrawSubItem(int row);

    void buildWindow();
    void fillDriveList();
    void setButtonsEnabled(bool enabled);
    void onStatusChanged(int listItem, const QString& status, const QString& newPath);
    void onConversionEnded();
    void queueSizeBox(TExtractThread* worker);
    void showNextSizeBox();
    void askReplace(const QString& fileName);
    void onCopyFinished(int outcome, const QString& errorText);
    // Stops every conversion and a running copy, and waits until their threads have ended.
    void stopAll();

    AmvConfig m_config;

    // The controls, made from TForm1.ui.
    std::unique_ptr<Ui::TForm1> ui;
    amv::UpdateCheck* wbpdt1 = nullptr;

    int m_nextListItem = 0;
    QList<QPointer<TExtractThread>> m_workers;
    QList<QPointer<TExtractThread>> m_boxQueue;
    QPointer<QMessageBox> m_sizeBox;
    QPointer<amv::CopyJob> m_copyJob;
    QPointer<QProgressDialog> m_copyProgress;
    bool m_closing = false;
};
