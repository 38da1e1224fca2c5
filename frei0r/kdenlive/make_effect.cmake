# Writes OUTPUT, the Kdenlive effect file, from INPUT with the gallery's
# presets (the *.preset files of DIR, by name) as the preset parameter's
# list: none first, then each effect's title. Kdenlive separates the
# shown titles with commas, so a comma in a title becomes a space.
file(GLOB files "${DIR}/*.preset")
list(SORT files)
set(FORMIX_PRESET_NAMES "")
set(FORMIX_PRESET_TITLES "(none)")
foreach(path IN LISTS files)
  get_filename_component(name "${path}" NAME_WE)
  file(STRINGS "${path}" title REGEX "^title:")
  string(REGEX REPLACE "^title:[ \t]*" "" title "${title}")
  string(REPLACE "," " " title "${title}")
  string(REPLACE "&" "&amp;" title "${title}")
  string(REPLACE "<" "&lt;" title "${title}")
  string(APPEND FORMIX_PRESET_NAMES ";${name}")
  string(APPEND FORMIX_PRESET_TITLES ",${title}")
endforeach()
set(FORMIX_MADE_FROM "Made from frei0r/kdenlive/frei0r_formix.xml.in and presets/*.preset by the build.")
configure_file("${INPUT}" "${OUTPUT}" @ONLY)
