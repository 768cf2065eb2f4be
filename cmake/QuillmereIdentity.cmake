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
set(QUILLMERE_COMPATIBILITY_CLASS_ID "ABCDEF01C0DEF00D${quillmere_codes_hex}")

# For C++ (tests): a header. For the shell (scripts, package tests): variables to source.
set(QUILLMERE_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/QuillmereIdentity.h.in" "${QUILLMERE_GENERATED_DIR}/QuillmereIdentity.h" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/identity.sh.in" "${CMAKE_BINARY_DIR}/identity.sh" @ONLY)
