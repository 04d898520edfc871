#pragma once
// The drop-down list of the subtitle tracks that can be burned into the picture: "不烧录" first,
// then the source's subtitle streams in their order among the subtitle streams. Its choice is
// that order (-1: none), the value of cboBurnSubtitle.

#include "MediaFacts.h"

#include <QComboBox>

#include <vector>

namespace mc {

class SubtitleTrackList : public QComboBox {
    Q_OBJECT
public:
    explicit SubtitleTrackList(QWidget* parent = nullptr);

    /// The tracks of the file the dialog shows; the choice is kept where it can be.
    void SetTracks(const std::vector<engine::TSubtitleStreamInfo>& tracks);
    /// Chooses the track of that place (-1: none). A place the file does not have (a preset made
    /// for another file) is shown as such and kept, so saving the preset keeps it too.
    void SetChoice(int place);
    int Choice() const;

    /// The item text of one track: its place from 1, language, title, kind.
    static QString TrackText(int place, const engine::TSubtitleStreamInfo& track);

private:
    void rebuild();
    std::vector<engine::TSubtitleStreamInfo> m_tracks;
    int m_choice = -1;
};

} // namespace mc
