// A small synthetic generator module for formix make and formix info: a
// PE32 file with an export section naming "FormixL.qlm" and a resource
// section holding PARM 16000 (a settings record) and TEXT 1000, built by
// tests/generator/synthetic_module. The file offsets below let a test
// damage one field of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kModulePeHeader = 0x40;         // "PE\0\0"
constexpr uint32_t kModuleExportDirectory = 0x200;
constexpr uint32_t kModuleExportNameRva = kModuleExportDirectory + 12;
constexpr uint32_t kModuleResources = 0x400;       // the root resource directory
constexpr uint32_t kModuleParmDataEntry = kModuleResources + 128;   // PARM's RVA, then its size
constexpr uint32_t kModuleParmTypeName = kModuleResources + 160;    // a count, then "PARM" in UTF-16

std::vector<uint8_t> GeneratorModule();

// Stores a 32-bit little-endian value, as the file's fields are.
void Store32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
