# Packages of the installed program (cpack): on Windows an installer (NSIS) that puts
# mizfar.exe, Qt's DLLs and plug-ins in one folder under Program Files with a Start-menu
# shortcut and an uninstaller; on Linux an archive of the installed tree.
set(CPACK_PACKAGE_NAME "${MIZFAR_PRODUCT_NAME}")
set(CPACK_PACKAGE_VENDOR "${MIZFAR_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Office archive: personnel files, letter registers, documents, reports and backups")
set(CPACK_PACKAGE_FILE_NAME "mizfar-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${MIZFAR_PRODUCT_NAME}")
# The Start-menu shortcut: executable name, then the shortcut's text.
set(CPACK_PACKAGE_EXECUTABLES mizfar "${MIZFAR_PRODUCT_NAME}")
set(CPACK_STRIP_FILES ON)

set(CPACK_NSIS_EXECUTABLES_DIRECTORY "${CMAKE_INSTALL_BINDIR}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME "${MIZFAR_PRODUCT_NAME}")
set(CPACK_NSIS_PACKAGE_NAME "${MIZFAR_PRODUCT_NAME}")
set(CPACK_NSIS_MUI_ICON "${MIZFAR_ICO}")
set(CPACK_NSIS_MUI_UNIICON "${MIZFAR_ICO}")
set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\\\mizfar.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# No licence text to agree to; without this CPack shows a placeholder page.
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
# The archive's data is in the user's own folders: uninstalling removes only the program.
set(CPACK_NSIS_MODIFY_PATH OFF)

if(NOT CMAKE_HOST_WIN32)
    # makensis on Linux (used to check the installer under Wine) has the 64-bit stub that
    # the Windows distribution of NSIS lacks; there the installer is a 32-bit program that
    # installs the 64-bit one.
    set(CPACK_NSIS_DEFINES "Target amd64-unicode")
endif()

if(WIN32)
    set(CPACK_GENERATOR NSIS)
else()
    set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
