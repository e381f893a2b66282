// plain-csv-judge FILE MEAN SD: the least a CSV judge does, for comparison
// with westgard-judge on the same file: reads FILE (a header, then lines of
// comma-separated fields, the value last, no quotes) in large blocks, finds
// each line end and the last comma with memchr/memrchr, reads the value with
// from_chars, judges it as a run of its own with the run engine (the
// published rules, one level) and writes the same bytes westgard-judge's
// series form writes (key,value,verdict,rules with the line number as the
// key) to stdout.
#include "rules/RunEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <span>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: plain-csv-judge FILE MEAN SD\n");
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY);
    if (in < 0) {
        std::perror(argv[1]);
        return 2;
    }
    const LevelTarget target{std::strtod(argv[2], nullptr), std::strtod(argv[3], nullptr)};
    RunEngine engine(RuleSeverities::PublishedDefaults(1), ParticipantNaming::Skipped); // the lines name no participants
    const char* const verdicts[] = {",accept,", ",warn,", ",reject,"};

    std::vector<char> buffer(1 << 20);
    std::string out = "key,value,verdict,rules\n";
    out.reserve(1 << 17);
    std::size_t used = 0;
    long long line = 0;
    for (;;) {
        const ssize_t count = ::read(in, buffer.data() + used, buffer.size() - used);
        if (count < 0) {
            std::perror(argv[1]);
            return 2;
        }
        used += static_cast<std::size_t>(count);
        const char* p = buffer.data();
        const char* const end = p + used;
        for (;;) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!newline && count == 0 && p != end)
                newline = end; // the last line has no line end
            if (!newline)
                break;
            if (++line > 1) {
                const char* comma = static_cast<const char*>(::memrchr(p, ',', static_cast<std::size_t>(newline - p)));
                const char* value = comma ? comma + 1 : p;
                double number = 0;
                const bool empty = value == newline;
                if (!empty)
                    std::from_chars(value, newline, number);
                const QcResult result{0, number, static_cast<std::uint64_t>(line)};
                const RunJudgement& judgement = engine.Judge(std::span<const QcResult>(&result, empty ? 0 : 1), std::span<const LevelTarget>(&target, 1));
                char key[24];
                out.append(key, std::to_chars(key, key + sizeof key, line).ptr);
                out += ',';
                out.append(value, newline);
                out += verdicts[static_cast<int>(judgement.Verdict)];
                if (!judgement.Failed.Empty()) {
                    const std::string names = judgement.Failed.ToString();
                    if (names.find(',') == std::string::npos)
                        out += names;
                    else
                        out += '"' + names + '"';
                }
                out += '\n';
                if (out.size() >= (1 << 16)) {
                    std::fwrite(out.data(), 1, out.size(), stdout);
                    out.clear();
                }
            }
            p = newline == end ? end : newline + 1;
        }
        used = static_cast<std::size_t>(end - p);
        std::memmove(buffer.data(), p, used);
        if (count == 0)
            break;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}
