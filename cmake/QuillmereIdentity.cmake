# What follows from the identity set in the top CMakeLists.txt, for everything that must name
# the plug-in the way the build does.
#
# The class identifiers JUCE's VST 3 wrapper gives the plug-in, as 32 hex characters (the four
# words in the order a .vstpreset file and a host's project spell them): JUCE's fixed first two
# words for each class, then the manufacturer and plug-in codes read as big-endian numbers.
string(HEX "${QUILLMERE_MANUFACTURER_CODE}${QUILLMERE_PLUGIN_CODE}" quillmere_codes_hex)
string(TOUPPER "${quillmere_codes_hex}" quillmere_codes_hex)
set(QUILLMERE_COMPONENT_CLASS_ID "ABCDEF019182FAEB${quillmere_codes_hex}")
set(QUILLMERE_CONTROLLER_CLASS_ID "ABCDEF011234ABCD${quillmere_codes_hex}")
set(QUILLMERE_COMPATIBILITY_CLASS_FIRST_WORDS "ABCDEF01" "C0DEF00D")
list(JOIN QUILLMERE_COMPATIBILITY_CLASS_FIRST_WORDS "" quillmere_compatibility_first)
set(QUILLMERE_COMPATIBILITY_CLASS_ID "${quillmere_compatibility_first}${quillmere_codes_hex}")
list(GET QUILLMERE_COMPATIBILITY_CLASS_FIRST_WORDS 0 QUILLMERE_COMPATIBILITY_CLASS_WORD_1)
list(GET QUILLMERE_COMPATIBILITY_CLASS_FIRST_WORDS 1 QUILLMERE_COMPATIBILITY_CLASS_WORD_2)

# The plug-in's three parameters, in the order the host lists them. Each entry: the name the
# code knows it by | identifier | name | minimum | maximum | default | step | unit. Projects store
# values under the identifiers and hosts store automation under numbers hashed from them, so the
# identifiers never change, letter case included.
set(QUILLMERE_PARAMETERS
    "input|input|Input|0|30|0|0.01|dB"
    "mix|compMix|Mix|0|1|1|0.01|"
    "output|output|Output|-36|0|0|0.01|dB")

# The numeric VST 3 parameter ID of an identifier, as JUCE's wrapper makes it: the 32-bit hash
# h = h * 31 + c over its characters from 0, with the top bit cleared.
function(quillmere_host_parameter_id identifier out)
    string(HEX "${identifier}" hex)
    string(LENGTH "${hex}" length)
    set(hash 0)
    set(at 0)
    while(at LESS length)
        string(SUBSTRING "${hex}" ${at} 2 byte)
        math(EXPR hash "(${hash} * 31 + 0x${byte}) & 0xFFFFFFFF")
        math(EXPR at "${at} + 2")
    endwhile()
    math(EXPR hash "${hash} & 0x7FFFFFFF")
    set(${out} ${hash} PARENT_SCOPE)
endfunction()

# The range as the render tool's help and manual page say it: "-36 to 0 dB (default 0)".
set(QUILLMERE_PARAMETER_ENTRIES "")
set(QUILLMERE_PARAMETER_NAMES "")
set(QUILLMERE_HOST_PARAMETER_IDS "")
foreach(entry IN LISTS QUILLMERE_PARAMETERS)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 code_name)
    list(GET fields 1 identifier)
    list(GET fields 2 name)
    list(GET fields 3 minimum)
    list(GET fields 4 maximum)
    list(GET fields 5 default)
    list(GET fields 6 step)
    list(LENGTH fields field_count)
    set(unit "")
    if(field_count GREATER 7)
        list(GET fields 7 unit)
    endif()
    quillmere_host_parameter_id("${identifier}" host_id)
    string(TOUPPER "${code_name}" upper)
    set(QUILLMERE_PARAMETER_${upper}_HOST_ID ${host_id})
    set(range_text "${minimum} to ${maximum}")
    if(NOT unit STREQUAL "")
        string(APPEND range_text " ${unit}")
    endif()
    string(APPEND range_text " (default ${default})")
    set(QUILLMERE_PARAMETER_${upper}_RANGE "${range_text}")
    string(REPLACE "-" "\\-" QUILLMERE_PARAMETER_${upper}_RANGE_ROFF "${range_text}")
    string(APPEND QUILLMERE_PARAMETER_ENTRIES
        "inline constexpr Parameter ${code_name}{ \"${identifier}\", \"${name}\", ${minimum}.0f, ${maximum}.0f, "
        "${default}.0f, ${step}f, \"${unit}\", ${host_id}u, \"${range_text}\" };\n")
    list(APPEND QUILLMERE_PARAMETER_NAMES "${code_name}")
    list(APPEND QUILLMERE_HOST_PARAMETER_IDS "${host_id}")
endforeach()
list(JOIN QUILLMERE_PARAMETER_NAMES ", " QUILLMERE_PARAMETER_LIST)
list(JOIN QUILLMERE_HOST_PARAMETER_IDS " " QUILLMERE_HOST_PARAMETER_ID_LIST)

# The bypass parameter JUCE's VST 3 wrapper adds after ours, under its fixed ID 'byps'.
set(QUILLMERE_BYPASS_HOST_ID 1652125811)

# The factory presets: VST 3 preset files tools/presets makes at build time. Each entry: file
# name (without .vstpreset) | Input dB | Mix | Output dB. The Output levels bring a voice back to
# about the level it came in at (pink noise at -24.5 dBFS RMS comes out within 1 dB of that), so
# that switching presets compares colour, not loudness.
set(QUILLMERE_FACTORY_PRESETS
    "Gentle Warmth|4|0.6|-9"
    "Forward Lead|10|0.8|-14"
    "Crunchy Double|20|1|-26"
    "Radio Voice|27|1|-31"
    "Parallel Grit|30|0.35|-24")
set(QUILLMERE_FACTORY_PRESET_NAMES "")
set(QUILLMERE_FACTORY_PRESET_NAMES_CXX "")
set(QUILLMERE_FACTORY_PRESET_NAMES_SH "")
foreach(entry IN LISTS QUILLMERE_FACTORY_PRESETS)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(APPEND QUILLMERE_FACTORY_PRESET_NAMES "${name}")
    string(APPEND QUILLMERE_FACTORY_PRESET_NAMES_CXX "\"${name}\", ")
    string(APPEND QUILLMERE_FACTORY_PRESET_NAMES_SH " \"${name}\"")
endforeach()

# For C++ (tests): a header. For the shell (scripts, package tests): variables to source.
set(QUILLMERE_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/QuillmereIdentity.h.in" "${QUILLMERE_GENERATED_DIR}/QuillmereIdentity.h" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/identity.sh.in" "${CMAKE_BINARY_DIR}/identity.sh" @ONLY)
