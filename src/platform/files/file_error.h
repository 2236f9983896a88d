// The error of the file services: the system's error number and a one-line message.
#pragma once

#include <stdexcept>
#include <string>

namespace tavo::files {

class FileError : public std::runtime_error {
public:
    // The message is the system's reason for the error number ("Permission denied").
    explicit FileError(int code);
    FileError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

}  // namespace tavo::files
