# The Debian package (scripts/package): the packaged build laid out under /usr.
#
#   /usr/bin/velmo -> ../lib/velmo/velmo
#   /usr/lib/velmo/velmo, velmo.bundle                         the packaged tree, whose
#   /usr/lib/velmo/resources -> ../../share/velmo              resources (the logo) are
#   /usr/share/velmo/qz_logo.png                               data of every architecture
#   /usr/lib/velmo/velmo.system      marker: the tree belongs to the package manager, so
#                                    settings and error log go to the user's own folders
#   /usr/lib/velmo/python/           demucs and its dependencies at the pinned release
#                                    (VELMO_SHIP_ENGINE_SITE, filled by scripts/package)
#   /usr/share/applications/app.velmo.Velmo.desktop, /usr/share/metainfo/...,
#   /usr/share/dbus-1/services/app.velmo.Velmo.service (the entry is DBusActivatable),
#   /usr/share/icons/hicolor/*/apps/app.velmo.Velmo.*, /usr/share/man/man1/velmo.1.gz,
#   /usr/share/bash-completion/completions/velmo,
#   /usr/share/doc/velmo/copyright, changelog.gz, openvino/ (OpenVINO's third-party notices)
#
# No ffmpeg, torch or model cache is shipped: ffmpeg, torch, torchaudio and OpenBLAS
# are Debian's packages (Depends), and the engine fetches the model into the user's
# own cache (~/.cache/torch, or TORCH_HOME) on first use.

set(VELMO_SHIP_ENGINE_SITE "" CACHE PATH
    "Folder holding the engine's Python packages (pip install --target), shipped as lib/velmo/python")
set(VELMO_PACKAGE_MAINTAINER "Velmo developers <dev@velmo.invalid>" CACHE STRING
    "Maintainer field of the Debian package")

set(velmo_engine_site "${CMAKE_INSTALL_PREFIX}/lib/velmo/python")
if(NOT VELMO_ENGINE_SITE STREQUAL velmo_engine_site)
    message(FATAL_ERROR "The Debian package runs the engine from ${velmo_engine_site}: configure with -DVELMO_ENGINE_SITE=${velmo_engine_site}")
endif()
if(NOT EXISTS "${VELMO_SHIP_ENGINE_SITE}/demucs/__init__.py")
    message(FATAL_ERROR "VELMO_SHIP_ENGINE_SITE must name a folder with the engine's packages (scripts/package makes one)")
endif()
# The wheel whose OpenVINO libraries lib/velmo/lib holds (cmake/Packaging.cmake): the
# copyright file names its licence and its third-party notices, shipped beside it.
get_filename_component(velmo_openvino_site "${VELMO_OPENVINO_DIR}/../.." ABSOLUTE)
file(GLOB velmo_openvino_dist_info "${velmo_openvino_site}/openvino-*.dist-info")
list(LENGTH velmo_openvino_dist_info velmo_count)
if(NOT velmo_count EQUAL 1 OR NOT EXISTS "${velmo_openvino_dist_info}/licenses/licensing")
    message(FATAL_ERROR "No single openvino wheel with its licences in ${velmo_openvino_site}: ${velmo_openvino_dist_info}")
endif()

set(velmo_deb "${CMAKE_CURRENT_BINARY_DIR}/debian")
set(velmo_desktop "${CMAKE_SOURCE_DIR}/resources/desktop")
set(velmo_app_id app.velmo.Velmo)

# The tree and the engine.
file(WRITE "${velmo_deb}/velmo.system"
    "This packaged Velmo belongs to the system's package manager: each user's settings and error log are kept in the user's own folders.\n")
install(FILES "${velmo_deb}/velmo.system" DESTINATION lib/velmo)
install(DIRECTORY "${VELMO_SHIP_ENGINE_SITE}/" DESTINATION lib/velmo/python USE_SOURCE_PERMISSIONS
        PATTERN "__pycache__" EXCLUDE PATTERN "*.pyc" EXCLUDE)
# Links: the program finds its tree beside its real path, whatever it was started as.
file(MAKE_DIRECTORY "${velmo_deb}/bin" "${velmo_deb}/tree")
file(CREATE_LINK ../lib/velmo/velmo "${velmo_deb}/bin/velmo" SYMBOLIC)
file(CREATE_LINK ../../share/velmo "${velmo_deb}/tree/resources" SYMBOLIC)
install(FILES "${velmo_deb}/bin/velmo" DESTINATION bin)
install(FILES "${velmo_deb}/tree/resources" DESTINATION lib/velmo)
install(FILES "${velmo_logo}" DESTINATION share/velmo)
# The native engine's model preparation script, in the resource folder like the logo.
install(FILES "${CMAKE_SOURCE_DIR}/native/python/export_network.py" DESTINATION share/velmo)

# Desktop integration.
install(FILES "${velmo_desktop}/${velmo_app_id}.desktop" DESTINATION share/applications)
install(FILES "${velmo_desktop}/${velmo_app_id}.metainfo.xml" DESTINATION share/metainfo)
# The desktop entry is DBusActivatable: a launcher's "Open with" calls
# org.freedesktop.Application.Open on app.velmo.Velmo, which reaches the running
# Velmo, or has the session bus start one through this service file.
set(velmo_service_exec "${CMAKE_INSTALL_PREFIX}/bin/velmo")
configure_file("${velmo_desktop}/${velmo_app_id}.service.in" "${velmo_deb}/${velmo_app_id}.service" @ONLY)
install(FILES "${velmo_deb}/${velmo_app_id}.service" DESTINATION share/dbus-1/services)

