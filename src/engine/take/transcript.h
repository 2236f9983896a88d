// Transcription of the take's sound into timed words, on the platform's speech recogniser.
#pragma once

#include <filesystem>
#include <future>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/model/take_map.h"
#include "engine/take/take_audio.h"
#include "platform/speech/speech_recognizer.h"

namespace tavo::TakeAnalyzer::Transcript {

// Every word recognised in the audio file (any format the media layer reads; the take analysis
// passes its temporary 16 kHz file), sorted by start with equal starts kept in recognised order.
// `vocabulary` holds words and names the recogniser should favour. Throws the media layer's and
// the recogniser's errors unchanged (SpeechError names the package to install when the speech
// model is missing).
std::vector<Word> words(const std::filesystem::path& file, const std::vector<std::string>& vocabulary);
// Every word recognised in the take's sound, in the same order; returns early, with what it has,
// once `stop` is requested. Once `freeProcessor` is ready the recogniser may use one more
// processor; the words are the same.
std::vector<Word> words(const Audio& audio, const std::vector<std::string>& vocabulary, std::stop_token stop = {},
                        std::shared_future<void> freeProcessor = {});
// The same with a given recogniser.
std::vector<Word> words(const std::filesystem::path& file, const std::vector<std::string>& vocabulary,
                        SpeechRecognizer& recognizer);

// The words of one recognised result in text order: each timed run is split at white space and
// its time shared among the pieces by their character counts; an untimed run of punctuation ends
// the word before it, any other untimed run becomes a word at the previous word's end with
// confidence 0, and an untimed run before any word is dropped.
std::vector<Word> words(const SpeechResult& result);

}  // namespace tavo::TakeAnalyzer::Transcript
