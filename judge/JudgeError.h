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

// Name in double quotes, for messages: "Value".
inline std::string Quoted(const std::string& Name)
{
    return "\"" + Name + "\"";
}
