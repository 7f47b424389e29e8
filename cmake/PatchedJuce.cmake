# The plug-in wrappers are compiled from a copy of Debian's juce_audio_plugin_client in the build
# tree, with our mends from cmake/juce-patches applied to it; Debian's files stay as they are.
#
#   cmake/juce-patches/SHA256SUMS  the sha256 of each original file that a patch touches, in
#                                  sha256sum's format, paths relative to the module folder
#   cmake/juce-patches/*.patch     applied in name order with `patch -p1` inside the module folder
#
# A patched file that is not the 7.0.5 original listed in SHA256SUMS stops the configure, since
# a patch written for one JUCE must not be forced onto another.

set(_quorzel_juce_patch_dir "${CMAKE_CURRENT_LIST_DIR}/juce-patches")
set(_quorzel_juce_module "juce_audio_plugin_client")
set(_quorzel_juce_original "${JUCE_MODULES_DIR}/${_quorzel_juce_module}")
set(_quorzel_juce_copy_parent "${CMAKE_BINARY_DIR}/patched-juce")
set(_quorzel_juce_copy "${_quorzel_juce_copy_parent}/${_quorzel_juce_module}")

find_program(QUORZEL_PATCH_EXECUTABLE patch REQUIRED)

file(GLOB _quorzel_juce_patches LIST_DIRECTORIES FALSE CONFIGURE_DEPENDS "${_quorzel_juce_patch_dir}/*.patch")
list(SORT _quorzel_juce_patches)
set(_quorzel_juce_sums_file "${_quorzel_juce_patch_dir}/SHA256SUMS")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${_quorzel_juce_sums_file}" ${_quorzel_juce_patches})

# Every listed original must be the one the patches were written for.
file(STRINGS "${_quorzel_juce_sums_file}" _quorzel_juce_sums REGEX "^[0-9a-f]+  ")
foreach(_line IN LISTS _quorzel_juce_sums)
    string(REGEX MATCH "^([0-9a-f]+)  (.+)$" _ "${_line}")
    set(_expected "${CMAKE_MATCH_1}")
    set(_file "${_quorzel_juce_original}/${CMAKE_MATCH_2}")
    if(NOT EXISTS "${_file}")
        message(FATAL_ERROR "JUCE patches: ${_file} does not exist; the patches in "
                            "${_quorzel_juce_patch_dir} are for JUCE 7.0.5 (juce-modules-source).")
    endif()
    file(SHA256 "${_file}" _actual)
    if(NOT _actual STREQUAL _expected)
        message(FATAL_ERROR "JUCE patches: ${_file} is not the JUCE 7.0.5 file that the patches in "
                            "${_quorzel_juce_patch_dir} were written for.\n"
                            "  expected sha256 ${_expected}\n  found    sha256 ${_actual}")
    endif()
endforeach()

# The copy is made afresh whenever a patch or the table changes, and left alone otherwise, so
# that a reconfigure does not rebuild the wrappers.
set(_quorzel_juce_key "${_quorzel_juce_original}\n")
foreach(_input IN LISTS _quorzel_juce_patches ITEMS "${_quorzel_juce_sums_file}")
    file(SHA256 "${_input}" _hash)
    string(APPEND _quorzel_juce_key "${_hash}\n")
endforeach()
set(_quorzel_juce_stamp "${_quorzel_juce_copy_parent}/stamp")

if(EXISTS "${_quorzel_juce_stamp}")
    file(READ "${_quorzel_juce_stamp}" _quorzel_juce_old_key)
else()
    set(_quorzel_juce_old_key "")
endif()

if(NOT _quorzel_juce_old_key STREQUAL _quorzel_juce_key)
    file(REMOVE_RECURSE "${_quorzel_juce_copy_parent}")
    file(COPY "${_quorzel_juce_original}" DESTINATION "${_quorzel_juce_copy_parent}")

    foreach(_patch IN LISTS _quorzel_juce_patches)
        execute_process(COMMAND "${QUORZEL_PATCH_EXECUTABLE}" -p1 --batch --forward --silent
                                --no-backup-if-mismatch -i "${_patch}"
                        WORKING_DIRECTORY "${_quorzel_juce_copy}"
                        RESULT_VARIABLE _result
                        OUTPUT_VARIABLE _output
                        ERROR_VARIABLE _output)
        if(NOT _result EQUAL 0)
            file(REMOVE_RECURSE "${_quorzel_juce_copy_parent}")
            message(FATAL_ERROR "JUCE patches: ${_patch} does not apply:\n${_output}")
        endif()
    endforeach()

    file(WRITE "${_quorzel_juce_stamp}" "${_quorzel_juce_key}")
    list(LENGTH _quorzel_juce_patches _count)
    message(STATUS "JUCE patches: ${_count} applied to ${_quorzel_juce_copy}")
endif()

# JUCE's wrapper targets are plain interface libraries; point their sources at the copy.
foreach(_wrapper VST3 VST)
    set(_target "juce_audio_plugin_client_${_wrapper}")
    get_target_property(_sources ${_target} INTERFACE_SOURCES)
    string(REPLACE "${_quorzel_juce_original}/" "${_quorzel_juce_copy}/" _sources "${_sources}")
    set_property(TARGET ${_target} PROPERTY INTERFACE_SOURCES "${_sources}")
endforeach()
