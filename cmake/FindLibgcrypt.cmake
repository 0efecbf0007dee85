# Finds libgcrypt (the cache's field cipher) by its header and library, so that a sysroot
# given through CMAKE_FIND_ROOT_PATH is searched as for every other package.
#   Libgcrypt_FOUND, Libgcrypt_VERSION, and the imported target Libgcrypt::Libgcrypt
find_path(Libgcrypt_INCLUDE_DIR gcrypt.h)
find_library(Libgcrypt_LIBRARY NAMES gcrypt)

if(Libgcrypt_INCLUDE_DIR AND EXISTS "${Libgcrypt_INCLUDE_DIR}/gcrypt.h")
    file(STRINGS "${Libgcrypt_INCLUDE_DIR}/gcrypt.h" version_line
         REGEX "^#define GCRYPT_VERSION \"[0-9.]+")
    string(REGEX REPLACE "^#define GCRYPT_VERSION \"([0-9.]+).*" "\\1" Libgcrypt_VERSION
           "${version_line}")
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Libgcrypt
    REQUIRED_VARS Libgcrypt_LIBRARY Libgcrypt_INCLUDE_DIR
    VERSION_VAR Libgcrypt_VERSION)

if(Libgcrypt_FOUND AND NOT TARGET Libgcrypt::Libgcrypt)
    add_library(Libgcrypt::Libgcrypt UNKNOWN IMPORTED)
    set_target_properties(Libgcrypt::Libgcrypt PROPERTIES
        IMPORTED_LOCATION "${Libgcrypt_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${Libgcrypt_INCLUDE_DIR}")
endif()
mark_as_advanced(Libgcrypt_INCLUDE_DIR Libgcrypt_LIBRARY)
