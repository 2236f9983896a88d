#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "platform/speech/speech_recognizer.h"
#include "platform/speech/utterances.h"
#include "platform/text/unicode_text.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

constexpr double kFramesPerSecond = 100.0;  // PocketSphinx's default -frate

// How much more likely than a word of uniform probability a vocabulary word is made when it joins
// the language model. Added words have no n-gram context, only this unigram reached by back-off:
// at 8 a clearly spoken "hummus" still lost to "comers"; 30 to 300 all recognised it without the
// word turning up in speech that did not hold it. 50 sits inside that range.
constexpr float kVocabularyWeight = 50.0f;

struct Paths {
    std::string hmm, lm, dict;
};

Paths modelPaths(const std::string& dir) {
    Paths p{dir + "/en-us", dir + "/en-us.lm.bin", dir + "/cmudict-en-us.dict"};
    for (const std::string* f : {&p.hmm, &p.lm, &p.dict}) {
        std::error_code ec;
        if (!fs::exists(*f, ec)) {
            throw SpeechError("speech model missing: " + *f + " (install the Debian package pocketsphinx-en-us)");
        }
    }
    if (!fs::exists(p.hmm + "/mdef")) {
        throw SpeechError("speech model incomplete: " + p.hmm +
                          "/mdef missing (reinstall the Debian package pocketsphinx-en-us)");
    }
    return p;
}

// PocketSphinx logs every step to standard error through one process-wide sink. We silence that
// sink once instead of passing -logfn, which would reopen the shared log file from every decoder
// (and race when decoders start on several threads).
void silenceLogging() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

struct ConfigDeleter {
    void operator()(cmd_ln_t* c) const { cmd_ln_free_r(c); }
};
struct DecoderDeleter {
    void operator()(ps_decoder_t* d) const { ps_free(d); }
};
struct LmDeleter {
    void operator()(ngram_model_t* m) const { ngram_model_free(m); }
};

// Marks in the decoder's output that are not words: sentence ends, silence and the noise
// fillers of the acoustic model ("[NOISE]", "[SPEECH]").
bool isFiller(const char* w) { return w[0] == '<' || w[0] == '[' || w[0] == '+'; }

// "read(2)" is the dictionary's second pronunciation of "read".
std::string baseWord(const char* w) {
    std::string s(w);
    const auto paren = s.find('(');
    if (paren != std::string::npos && paren > 0 && s.back() == ')') s.erase(paren);
    return s;
}

// The dictionary spells every word in lower case, but "I" is written capitalised wherever it
// stands, alone or in its contractions ("I'm", "I've", "I'll", "I'd"): every caption, title and
// card takes the word as the recogniser gives it.
std::string spokenCase(std::string word) {
    if (word == "i" || word.starts_with("i'")) word[0] = 'I';
    return word;
}

// ---- The dictionary a decoder loads ----------------------------------------------------------
// The pronouncing dictionary holds 135 000 entries, but a word the language model lacks is never
// part of the search, so it can never be heard. Loading only the entries whose word the model (or
// the vocabulary hint) holds halves a decoder's setup. The entries keep the dictionary's own
// order, so the search is built exactly as from the whole dictionary.

// A file that lives only in memory, for PocketSphinx, which reads dictionaries and models by path: nothing
// reaches the disk and nothing is left behind, whatever ends the process.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view text) : fd_(memfd_create("tavo-model-text", MFD_CLOEXEC)) {
        for (std::size_t done = 0; fd_ >= 0 && done < text.size();) {
            const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n <= 0) {
                ::close(fd_);
                fd_ = -1;
            } else {
                done += static_cast<std::size_t>(n);
            }
        }
    }
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // The name that opens the file afresh; absent when it could not be made (or /proc is missing).
    std::optional<std::string> path() const {
        if (fd_ < 0) return std::nullopt;
        std::string p = "/proc/self/fd/" + std::to_string(fd_);
        if (::access(p.c_str(), R_OK) != 0) return std::nullopt;
        return p;
    }

private:
    int fd_;
};

// The words of the vocabulary hint, one by one, in lower case as the dictionary spells them.
std::unordered_set<std::string> hintWords(const std::vector<std::string>& vocabulary) {
    std::unordered_set<std::string> out;
    for (const std::string& entry : vocabulary) {
        std::istringstream pieces(text::asciiLower(entry));
        std::string word;
        while (pieces >> word) out.insert(word);
    }
    return out;
}

