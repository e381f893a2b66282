// An input a program cannot use: a file it cannot open or read, a table or
// field it does not hold, a value that is not a number. The message is one
// line naming the input; the programs give up on it with exit status 2, as on
// a command line they cannot use (EUsageError, core/OptionParser.h).
#pragma once

#include "core/SysUtils.h"

#include <string>
#include <vector>

class EInputError : public Exception {
public:
    using Exception::Exception;
};

// Text for a message, its control characters written as \n, \r, \t or
// \xHH, so that the message stays one line. When the result would be longer
// than Limit characters it is cut there (never inside a UTF-8 sequence) and
// Cut is set.
inline std::string Escaped(const std::string& Text, std::size_t Limit = std::string::npos, bool* Cut = nullptr)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string quoted;
    for (const char c : Text) {
        const auto byte = static_cast<unsigned char>(c);
        if (quoted.size() >= Limit && (byte & 0xC0) != 0x80) {
            if (Cut)
                *Cut = true;
            break;
        }
        if (c == '\n')
            quoted += "\\n";
        else if (c == '\r')
            quoted += "\\r";
        else if (c == '\t')
            quoted += "\\t";
        else if (byte < 0x20 || byte == 0x7F)
            quoted += std::string("\\x") + hex[byte >> 4] + hex[byte & 15];
        else
            quoted += c;
    }
    return quoted;
}

// Text in double quotes, for messages: "Value". A long text (a value that
// swallowed a whole file) is cut after about 60 characters and followed by
// its length: "aaa..." (1048576 bytes).
inline std::string Quoted(const std::string& Text)
{
    bool cut = false;
    std::string quoted = "\"";
    quoted += Escaped(Text, 60, &cut);
    if (cut) {
        quoted += "...\" (";
        quoted += std::to_string(Text.size());
        quoted += " bytes)";
    } else {
        quoted += '"';
    }
    return quoted;
}

// Names joined as "A, B, C": a list in a message, or the columns of a query.
inline std::string Listed(const std::vector<std::string>& Names)
{
    std::string text;
    for (const std::string& name : Names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}
