# Code for one system lives in files of its own, chosen here rather than by #ifdef
# in shared files. Every layer's library passes its sources through
# velmo_platform_sources():
#
#   <name>_linux.cpp  what only Linux has (prctl, /proc/self/exe, glibc's allocator)
#   <name>_posix.cpp  what every POSIX system has (fork, flock, descriptors, signals)
#   <name>_win.cpp    Windows, <name>_mac.cpp macOS
#   <name>_other.cpp  beside one or more of those: what every system without a file of
#                     its own for <name> builds instead
#
# Linux is the target today. Where <name>_other.cpp exists, each system builds its
# own file if there is one and <name>_other.cpp if not. A _posix.cpp is built as it
# is, and so is a _linux.cpp with no _other.cpp beside it: another system would need
# a sibling for them. A _win.cpp or _mac.cpp is only ever taken in place of its
# _other.cpp.
if(WIN32)
    set(VELMO_PLATFORM win)
elseif(APPLE)
    set(VELMO_PLATFORM mac)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(VELMO_PLATFORM linux)
else()
    set(VELMO_PLATFORM "")
endif()

# Sets `out` to the sources of ARGN that this system builds.
function(velmo_platform_sources out)
    set(chosen "")
    foreach(source IN LISTS ARGN)
        if(source MATCHES "^(.*)_other\\.cpp$")
            set(own "${CMAKE_MATCH_1}_${VELMO_PLATFORM}.cpp")
            if(VELMO_PLATFORM AND own IN_LIST ARGN)
                list(APPEND chosen "${own}")
            else()
                list(APPEND chosen "${source}")
            endif()
        elseif(source MATCHES "_(win|mac)\\.cpp$")
            # Taken, if at all, in place of its _other.cpp above.
        elseif(source MATCHES "^(.*)_linux\\.cpp$")
            if(NOT "${CMAKE_MATCH_1}_other.cpp" IN_LIST ARGN)
                list(APPEND chosen "${source}")
            endif()
        else()
            list(APPEND chosen "${source}")
        endif()
    endforeach()
    set(${out} "${chosen}" PARENT_SCOPE)
endfunction()