// The lines of the dictionary at `path` whose word (any of its pronunciations) the language model
// or the vocabulary hint holds, in the dictionary's order; empty when the file cannot be read.
std::string dictionaryFor(const std::string& path, ngram_model_t* lm, const std::vector<std::string>& vocabulary) {
    std::ifstream in(path, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return {};
    const std::unordered_set<std::string> hinted = hintWords(vocabulary);
    std::string out;
    out.reserve(all.size());
    std::string word;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\n', at);
        end = end == std::string::npos ? all.size() : end + 1;
        const std::string_view line(all.data() + at, end - at);
        at = end;
        const std::size_t space = line.find_first_of(" \t");
        if (space == std::string_view::npos || space == 0) continue;
        word.assign(line.substr(0, space));
        // "read(2)" is the dictionary's second pronunciation of "read".
        const std::size_t paren = word.find('(');
        if (paren != std::string::npos && paren > 0 && word.back() == ')') word.erase(paren);
        if (ngram_wid(lm, word.c_str()) != ngram_unknown_wid(lm) || hinted.count(word)) out.append(line);
    }
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    return out;
}

// Gives the decoder the dictionary cut to what `lm` and the vocabulary hint hold, or the whole
// dictionary when the cut one cannot be handed over.
void loadDictionary(ps_decoder_t* ps, const std::string& path, ngram_model_t* lm,
                    const std::vector<std::string>& vocabulary) {
    const std::string cut = dictionaryFor(path, lm, vocabulary);
    if (!cut.empty()) {
        const MemoryFile file(cut);
        if (const auto name = file.path(); name && ps_load_dict(ps, name->c_str(), nullptr, nullptr) == 0) return;
    }
    if (ps_load_dict(ps, path.c_str(), nullptr, nullptr) < 0)
        throw SpeechError("speech recogniser: cannot read the dictionary " + path);
}

