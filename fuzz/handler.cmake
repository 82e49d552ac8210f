# The job records the dispatcher hands the handler library, loaded as the dispatcher loads it.
orv_fuzz_target(NAME handler_record_fuzz SOURCES ${PROJECT_SOURCE_DIR}/document/fuzz/FuzzHandlerRecord.cpp
                LIBS foundation_a platform_kernel SEEDS ${PROJECT_SOURCE_DIR}/document/fuzz/record-seeds)
foreach(t handler_record_fuzz handler_record_fuzz_seeds)
  if(TARGET ${t})
    target_compile_definitions(${t} PRIVATE ORV_RENDERER_LIBRARY="$<TARGET_FILE:orvdes2a>")
    add_dependencies(${t} orvui2a orvdes2a orvr232)
  endif()
endforeach()
# A campaign meets a seed again and again: the second time, the job kept as unreadable the
# first time is set aside as damaged, which loses no job.
add_test(NAME handler_record_fuzz_seeds_twice
         COMMAND handler_record_fuzz_seeds ${PROJECT_SOURCE_DIR}/document/fuzz/record-seeds/damaged-job-kept.bin
                 ${PROJECT_SOURCE_DIR}/document/fuzz/record-seeds/damaged-job-kept.bin)
orv_test_home(handler_record_fuzz_seeds_twice)
