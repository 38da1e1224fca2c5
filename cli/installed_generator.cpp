/*
 * Finds the generator module that belongs with an installed formix. The running program's path
 * comes from /proc/self/exe. ModulePlace turns PREFIX/bin/PROGRAM into
 * PREFIX/share/formix/Formix.qlm, and GeneratorModuleBeside keeps that path only when a regular
 * file is there.
 */
#include "cli/installed_generator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

std::string RunningProgram() {
    char path[PATH_MAX];
    // readlink writes no terminator, so one byte is kept spare and the returned length sizes the
    // string. A failure gives an empty path.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

// PREFIX/share/formix/Formix.qlm for PREFIX/bin/PROGRAM, without the ".."
// when PREFIX/share/formix is there (shown in messages, written beside).
std::string ModulePlace(const std::string& executablePath) {
    size_t slash = executablePath.find_last_of('/');
    // For example, /usr/local/bin/formix gives /usr/local/bin/../share/formix. When that folder
    // exists, realpath turns it into /usr/local/share/formix; otherwise the path with ".." is
    // kept.
    std::string folder = (slash == std::string::npos ? "." : executablePath.substr(0, slash)) + "/../share/formix";
    char resolved[PATH_MAX];
    return (realpath(folder.c_str(), resolved) ? std::string(resolved) : folder) + "/Formix.qlm";
}

}  // namespace

std::string GeneratorModuleBeside(const std::string& executablePath) {
    if (executablePath.empty()) return "";
    std::string place = ModulePlace(executablePath);
    struct stat status;
    // stat follows links, so a link to a regular file counts; a folder or a missing path gives an
    // empty result.
    return stat(place.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? place : "";
}

std::string InstalledGeneratorModule() { return GeneratorModuleBeside(RunningProgram()); }

std::string InstalledGeneratorPlace() {
    std::string program = RunningProgram();
    return program.empty() ? "PREFIX/share/formix/Formix.qlm" : ModulePlace(program);
}