class Decoder {
public:
    Decoder(const Paths& paths, const std::vector<std::string>& vocabulary, const std::vector<std::string>& settings) {
        // Offline settings: the whole utterance is at hand, so the decoder uses batch cepstral
        // mean normalisation and keeps every frame (its own voice activity detection would drop
        // frames and shift the word times). The lattice pass (-bestpath) gives the word
        // posteriors used as confidences. Spectral noise removal is off: on clean synthetic
        // speech it cost 5-10 points of word accuracy (a female voice fell from 83 % to 73 %),
        // and takes are recorded close to the microphone.
        // Measured with tavo-bench-speech-accuracy (LibriVox clips, flite slt and rms): capping the
        // active HMMs at 3000 and the words per frame at 10, and a 5-frame phonetic look-ahead,
        // left every word as it was and cut the take analysis's CPU time by a fifth (the decoding
        // by up to half in the same run); narrower beams (1e-40)
        // lost 10-15 points, wider ones (1e-60) gained 1.4 on LibriVox at a third more time.
        // Language weights: lighter ones in all three passes, -lw 5.5 -fwdflatlw 7.5 -bestpathlw 7.5
        // (for the library's 6.5/8.5/9.5), were decided on 3000 words: the LibriVox clips, six spoken
        // commands of pocketsphinx-testdata, and for each of flite's slt, rms, awb and kal16 voices
        // 134 words in sentences, the same read as a passage, and 457 words of ordinary to-camera
        // speech. They raised LibriVox from 73.2 % to 81.7 %, the commands from 84 % to 92 %, and each
        // voice's words together by two to four words (slt 83.9 to 84.3 %, rms 89.5 to 90.0 %, awb
        // 84.3 to 84.6 %, kal16 86.1 to 86.5 %); all 3000 from 85.6 % to 86.3 %, at about the same
        // decoding time on a busy machine (0.143 of the audio's length for both in one run, 0.194
        // against 0.168 in another; the take analysis stayed under a quarter of the take's length).
        // Only small sets lost: three plain slt sentences read as one passage fell from 83 % to 67 %,
        // awb's passage and kal16's sentences by three words. Against these, 5.0/7.5/7.5 won six words
        // of the 3000 (none on LibriVox) and decoded a fifth slower; 5.0/7.0/7.0 won two more words on
        // LibriVox, lost five on slt and decoded a fifth slower; 5.5/7.0/7.0 lost 1.4 points on slt;
        // 4.5/6.5/6.5 lost on LibriVox (78.9 %) and slt (81.8 %) at half as much time again; the first
        // pass alone (-lw 5.5) or 6.0/8.0/8.5 won less overall (86.1, 86.0 %); a word insertion
        // penalty (-wip 0.5) with them changed one word. Before them, the word insertion penalty made
        // no difference; fewer Gaussians (-topn 2), frame skipping (-ds 2) and
        // dropping the flat pass each cost 2 to 16 points. Three Gaussians (-topn 3) decoded a
        // tenth faster and gained a word on LibriVox and on the benchmark's slt sentences, but
        // slt's three plain sentences fell to 70 % and "hummus" stopped winning. Lower caps
        // (-maxhmmpf 1500) and narrower flat-pass beams lost 10 points on LibriVox; dither, a
        // longer look-ahead and a narrower flat-pass word window changed a word at most.
        // Also measured, with continuous passages of each voice and a voice no setting was chosen
        // on (flite's awb) besides: none helped LibriVox and the flite voices together. A front-end
        // warp per speaker (-warp_params 0.90 to 1.10) gained one or two words on one voice and
        // lost up to ten points on another, so choosing it per take would not pay for its extra
        // decoding; one cepstral mean for the whole take (instead of one per utterance) won a word
        // on awb's passage and lost three on rms's; longer utterances (at least 8 or 15 s before a
        // pause ends one) changed nothing; a lighter language weight in the lattice pass alone
        // (-bestpathlw 7.5) won a word on LibriVox and lost four in slt's three plain sentences;
        // a unigram weight (-uw 0.5, 0.7), the phone and new-word penalties (-pip 0.5, -nwpen
        // 0.5), filler and silence chances (-fillprob 1e-4, -silprob 0.05, 0.1), wider flat-pass
        // and last-phone beams, a wider flat-pass word window and -maxwpf 20 each changed one or
        // two words either way. The Debian models are the only ones at hand: pocketsphinx-en-us
        // ships one acoustic model, one language model and the dictionary.
        // The dictionary is given after the language model is read (loadDictionary).
        std::vector<std::string> args = {
            "-hmm", paths.hmm, "-remove_silence", "no",   "-remove_noise", "no", "-bestpath",  "yes",
            "-cmn", "batch",   "-maxhmmpf",       "3000", "-maxwpf",       "10", "-pl_window", "5",
            "-lw",  "5.5",     "-fwdflatlw",      "7.5",  "-bestpathlw",   "7.5"};
        // A setting given by the caller replaces the one chosen here.
        for (std::size_t i = 0; i + 1 < settings.size(); i += 2) {
            const auto at = std::find(args.begin(), args.end(), settings[i]);
            if (at != args.end() && at + 1 != args.end()) args.erase(at, at + 2);
            args.push_back(settings[i]);
            args.push_back(settings[i + 1]);
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        config_.reset(cmd_ln_parse_r(nullptr, ps_args(), int(argv.size()), argv.data(), TRUE));
        if (!config_) throw SpeechError("speech recogniser: bad decoder settings");
        ps_.reset(ps_init(config_.get()));
        if (!ps_) throw SpeechError("speech recogniser: cannot load the model in " + paths.hmm);

        std::unique_ptr<ngram_model_t, LmDeleter> lm(
            ngram_model_read(config_.get(), paths.lm.c_str(), NGRAM_AUTO, ps_get_logmath(ps_.get())));
        if (!lm) throw SpeechError("speech recogniser: cannot read the language model " + paths.lm);
        loadDictionary(ps_.get(), paths.dict, lm.get(), vocabulary);
        lm = withVocabulary(std::move(lm), vocabulary);
        if (ps_set_lm(ps_.get(), "tavo", lm.get()) < 0 || ps_set_search(ps_.get(), "tavo") < 0) {
            throw SpeechError("speech recogniser: cannot set up the language model");
        }
    }

    SpeechResult decode(std::span<const float> samples, double offset) {
        pcm_.resize(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const float v = std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f;
            pcm_[i] = static_cast<int16>(std::lrint(std::isfinite(v) ? v : 0.0f));
        }
        ps_decoder_t* ps = ps_.get();
        if (ps_start_utt(ps) < 0 || ps_process_raw(ps, pcm_.data(), pcm_.size(), FALSE, TRUE) < 0 ||
            ps_end_utt(ps) < 0) {
            throw SpeechError("speech recogniser: decoding failed");
        }
        SpeechResult result;
        logmath_t* lmath = ps_get_logmath(ps);
        for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
            const char* w = ps_seg_word(seg);
            if (!w || !*w || isFiller(w)) continue;
            int sf = 0, ef = 0;
            ps_seg_frames(seg, &sf, &ef);
            int32 ascr = 0, lscr = 0, lback = 0;
            const int32 post = ps_seg_prob(seg, &ascr, &lscr, &lback);
            const double conf = std::clamp(logmath_exp(lmath, post), 0.0, 1.0);
            SpeechRun run;
            run.text = spokenCase(baseWord(w));
            run.range = SpeechRun::Range{offset + sf / kFramesPerSecond, offset + (ef + 1) / kFramesPerSecond};
            run.confidence = conf;
            result.runs.push_back(std::move(run));
        }
        return result;
    }

private:
    // The vocabulary words the pronouncing dictionary knows, lower case, each once. Words the
    // dictionary lacks have no pronunciation: left for the later sound-alike correction.
    std::vector<std::string> knownWords(const std::vector<std::string>& vocabulary) {
        std::vector<std::string> out;
        for (const std::string& entry : vocabulary) {
            std::istringstream pieces(text::asciiLower(entry));
            std::string word;
            while (pieces >> word) {
                char* pron = ps_lookup_word(ps_.get(), word.c_str());
                if (!pron) continue;
                ckd_free(pron);
                if (std::find(out.begin(), out.end(), word) == out.end()) out.push_back(word);
            }
        }
        return out;
    }

