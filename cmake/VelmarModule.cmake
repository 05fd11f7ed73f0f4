# velmar_module(<name> [DEPS libs...] [WIN32_DEPS libs...] [POSIX_DEPS libs...])
#
# Builds the library velmar_<name> from the platform-free sources of the calling folder
# (every *.cpp but *_win32.cpp and *_posix.cpp), in the Win32 build the library
# velmar_<name>_win32 from the folder's *_win32.cpp files, and elsewhere the library
# velmar_<name>_posix from its *_posix.cpp files, so that each folder stays one subsystem
# with its imperative shells beside it. EXCLUDE names files of the folder that belong to
# none of the libraries.
function(velmar_module name)
    cmake_parse_arguments(ARG "" "" "DEPS;WIN32_DEPS;POSIX_DEPS;EXCLUDE" ${ARGN})
    file(GLOB portable CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER portable EXCLUDE REGEX "_(win32|posix)\\.cpp$")
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM portable "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
    endforeach()
    add_library(velmar_${name} STATIC ${portable})
    target_include_directories(velmar_${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(velmar_${name} PUBLIC ${ARG_DEPS} PRIVATE velmar_warnings)

    if(WIN32)
        set(shell win32)
        set(shell_deps ${ARG_WIN32_DEPS})
    else()
        set(shell posix)
        set(shell_deps ${ARG_POSIX_DEPS})
    endif()
    file(GLOB shell_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_${shell}.cpp")
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM shell_sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
    endforeach()
    if(shell_sources)
        add_library(velmar_${name}_${shell} STATIC ${shell_sources})
        target_link_libraries(velmar_${name}_${shell} PUBLIC velmar_${name} ${shell_deps} PRIVATE velmar_warnings)
    endif()
endfunction()
