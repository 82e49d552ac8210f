# The interface library's settings conversion, loaded as the spooler loads it.
orv_fuzz_target(NAME convert_devmode_fuzz SOURCES ${PROJECT_SOURCE_DIR}/driver/interface/fuzz/FuzzConvertDevMode.cpp
                LIBS foundation_w platform_kernel SEEDS ${PROJECT_SOURCE_DIR}/driver/interface/fuzz/convert-seeds)
foreach(t convert_devmode_fuzz convert_devmode_fuzz_seeds)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/foundation/fuzz)
    target_compile_definitions(${t} PRIVATE ORV_INTERFACE_LIBRARY="$<TARGET_FILE:orvint2-2K>")
    add_dependencies(${t} orvint2-2K)
  endif()
endforeach()