    // Favours the vocabulary. Words the language model lacks could never be recognised; they join
    // it as unigrams. Words it has may still be too rare in its text to win against a common
    // sound-alike ("tool" heard as "troll"): the model is mixed with one that holds only the
    // vocabulary, so that each of its words gains at least the chance an added word has, in every
    // context. Without a vocabulary the model stays as it is (the mixture costs decoding time).
    std::unique_ptr<ngram_model_t, LmDeleter> withVocabulary(std::unique_ptr<ngram_model_t, LmDeleter> lm,
                                                             const std::vector<std::string>& vocabulary) {
        const std::vector<std::string> words = knownWords(vocabulary);
        if (words.empty()) return lm;
        for (const std::string& word : words) {
            if (ngram_wid(lm.get(), word.c_str()) == ngram_unknown_wid(lm.get())) {
                ngram_model_add_word(lm.get(), word.c_str(), kVocabularyWeight);
            }
        }
        std::unique_ptr<ngram_model_t, LmDeleter> hints(vocabularyModel(words));
        if (!hints) return lm;  // the added words still make the vocabulary recognisable
        // The share of the vocabulary model: the chance an added word has, for each word.
        const double uniform = 1.0 / double(ngram_model_get_size(lm.get()));
        const auto share = float(std::min(0.1, kVocabularyWeight * uniform * double(words.size())));
        ngram_model_t* models[2] = {lm.get(), hints.get()};
        char main[] = "main", vocab[] = "vocabulary";
        char* names[2] = {main, vocab};
        const float32 weights[2] = {1.0f - share, share};
        ngram_model_t* mixed = ngram_model_set_init(config_.get(), models, names, weights, 2);
        // The set keeps its own references to both models: ours are let go here.
        if (!mixed) return lm;
        return std::unique_ptr<ngram_model_t, LmDeleter>(mixed);
    }

    // A unigram model giving the vocabulary words equal chances. The library reads models only
    // from files; an anonymous memory file leaves nothing behind on disk.
    ngram_model_t* vocabularyModel(const std::vector<std::string>& words) {
        std::string arpa = "\\data\\\nngram 1=" + std::to_string(words.size() + 2) + "\n\n\\1-grams:\n";
        const double p = std::log10(1.0 / double(words.size() + 1));
        arpa += "-99 <s>\n";
        arpa += std::to_string(p) + " </s>\n";
        for (const std::string& w : words) arpa += std::to_string(p) + " " + w + "\n";
        arpa += "\n\\end\\\n";
        const MemoryFile file(arpa);
        const auto path = file.path();
        if (!path) return nullptr;
        return ngram_model_read(config_.get(), path->c_str(), NGRAM_ARPA, ps_get_logmath(ps_.get()));
    }

    std::unique_ptr<cmd_ln_t, ConfigDeleter> config_;
    std::unique_ptr<ps_decoder_t, DecoderDeleter> ps_;
    std::vector<int16> pcm_;
};

