# Writes OUTPUT, a C++ file holding every presets/*.preset file of DIR by
# name, in name order, for engine/preset_library.cpp.
file(GLOB files "${DIR}/*.preset")
list(SORT files)
set(arrays "")
set(table "")
set(index 0)
foreach(path IN LISTS files)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
  string(APPEND arrays "static const char kPreset${index}[] = {${hex}'\\0'};\n")
  string(APPEND table "    {\"${name}\", kPreset${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  set(table "    {nullptr, nullptr},\n")
endif()
file(WRITE "${OUTPUT}" "// Made from presets/*.preset by presets/embed_presets.cmake.\n"
     "#include <cstddef>\n\n"
     "struct EmbeddedPreset {\n    const char* file;\n    const char* text;\n};\n\n"
     "${arrays}\n"
     "extern const EmbeddedPreset kEmbeddedPresets[] = {\n${table}};\n"
     "extern const size_t kEmbeddedPresetCount = ${index};\n")
