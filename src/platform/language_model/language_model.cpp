/*
 * Turns answer schemas into JSON Schema, reads typed values out of a model's answers, and supplies
 * a stand-by model that reports itself unavailable. The answer readers share one path: property()
 * finds the member or throws, then the reader checks its JSON type before converting it, so a bad
 * answer surfaces as a LanguageModelError naming the property and not as an exception of the JSON
 * library.
 */
#include "platform/language_model/language_model.h"

namespace tavo {

namespace {

class UnavailableModel final : public LanguageModel {
public:
    // Reports the state without throwing, so a caller can ask here before session() or
    // tokenCount(), which both throw.
    Availability availability() const override { return {false, "none on Linux"}; }
    std::unique_ptr<ModelSession> session(const std::string&) override {
        throw LanguageModelError("the system language model is unavailable on this computer");
    }
    int tokenCount(const std::string&) override {
        throw LanguageModelError("the system language model is unavailable on this computer");
    }
};

// A null member counts as missing. The result refers into `content`, so it is valid only while
// that answer lives unchanged.
const Answer& property(const Answer& content, const std::string& name) {
    if (!content.is_object() || !content.contains(name) || content.at(name).is_null()) {
        throw LanguageModelError("the generated content has no property \"" + name + "\"");
    }
    return content.at(name);
}

[[noreturn]] void wrongType(const std::string& name, const char* expected) {
    throw LanguageModelError("the generated property \"" + name + "\" is not " + expected);
}

}  // namespace

namespace {

// Calls itself for the entries of an object list; those nested schemas get no title. Each property
// is also listed as required, and undeclared ones are forbidden.
nlohmann::ordered_json objectSchema(const std::vector<AnswerSchema::Property>& properties,
                                    const std::string* title = nullptr) {
    using Type = AnswerSchema::Type;
    nlohmann::ordered_json props = nlohmann::ordered_json::object();
    nlohmann::ordered_json required = nlohmann::ordered_json::array();
    for (const auto& p : properties) {
        nlohmann::ordered_json entry;
        switch (p.type) {
        case Type::string:
            entry["type"] = "string";
            break;
        case Type::integer:
            entry["type"] = "integer";
            break;
        case Type::integerList:
            entry["type"] = "array";
            // The doubled braces make an object, {"type": "integer"}; a single pair would make a
            // two-element array.
            entry["items"] = {{"type", "integer"}};
            break;
        case Type::stringList:
            entry["type"] = "array";
            entry["items"] = {{"type", "string"}};
            break;
        case Type::objectList:
            entry["type"] = "array";
            entry["items"] = objectSchema(p.itemProperties);
            break;
        }
        entry["description"] = p.description;
        if (!p.choices.empty()) entry["enum"] = p.choices;
        // Tests whether a bound was given, not its value, so a minimum of 0 is written out too.
        if (p.minimumCount) entry["minItems"] = *p.minimumCount;
        if (p.maximumCount) entry["maxItems"] = *p.maximumCount;
        props[p.name] = entry;
        required.push_back(p.name);
    }
    nlohmann::ordered_json schema;
    if (title) schema["title"] = *title;
    schema["type"] = "object";
    schema["properties"] = props;
    schema["required"] = required;
    schema["additionalProperties"] = false;
    return schema;
}

}  // namespace

nlohmann::ordered_json AnswerSchema::json() const { return objectSchema(properties, &name); }

LanguageModel& systemLanguageModel() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static UnavailableModel model;
    return model;
}

std::string answerString(const Answer& content, const std::string& name) {
    const auto& v = property(content, name);
    if (!v.is_string()) wrongType(name, "a string");
    return v.get<std::string>();
}

std::int64_t answerInteger(const Answer& content, const std::string& name) {
    const auto& v = property(content, name);
    // Goes by how the number is stored: 3 passes, while 3.0 is a floating-point value and is
    // refused.
    if (!v.is_number_integer()) wrongType(name, "an integer");
    return v.get<std::int64_t>();
}

std::vector<std::int64_t> answerIntegers(const Answer& content, const std::string& name) {
    const auto& v = property(content, name);
    if (!v.is_array()) wrongType(name, "a list of integers");
    std::vector<std::int64_t> out;
    for (const auto& e : v) {
        // One wrong entry rejects the whole list; an empty list is accepted and gives an empty
        // vector.
        if (!e.is_number_integer()) wrongType(name, "a list of integers");
        out.push_back(e.get<std::int64_t>());
    }
    return out;
}

std::vector<std::string> answerStrings(const Answer& content, const std::string& name) {
    const auto& v = property(content, name);
    if (!v.is_array()) wrongType(name, "a list of strings");
    std::vector<std::string> out;
    for (const auto& e : v) {
        if (!e.is_string()) wrongType(name, "a list of strings");
        out.push_back(e.get<std::string>());
    }
    return out;
}

}  // namespace tavo
