#include "StoreText_p.h"

#include "core/DatabaseError.h"

#include <algorithm>
#include <charconv>

namespace {

std::optional<double> Number(std::string_view Text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc() || end != Text.data() + Text.size() || Text.empty())
        return std::nullopt;
    return value;
}

} // namespace

std::size_t NameCharacter(std::string_view Text)
{
    const auto byte = [&](std::size_t At) { return static_cast<unsigned char>(Text[At]); };
    if (Text.empty())
        return 0;
    const unsigned char first = byte(0);
    if (first < 0x80)
        return first < 0x20 || first == 0x7F ? 0 : 1;
    std::size_t length = 0;
    char32_t code = 0;
    if (first >= 0xC2 && first <= 0xDF)
        length = 2, code = first & 0x1F;
    else if (first >= 0xE0 && first <= 0xEF)
        length = 3, code = first & 0x0F;
    else if (first >= 0xF0 && first <= 0xF4)
        length = 4, code = first & 0x07;
    else
        return 0;
    if (Text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool control = code >= 0x80 && code <= 0x9F;
    if (overlong || control || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

void CheckName(std::string_view What, std::string_view Name)
{
    static const char hex[] = "0123456789ABCDEF";
    bool refused = false;
    std::string shown;
    for (std::size_t at = 0; at < Name.size();) {
        if (const std::size_t length = NameCharacter(Name.substr(at))) {
            shown.append(Name.substr(at, length));
            at += length;
            continue;
        }
        refused = true;
        const auto byte = static_cast<unsigned char>(Name[at++]);
        shown += std::string("\\x") + hex[byte >> 4] + hex[byte & 15];
    }
    if (refused)
        throw EDatabaseError(std::string(What) + " '" + shown + "' is not valid UTF-8 text without control characters",
                             DatabaseErrorKind::Refused);
}

void SortLevels(std::vector<std::string>& Levels)
{
    const bool numbers = std::all_of(Levels.begin(), Levels.end(), [](const std::string& level) { return Number(level).has_value(); });
    if (numbers)
        std::stable_sort(Levels.begin(), Levels.end(), [](const std::string& a, const std::string& b) { return *Number(a) < *Number(b); });
    else
        std::stable_sort(Levels.begin(), Levels.end());
}

std::string RuleSetText(const RuleSeverities& Rules) { return Rules.ToString(); }

RuleSeverities ParseRuleSetText(std::string_view Text)
{
    QcRuleSet reject, warn;
    try {
        while (!Text.empty()) {
            const std::size_t end = std::min(Text.find(';'), Text.size());
            std::string_view part = Text.substr(0, end);
            Text.remove_prefix(std::min(end + 1, Text.size()));
            while (!part.empty() && part.front() == ' ')
                part.remove_prefix(1);
            if (part.empty())
                continue;
            const std::size_t space = part.find(' ');
            const std::string_view word = part.substr(0, space);
            const std::string_view list = space == std::string_view::npos ? std::string_view() : part.substr(space + 1);
            const QcRuleSet rules = list == "none" ? QcRuleSet() : ParseRuleList(list);
            if (word == "reject")
                reject = rules;
            else if (word == "warn")
                warn = rules;
            else
                throw std::invalid_argument("unknown severity '" + std::string(word) + "'");
        }
        return RuleSeverities::FromSets(reject, warn);
    } catch (const std::invalid_argument& error) {
        throw EDatabaseError("a stored rule set is damaged: " + std::string(error.what()), DatabaseErrorKind::Corrupt);
    }
}
