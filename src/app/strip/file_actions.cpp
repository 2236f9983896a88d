/*
 * Makes a file URL of a path and passes it to the clipboard, the desktop's program for it or, over
 * D-Bus, the file manager. No state is kept between calls.
 */
#include "app/strip/file_actions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace tavo::app::FileActions {

namespace {
QUrl urlOf(const std::filesystem::path& file) {
    return QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(file).lexically_normal().string()));
}
}  // namespace

QMimeData* fileData(const std::filesystem::path& file) {
    auto* data = new QMimeData;
    const QUrl url = urlOf(file);
    data->setUrls({url});
    // The first line names the operation: with "cut" in its place, pasting would move the file.
    data->setData("x-special/gnome-copied-files", "copy\n" + url.toEncoded());
    return data;
}

void copyFile(const std::filesystem::path& file) { QGuiApplication::clipboard()->setMimeData(fileData(file)); }

void openWith(const std::filesystem::path& file) { QDesktopServices::openUrl(urlOf(file)); }

void showInFolder(const std::filesystem::path& file) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{urlOf(file).toString()} << QString();
    // Blocks the calling thread for up to three seconds. An error or a timeout comes back as
    // another message type, and the folder is opened instead.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (answer.type() == QDBusMessage::ReplyMessage) return;
    QDesktopServices::openUrl(urlOf(file.parent_path()));
}

}  // namespace tavo::app::FileActions
