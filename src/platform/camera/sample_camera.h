// The sample camera: a picture or a looped movie played at 30 pictures per second.
#pragma once

#include <memory>
#include <string>

#include "platform/camera/camera.h"

namespace tavo::camera {

std::unique_ptr<CameraStream> openSampleCamera(const std::string& path, CameraHandlers handlers);

}  // namespace tavo::camera
