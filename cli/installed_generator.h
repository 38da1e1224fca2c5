// The generator module an installed formix takes when no --module names
// one: PREFIX/share/formix/Formix.qlm beside PREFIX/bin/formix, where
// cmake --install puts the Windows build's module when there is one.
#pragma once

#include <string>

// The module that belongs with the program at executablePath (its real
// path, links resolved), when that file is there; empty otherwise.
std::string GeneratorModuleBeside(const std::string& executablePath);

// The same for this running program.
std::string InstalledGeneratorModule();

// Where InstalledGeneratorModule looks, for messages.
std::string InstalledGeneratorPlace();
