// The recording sources of a private PulseAudio server (scripts/with-display-and-sound), with a
// headset and a USB microphone added the way their drivers describe them.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/audio_capture/audio_capture.h"
#include "platform/process/process.h"

namespace tavo::audio_capture {

void PrintTo(const AudioDevice& d, std::ostream* os) {
    *os << d.id << " \"" << d.name << "\"" << (d.bluetooth ? " (Bluetooth)" : "");
}

namespace {

// Adds a source fed by the server's microphone feed, with these device properties.
void addSource(const std::string& name, const std::string& properties) {
    Process::Options o;
    o.executable = "/usr/bin/pactl";
    o.arguments = {"load-module", "module-remap-source", "source_name=" + name, "master=tavo_mic_feed.monitor",
                   "source_properties='" + properties + "'"};
    o.timeoutSeconds = 10;
    ASSERT_EQ(Process::run(o).exitStatus, 0) << name;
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

}  // namespace
}  // namespace tavo::audio_capture
