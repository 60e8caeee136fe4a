#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QMimeData;

namespace velmo {

// The extension of a path's last component: from its last dot to the end, dot
// included. Empty when the component has no dot or only dots before its last
// one (".wav", "..wav").
QString pathExtension(const QString& path);

// Whether a dropped path names an audio file by its extension, in any case:
// one of AUDIO_FORMATS (core/common/audioformats.h).
bool isAudioDropPath(const QString& path);

// The local paths of a drop, in order; URLs that name no local file are left out.
QStringList droppedPaths(const QMimeData* mime);

// Accepts file drops on the widget it watches and hands each drop's paths on.
// Drops arrive in the UI thread through Qt's own drag and drop.
class FileDropFilter final : public QObject {
    Q_OBJECT
public:
    // Makes `window` accept drops and watches it; the filter is its child.
    static FileDropFilter* install(QWidget* window);

Q_SIGNALS:
    void dropped(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace velmo
