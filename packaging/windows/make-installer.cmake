# Writes the installer's two file lists from the built bundle and the factory presets, then runs
# makensis on the configured script (packaging/windows/Quillmere.nsi.in):
#   cmake -DBUNDLE=<bundle folder> -DPRESET_DIR=<folder of .vstpreset files> -DWORK_DIR=<folder
#         of Quillmere.nsi> -DMAKENSIS=<makensis> -DCOMPANY=<company> -DPRODUCT=<product>
#         [-DDEFINES=<-DNAME=value;...>] -P make-installer.cmake
# installed-files.nsh installs every file of the bundle under $COMMONFILES64\VST3 and the presets
# under %PROGRAMDATA%\VST3 Presets; removed-files.nsh deletes exactly those files, then removes
# their folders when empty, deepest first, up to the bundle's and the company's preset folder.
cmake_minimum_required(VERSION 3.22)

get_filename_component(bundle_name "${BUNDLE}" NAME)
file(GLOB_RECURSE bundle_files LIST_DIRECTORIES false RELATIVE "${BUNDLE}" "${BUNDLE}/*")
list(SORT bundle_files)
if(NOT bundle_files)
    message(FATAL_ERROR "The bundle ${BUNDLE} holds no files")
endif()
file(GLOB presets "${PRESET_DIR}/*.vstpreset")
list(SORT presets)
if(NOT presets)
    message(FATAL_ERROR "No factory presets in ${PRESET_DIR}: build the release preset first")
endif()

# A folder or file on the target machine: an NSIS constant (root) and a path below it, quoted,
# with Windows' separators; NSIS reads $ as the start of a variable, so a literal one is $$.
function(target_path out root relative)
    string(REPLACE "$" "$$" relative "${relative}")
    set(path "${root}")
    if(relative)
        string(APPEND path "/${relative}")
    endif()
    string(REPLACE "/" "\\" path "${path}")
    set(${out} "\"${path}\"" PARENT_SCOPE)
endfunction()
# A file of the build machine that makensis packs.
function(source_path out path)
    string(REPLACE "$" "$$" path "${path}")
    set(${out} "\"${path}\"" PARENT_SCOPE)
endfunction()

set(bundle_root "$COMMONFILES64/VST3")
set(preset_root "$APPDATA/VST3 Presets") # $APPDATA is %PROGRAMDATA% for all users
set(installed "; Made by make-installer.cmake from the built bundle and presets: do not edit.\n")
set(removed "${installed}")
set(folders "")
set(current "-")
foreach(file IN LISTS bundle_files)
    get_filename_component(dir "${file}" DIRECTORY)
    if(NOT dir STREQUAL current)
        target_path(quoted "${bundle_root}" "${bundle_name}/${dir}")
        string(APPEND installed "SetOutPath ${quoted}\n")
        set(current "${dir}")
    endif()
    source_path(source "${BUNDLE}/${file}")
    string(APPEND installed "File ${source}\n")
    target_path(quoted "${bundle_root}" "${bundle_name}/${file}")
    string(APPEND removed "Delete ${quoted}\n")
    # The file's folder and each folder above it, up to the bundle's own.
    while(dir)
        list(APPEND folders "${dir}")
        get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
endforeach()

# Deepest folders first, so each is empty (of ours) when its turn comes; the bundle folder last.
list(REMOVE_DUPLICATES folders)
set(by_depth "")
foreach(dir IN LISTS folders)
    string(REGEX REPLACE "[^/]" "" slashes "${dir}")
    string(LENGTH "${slashes}" depth)
    math(EXPR key "900 - ${depth}") # three digits, the deepest first
    list(APPEND by_depth "${key}|${dir}")
endforeach()
list(SORT by_depth)
foreach(entry IN LISTS by_depth)
    string(REGEX REPLACE "^[0-9]+\\|" "" dir "${entry}")
    target_path(quoted "${bundle_root}" "${bundle_name}/${dir}")
    string(APPEND removed "RMDir ${quoted}\n")
endforeach()
target_path(quoted "${bundle_root}" "${bundle_name}")
string(APPEND removed "RMDir ${quoted}\n")

target_path(preset_folder "${preset_root}" "${COMPANY}/${PRODUCT}")
string(APPEND installed "SetOutPath ${preset_folder}\n")
foreach(preset IN LISTS presets)
    get_filename_component(name "${preset}" NAME)
    source_path(source "${preset}")
    string(APPEND installed "File ${source}\n")
    target_path(quoted "${preset_root}" "${COMPANY}/${PRODUCT}/${name}")
    string(APPEND removed "Delete ${quoted}\n")
endforeach()
# A preset the user saved there keeps the folder, and the company's folder above it.
string(APPEND removed "RMDir ${preset_folder}\n")
target_path(quoted "${preset_root}" "${COMPANY}")
string(APPEND removed "RMDir ${quoted}\n")

file(WRITE "${WORK_DIR}/installed-files.nsh" "${installed}")
file(WRITE "${WORK_DIR}/removed-files.nsh" "${removed}")

execute_process(COMMAND "${MAKENSIS}" -V2 -WX -INPUTCHARSET UTF8 ${DEFINES} "${WORK_DIR}/Quillmere.nsi"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "makensis failed:\n${output}")
endif()
