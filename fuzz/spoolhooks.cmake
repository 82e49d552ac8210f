# The print-job byte stream at the spooler hooks, with the dispatcher answered in the target.
set(SPOOLHOOKS ${PROJECT_SOURCE_DIR}/driver/spoolhooks)
orv_fuzz_target(NAME job_stream_fuzz
                SOURCES ${SPOOLHOOKS}/fuzz/FuzzJobStream.cpp ${SPOOLHOOKS}/UserModeJob.cpp
                        ${SPOOLHOOKS}/fuzz/DispatcherStandIn.cpp
                LIBS foundation_w SEEDS ${SPOOLHOOKS}/fuzz/stream-seeds)
# The same stream through the hook library's exports, the library loaded as the spooler
# loads it; this build of it answers for the dispatcher inside the process.
orv_shared_library(orvuser2_standin ${SPOOLHOOKS}/SpoolHooks.cpp ${SPOOLHOOKS}/UserModeJob.cpp
                   ${SPOOLHOOKS}/fuzz/DispatcherStandIn.cpp)
orv_version_resource(orvuser2_standin "Orbisk 2 spooler hooks, dispatcher stood in for")
target_link_libraries(orvuser2_standin PRIVATE foundation_w)
target_include_directories(orvuser2_standin PRIVATE ${SPOOLHOOKS} ${PROJECT_SOURCE_DIR}/driver/graphics)
add_dependencies(orvuser2_standin orvr232)
orv_fuzz_target(NAME spool_hooks_fuzz SOURCES ${SPOOLHOOKS}/fuzz/FuzzSpoolHooks.cpp
                LIBS foundation_w SEEDS ${SPOOLHOOKS}/fuzz/hook-seeds)
foreach(t job_stream_fuzz job_stream_fuzz_seeds spool_hooks_fuzz spool_hooks_fuzz_seeds)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${SPOOLHOOKS} ${PROJECT_SOURCE_DIR}/driver/graphics)
  endif()
endforeach()
foreach(t spool_hooks_fuzz spool_hooks_fuzz_seeds)
  if(TARGET ${t})
    target_compile_definitions(${t} PRIVATE ORV_SPOOLER_HOOK="$<TARGET_FILE:orvuser2_standin>")
    add_dependencies(${t} orvuser2_standin)
  endif()
endforeach()
