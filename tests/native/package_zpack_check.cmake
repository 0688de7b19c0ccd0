# The package builder run again on the same description writes byte-identical files, and refuses a
# description it cannot use without writing anything.
#   cmake -DZPACK=... -DDESCRIPTION=... -DREFERENCE=<dir of the build's package> -DWORK=<scratch dir> -P ...
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${ZPACK} ${DESCRIPTION} ${WORK}/again RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "zpack failed on the supplied description: ${status}")
endif()
foreach(name package_header.bin package_records.bin loader_query.bin package_version.h)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${REFERENCE}/${name} ${WORK}/again/${name}
                    RESULT_VARIABLE differs)
    if(differs)
        message(FATAL_ERROR "${name} differs between two runs on the same inputs")
    endif()
endforeach()

# Broken copies of the description: each must be refused with a message and leave no output.
file(READ ${DESCRIPTION} good)
get_filename_component(folder ${DESCRIPTION} DIRECTORY)
file(COPY ${folder}/description.rtf ${folder}/connection.rtf DESTINATION ${WORK}/docs)
set(cases
    "region = 1, Флеш Память, 0|region = 1, Флеш Память и ещё много, 0|too long"
    "device_id = QX470|device_id = QX470-MODEL-2|too long"
    "firmware_version = 1.16|firmware_version = 1.16 北|outside code page 1251"
    "description = description.rtf|description = missing.rtf|cannot be read"
    "key = 85c6|key = zz85c6|bad value"
    # Values the programs would refuse or misread, each refused naming the field, the value and
    # what is allowed.
    "answer_timeout = 500|answer_timeout = -1|\"answer_timeout\": \"-1\" .allowed: 1–65535 milliseconds."
    "answer_timeout = 500|answer_timeout = 0|\"answer_timeout\": \"0\" .allowed: 1–65535 milliseconds."
    "answer_timeout = 500|answer_timeout = 65536|\"answer_timeout\": \"65536\" .allowed: 1–65535 milliseconds."
    "loader_baud_code = 12|loader_baud_code = 200|\"loader_baud_code\": \"200\" .allowed: 0–12, "
    "loader_length_code = 3|loader_length_code = 9|\"loader_length_code\": \"9\" .allowed: 0–3, "
    "region = 1, Флеш Память, 0|region = 5000, Флеш Память, 0|region 1 first record = 5000 .allowed: 0–944."
    "region = 1, Флеш Память, 0|region = 100, Флеш Память, 0\nregion = 50, Хвост, 0|region 2 first record = 50 .allowed: 100–944."
    "region = 1, Флеш Память, 0|region = 1, Флеш, Память, 0|\"region\": \"1, Флеш, Память, 0\" .allowed: first record, name without a comma"
    "firmware_version = 1.16|firmware_version = 1.99999|firmware_version = 1.99999 .allowed: numbers of at most 65535")
set(index 0)
foreach(case ${cases})
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 from)
    list(GET parts 1 to)
    list(GET parts 2 expected)
    string(REPLACE "${from}" "${to}" text "${good}")
    if(text STREQUAL good)
        message(FATAL_ERROR "case ${index}: \"${from}\" is not in the description")
    endif()
    # Beside copies of the documents, so that they are found.
    set(broken ${WORK}/docs/broken_${index}.pkg)
    file(WRITE ${broken} "${text}")
    execute_process(COMMAND ${ZPACK} ${broken} ${WORK}/broken_${index}
                    RESULT_VARIABLE status ERROR_VARIABLE message)
    if(status EQUAL 0 OR NOT message MATCHES "${expected}")
        message(FATAL_ERROR "case ${index} (${to}): status ${status}, message: ${message}")
    endif()
    if(EXISTS ${WORK}/broken_${index})
        message(FATAL_ERROR "case ${index}: zpack wrote output for a description it refused")
    endif()
    math(EXPR index "${index} + 1")
endforeach()

# A description saved with a UTF-8 byte-order mark gives the same package.
string(ASCII 239 187 191 bom)
file(WRITE ${WORK}/docs/bom.pkg "${bom}${good}")
execute_process(COMMAND ${ZPACK} ${WORK}/docs/bom.pkg ${WORK}/bom RESULT_VARIABLE status ERROR_VARIABLE message)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "a description with a byte-order mark: status ${status}, message: ${message}")
endif()
foreach(name package_header.bin package_records.bin package_version.h)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${REFERENCE}/${name} ${WORK}/bom/${name}
                    RESULT_VARIABLE differs)
    if(differs)
        message(FATAL_ERROR "${name} differs with a byte-order mark")
    endif()
endforeach()
