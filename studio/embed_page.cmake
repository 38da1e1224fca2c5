# Writes OUTPUT, a C++ file defining kStudioPage as the bytes of INPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
file(WRITE "${OUTPUT}" "// Made from studio/page/studio.html by studio/embed_page.cmake.\n"
     "#include \"studio/studio_page.h\"\n\n"
     "extern const char kStudioPage[] = {${hex}'\\0'};\n"
     "extern const size_t kStudioPageBytes = ${bytes};\n")
