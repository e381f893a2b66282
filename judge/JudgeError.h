// The two ways westgard-judge gives up, both with exit status 2: a command
// line it cannot use, and an input it cannot judge. Each message is one line.
#pragma once

#include <stdexcept>
#include <string>

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text for a message, its control characters written as \n, \r, \t or
// \xHH, so that the message stays one line.
inline std::string Escaped(const std::string& Text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string quoted;
    for (const char c : Text) {
        const auto byte = static_cast<unsigned char>(c);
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

// Name in double quotes, for messages: "Value".
inline std::string Quoted(const std::string& Name)
{
    return "\"" + Escaped(Name) + "\"";
}
