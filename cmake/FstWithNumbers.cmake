# Debian's FST headers, with the numbers of the VST 2.4 interface that FST does not know.
#
# FST gives what it could not identify a placeholder (100000 + its line number, and 0 for some
# flags). JUCE's VST2 wrapper compiled against those answers opcodes that no host sends and
# reports no pin flags. At configure time FST's header is copied into the build tree with the
# placeholders that JUCE uses replaced by the interface's numbers; every replacement must find
# its placeholder, so a changed FST fails here rather than in a host. The numbers are checked
# once more where the plug-in includes them (source/vst2sdk).
#
# Provides:
#   QUORZEL_FST_INCLUDE_DIR   the copy's include root, holding pluginterfaces/fst/*.h

include_guard(GLOBAL)

find_path(QUORZEL_DEBIAN_FST_INCLUDE_DIR pluginterfaces/fst/fst.h REQUIRED)

# Replaces FST's placeholder "<kind>_UNKNOWN(<name>)" by "<kind>(<name>, <number>)" for each
# name/number pair.
function(quorzel_give_fst_numbers textVar kind)
    set(text "${${textVar}}")
    set(pairs ${ARGN})
    list(LENGTH pairs numValues)
    math(EXPR last "${numValues} - 1")

    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET pairs ${i} name)
        list(GET pairs ${j} number)
        set(placeholder "${kind}_UNKNOWN(${name})")
        string(FIND "${text}" "${placeholder}" position)

        if(position LESS 0)
            message(FATAL_ERROR "FST: no placeholder ${placeholder} in ${QUORZEL_DEBIAN_FST_INCLUDE_DIR}")
        endif()

        string(REPLACE "${placeholder}" "${kind}(${name}, ${number})" text "${text}")
    endforeach()

    set(${textVar} "${text}" PARENT_SCOPE)
endfunction()

set(QUORZEL_FST_INCLUDE_DIR "${CMAKE_BINARY_DIR}/fst-with-numbers")
set(fstSource "${QUORZEL_DEBIAN_FST_INCLUDE_DIR}/pluginterfaces/fst")
set(fstCopy "${QUORZEL_FST_INCLUDE_DIR}/pluginterfaces/fst")

file(READ "${fstSource}/fst.h" fstText)

quorzel_give_fst_numbers(fstText FST_EFFECT_OPCODE
    SetBypass 44  GetTailSize 52  KeysRequired 57  GetNumMidiInputChannels 78  GetNumMidiOutputChannels 79)

quorzel_give_fst_numbers(fstText FST_HOST_OPCODE
    IOChanged 13  VendorSpecific 35  UpdateDisplay 42)

# FST_FLAG (name, bit) stands for 1 << bit.
quorzel_give_fst_numbers(fstText FST_FLAG
    PinIsActive 0  PinIsStereo 1  PinUseSpeaker 2)

quorzel_give_fst_numbers(fstText FST_SPEAKER
    ArrStereoSurround 2  ArrStereoCenter 3  ArrStereoSide 4  ArrStereoCLfe 5
    Arr30Cine 6  Arr30Music 7  Arr31Cine 8  Arr31Music 9  Arr40Cine 10  Arr40Music 11
    Arr41Cine 12  Arr41Music 13  Arr50 14  Arr51 15  Arr60Cine 16  Arr60Music 17
    Arr61Cine 18  Arr61Music 19  Arr70Cine 20  Arr70Music 21  Arr71Cine 22  Arr71Music 23
    Arr80Cine 24  Arr80Music 25  Arr81Cine 26  Arr81Music 27
    C 3  Lfe 4  Ls 5  Rs 6  Lc 7  Rc 8  S 9  Sl 10  Sr 11  Tm 12  Tfl 13  Tfc 14  Tfr 15
    Trl 16  Trc 17  Trr 18  Lfe2 19)

quorzel_give_fst_numbers(fstText FST_CONSTANT
    Smpte24fps 0  Smpte25fps 1  Smpte2997fps 2  Smpte30fps 3  Smpte2997dfps 4  Smpte30dfps 5
    SmpteFilm16mm 6  SmpteFilm35mm 7  Smpte239fps 10  Smpte249fps 11  Smpte599fps 12  Smpte60fps 13)

# Written through configure_file, which leaves an unchanged copy alone, so that a new configure
# run does not rebuild the wrapper.
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/fst-with-numbers.h" "${fstText}")
configure_file("${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/fst-with-numbers.h" "${fstCopy}/fst.h" COPYONLY)

# Both headers only include "fst.h", which now is the copy beside them.
foreach(header aeffect.h aeffectx.h)
    configure_file("${fstSource}/${header}" "${fstCopy}/${header}" COPYONLY)
endforeach()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${fstSource}/fst.h")
