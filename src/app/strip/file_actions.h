// What the review bar can do with a finished file on a Linux desktop: put it on the clipboard as
// a file (file managers paste a copy, upload boxes take it), open it with another program, and
// show it selected in the file manager.
#pragma once

#include <filesystem>

#include <QMimeData>

namespace tavo::app::FileActions {

// The clipboard contents of one file: a URI list and the file managers' copy format.
QMimeData* fileData(const std::filesystem::path& file);
void copyFile(const std::filesystem::path& file);
// Opens the file with the desktop's program for its type.
void openWith(const std::filesystem::path& file);
// Asks the file manager to show the file selected; without one that answers, opens its folder.
void showInFolder(const std::filesystem::path& file);

}  // namespace tavo::app::FileActions
