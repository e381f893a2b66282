#include "core/SharedLibrary.h"

#include "core/SysUtils.h"

#include <dlfcn.h>

SharedLibrary::SharedLibrary(const std::string& File, const std::string& What) : FFile(File), FWhat(What)
{
    // RTLD_LOCAL: its symbols serve only the functions found through it.
    FHandle = ::dlopen(File.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!FHandle) {
        const char* why = ::dlerror();
        throw Exception(FWhat + " " + FFile + " cannot be loaded" + (why ? std::string(": ") + why : std::string()));
    }
}

SharedLibrary::~SharedLibrary() { ::dlclose(FHandle); }

void* SharedLibrary::Address(const char* Name) const
{
    void* address = ::dlsym(FHandle, Name);
    if (!address)
        throw Exception(FWhat + " " + FFile + " has no " + Name);
    return address;
}
