# What senders hand the dispatcher: job-start and handler records, spool paths to delete,
# command lines.
orv_fuzz_target(NAME dispatcher_records_fuzz SOURCES ${PROJECT_SOURCE_DIR}/dispatcher/fuzz/FuzzJobRecords.cpp
                LIBS orvdis2a_core SEEDS ${PROJECT_SOURCE_DIR}/dispatcher/fuzz/record-seeds)
# The job engine fed sequences of start, end and abort records, the test handler loaded
# as the product's handler.
orv_fuzz_target(NAME dispatcher_jobs_fuzz SOURCES ${PROJECT_SOURCE_DIR}/dispatcher/fuzz/FuzzJobEngine.cpp
                LIBS orvdis2a_core SEEDS ${PROJECT_SOURCE_DIR}/dispatcher/fuzz/job-seeds)
foreach(t dispatcher_jobs_fuzz dispatcher_jobs_fuzz_seeds)
  if(TARGET ${t})
    target_compile_definitions(${t} PRIVATE ORV_FUZZ_TEST_HANDLER="$<TARGET_FILE:testhandler>")
    add_dependencies(${t} testhandler)
  endif()
endforeach()
