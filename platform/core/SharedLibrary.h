// A shared library loaded while the program runs, for what only some of its
// uses need: a program that never needs it never maps it, nor the libraries
// it pulls in.
#pragma once

#include <string>

// Owns a loaded library. It is loaded RTLD_NODELETE: its code stays mapped
// until the program ends (its functions may be called from handlers it
// registered, such as its own clean-up at exit), and closing it only drops
// the handle.
class SharedLibrary {
public:
    // Loads File (a name the dynamic loader finds, or a path); What says what
    // it is for messages ("the PostgreSQL client library"). Throws Exception
    // with one line naming both when it cannot be loaded.
    SharedLibrary(const std::string& File, const std::string& What);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The function Name of the library, as the type Function. Throws
    // Exception with one line naming it when the library has none.
    template <class Function> Function* Find(const char* Name) const { return reinterpret_cast<Function*>(Address(Name)); }

private:
    void* Address(const char* Name) const;

    void* FHandle = nullptr;
    std::string FFile;
    std::string FWhat;
};