class PocketSphinxRecognizer final : public SpeechRecognizer {
    // Seconds of speech still waiting for a decoder that make one more worth setting up: about two
    // seconds of one decoder's work, twice what the set-up costs.
    static constexpr double kWorthAnotherDecoder = 10;

public:
    explicit PocketSphinxRecognizer(const PocketSphinxOptions& options)
        : paths_(modelPaths(options.modelDir)),
          threads_(std::clamp(options.threads, 1, 64)),
          settings_(options.settings) {
        silenceLogging();
    }

    std::vector<SpeechResult> recognize(std::span<const float> samples, const std::vector<std::string>& vocabulary,
                                        std::stop_token stop, std::shared_future<void> freeProcessor) override {
        const std::vector<speech::Utterance> utterances = speech::splitUtterances(samples);
        std::vector<SpeechResult> results(utterances.size());
        if (utterances.empty()) return {};

        // Utterances are independent, so each worker takes the next one with its own decoder.
        const int workers = std::min<int>(threads_, static_cast<int>(utterances.size()));
        std::atomic<std::size_t> next{0};
        std::mutex failMutex;
        std::string failure;
        auto work = [&] {
            try {
                std::unique_ptr<Decoder> decoder = takeDecoder(vocabulary);
                for (std::size_t i = next++; i < utterances.size() && !stop.stop_requested(); i = next++) {
                    const auto& u = utterances[i];
                    results[i] =
                        decoder->decode(samples.subspan(u.begin, u.end - u.begin), double(u.begin) / sampleRate);
                }
                giveBack(std::move(decoder), vocabulary);
            } catch (const std::exception& e) {
                std::lock_guard lock(failMutex);
                if (failure.empty()) failure = e.what();
                next = utterances.size();
            }
        };
        // Seconds of speech in the utterances no decoder has taken yet.
        auto waiting = [&] {
            std::size_t left = 0;
            for (std::size_t i = next; i < utterances.size(); ++i) left += utterances[i].end - utterances[i].begin;
            return static_cast<double>(left) / sampleRate;
        };
        std::vector<std::thread> pool;
        for (int t = 1; t < workers; ++t) pool.emplace_back(work);
        if (freeProcessor.valid() && workers < static_cast<int>(utterances.size())) {
            pool.emplace_back([&] {
                while (freeProcessor.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                    if (next >= utterances.size() || stop.stop_requested()) return;
                // A decoder's set-up is about a second of work, and the call waits for it to end:
                // it pays only while several seconds of decoding are left to share.
                if (waiting() >= kWorthAnotherDecoder) work();
            });
        }
        work();
        for (auto& t : pool) t.join();
        if (!failure.empty()) throw SpeechError(failure);

        std::erase_if(results, [](const SpeechResult& r) { return r.runs.empty(); });
        return results;
    }

private:
    // Setting up a decoder (reading the dictionary and the language model) costs more than a second
    // of work, as much as decoding several seconds of speech; decoders made for one vocabulary are
    // kept for the next call with the same vocabulary.
    std::unique_ptr<Decoder> takeDecoder(const std::vector<std::string>& vocabulary) {
        {
            std::lock_guard lock(spareMutex_);
            if (spareVocabulary_ == vocabulary && !spare_.empty()) {
                std::unique_ptr<Decoder> d = std::move(spare_.back());
                spare_.pop_back();
                return d;
            }
        }
        return std::make_unique<Decoder>(paths_, vocabulary, settings_);
    }

    void giveBack(std::unique_ptr<Decoder> decoder, const std::vector<std::string>& vocabulary) {
        std::lock_guard lock(spareMutex_);
        if (spareVocabulary_ != vocabulary) {
            spare_.clear();
            spareVocabulary_ = vocabulary;
        }
        if (spare_.size() < static_cast<std::size_t>(threads_)) spare_.push_back(std::move(decoder));
    }

    Paths paths_;
    int threads_;
    std::vector<std::string> settings_;
    std::mutex spareMutex_;
    std::vector<std::string> spareVocabulary_;
    std::vector<std::unique_ptr<Decoder>> spare_;
};

}  // namespace

std::unique_ptr<SpeechRecognizer> makePocketSphinxRecognizer(const PocketSphinxOptions& options) {
    return std::make_unique<PocketSphinxRecognizer>(options);
}

}  // namespace tavo
