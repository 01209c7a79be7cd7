// scribbet-gif info, info --json and check on arbitrary bytes, read from a
// memory file as the commands read a file. What info --json prints must be
// one well-formed JSON object in printable ASCII whatever the file holds
// (texts from the file escaped, an error met half way still closing every
// bracket); anything else is a finding, not only a crash.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/commands.h"
#include "fuzz_files.h"

namespace {

// Feeds each input to the info and check commands and aborts when the JSON report breaks its
// contract. The entry point stores the bytes in a memory file, runs the two text reports into a
// sink for crashes alone, then captures the JSON report in memory. That text must pass a byte scan
// first and then JsonCheck, a recursive descent reader whose methods share one cursor, at_, and
// move it forward only. A failure in either ends in Finding, which prints the text and aborts so
// that the fuzzer keeps the input.
[[noreturn]] void Finding(const char* what, const std::string& json) {
    std::fprintf(stderr, "fuzz_cli_info: %s in:\n%s\n", what, json.c_str());
    std::abort();
}

// A strict reader of JSON text (RFC 8259) that only answers whether it is
// one value and nothing else.
class JsonCheck {
public:
    explicit JsonCheck(const std::string& text) : s_(text) {}
    bool WholeObject() {
        Space();
        // Value alone would also accept an array or a bare number, so the opening brace is tested
        // first.
        if (at_ >= s_.size() || s_[at_] != '{' || !Value(0)) return false;
        Space();
        return at_ == s_.size();
    }

private:
    void Space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
    }
    bool Take(char c) {
        Space();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool Word(const char* w) {
        const std::string word(w);
        // Near the end of the text compare sees a shorter piece, so a cut-off "tru" is unequal
        // rather than read past the end.
        if (s_.compare(at_, word.size(), word) != 0) return false;
        at_ += word.size();
        return true;
    }
    bool String() {
        if (!Take('"')) return false;
        while (at_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[at_++]);
            if (c == '"') return true;
            // A raw newline inside a string fails here, though the entry point's byte scan lets
            // newlines through.
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (at_ >= s_.size()) return false;
            const char e = s_[at_++];
            if (e == 'u') {
                for (int k = 0; k < 4; ++k, ++at_)
                    if (at_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[at_]))) return false;
            } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
                return false;
            }
        }
        return false;
    }
    bool Number() {
        const std::size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        if (at_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[at_]))) return false;
        // No leading zeros: "0" and "0.5" pass, "01" does not.
        if (s_[at_] == '0' && at_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_ + 1]))) return false;
        while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (at_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[at_]))) return false;
            while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) ++at_;
        }
        return at_ > start;
    }
    bool Value(int depth) {
        // Bounds the recursion: the outermost object is depth 0, so a value inside 33 nested
        // brackets is refused.
        if (depth > 32) return false;
        Space();
        if (at_ >= s_.size()) return false;
        const char c = s_[at_];
        if (c == '{') {
            ++at_;
            // Empty braces are accepted only here; after a comma the loop demands another member,
            // so {"a":1,} fails.
            if (Take('}')) return true;
            do {
                Space();
                if (!String() || !Take(':') || !Value(depth + 1)) return false;
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            ++at_;
            if (Take(']')) return true;
            do {
                if (!Value(depth + 1)) return false;
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') return String();
        if (c == 't') return Word("true");
        if (c == 'f') return Word("false");
        if (c == 'n') return Word("null");
        return Number();
    }

    // A reference, so the text must outlive the checker.
    const std::string& s_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::MemoryFile file("fuzz_cli_info");
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    if (!file.Hold(data, size)) return 0;

    cli::InputBytes input;
    if (!input.Open(file.Path()).empty()) return 0;
    cli::ReadOptions options;
    options.maxTotalPixels = std::int64_t{1} << 16;
    cli::RunInfo(input, "in.gif", options, sink, sink);
    cli::RunCheck(input, "in.gif", options, sink, sink);

    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* json = open_memstream(&buffer, &length);
    if (!json) return 0;
    // The quotes and newline in the name must come out escaped: a raw quote would end the string
    // early.
    cli::RunInfoJson(input, "in \"gif\"\n", options, json, sink);
    // The stream must be closed before buffer and length are read; the buffer is then ours to
    // free.
    std::fclose(json);
    const std::string text(buffer, length);
    std::free(buffer);
    // Bytes from 0x80 up are caught whether char is signed (negative, below 0x20) or unsigned
    // (above 0x7E).
    for (const char c : text)
        if ((c < 0x20 || c > 0x7E) && c != '\n') Finding("a byte that is not printable ASCII", text);
    if (!JsonCheck(text).WholeObject()) Finding("not one JSON object", text);
    return 0;
}
