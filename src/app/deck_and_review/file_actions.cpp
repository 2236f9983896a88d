/*
 * Hands a file or folder to the desktop through the clipboard, a D-Bus call or another program.
 * Showing something tries the file manager's D-Bus service first, waiting for its reply, and
 * starts xdg-open only when that gives no proper answer. The opener's result comes later through a
 * callback, so the show functions can return before it is known.
 */
#include "app/deck_and_review/file_actions.h"

#include <cstdio>
#include <memory>

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "platform/log/log.h"
#include "platform/process/child_process.h"
#include "platform/process/process.h"

namespace tavo::app::FileActions {

namespace {
// The path is made absolute first, since another program has its own working directory: from
// /home/u, "a/../b.mp4" becomes /home/u/b.mp4. The ".." is dropped by text alone, so links are not
// resolved.
QUrl urlOf(const std::filesystem::path& file) {
    return QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(file).lexically_normal().string()));
}
}  // namespace

// The caller owns the result until it passes it on, as copyFile does to the clipboard.
QMimeData* fileData(const std::filesystem::path& file) {
    auto* data = new QMimeData;
    const QUrl url = urlOf(file);
    data->setUrls({url});
    // The verb stands on the first line and the URL follows percent-encoded, so a space in a name
    // arrives as %20.
    data->setData("x-special/gnome-copied-files", "copy\n" + url.toEncoded());
    return data;
}

void copyFile(const std::filesystem::path& file) { QGuiApplication::clipboard()->setMimeData(fileData(file)); }

void openWith(const std::filesystem::path& file) { QDesktopServices::openUrl(urlOf(file)); }

namespace {
bool callFileManager(const char* method, const QUrl& url) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus || !bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1"))) return false;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", method);
    call << QStringList{url.toString()} << QString();
    // Blocks the calling thread for up to 3 seconds. An error reply or a timeout counts as false,
    // which sends the caller on to xdg-open.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
}

void openWithOpener(const std::filesystem::path& folder, std::function<void()> failed) {
    const std::string opener = process::findExecutable("xdg-open");
    if (opener.empty()) {
        Log::line("Tavo", "can't show " + folder.string() + ": no file manager answers and xdg-open is not installed");
        if (failed) failed();
        return;
    }
    // The opener's exit comes on a thread of its own; the verdict and the end of the child are
    // the interface thread's.
    auto child = std::make_shared<std::unique_ptr<process::Child>>();
    process::Child::Callbacks callbacks;
    // The callback shares the box that holds the child, which keeps the child alive after this
    // function returns; the reset below ends that cycle.
    callbacks.exited = [child, failed, folder](int status, int signal) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [child, failed, folder, status, signal] {
                child->reset();
                // Both must be zero: a child ended by a signal has failed too.
                if (status == 0 && signal == 0) return;
                Log::line("Tavo", "xdg-open could not show " + folder.string() + " (exit status " +
                                      std::to_string(status) + ")");
                if (failed) failed();
            },
            Qt::QueuedConnection);
    };
    process::Child::Options options;
    options.executable = opener;
    options.arguments = {folder.string()};
    try {
        *child = std::make_unique<process::Child>(options, std::move(callbacks));
    } catch (const process::Error& e) {
        Log::line("Tavo", e.what());
        // Here `failed` runs at once on the calling thread, before this function returns.
        if (failed) failed();
    }
}
}  // namespace

void showFolder(const std::filesystem::path& folder, std::function<void()> failed) {
    if (callFileManager("ShowFolders", urlOf(folder))) return;
    openWithOpener(folder, std::move(failed));
}

void showInFolder(const std::filesystem::path& file, std::function<void(const std::string&)> unshown) {
    if (callFileManager("ShowItems", urlOf(file))) return;
    // Made absolute before the parent is taken, as a bare "b.mp4" would have an empty one.
    const std::filesystem::path folder = std::filesystem::absolute(file).lexically_normal().parent_path();
    openWithOpener(folder, [file, folder, unshown = std::move(unshown)] {
        if (unshown)
            unshown("No file manager could show " + file.filename().string() + ". It is in " + folder.string() + ".");
    });
}

}  // namespace tavo::app::FileActions
