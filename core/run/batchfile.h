#pragma once

#include <QString>

#include <atomic>
#include <memory>

namespace velmo {

// A row of the file list as the batch sees it. The UI thread sets `removed`
// when the user deletes the row; the worker skips a removed file that has not
// started and the UI drops marks addressed to a removed row.
struct FileRow {
    std::atomic<bool> removed{false};
};
using FileRowRef = std::shared_ptr<FileRow>;

// One entry of the snapshot that a batch takes of the file list at Start.
struct BatchFile {
    QString path;
    FileRowRef row;
};

} // namespace velmo
