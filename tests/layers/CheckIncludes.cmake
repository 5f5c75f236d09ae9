# Keeps the layers one-way: no file of a lower folder includes a header of a folder above it.
# Run as: cmake -DROOT=<source tree> [-DEXPECT=<count>] -P CheckIncludes.cmake
# Every forbidden include found is printed with its file and line; the check fails unless the
# number found is EXPECT (0 for the project's own tree).
if(NOT DEFINED ROOT)
    message(FATAL_ERROR "CheckIncludes: ROOT not given")
endif()
if(NOT DEFINED EXPECT)
    set(EXPECT 0)
endif()

# Each rule: the including folder, then the folder it must not include.
set(rules
    "archive:extract"
    "decode:extract"
    "decode:archive"
    "ui:shell"
    "platform:resources")

set(found 0)
foreach(rule IN LISTS rules)
    string(REPLACE ":" ";" pair "${rule}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    file(GLOB_RECURSE sources "${ROOT}/${from}/*.h" "${ROOT}/${from}/*.cpp"
         "${ROOT}/${from}/*.inc" "${ROOT}/${from}/*.c")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" lines)
        set(number 0)
        foreach(line IN LISTS lines)
            math(EXPR number "${number} + 1")
            # Both quote forms, and a path that climbs up first ("../shell/x.h").
            if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<](\\.\\./)*${to}/")
                file(RELATIVE_PATH name "${ROOT}" "${source}")
                message(STATUS "${name}:${number}: ${from}/ includes ${to}/: ${line}")
                math(EXPR found "${found} + 1")
            endif()
        endforeach()
    endforeach()
endforeach()

if(NOT found EQUAL EXPECT)
    message(FATAL_ERROR "CheckIncludes: ${found} forbidden includes found, ${EXPECT} expected")
endif()
message(STATUS "CheckIncludes: ${found} forbidden includes, as expected")