# Icons, drawn at each size from the logo's shapes; 256 is the logo itself.
set(velmo_icons "${velmo_deb}/icons")
set(velmo_icon_files)
foreach(size 16 22 24 32 48 64 128)
    set(icon "${velmo_icons}/${size}x${size}/apps/${velmo_app_id}.png")
    add_custom_command(OUTPUT "${icon}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${velmo_icons}/${size}x${size}/apps"
        COMMAND "${VELMO_PYTHON}" "${CMAKE_SOURCE_DIR}/resources/make_logo.py" --size ${size} --out "${icon}"
        DEPENDS "${CMAKE_SOURCE_DIR}/resources/make_logo.py"
        COMMENT "Drawing the ${size}-pixel icon" VERBATIM)
    list(APPEND velmo_icon_files "${icon}")
endforeach()
set(icon "${velmo_icons}/scalable/apps/${velmo_app_id}.svg")
add_custom_command(OUTPUT "${icon}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${velmo_icons}/scalable/apps"
    COMMAND "${VELMO_PYTHON}" "${CMAKE_SOURCE_DIR}/resources/make_logo.py" --svg --out "${icon}"
    DEPENDS "${CMAKE_SOURCE_DIR}/resources/make_logo.py" VERBATIM)
list(APPEND velmo_icon_files "${icon}")
install(DIRECTORY "${velmo_icons}/" DESTINATION share/icons/hicolor)
install(FILES "${velmo_logo}"
        DESTINATION share/icons/hicolor/256x256/apps RENAME ${velmo_app_id}.png)

# Completion of `velmo separate` in bash, loaded on demand by bash-completion.
install(FILES "${velmo_desktop}/velmo.bash-completion" DESTINATION share/bash-completion/completions RENAME velmo)

# Documentation: the manual page, the copyright file and the changelog that Debian's
# policy asks of every package. Compressed without a time stamp, so that two builds
# of the same commit give the same files.
configure_file("${velmo_desktop}/velmo.1.in" "${velmo_deb}/velmo.1" @ONLY)
execute_process(COMMAND git -C "${CMAKE_SOURCE_DIR}" log -1 --format=%cD
                OUTPUT_VARIABLE velmo_commit_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT velmo_commit_date)
    string(TIMESTAMP velmo_commit_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
string(REGEX MATCH "[0-9][0-9][0-9][0-9]" velmo_year "${velmo_commit_date}")
file(WRITE "${velmo_deb}/changelog"
    "velmo (${PROJECT_VERSION}) stable; urgency=medium\n\n"
    "  * Velmo ${PROJECT_VERSION} as a Debian package.\n\n"
    " -- ${VELMO_PACKAGE_MAINTAINER}  ${velmo_commit_date}\n")
add_custom_command(OUTPUT "${velmo_deb}/velmo.1.gz" "${velmo_deb}/changelog.gz"
    COMMAND gzip -9nkf "${velmo_deb}/velmo.1" "${velmo_deb}/changelog"
    DEPENDS "${velmo_deb}/velmo.1" "${velmo_deb}/changelog" VERBATIM)
add_custom_command(OUTPUT "${velmo_deb}/copyright"
    COMMAND "${VELMO_PYTHON}" "${CMAKE_SOURCE_DIR}/resources/debian/write_copyright.py"
            "${VELMO_SHIP_ENGINE_SITE}" "${velmo_engine_site}" "${velmo_openvino_dist_info}"
            "${CMAKE_INSTALL_PREFIX}/share/doc/velmo/openvino" ${velmo_year} "${velmo_deb}/copyright"
    DEPENDS "${CMAKE_SOURCE_DIR}/resources/debian/write_copyright.py" VERBATIM)
add_custom_target(velmo_package_files ALL
    DEPENDS ${velmo_icon_files} "${velmo_deb}/velmo.1.gz" "${velmo_deb}/changelog.gz" "${velmo_deb}/copyright")
install(FILES "${velmo_deb}/velmo.1.gz" DESTINATION share/man/man1)
install(FILES "${velmo_deb}/copyright" "${velmo_deb}/changelog.gz" DESTINATION share/doc/velmo)
install(DIRECTORY "${velmo_openvino_dist_info}/licenses/licensing/" DESTINATION share/doc/velmo/openvino)
install(FILES "${CMAKE_SOURCE_DIR}/resources/debian/lintian-overrides" DESTINATION share/lintian/overrides RENAME velmo)

# The package itself: `cpack` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # velmo_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "split songs into vocals, drums, bass and other")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmo is a desktop application that separates music recordings into stems
with the Demucs model htdemucs_ft. Add WAV, AIFF, MP3 or FLAC files, pick
stems and a quality preset, and each song's stems land as WAV files in a
folder of their own.

The model is not in the package: the engine fetches it into the user's own
model cache on first use.")
# The libraries the program links come from dpkg-shlibdeps; the engine is Python
# that no tool can see through: Debian's torch and the modules the shipped
# packages import, ffmpeg for mixing stems, and the pthread OpenBLAS, which takes
# over from the reference BLAS that torch would otherwise run on 16 times slower.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3 (>= 3.11), python3 (<< 3.12), python3-torch, python3-torchaudio, python3-onnx, python3-numpy, python3-yaml, python3-six, python3-typing-extensions, ffmpeg, libopenblas0-pthread")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_SOURCE_DIR}/resources/debian/postinst" "${CMAKE_SOURCE_DIR}/resources/debian/prerm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
