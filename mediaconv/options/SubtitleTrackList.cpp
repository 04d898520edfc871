/*
 * Offers the subtitle tracks in a combo box whose item 0 means none, so item index and choice
 * differ by one. The choice is kept in m_choice, not in the box: rebuild makes the items anew from
 * it with signals blocked, and an activation by the user writes back to it.
 */
#include "SubtitleTrackList.h"

#include <QSignalBlocker>

namespace mc {

SubtitleTrackList::SubtitleTrackList(QWidget* parent) : QComboBox(parent) {
    rebuild();
    connect(this, qOverload<int>(&QComboBox::activated), this,
            [this](int item) { m_choice = item - 1; });
}

QString SubtitleTrackList::TrackText(int place, const engine::TSubtitleStreamInfo& track) {
    QString text = QString::number(place + 1);
    if (!track.Language.empty())
        text += " [" + QString::fromStdString(track.Language) + "]";
    if (!track.Title.empty())
        text += " " + QString::fromStdString(track.Title);
    text += track.Image ? tr(" (图像)") : tr(" (文本)");
    return text;
}

void SubtitleTrackList::SetTracks(const std::vector<engine::TSubtitleStreamInfo>& tracks) {
    m_tracks = tracks;
    rebuild();
}

void SubtitleTrackList::SetChoice(int place) {
    m_choice = place < 0 ? -1 : place;
    rebuild();
}

int SubtitleTrackList::Choice() const {
    return m_choice;
}

void SubtitleTrackList::rebuild() {
    const QSignalBlocker quiet(this);
    clear();
    addItem(tr("不烧录"));
    for (size_t i = 0; i < m_tracks.size(); ++i)
        addItem(TrackText(int(i), m_tracks[i]));
    // With 2 tracks and choice 3, places 2 and 3 are added, shown as 3 and 4, so that index 4 set
    // below exists.
    for (int place = int(m_tracks.size()); place <= m_choice; ++place)
        addItem(tr("%1 (此文件没有)").arg(place + 1));
    setCurrentIndex(m_choice + 1);
}

} // namespace mc
