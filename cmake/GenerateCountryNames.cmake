# cmake -DINPUT=<iso_3166-1.json> -DOUTPUT=<file.cpp> -P GenerateCountryNames.cmake
# Turns Debian's iso-codes country list into the compiled-in table of English
# country names (the short common name where one is given), sorted by code.
file(READ "${INPUT}" json)
string(JSON count LENGTH "${json}" "3166-1")
math(EXPR last "${count} - 1")
set(rows "")
foreach(i RANGE ${last})
  string(JSON entry GET "${json}" "3166-1" ${i})
  string(JSON code GET "${entry}" "alpha_2")
  string(JSON name ERROR_VARIABLE missing GET "${entry}" "common_name")
  if(missing)
    string(JSON name GET "${entry}" "name")
  endif()
  if(NOT code MATCHES "^[A-Z][A-Z]$")
    message(FATAL_ERROR "${INPUT}: unexpected country code '${code}'")
  endif()
  string(REPLACE "\\" "\\\\" name "${name}")
  string(REPLACE "\"" "\\\"" name "${name}")
  string(REPLACE ";" "\\073" name "${name}")
  list(APPEND rows "    {\"${code}\", \"${name}\"},")
endforeach()
list(SORT rows)
list(JOIN rows "\n" body)
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include \"foundation/text/Country.h\"

namespace {
const CountryNameEntry kNames[] = {
${body}
};
}  // namespace

std::span<const CountryNameEntry> IsoCountryNames() { return kNames; }
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
