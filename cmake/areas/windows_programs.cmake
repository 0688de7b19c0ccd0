# What every Windows program of the project carries: the application manifest (resource type 24,
# id 1), no debug sections, and an Authenticode signature (cmake/sign-program.sh). Windows tree only.
if(NOT WIN32)
    return()
endif()

find_program(ZORVANE_OSSLSIGNCODE osslsigncode REQUIRED)
find_program(ZORVANE_OPENSSL openssl REQUIRED)

# The wizard's resources include the manifest already; the console tools get it on its own.
foreach(program tulm zflash)
    target_sources(${program} PRIVATE ${CMAKE_SOURCE_DIR}/res/manifest.rc)
endforeach()

# The throwaway certificate of this tree (when no company certificate is configured).
set(ZORVANE_SIGNING_DIR ${CMAKE_BINARY_DIR}/signing)
set(ZORVANE_SIGNED_PROGRAMS zorvane tulm zflash)
foreach(program ${ZORVANE_SIGNED_PROGRAMS})
    target_link_options(${program} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
    add_custom_command(TARGET ${program} POST_BUILD
                       COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/sign-program.sh $<TARGET_FILE:${program}>
                               ${ZORVANE_SIGNING_DIR}
                       COMMENT "Signing ${program}.exe"
                       VERBATIM)
endforeach()

# The signature of each program as built: present, made by the certificate this build signs with,
# and over the file as it is (the digest in the signature is the file's).
foreach(program ${ZORVANE_SIGNED_PROGRAMS})
    add_test(NAME signing.${program}
             COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/verify-signature.sh $<TARGET_FILE:${program}>
                     ${ZORVANE_SIGNING_DIR})
    set_tests_properties(signing.${program} PROPERTIES TIMEOUT 60)
endforeach()
