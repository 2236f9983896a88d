// The recording sources of a private PulseAudio server (scripts/with-display-and-sound), with a
// headset and a USB microphone added the way their drivers describe them.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_capture/audio_capture.h"
#include "platform/process/process.h"

namespace tavo::audio_capture {

void PrintTo(const AudioDevice& d, std::ostream* os) {
    *os << d.id << " \"" << d.name << "\"" << (d.bluetooth ? " (Bluetooth)" : "");
}

namespace {

// Runs pactl with these arguments; its output.
std::string pactl(std::vector<std::string> arguments) {
    process::Options o;
    o.executable = "/usr/bin/pactl";
    o.arguments = std::move(arguments);
    o.timeoutSeconds = 10;
    const process::Result r = process::run(o);
    EXPECT_EQ(r.exitStatus, 0) << o.arguments.front();
    return r.output;
}

// Adds a source fed by the server's microphone feed, with these device properties; the module's
// number.
std::string addSource(const std::string& name, const std::string& properties) {
    std::string module = pactl({"load-module", "module-remap-source", "source_name=" + name,
                                "master=tavo_mic_feed.monitor", "source_properties='" + properties + "'"});
    while (!module.empty() && module.back() == '\n') module.pop_back();
    return module;
}

TEST(AudioCapture, ListsTheInputsDefaultFirstWithoutMonitorsAndSaysWhichAreBluetooth) {
    addSource("usb_mic", "device.bus=usb device.description=USB-Mic");
    addSource("headset", "device.bus=bluetooth device.description=Headset");
    const std::vector<AudioDevice> expected = {
        {"tavo_mic", "Tavo-microphone", false},
        {"usb_mic", "USB-Mic", false},
        {"headset", "Headset", true},
    };
    EXPECT_EQ(inputDevices(), expected);
}

// What plugging a microphone in or out, choosing another default input, and turning a source's
// volume tell the watch: only what changes the list of inputs or its order is heard.
TEST(AudioCapture, TheSourceWatchHearsInputsComeAndGoAndTheDefaultChange) {
    std::mutex mutex;
    std::condition_variable heard;
    int calls = 0;
    SourceWatch watch([&] {
        std::lock_guard lock(mutex);
        ++calls;
        heard.notify_all();
    });
    // Whether the watch was called within `seconds` of the last look, counting from there.
    const auto calledWithin = [&](double seconds) {
        std::unique_lock lock(mutex);
        const bool called = heard.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return calls > 0; });
        // One step may bring several events (a source and its default); they are one change.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        lock.lock();
        calls = 0;
        return called;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // connected and listening
    std::string module;
    const struct {
        const char* step;
        std::function<void()> run;
        bool heard;
    } steps[] = {
        {"a microphone plugged in", [&] { module = addSource("watched_mic", "device.description=Watched"); }, true},
        {"its volume turned",
         [&] {
             pactl({"set-source-volume", "watched_mic", "50%"});
         },
         false},
        {"made the default input",
         [&] {
             pactl({"set-default-source", "watched_mic"});
         },
         true},
        {"unplugged",
         [&] {
             pactl({"unload-module", module});
         },
         true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.run();
        EXPECT_EQ(calledWithin(s.heard ? 5.0 : 1.0), s.heard);
    }
    pactl({"set-default-source", "tavo_mic"});
}

}  // namespace
}  // namespace tavo::audio_capture
