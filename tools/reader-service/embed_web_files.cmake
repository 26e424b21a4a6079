# Writes OUT, a C++ source that holds the files of the service's page: run
# as cmake -DSOURCE=web-folder -DOUT=file -P embed_web_files.cmake.
set(files
  "/|index.html|text/html|false"
  "/page.js|page.js|text/javascript|false"
  "/page.css|page.css|text/css|false"
  "/reader-client.js|reader-client.js|text/javascript|true"
  "/reader-client.d.ts|reader-client.d.ts|text/plain|true")
set(body "// Made by embed_web_files.cmake from tools/reader-service/web; do not edit.\n#include \"web_content.h\"\n\nnamespace service {\nnamespace {\n")
set(table "")
set(n 0)
foreach(entry ${files})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 path)
  list(GET parts 1 name)
  list(GET parts 2 type)
  list(GET parts 3 script)
  file(READ "${SOURCE}/${name}" hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR size "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char kFile${n}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${path}\", \"${type}\", ${script}, kFile${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
string(APPEND body "const WebFile kFiles[] = {\n${table}};\n}  // namespace\n\n")
string(APPEND body "const WebFile *FindWebFile(const std::string &path) {\n    for (const WebFile &f : kFiles) {\n        if (path == f.path) return &f;\n    }\n    return nullptr;\n}\n\n}  // namespace service\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
