#include "cli/installed_generator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

std::string Folder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string ModulePlace(const std::string& executablePath) {
    return Folder(executablePath) + "/../share/formix/Formix.qlm";
}

std::string RunningProgram() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

}  // namespace

std::string GeneratorModuleBeside(const std::string& executablePath) {
    if (executablePath.empty()) return "";
    std::string place = ModulePlace(executablePath);
    struct stat status;
    if (stat(place.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return "";
    // Shown in messages and written beside by default: without the "..".
    char resolved[PATH_MAX];
    return realpath(place.c_str(), resolved) ? std::string(resolved) : place;
}

std::string InstalledGeneratorModule() { return GeneratorModuleBeside(RunningProgram()); }

std::string InstalledGeneratorPlace() {
    std::string program = RunningProgram();
    if (program.empty()) return "PREFIX/share/formix/Formix.qlm";
    std::string place = ModulePlace(program);
    char resolved[PATH_MAX];
    std::string folder = Folder(place);
    return realpath(folder.c_str(), resolved) ? std::string(resolved) + "/Formix.qlm" : place;
}
