// The on-device language model with guided generation. Linux has no system model, so the
// default backend reports itself unavailable and callers take their rule-based roads; the
// interface stays so a backend (or a test's scripted model) can be plugged in.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavo {

class LanguageModelError : public std::runtime_error {
public:
    explicit LanguageModelError(const std::string& description) : std::runtime_error(description) {}
};

// A generated structured value: one object whose members are the schema's properties, in the
// schema's order.
using GeneratedContent = nlohmann::ordered_json;

// What a guided answer must look like: named, described properties in order, with an upper
// bound on the entry count of list properties.
struct GenerationSchema {
    enum class Type { string, integer, integerList, stringList, objectList };
    struct Property {
        std::string name;
        std::string description;
        Type type = Type::string;
        std::optional<int> maximumCount;
        std::vector<Property> itemProperties;  // objectList: the properties of each entry, in order
    };
    std::string name;
    std::vector<Property> properties;

    // JSON Schema form, for backends and prompts that take one.
    nlohmann::ordered_json json() const;
};

struct GenerationOptions {
    enum class Sampling { greedy, random };
    Sampling sampling = Sampling::greedy;
    std::optional<double> temperature;
    std::optional<int> maximumResponseTokens;
};

// One conversation: later requests see the earlier prompts and answers.
class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;
    // Answers `prompt` with content shaped by `schema`; throws LanguageModelError.
    virtual GeneratedContent respond(const std::string& prompt, const GenerationSchema& schema,
                                     bool includeSchemaInPrompt, const GenerationOptions& options) = 0;
};

class LanguageModel {
public:
    struct Availability {
        bool available = false;
        std::string reason;  // why not, in a few words; empty when available
    };

    virtual ~LanguageModel() = default;
    virtual Availability availability() const = 0;
    // A new session with these instructions and no tools; throws LanguageModelError.
    virtual std::unique_ptr<LanguageModelSession> session(const std::string& instructions) = 0;
    // How many tokens the model reads for `text`; throws LanguageModelError.
    virtual int tokenCount(const std::string& text) = 0;
};

// The system's default model: on Linux always unavailable ("none on Linux").
LanguageModel& systemLanguageModel();

// Reads a property of generated content with its type; a missing property or one of another
// type throws LanguageModelError naming it.
std::string contentString(const GeneratedContent& content, const std::string& name);
std::int64_t contentInteger(const GeneratedContent& content, const std::string& name);
std::vector<std::int64_t> contentIntegers(const GeneratedContent& content, const std::string& name);
std::vector<std::string> contentStrings(const GeneratedContent& content, const std::string& name);

}  // namespace tavo
