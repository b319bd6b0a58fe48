# Writes the C++ table of built-in TLS roots from a folder of PEM certificates.
#   cmake -DROOTS_DIR=/usr/share/ca-certificates/mozilla -DOUTPUT=<file.cpp> -P generate_root_table.cmake
# Sorted by file name so the table is the same on every build of the same set.
if(NOT ROOTS_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "ROOTS_DIR and OUTPUT are required")
endif()
file(GLOB certificates ${ROOTS_DIR}/*.crt)
list(SORT certificates)
set(table "")
set(count 0)
foreach(path IN LISTS certificates)
  file(READ ${path} pem)
  string(FIND "${pem}" "-----BEGIN CERTIFICATE-----" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "${path} holds no PEM certificate")
  endif()
  string(FIND "${pem}" ")pem\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} cannot be embedded as a raw string")
  endif()
  get_filename_component(name ${path} NAME)
  string(APPEND table "    // ${name}\n    R\"pem(${pem})pem\",\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no root certificates in ${ROOTS_DIR}; install ca-certificates")
endif()
file(WRITE ${OUTPUT}.tmp
"// Generated at build time from ${ROOTS_DIR} (${count} roots). Do not edit.
#include \"core/src/net/built_in_roots.hpp\"

namespace velmora::net {
namespace {
constexpr std::string_view kRoots[] = {
${table}};
}  // namespace

std::span<const std::string_view> built_in_roots() { return kRoots; }

}  // namespace velmora::net
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
