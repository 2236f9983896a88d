// Linux has no on-device language model, so the rule-based director is used.
// The interface stays so a backend (or a test's scripted model) can be plugged in: a model
// session answers a prompt with a structured answer shaped by an answer schema.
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

// A structured answer: one object whose members are the schema's properties, in the schema's
// order.
using Answer = nlohmann::ordered_json;

// What a guided answer must look like: named, described properties in order, with an upper
// bound on the entry count of list properties.
struct AnswerSchema {
    enum class Type { string, integer, integerList, stringList, objectList };
    struct Property {
        std::string name;
        std::string description;
        Type type = Type::string;
        std::optional<int> maximumCount;
        std::vector<Property> itemProperties;  // objectList: the properties of each entry, in order
        std::optional<int> minimumCount;       // lists: the fewest entries
        std::vector<std::string> choices;      // string: the only values allowed, when not empty
    };
    std::string name;
    std::vector<Property> properties;

    // JSON Schema form, for backends and prompts that take one.
    nlohmann::ordered_json json() const;
};

struct AnswerOptions {
    enum class Sampling { greedy, random };
    Sampling sampling = Sampling::greedy;
    std::optional<double> temperature;
    std::optional<int> maximumResponseTokens;
};

// One conversation: later requests see the earlier prompts and answers.
class ModelSession {
public:
    virtual ~ModelSession() = default;
    // Answers `prompt` with content shaped by `schema`; throws LanguageModelError.
    virtual Answer respond(const std::string& prompt, const AnswerSchema& schema, bool includeSchemaInPrompt,
                           const AnswerOptions& options) = 0;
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
    virtual std::unique_ptr<ModelSession> session(const std::string& instructions) = 0;
    // How many tokens the model reads for `text`; throws LanguageModelError.
    virtual int tokenCount(const std::string& text) = 0;
};

// The system's default model: on Linux always unavailable ("none on Linux").
LanguageModel& systemLanguageModel();

// Reads a property of an answer with its type; a missing property or one of another
// type throws LanguageModelError naming it.
std::string answerString(const Answer& content, const std::string& name);
std::int64_t answerInteger(const Answer& content, const std::string& name);
std::vector<std::int64_t> answerIntegers(const Answer& content, const std::string& name);
std::vector<std::string> answerStrings(const Answer& content, const std::string& name);

}  // namespace tavo
