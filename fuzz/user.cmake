# Texts the user library reads: RTF streams, dialog template files and string resources.
orv_fuzz_target(NAME rtf_fuzz SOURCES ${PROJECT_SOURCE_DIR}/platform/user/fuzz/FuzzRtf.cpp
                LIBS platform_user SEEDS ${PROJECT_SOURCE_DIR}/platform/user/fuzz/rtf-seeds)
orv_fuzz_target(NAME resource_text_fuzz SOURCES ${PROJECT_SOURCE_DIR}/platform/user/fuzz/FuzzResourceText.cpp
                LIBS platform_user platform_dlgtemplate SEEDS ${PROJECT_SOURCE_DIR}/platform/user/fuzz/text-seeds)
# The string resource lives in the program itself, found by LoadString as a module's.
foreach(t resource_text_fuzz resource_text_fuzz_seeds)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES ENABLE_EXPORTS ON)
  endif()
endforeach()
# Streams read into the rich edit from a callback that hands them out in pieces.
orv_fuzz_target(NAME rich_stream_fuzz SOURCES ${PROJECT_SOURCE_DIR}/platform/user/fuzz/FuzzRichStream.cpp
                LIBS platform_user SEEDS ${PROJECT_SOURCE_DIR}/platform/user/fuzz/stream-seeds)
