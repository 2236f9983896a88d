// A scripted language model: answers (or errors) are handed out in order, and every request is
// recorded so tests can check what the director asked.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/language_model/language_model.h"

namespace tavo::test {

// Replays queued outcomes in place of a real model. A test fills the queue with answer() and
// fail() before running the code under test; respond() then logs the request and consumes the
// front entry, returning it or throwing it as a LanguageModelError. Queue and log belong to the
// model, not to a session, so a second session carries on where the first stopped. Sessions hold a
// reference to the model, which must outlive them.
class FakeLanguageModel : public LanguageModel {
public:
    struct Request {
        int session;
        std::string prompt;
        std::string schema;
        bool includeSchema;
        AnswerOptions options;
    };

    bool available = true;
    std::string reason = "modelNotReady";
    std::optional<int> tokens = 321;                        // none: counting fails
    std::deque<std::variant<Answer, std::string>> answers;  // a string is an error

    std::vector<std::string> instructions;
    std::vector<Request> requests;

    void answer(Answer content) { answers.emplace_back(std::move(content)); }
    void fail(const std::string& message) { answers.emplace_back(message); }

    Availability availability() const override { return {available, available ? "" : reason}; }

    std::unique_ptr<ModelSession> session(const std::string& text) override {
        instructions.push_back(text);
        // The size is read after the push, so numbers start at 1 and session n was opened with
        // instructions[n - 1].
        return std::make_unique<Session>(*this, static_cast<int>(instructions.size()));
    }

    int tokenCount(const std::string&) override {
        if (!tokens) throw LanguageModelError("no tokenizer");
        return *tokens;
    }

private:
    class Session : public ModelSession {
    public:
        Session(FakeLanguageModel& model, int number) : model_(model), number_(number) {}
        Answer respond(const std::string& prompt, const AnswerSchema& schema, bool includeSchema,
                       const AnswerOptions& options) override {
            // Recorded before anything can throw, so failed calls count in requests too.
            model_.requests.push_back({number_, prompt, schema.name, includeSchema, options});
            if (model_.answers.empty()) throw LanguageModelError("no answer scripted");
            // Moved out before pop_front() destroys the entry; error below points into this local.
            auto next = std::move(model_.answers.front());
            model_.answers.pop_front();
            if (auto* error = std::get_if<std::string>(&next)) throw LanguageModelError(*error);
            return std::get<Answer>(next);
        }

    private:
        FakeLanguageModel& model_;
        int number_;
    };
};

}  // namespace tavo::test
